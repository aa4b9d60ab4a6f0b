/*
 * Prints descriptors as text and answers questions about them by walking the keys in their form. A
 * printer visits the form's variant recursively and collects the text, with or without private
 * keys; the checksum is added afterwards. The transforming methods leave the descriptor as it is
 * and build a new one by mapping a function over its keys. A multipath descriptor has to be split
 * into single ones before it can be derived at an index, and both steps first establish the common
 * number of paths.
 */
#include "platform/descriptor/src/descriptor.h"

#include <fmt/format.h>

#include "platform/base/src/hex.h"
#include "platform/descriptor/src/checksum.h"
#include "platform/descriptor/src/form_keys.h"

namespace descriptor {
namespace {

using Kind = Error::Kind;

// Builds the text of one form in out_, which print moves out at the end, so a printer serves for a
// single call. The outermost flag travels down the fragment overloads and is false for nested
// ones, which keeps the dialect prefix on the first name only.
class Printer {
public:
    Printer(Dialect dialect, bool secrets) : dialect_(dialect), secrets_(secrets) {}

    std::string print(const Form& form) {
        std::visit([this](const auto& node) { top(node); }, form);
        return std::move(out_);
    }

private:
    // Liquid marks the outermost fragment only.
    void top_name(std::string_view name) {
        if (dialect_ == Dialect::Elements) out_ += "el";
        out_ += name;
    }

    template <class Node>
    void top(const Node& node) {
        // These three kinds are written without the dialect prefix in either dialect; the other
        // kinds go through fragment, which adds it.
        if constexpr (std::is_same_v<Node, Raw>) {
            out_ += "raw(" + base::to_hex(node.script.span()) + ")";
        } else if constexpr (std::is_same_v<Node, Addr>) {
            out_ += "addr(" + node.text + ")";
        } else if constexpr (std::is_same_v<Node, Combo>) {
            out_ += "combo(";
            key(node.key);
            out_ += ')';
        } else {
            fragment(node, true);
        }
    }

    void fragment(const Pk& node, bool outermost) { call("pk", outermost, node.key); }
    void fragment(const Pkh& node, bool outermost) { call("pkh", outermost, node.key); }
    void fragment(const Wpkh& node, bool outermost) { call("wpkh", outermost, node.key); }

    void fragment(const Multi& node, bool outermost) {
        name(node.sorted ? "sortedmulti" : "multi", outermost);
        threshold_and_keys(node.threshold, node.keys);
    }
    // The position is ignored: this name is written without a prefix wherever it occurs.
    void fragment(const MultiA& node, bool) {
        out_ += node.sorted ? "sortedmulti_a" : "multi_a";
        threshold_and_keys(node.threshold, node.keys);
    }
    void fragment(const Wsh& node, bool outermost) {
        name("wsh", outermost);
        out_ += '(';
        std::visit([this](const auto& inner) { fragment(inner, false); }, node.script);
        out_ += ')';
    }
    void fragment(const Sh& node, bool outermost) {
        name("sh", outermost);
        out_ += '(';
        std::visit([this](const auto& inner) { fragment(inner, false); }, node.inner);
        out_ += ')';
    }
    void fragment(const Tr& node, bool outermost) {
        name("tr", outermost);
        out_ += '(';
        key(node.internal_key);
        // Without leaves just the internal key is printed, with no comma after it.
        if (!node.tree.empty()) {
            out_ += ',';
            // Shared by the whole recursion, so each leaf printed moves the position on for the
            // subtrees to its right.
            std::size_t next = 0;
            tree(node.tree, 0, next);
        }
        out_ += ')';
    }

    // The subtree at `depth` whose first leaf is leaves[next]: a leaf at that depth, or a
    // branch of two subtrees one level down.
    void tree(const std::vector<TapLeaf>& leaves, std::size_t depth, std::size_t& next) {
        // Leaves of depth 1, 2, 2 print as {A,{B,C}}: at depth 0 a branch opens, A matches at
        // depth 1, and the right side opens another branch for B and C. The depths must describe a
        // complete binary tree from left to right, or next would run past the end of the list.
        if (leaves[next].depth == depth) {
            std::visit([this](const auto& script) { fragment(script, false); },
                       leaves[next].script);
            ++next;
            return;
        }
        out_ += '{';
        tree(leaves, depth + 1, next);
        out_ += ',';
        tree(leaves, depth + 1, next);
        out_ += '}';
    }

