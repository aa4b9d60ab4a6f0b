// From expressions to descriptors: which fragment may stand where, with which keys and limits.
#include <fmt/format.h>

#include <array>
#include <charconv>

#include "platform/base/src/expected.h"
#include "platform/base/src/hex.h"
#include "platform/descriptor/src/checksum.h"
#include "platform/descriptor/src/descriptor.h"
#include "platform/descriptor/src/expression.h"

namespace descriptor {
namespace {

using Kind = Error::Kind;

// Consensus limits of the scripts that descriptors make.
constexpr std::size_t kMaxMultisigKeys = 20;
// Standardness caps a bare CHECKMULTISIG output at three keys; more would make outputs that no
// node relays.
constexpr std::size_t kMaxBareMultisigKeys = 3;
// Fifteen compressed keys make a redeem script of 3 + 15 * 34 = 513 bytes, within the 520 below; a
// sixteenth would bring it to 547.
constexpr std::size_t kMaxP2shMultisigKeys = 15;
constexpr std::size_t kMaxP2shScriptSize = 520;
constexpr std::size_t kMaxMultiAKeys = 999;
// A leaf at depth 128 is still accepted, and this bound keeps the narrowing to std::uint8_t in
// tree() lossless.
constexpr std::size_t kMaxTapTreeDepth = 128;

// Where a script expression stands.
enum class Place { Top, InSh, InWsh, TapLeaf };

std::string_view place_name(Place place) {
    switch (place) {
        case Place::Top:
            return "at the top";
        case Place::InSh:
            return "inside sh()";
        case Place::InWsh:
            return "inside wsh()";
        case Place::TapLeaf:
            return "as a taproot leaf";
    }
    return "";
}

// InvalidSyntax marks text that does not read as a descriptor, such as a wrong argument count or
// an unknown fragment. The std::unexpected converts to a std::expected of any value type, so
// functions with different results share this helper.
std::unexpected<Error> syntax_error(std::size_t position, std::string reason) {
    return std::unexpected(Error::at(Kind::InvalidSyntax, position, std::move(reason)));
}

// InvalidScript marks text that reads well but asks for a script not admitted: a known fragment in
// the wrong place, too many keys, a threshold above the key count, an oversized redeem script or a
// tree too deep.
std::unexpected<Error> script_error(std::size_t position, std::string reason) {
    return std::unexpected(Error::at(Kind::InvalidScript, position, std::move(reason)));
}

std::string describe(const Expression& e) {
    switch (e.kind) {
        case Expression::Kind::Word:
            return fmt::format("'{}'", e.name);
        case Expression::Kind::Call:
            return fmt::format("{}()", e.name);
        case Expression::Kind::Braces:
            return "a taproot tree";
    }
    return "";
}

// The callers run this before they index e.args, so a call without arguments ends in an error
// instead of an out-of-range read.
std::expected<void, Error> expect_args(const Expression& e, std::size_t count) {
    if (e.args.size() == count) return {};
    return syntax_error(e.position, fmt::format("{}() takes {} argument{}, not {}", e.name, count,
                                                count == 1 ? "" : "s", e.args.size()));
}

// Only a plain word can be a key. Its position goes on to Key::parse, so that errors inside the
// key can point into the descriptor text.
std::expected<Key, Error> key_arg(const Expression& call, const Expression& arg,
                                  KeyContext context) {
    if (arg.kind != Expression::Kind::Word) {
        return syntax_error(arg.position,
                            fmt::format("{}() takes a key, not {}", call.name, describe(arg)));
    }
    return Key::parse(arg.name, arg.position, context);
}

// For an unsigned value std::from_chars takes no sign or leading space, so "+2" and "-1" fail,
// "2x" stops before the end and 4294967296 is out of range, while "02" reads as 2. The kind is
// tested too, because a call could have a number as its name.
std::expected<std::uint32_t, Error> threshold_arg(const Expression& call, const Expression& arg) {
    std::uint32_t value = 0;
    const std::string_view text = arg.name;
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (arg.kind != Expression::Kind::Word || text.empty() || result.ec != std::errc() ||
        result.ptr != end || value == 0) {
        return syntax_error(arg.position, fmt::format("{}() needs a threshold of 1 or more, not {}",
                                                      call.name, describe(arg)));
    }
    return value;
}

// The size of the push of a key of `key`'s form in a legacy or segwit script.
std::size_t key_push_size(const Key& key) {
    // One length byte plus the 65 or 33 bytes of the key.
    return key.is_uncompressed() ? 66 : 34;
}

// Reads the arguments of both Multi and MultiA, which need threshold, sorted and keys members. The
// keys are all parsed before the counts are compared, so a bad key is reported ahead of too many
// keys or a threshold out of reach.
template <class M>
std::expected<M, Error> parse_multi(const Expression& e, KeyContext context, std::size_t max_keys,
                                    std::string_view where = "here") {
    if (e.args.size() < 2) {
        return syntax_error(e.position, fmt::format("{}() needs a threshold and keys", e.name));
    }
    M multi;
    auto threshold = threshold_arg(e, e.args[0]);
    if (!threshold) return std::unexpected(threshold.error());
    multi.threshold = *threshold;
    multi.sorted = e.name.starts_with("sorted");
    for (std::size_t i = 1; i < e.args.size(); ++i) {
        auto key = key_arg(e, e.args[i], context);
        if (!key) return std::unexpected(key.error());
        multi.keys.push_back(std::move(*key));
    }
    if (multi.keys.size() > max_keys) {
        return script_error(e.position, fmt::format("{}() takes at most {} keys {}, not {}", e.name,
                                                    max_keys, where, multi.keys.size()));
    }
    // Has to wait for the last key, since the threshold comes first in the text: multi(3,A,B)
    // gives 3 > 2 and fails, multi(2,A,B) passes. The error points at the threshold, not at the
    // call.
    if (multi.threshold > multi.keys.size()) {
        return script_error(e.args[0].position, fmt::format("a threshold of {} over {} keys",
                                                            multi.threshold, multi.keys.size()));
    }
    return multi;
}

// Walks the expression tree downwards, each step handing on the place or key context that decides
// what may follow. It holds no state; the dialect leaves through the reference given to top().
class FormParser {
public:
    std::expected<Form, Error> top(const Expression& e, Dialect& dialect) {
        if (e.kind != Expression::Kind::Call) {
            return syntax_error(e.position, fmt::format("expected a descriptor such as wpkh(...), "
                                                        "found {}",
                                                        describe(e)));
        }
        // A copy, so that the "el" prefix can be dropped and the methods below compare plain names
        // for both dialects. Messages about the outer fragment therefore say wpkh() for elwpkh().
        Expression named = e;
        dialect = Dialect::Bitcoin;
        constexpr std::array<std::string_view, 8> kLiquidNames = {
            "pk", "pkh", "wpkh", "sh", "wsh", "tr", "multi", "sortedmulti"};
        // "elwpkh" leaves "wpkh", which is listed, and selects Elements. "elcombo" leaves "combo",
        // which is not, so the name stays whole, the dialect stays Bitcoin and legacy() reports an
        // unknown fragment. Only the outermost name is treated this way: elsh(wpkh(K)) is read,
        // elsh(elwpkh(K)) is not.
        if (e.name.starts_with("el")) {
            const std::string_view rest = std::string_view(e.name).substr(2);
            for (auto name : kLiquidNames) {
                if (rest == name) {
                    dialect = Dialect::Elements;
                    named.name = std::string(rest);
                }
            }
        }
        const std::string& name = named.name;
        if (dialect == Dialect::Bitcoin) {
            if (name == "combo") return combo(named);
            if (name == "raw") return raw(named);
            if (name == "addr") return addr(named);
        }
        if (name == "sh") return sh(named);
        if (name == "wsh") {
            auto inner = wsh(named);
            if (!inner) return std::unexpected(inner.error());
            return Form(std::move(*inner));
        }
        if (name == "wpkh") {
            auto inner = wpkh(named);
            if (!inner) return std::unexpected(inner.error());
            return Form(std::move(*inner));
        }
        if (name == "tr") return tr(named);
        return legacy<Form>(named, Place::Top);
    }

private:
    // pk, pkh, multi and sortedmulti: the fragments that stand at the top, inside sh() and
    // inside wsh().
    template <class Out>
    std::expected<Out, Error> legacy(const Expression& e, Place place) {
        const KeyContext context = place == Place::InWsh ? KeyContext::Segwit : KeyContext::Legacy;
        if (e.name == "pk" || e.name == "pkh") {
            VM_TRY_VOID(expect_args(e, 1));
            auto key = key_arg(e, e.args[0], context);
            if (!key) return std::unexpected(key.error());
            if (e.name == "pk") return Out(Pk{std::move(*key)});
            return Out(Pkh{std::move(*key)});
        }
        if (e.name == "multi" || e.name == "sortedmulti") {
            const bool bare = place == Place::Top;
            // Only the direct parent counts: sh(wsh(multi(...))) arrives here with InWsh and may
            // hold 20 keys, while sh(multi(...)) stops at 15.
            const std::size_t max_keys = bare                   ? kMaxBareMultisigKeys
                                         : place == Place::InSh ? kMaxP2shMultisigKeys
                                                                : kMaxMultisigKeys;
            auto multi =
                parse_multi<Multi>(e, context, max_keys, bare ? "in bare multisig" : "here");
            if (!multi) return std::unexpected(multi.error());
            // The key limit alone is not enough once keys are uncompressed: seven take 3 + 7 * 66
            // = 465 bytes, eight take 531 and are refused. Inside wsh() the script is a witness
            // script, which this limit does not bind.
            if (place == Place::InSh) {
                std::size_t size = 3;  // threshold, count and CHECKMULTISIG
                for (const Key& key : multi->keys) size += key_push_size(key);
                if (size > kMaxP2shScriptSize) {
                    return script_error(
                        e.position, fmt::format("a redeem script of {} bytes, more than {}", size,
                                                kMaxP2shScriptSize));
                }
            }
            return Out(std::move(*multi));
        }
        return misplaced(e, place);
    }