    void name(std::string_view text, bool outermost) {
        if (outermost) {
            top_name(text);
        } else {
            out_ += text;
        }
    }

    void call(std::string_view text, bool outermost, const Key& k) {
        name(text, outermost);
        out_ += '(';
        key(k);
        out_ += ')';
    }

    // Keys keep their stored order, also for the sorted kinds, so a threshold of 2 over three keys
    // prints as (2,A,B,C).
    void threshold_and_keys(std::uint32_t threshold, const std::vector<Key>& keys) {
        out_ += '(';
        out_ += std::to_string(threshold);
        for (const Key& k : keys) {
            out_ += ',';
            key(k);
        }
        out_ += ')';
    }

    void key(const Key& k) {
        // When secrets_ is set, out_ holds private key text in the clear, which is why the callers
        // wrap the finished string in a Secret at once.
        if (secrets_) {
            out_ += k.to_secret_string().expose();
        } else {
            out_ += k.to_string();
        }
    }

    Dialect dialect_;
    bool secrets_;
    std::string out_;
};

}  // namespace

// The printed text must stay within the descriptor character set, as with_checksum aborts
// otherwise.
std::string Descriptor::to_string() const {
    return with_checksum(to_string_without_checksum());
}

std::string Descriptor::to_string_without_checksum() const {
    return Printer(dialect, false).print(form);
}

// The checksum is computed over the text that includes the private keys, so it generally differs
// from the one to_string prints.
base::Secret<std::string> Descriptor::to_secret_string() const {
    return base::Secret<std::string>(with_checksum(to_secret_string_without_checksum().expose()));
}

base::Secret<std::string> Descriptor::to_secret_string_without_checksum() const {
    return base::Secret<std::string>(Printer(dialect, true).print(form));
}

// One key with a secret is enough; a form without keys gives false.
bool Descriptor::has_secrets() const {
    bool found = false;
    for_each_key(form, [&](const Key& key) { found = found || key.secret.has_value(); });
    return found;
}

// Changes only how hardened steps are marked, not the numbers of the steps. The mark is set on
// each step, whether hardened or not, in origins, paths and wildcards.
Descriptor Descriptor::with_hardened_mark(bitcoin::HardenedMark mark) const {
    const auto remark_path = [mark](std::vector<PathElement>& path) {
        for (PathElement& element : path) {
            for (Step& step : element.choices) step.mark = mark;
        }
    };
    // The key is taken by value, so the edits below go to a copy and this descriptor keeps its
    // marks.
    const auto remark = [&](Key key) {
        const auto remark_origin = [mark](std::optional<Origin>& origin) {
            if (!origin) return;
            for (Step& step : origin->path) step.mark = mark;
        };
        remark_origin(key.origin);
        if (auto* extended = std::get_if<ExtendedKey>(&key.material)) {
            remark_path(extended->path);
            if (extended->wildcard) extended->wildcard->mark = mark;
        }
        // An extended private key carries its own origin, path and wildcard next to the public
        // ones. Both sets need the same mark, or the public and the secret text would show
        // different ones.
        if (key.secret) {
            if (auto* xpriv = std::get_if<XprivSecret>(&*key.secret)) {
                remark_origin(xpriv->origin);
                remark_path(xpriv->path);
                if (xpriv->wildcard) xpriv->wildcard->mark = mark;
            }
        }
        return key;
    };
    return Descriptor{dialect, map_keys(form, remark)};
}

// The pointers refer to the keys visited in form, not to copies, so they must not be used once the
// descriptor is destroyed or its form is changed.
std::vector<const Key*> Descriptor::keys() const {
    std::vector<const Key*> out;
    for_each_key(form, [&](const Key& key) { out.push_back(&key); });
    return out;
}

bool Descriptor::has_wildcard() const {
    bool found = false;
    for_each_key(form, [&](const Key& key) { found = found || key.has_wildcard(); });
    return found;
}

// Finds the number of paths shared by the multipath keys. A key with one path goes with any
// number, so counts of 2, 1, 2 give 2, while 2 and 3 are a mismatch. Without multipath keys the
// answer is 1.
std::expected<std::size_t, Error> Descriptor::path_count() const {
    std::size_t count = 1;
    const Key* first = nullptr;
    std::optional<Error> mismatch;
    for_each_key(form, [&](const Key& key) {
        const std::size_t n = key.path_count();
        // The return leaves only the lambda and the walk goes on, so testing mismatch here makes
        // the first conflict the one reported.
        if (n == 1 || mismatch) return;
        // A count of 1 means that no multipath key has been seen yet. Once it is higher, first is
        // set and can be named in the message below.
        if (count == 1) {
            count = n;
            first = &key;
        } else if (n != count) {
            mismatch = Error(Kind::MultipathMismatch,
                             fmt::format("multipath keys with different numbers of paths: {} has "
                                         "{}, {} has {}",
                                         first->to_string(), count, key.to_string(), n));
        }
    });
    if (mismatch) return std::unexpected(*mismatch);
    return count;
}

// Runs the same check for callers who need only the verdict and not the number.
std::expected<void, Error> Descriptor::check_multipath() const {
    auto count = path_count();
    if (!count) return std::unexpected(count.error());
    return {};
}

// Starts from true, so a form without keys, such as a raw script, counts as definite.
bool Descriptor::is_definite() const {
    bool definite = true;
    for_each_key(form, [&](const Key& key) { definite = definite && key.is_definite(); });
    return definite;
}

// Returns one descriptor per path, in path order. If two keys have two paths each, result 0 takes
// the first path of both and result 1 the second; paths are never combined crosswise.
std::expected<std::vector<Descriptor>, Error> Descriptor::into_single_descriptors() const {
    auto count = path_count();
    if (!count) return std::unexpected(count.error());
    std::vector<Descriptor> out;
    if (*count == 1) {
        out.push_back(*this);
        return out;
    }
    for (std::size_t i = 0; i < *count; ++i) {
        out.push_back(Descriptor{dialect, map_keys(form, [i](const Key& key) {
                                     // A key with a single path is repeated unchanged in each
                                     // result.
                                     return key.path_count() == 1 ? key : key.with_path(i);
                                 })});
    }
    return out;
}

std::expected<Descriptor, Error> Descriptor::at_index(std::uint32_t index) const {
    // Indexes from 2^31 up are the hardened range and are refused before the keys are looked at.
    // This is also what allows the result for each key to be dereferenced unchecked below.
    if (index >= bitcoin::ChildNumber::kHardenedBit) {
        return std::unexpected(
            Error(Kind::InvalidIndex, fmt::format("derivation index {} is not below 2^31", index)));
    }
    auto count = path_count();
    if (!count) return std::unexpected(count.error());
    // With several paths one index would stand for several descriptors, so the caller has to
    // choose one through into_single_descriptors first.
    if (*count != 1) {
        return std::unexpected(
            Error(Kind::NotDefinite, "a multipath descriptor must be split before it is derived"));
    }
    // The index is below 2^31, so no key can refuse it.
    return Descriptor{dialect,
                      map_keys(form, [index](const Key& key) { return *key.at_index(index); })};
}

// Lists the extended public keys in the order of the walk, each with the origin written for it.
// Other kinds of key are left out, and a key used twice appears twice.
std::vector<ExtendedKeyOrigin> Descriptor::extended_keys() const {
    std::vector<ExtendedKeyOrigin> out;
    for_each_key(form, [&](const Key& key) {
        if (const auto* extended = std::get_if<ExtendedKey>(&key.material)) {
            out.push_back({extended->xpub, key.origin});
        }
    });
    return out;
}

}  // namespace descriptor