    // Chooses the error for an expression that no rule took. A listed name in the wrong place,
    // such as pkh() as a taproot leaf, gives InvalidScript; another name gives InvalidSyntax. A
    // fragment added to the parser belongs in this list too, or its misuse is reported as unknown.
    std::unexpected<Error> misplaced(const Expression& e, Place place) {
        if (e.kind != Expression::Kind::Call) {
            return syntax_error(e.position, fmt::format("expected a script {}, found {}",
                                                        place_name(place), describe(e)));
        }
        constexpr std::array<std::string_view, 13> kKnown = {
            "pk",          "pkh",   "wpkh", "sh",   "wsh",     "tr",           "multi",
            "sortedmulti", "combo", "raw",  "addr", "multi_a", "sortedmulti_a"};
        for (auto known : kKnown) {
            if (e.name == known) {
                return script_error(
                    e.position, fmt::format("{}() is not allowed {}", e.name, place_name(place)));
            }
        }
        return syntax_error(e.position, fmt::format("unknown fragment {}()", e.name));
    }

    std::expected<Wpkh, Error> wpkh(const Expression& e) {
        VM_TRY_VOID(expect_args(e, 1));
        auto key = key_arg(e, e.args[0], KeyContext::Segwit);
        if (!key) return std::unexpected(key.error());
        return Wpkh{std::move(*key)};
    }

    std::expected<Wsh, Error> wsh(const Expression& e) {
        VM_TRY_VOID(expect_args(e, 1));
        auto inner = legacy<std::variant<Pk, Pkh, Multi>>(e.args[0], Place::InWsh);
        if (!inner) return std::unexpected(inner.error());
        return Wsh{std::move(*inner)};
    }

    std::expected<Form, Error> sh(const Expression& e) {
        VM_TRY_VOID(expect_args(e, 1));
        const Expression& arg = e.args[0];
        // wpkh() and wsh() are tested before legacy(), which handles neither and would report them
        // as not allowed inside sh().
        if (arg.kind == Expression::Kind::Call && arg.name == "wpkh") {
            auto inner = wpkh(arg);
            if (!inner) return std::unexpected(inner.error());
            return Form(Sh{std::move(*inner)});
        }
        if (arg.kind == Expression::Kind::Call && arg.name == "wsh") {
            auto inner = wsh(arg);
            if (!inner) return std::unexpected(inner.error());
            return Form(Sh{std::move(*inner)});
        }
        auto inner = legacy<std::variant<Wpkh, Wsh, Pk, Pkh, Multi>>(arg, Place::InSh);
        if (!inner) return std::unexpected(inner.error());
        return Form(Sh{std::move(*inner)});
    }

    std::expected<Form, Error> tr(const Expression& e) {
        if (e.args.empty() || e.args.size() > 2) {
            return syntax_error(e.position, fmt::format("tr() takes a key and an optional tree, "
                                                        "not {} arguments",
                                                        e.args.size()));
        }
        auto key = key_arg(e, e.args[0], KeyContext::Taproot);
        if (!key) return std::unexpected(key.error());
        Tr out{std::move(*key), {}};
        // The root has depth 0, so the single leaf of tr(K,pk(A)) gets depth 0. Without a second
        // argument the tree stays empty.
        if (e.args.size() == 2) VM_TRY_VOID(tree(e.args[1], 0, out.tree));
        return Form(std::move(out));
    }

    // Appends leaves depth first, left to right, each with its depth; order and depths together
    // fix the shape of the tree. {pk(A),{pk(B),pk(C)}} gives A at 1, then B and C at 2, so
    // swapping the two recursive calls would change the result. A failure may leave some leaves
    // appended; tr() then drops them with its unfinished value.
    std::expected<void, Error> tree(const Expression& e, std::size_t depth,
                                    std::vector<TapLeaf>& leaves) {
        // Tested before going down, which also bounds the recursion here: braces at depth 128 are
        // entered, and their first child fails at 129.
        if (depth > kMaxTapTreeDepth) {
            return script_error(
                e.position, fmt::format("a taproot tree deeper than {} levels", kMaxTapTreeDepth));
        }
        if (e.kind == Expression::Kind::Braces) {
            VM_TRY_VOID(tree(e.args[0], depth + 1, leaves));
            return tree(e.args[1], depth + 1, leaves);
        }
        auto script = leaf(e);
        if (!script) return std::unexpected(script.error());
        leaves.push_back(TapLeaf{static_cast<std::uint8_t>(depth), std::move(*script)});
        return {};
    }

    // Tapscript has no CHECKMULTISIG, so multi() is refused here and multi_a() and sortedmulti_a()
    // take its place; pkh() ends in misplaced() as well.
    std::expected<TapScript, Error> leaf(const Expression& e) {
        if (e.kind == Expression::Kind::Call && e.name == "pk") {
            VM_TRY_VOID(expect_args(e, 1));
            auto key = key_arg(e, e.args[0], KeyContext::Taproot);
            if (!key) return std::unexpected(key.error());
            return TapScript(Pk{std::move(*key)});
        }
        if (e.kind == Expression::Kind::Call &&
            (e.name == "multi_a" || e.name == "sortedmulti_a")) {
            auto multi = parse_multi<MultiA>(e, KeyContext::Taproot, kMaxMultiAKeys);
            if (!multi) return std::unexpected(multi.error());
            return TapScript(std::move(*multi));
        }
        return misplaced(e, Place::TapLeaf);
    }

    std::expected<Form, Error> combo(const Expression& e) {
        VM_TRY_VOID(expect_args(e, 1));
        auto key = key_arg(e, e.args[0], KeyContext::Legacy);
        if (!key) return std::unexpected(key.error());
        return Form(Combo{std::move(*key)});
    }

    std::expected<Form, Error> raw(const Expression& e) {
        VM_TRY_VOID(expect_args(e, 1));
        const Expression& arg = e.args[0];
        // The hex is decoded before the kind is tested, but the bytes are used only once the test
        // below has passed, which also refuses an empty script.
        auto bytes = base::from_hex(arg.name);
        if (arg.kind != Expression::Kind::Word || arg.name.empty() || !bytes) {
            return syntax_error(arg.position,
                                fmt::format("raw() takes a script in hex, not {}", describe(arg)));
        }
        return Form(Raw{bitcoin::Script(std::move(*bytes))});
    }

    std::expected<Form, Error> addr(const Expression& e) {
        VM_TRY_VOID(expect_args(e, 1));
        const Expression& arg = e.args[0];
        if (arg.kind != Expression::Kind::Word) {
            return syntax_error(arg.position,
                                fmt::format("addr() takes an address, not {}", describe(arg)));
        }
        auto address = bitcoin::Address::parse(arg.name);
        if (!address) {
            return syntax_error(arg.position, fmt::format("invalid address '{}': {}", arg.name,
                                                          address.error().what()));
        }
        return Form(Addr{arg.name, address->script_pubkey()});
    }
};

}  // namespace

std::expected<Descriptor, Error> Descriptor::from_expression(const Expression& expression) {
    Dialect dialect = Dialect::Bitcoin;
    auto form = FormParser().top(expression, dialect);
    if (!form) return std::unexpected(form.error());
    return Descriptor{dialect, std::move(*form)};
}

// The order is fixed: the checksum comes off, the rest becomes an expression tree, the tree
// becomes a form, and the multipath steps are checked on the finished descriptor. The first
// failure ends it. from_expression() alone does not make that last check.
std::expected<Descriptor, Error> Descriptor::parse(std::string_view text) {
    auto body = strip_checksum(text);
    if (!body) return std::unexpected(body.error());
    auto expression = parse_expression(*body);
    if (!expression) return std::unexpected(expression.error());
    auto out = from_expression(*expression);
    if (!out) return out;
    VM_TRY_VOID(out->check_multipath());
    return out;
}

}  // namespace descriptor
