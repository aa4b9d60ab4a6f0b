/*
 * Converts WAMP messages between the Msg variant and MessagePack, where a message is one array
 * that starts with its numeric code. Encoding writes an element count first and then the fields,
 * so the count and the fields written must agree. Decoding parses the payload into a value tree,
 * checks the outer array and the code, and then reads the fields in wire order through a cursor
 * that also detects missing and surplus elements. Failures travel up as plain text, and the first
 * one ends the decoding. The remaining functions build the client's own requests and describe a
 * message as text.
 */
#include "velmarin_wallet/src/amp0/wamp/message.h"

#include <fmt/format.h>

#include <utility>

#include "platform/base/src/assert.h"
#include "platform/base/src/expected.h"
#include "platform/base/src/overloaded.h"
#include "platform/codec/src/display.h"
#include "platform/codec/src/msgpack/decode.h"
#include "platform/codec/src/msgpack/encode.h"
#include "platform/codec/src/msgpack/unexpected.h"
#include "platform/codec/src/utf8.h"

namespace velmarin_wallet::amp0::wamp::message {

namespace {

namespace mp = codec::msgpack;
using common::Arg;
using common::List;
using mp::Value;

constexpr std::string_view kExpectedMessage = "WAMP message";
constexpr std::string_view kUntaggedArg = "data did not match any variant of untagged enum Arg";
constexpr std::string_view kJsonValue = "any valid JSON value";

// --- Encoding ---------------------------------------------------------------------------------

void put_id(base::Bytes& out, WampId id) {
    mp::put_uint(out, id.value);
}

// Declared ahead because put_dict and put_arg call each other for nested values.
void put_arg(base::Bytes& out, const Arg& arg);

// Dict is a sorted map, so entries go out in key order whatever order they were added in, and
// equal dictionaries give equal bytes.
void put_dict(base::Bytes& out, const Dict& dict) {
    mp::put_map_header(out, static_cast<std::uint32_t>(dict.size()));
    for (const auto& [key, value] : dict) {
        mp::put_str(out, key);
        put_arg(out, value);
    }
}

// Uri and String share one wire form, and so do WampId and Integer, so the variant does not
// survive a round trip: Integer 30000 is written as a plain number and read back as Id 30000.
void put_arg(base::Bytes& out, const Arg& arg) {
    std::visit(base::Overloaded{
                   [&](const common::arg::Uri& v) { mp::put_str(out, v.text); },
                   [&](WampId v) { put_id(out, v); },
                   [&](const common::arg::Integer& v) { mp::put_uint(out, v.value); },
                   [&](const common::arg::String& v) { mp::put_str(out, v.text); },
                   [&](bool v) { mp::put_bool(out, v); },
                   [&](const Dict& v) { put_dict(out, v); },
                   [&](const List& v) {
                       mp::put_array_header(out, static_cast<std::uint32_t>(v.size()));
                       for (const auto& item : v) put_arg(out, item);
                   },
                   [&](const common::arg::None&) { mp::put_nil(out); },
               },
               arg.data);
}

// How many trailing elements the optional arguments take: none, args alone, or both.
std::uint32_t trailing(const std::optional<Args>& args, const std::optional<Kwargs>& kwargs) {
    // Arguments are positional, so kwargs without args still take two places; put_trailing fills
    // the first with an empty array. The two functions must agree, or the count in the array
    // header would not match the elements that follow.
    return kwargs ? 2 : args ? 1 : 0;
}

void put_trailing(base::Bytes& out, const std::optional<Args>& args,
                  const std::optional<Kwargs>& kwargs) {
    if (!args && !kwargs) return;
    if (args) {
        mp::put_array_header(out, static_cast<std::uint32_t>(args->size()));
        for (const auto& value : *args) mp::encode_to(out, value);
    } else {
        // Holds the place of the absent args so that kwargs stay the second trailing element. A
        // reader, decode included, then sees an empty args list rather than none.
        mp::put_array_header(out, 0);
    }
    if (kwargs) mp::encode_to(out, Value(*kwargs));
}

// --- Decoding ---------------------------------------------------------------------------------

using Failure = std::unexpected<std::string>;

// Keeps only the message of a codec error, since the functions here report failures as strings.
Failure fail(const mp::Error& error) {
    return Failure(error.message);
}

// Accepts both str and bin as text, provided the bytes are valid UTF-8. An empty result covers a
// wrong type as well as bad bytes; read_text tells the two apart for its error.
std::optional<std::string> as_text(const Value& value) {
    const std::string* bytes = nullptr;
    // Declared outside the branches because `bytes` may point to it until the return.
    std::string from_bin;
    if (const auto* str = value.get_if<mp::Str>()) {
        bytes = &str->bytes;
    } else if (const auto* bin = value.get_if<mp::Bin>()) {
        from_bin.assign(bin->bytes.begin(), bin->bytes.end());
        bytes = &from_bin;
    } else {
        return std::nullopt;
    }
    if (!codec::is_valid_utf8(*bytes)) return std::nullopt;
    return *bytes;
}

// The codec has two integer kinds, and a non-negative Int counts as unsigned too: Int 7 gives 7,
// Int -1 gives nothing.
std::optional<std::uint64_t> as_unsigned(const Value& value) {
    if (const auto* u = value.get_if<mp::UInt>()) return u->value;
    if (const auto* i = value.get_if<mp::Int>(); i && i->value >= 0) {
        return static_cast<std::uint64_t>(i->value);
    }
    return std::nullopt;
}

std::expected<std::uint64_t, std::string> read_unsigned(const Value& value) {
    if (auto u = as_unsigned(value)) return *u;
    // An Int that gets here is negative, as as_unsigned took the others, so the type is acceptable
    // and the value is at fault.
    if (value.is<mp::Int>())
        return fail(mp::invalid_value(mp::unexpected(value), mp::expecting::kU64));
    return fail(mp::invalid_type(mp::unexpected(value), mp::expecting::kU64));
}

std::expected<std::string, std::string> read_text(const Value& value) {
    if (auto text = as_text(value)) return std::move(*text);
    // The type was right, so as_text can only have refused the bytes as invalid UTF-8.
    if (value.is<mp::Str>() || value.is<mp::Bin>()) {
        return fail(mp::invalid_value(mp::unexpected(value), mp::expecting::kUtf8));
    }
    return fail(mp::invalid_type(mp::unexpected(value), mp::expecting::kText));
}

// Declared ahead because read_arg_dict and read_arg call each other.
std::optional<Arg> read_arg(const Value& value);

// A map of text keys over Args; nothing when some key or value does not fit.
std::optional<Dict> read_arg_dict(const mp::Map& map) {
    Dict dict;
    for (const auto& [key, item] : map) {
        auto text = as_text(key);
        if (!text) return std::nullopt;
        auto arg = read_arg(item);
        if (!arg) return std::nullopt;
        // A key sent once as str and once as bin with the same bytes is one key here, and the
        // later value replaces the earlier.
        dict.insert_or_assign(std::move(*text), std::move(*arg));
    }
    return dict;
}

// The order of the tests decides the variant, with text first and nil last. A negative integer, a
// string that is not UTF-8 or an ext value passes all tests and gives nothing, and one such value
// deep inside a list or map makes the whole outer value fail.
std::optional<Arg> read_arg(const Value& value) {
    if (auto text = as_text(value)) return Arg(common::arg::Uri{std::move(*text)});
    if (auto id = as_unsigned(value)) return Arg(WampId{*id});
    if (const auto* b = value.get_if<bool>()) return Arg(*b);
    if (const auto* map = value.get_if<mp::Map>()) {
        auto dict = read_arg_dict(*map);
        if (!dict) return std::nullopt;
        return Arg(std::move(*dict));
    }
    if (const auto* array = value.get_if<mp::Array>()) {
        List list;
        list.reserve(array->size());
        for (const auto& item : *array) {
            auto arg = read_arg(item);
            if (!arg) return std::nullopt;
            list.push_back(std::move(*arg));
        }
        return Arg(std::move(list));
    }
    if (value.is<mp::Nil>()) return Arg(common::arg::None{});
    return std::nullopt;
}

// The reader for a message's details or options. It differs from read_arg_dict in reporting why it
// failed: a bad key gets its own type or UTF-8 error, while a bad value gets one general text
// however deep the misfit lies.
std::expected<Dict, std::string> read_dict(const Value& value) {
    const auto* map = value.get_if<mp::Map>();
    if (!map) return fail(mp::invalid_type(mp::unexpected(value), mp::expecting::kMap));
    Dict dict;
    for (const auto& [key, item] : *map) {
        auto text = VM_TRY(read_text(key));
        auto arg = read_arg(item);
        if (!arg) return Failure(std::string(kUntaggedArg));
        dict.insert_or_assign(std::move(text), std::move(*arg));
    }
    return dict;
}

// Whether `value` fits the JSON data model, else the failure.
std::expected<void, std::string> check_json(const Value& value) {
    // Stricter than as_text: the value must be a str, and a bin is refused further down even when
    // its bytes are valid UTF-8.
    if (const auto* str = value.get_if<mp::Str>()) {
        if (codec::is_valid_utf8(str->bytes)) return {};
        return fail(mp::invalid_value(mp::unexpected(value), mp::expecting::kUtf8));
    }
    if (const auto* array = value.get_if<mp::Array>()) {
        for (const auto& item : *array) VM_TRY_VOID(check_json(item));
        return {};
    }
    if (const auto* map = value.get_if<mp::Map>()) {
        for (const auto& [key, item] : *map) {
            // Tested before the recursive call, which would accept an integer or a bool as a key
            // because those are valid JSON values.
            if (!key.is<mp::Str>())
                return fail(mp::invalid_type(mp::unexpected(key), mp::expecting::kText));
            VM_TRY_VOID(check_json(key));
            VM_TRY_VOID(check_json(item));
        }
        return {};
    }
    if (value.is<mp::Bin>() || value.is<mp::Ext>()) {
        return fail(mp::invalid_type(mp::unexpected(value), kJsonValue));
    }
    // Nil, booleans and numbers have nothing more to check.
    return {};
}

// The fields of one message, in order, with the count of elements read for the length check.
class Fields {
public:
    // Keeps a reference, so the array must outlive this object. It is not const because args and
    // kwargs move their contents out of it.
    explicit Fields(mp::Array& items) : items_(items) {}

    // Returns a pointer into the array and steps past the element. When the array has run out, the
    // error names the field that was expected, and the position stays where it was.
    std::expected<Value*, std::string> take(std::string_view name) {
        if (at_ >= items_.size()) return fail(mp::missing_field(name));
        return &items_[at_++];
    }
    std::expected<WampId, std::string> id(std::string_view name) {
        // The inner VM_TRY yields the element or returns the missing-field error; the outer one
        // does the same for the number.
        return WampId{VM_TRY(read_unsigned(*VM_TRY(take(name))))};
    }
    std::expected<std::uint64_t, std::string> number(std::string_view name) {
        return read_unsigned(*VM_TRY(take(name)));
    }
    std::expected<std::string, std::string> text(std::string_view name) {
        return read_text(*VM_TRY(take(name)));
    }
    std::expected<Dict, std::string> dict(std::string_view name) {
        return read_dict(*VM_TRY(take(name)));
    }
    // The optional trailing pair: a missing element or nil is absent.
    std::expected<std::optional<Args>, std::string> args() {
        // Must be called before kwargs. Each of the two takes whatever element comes next, so in
        // the other order the args array would be rejected as not being a map.
        Value* value = optional();
        if (!value) return std::nullopt;
        auto* array = value->get_if<mp::Array>();
        if (!array) return fail(mp::invalid_type(mp::unexpected(*value), mp::expecting::kSequence));
        // Moves the array out, so the element cannot be read again. The values inside are passed
        // on unchecked, unlike those of kwargs.
        return std::optional<Args>(std::move(*array));
    }
    std::expected<std::optional<Kwargs>, std::string> kwargs() {
        Value* value = optional();
        if (!value) return std::nullopt;
        auto* map = value->get_if<mp::Map>();
        if (!map) return fail(mp::invalid_type(mp::unexpected(*value), mp::expecting::kMap));
        // Must come before the move below, which empties the map that is being checked.
        VM_TRY_VOID(check_json(*value));
        return std::optional<Kwargs>(std::move(*map));
    }
    // Elements past the last field make the message invalid.
    std::expected<void, std::string> end() const {
        // The position counts the code as well. A Subscribed of four elements stops at 3 after its
        // two ids, and since 3 is less than 4 the message is refused with 3 as the length.
        if (at_ < items_.size()) return fail(mp::incorrect_length(at_));
        return {};
    }

private:
    // A nil is consumed although it counts as absent, so nil followed by a map gives no args but
    // does give kwargs.
    Value* optional() {
        if (at_ >= items_.size()) return nullptr;
        Value* value = &items_[at_++];
        return value->is<mp::Nil>() ? nullptr : value;
    }

    mp::Array& items_;
    std::size_t at_ = 1;  // after the code
};

// Call it after the last field has been read: it rejects leftover elements before the message is
// wrapped as a Msg.
template <class M>
std::expected<Msg, std::string> finish(Fields& fields, M msg) {
    VM_TRY_VOID(fields.end());
    return Msg(std::move(msg));
}

// The order of the reads in each case is the wire order and must mirror what encode writes for the
// same type. The fields must be read in separate statements, as each read moves the shared cursor.
std::expected<Msg, std::string> read_fields(std::uint64_t code, Fields& f) {
    switch (code) {
        case kHello: {
            Hello m;
            m.realm = VM_TRY(f.text("realm"));
            m.details = VM_TRY(f.dict("details"));
            return finish(f, std::move(m));
        }
        case kWelcome: {
            Welcome m;
            m.session = VM_TRY(f.id("session"));
            m.details = VM_TRY(f.dict("details"));
            return finish(f, std::move(m));
        }
        // The two share a layout, details before reason, which is the reverse of Hello, where the
        // text comes first. The fields are read once and the code picks the type.
        case kAbort:
        case kGoodbye: {
            Dict details = VM_TRY(f.dict("details"));
            std::string reason = VM_TRY(f.text("reason"));
            if (code == kAbort) return finish(f, Abort{std::move(details), std::move(reason)});
            return finish(f, Goodbye{std::move(details), std::move(reason)});
        }
        case kError: {
            Error m;
            // Kept as a plain number; it is not checked against the known message codes.
            m.type = VM_TRY(f.number("type"));
            m.request = VM_TRY(f.id("request"));
            m.details = VM_TRY(f.dict("details"));
            m.error = VM_TRY(f.text("error"));
            m.args = VM_TRY(f.args());
            m.kwargs = VM_TRY(f.kwargs());
            return finish(f, std::move(m));
        }
        case kSubscribe: {
            Subscribe m;
            m.request = VM_TRY(f.id("request"));
            m.options = VM_TRY(f.dict("options"));
            m.topic = VM_TRY(f.text("topic"));
            return finish(f, std::move(m));
        }
        // Both carry a request id and then a subscription id, so only the resulting type differs.
        case kSubscribed:
        case kUnsubscribe: {
            const WampId request = VM_TRY(f.id("request"));
            const WampId subscription = VM_TRY(f.id("subscription"));
            if (code == kSubscribed) return finish(f, Subscribed{request, subscription});
            return finish(f, Unsubscribe{request, subscription});
        }
        case kUnsubscribed: {
            const WampId request = VM_TRY(f.id("request"));
            return finish(f, Unsubscribed{request});
        }
        case kEvent: {
            Event m;
            m.subscription = VM_TRY(f.id("subscription"));
            m.publication = VM_TRY(f.id("publication"));
            m.details = VM_TRY(f.dict("details"));
            m.args = VM_TRY(f.args());
            m.kwargs = VM_TRY(f.kwargs());
            return finish(f, std::move(m));
        }
        case kCall: {
            Call m;
            m.request = VM_TRY(f.id("request"));
            m.options = VM_TRY(f.dict("options"));
            m.procedure = VM_TRY(f.text("procedure"));
            m.args = VM_TRY(f.args());
            m.kwargs = VM_TRY(f.kwargs());
            return finish(f, std::move(m));
        }
        case kResult: {
            Result m;
            m.request = VM_TRY(f.id("request"));
            m.details = VM_TRY(f.dict("details"));
            m.args = VM_TRY(f.args());
            m.kwargs = VM_TRY(f.kwargs());
            return finish(f, std::move(m));
        }
        default:
            // A code without a case here fails whatever its fields hold, as none of them has been
            // read yet.
            return Failure(fmt::format("unknown message id : {}", code));
    }
}

// Gives the size only, so argument values do not appear in the debug text. Present but empty args
// show as "0 values", absent ones as "None".
std::string count_text(const std::optional<Args>& args) {
    return args ? fmt::format("{} values", args->size()) : "None";
}

std::string count_text(const std::optional<Kwargs>& kwargs) {
    return kwargs ? fmt::format("{} entries", kwargs->size()) : "None";
}

}  // namespace

// Looked up by the variant's index, so the table must list the codes in the order of Msg's
// alternatives. A new message type needs its code at the matching place, or later types would be
// sent under a wrong code.
std::uint64_t code(const Msg& msg) {
    static constexpr std::uint64_t kCodes[] = {kHello,        kWelcome,   kAbort,      kGoodbye,
                                               kError,        kSubscribe, kSubscribed, kUnsubscribe,
                                               kUnsubscribed, kEvent,     kCall,       kResult};
    return kCodes[msg.index()];
}

base::Bytes encode(const Msg& msg) {
    base::Bytes out;
    // Takes the number of fields without the code and adds one for it. A MessagePack array states
    // its length up front and has no end mark, so a wrong count would make a reader take too few
    // or too many elements.
    const auto header = [&](std::uint32_t fields) {
        mp::put_array_header(out, 1 + fields);
        mp::put_uint(out, code(msg));
    };
    std::visit(base::Overloaded{
                   [&](const Hello& m) {
                       header(2);
                       mp::put_str(out, m.realm);
                       put_dict(out, m.details);
                   },
                   [&](const Welcome& m) {
                       header(2);
                       put_id(out, m.session);
                       put_dict(out, m.details);
                   },
                   [&](const Abort& m) {
                       header(2);
                       put_dict(out, m.details);
                       mp::put_str(out, m.reason);
                   },
                   [&](const Goodbye& m) {
                       header(2);
                       put_dict(out, m.details);
                       mp::put_str(out, m.reason);
                   },
                   [&](const Error& m) {
                       // With kwargs alone this is 4 + 2 = 6 fields and an array of 7: the code,
                       // the four fixed fields, an empty args array and the kwargs map.
                       header(4 + trailing(m.args, m.kwargs));
                       mp::put_uint(out, m.type);
                       put_id(out, m.request);
                       put_dict(out, m.details);
                       mp::put_str(out, m.error);
                       put_trailing(out, m.args, m.kwargs);
                   },
                   [&](const Subscribe& m) {
                       header(3);
                       put_id(out, m.request);
                       put_dict(out, m.options);
                       mp::put_str(out, m.topic);
                   },
                   [&](const Subscribed& m) {
                       header(2);
                       put_id(out, m.request);
                       put_id(out, m.subscription);
                   },
                   [&](const Unsubscribe& m) {
                       header(2);
                       put_id(out, m.request);
                       put_id(out, m.subscription);
                   },
                   [&](const Unsubscribed& m) {
                       header(1);
                       put_id(out, m.request);
                   },
                   [&](const Event& m) {
                       header(3 + trailing(m.args, m.kwargs));
                       put_id(out, m.subscription);
                       put_id(out, m.publication);
                       put_dict(out, m.details);
                       put_trailing(out, m.args, m.kwargs);
                   },
                   [&](const Call& m) {
                       header(3 + trailing(m.args, m.kwargs));
                       put_id(out, m.request);
                       put_dict(out, m.options);
                       mp::put_str(out, m.procedure);
                       put_trailing(out, m.args, m.kwargs);
                   },
                   [&](const Result& m) {
                       // With args alone this is 2 + 1 = 3 fields, so an array of 4.
                       header(2 + trailing(m.args, m.kwargs));
                       put_id(out, m.request);
                       put_dict(out, m.details);
                       put_trailing(out, m.args, m.kwargs);
                   },
               },
               msg);
    return out;
}

std::expected<Msg, std::string> decode(base::ByteSpan payload) {
    auto decoded = mp::decode(payload);
    if (!decoded) return fail(decoded.error());
    // Moved into a mutable value because reading the trailing arguments takes them out of the
    // tree.
    Value top = std::move(*decoded);
    // A bin at the top reads as the array of its byte values; no such array is a valid
    // message, and it fails below like any other.
    if (const auto* bin = top.get_if<mp::Bin>()) {
        // Built apart from `top`, since `bin` points into it until the assignment below replaces
        // the value.
        mp::Array bytes;
        bytes.reserve(bin->bytes.size());
        for (std::uint8_t b : bin->bytes) bytes.emplace_back(mp::UInt{b});
        top = std::move(bytes);
    }
    auto* items = top.get_if<mp::Array>();
    if (!items) return fail(mp::invalid_type(mp::unexpected(top), kExpectedMessage));
    // Has to precede the read of the first element, which an empty array does not have.
    if (items->empty()) return fail(mp::invalid_length(0, kExpectedMessage));
    const std::uint64_t code = VM_TRY(read_unsigned(items->front()));
    // Starts behind the code just read and refers to the array inside `top`, which lives until
    // this function returns.
    Fields fields(*items);
    return read_fields(code, fields);
}

Hello hello() {
    // Announces support for call timeouts, the feature behind the timeout option that call() sets.
    // The same dictionary serves the caller and the callee role.
    const Dict call_timeout{{"features", Arg(Dict{{"call_timeout", Arg(true)}})}};
    Dict roles{
        {"subscriber", Arg(Dict{})},
        {"publisher", Arg(Dict{})},
        {"caller", Arg(call_timeout)},
        {"callee", Arg(call_timeout)},
    };
    return Hello{"realm1", Dict{{"roles", Arg(std::move(roles))}}};
}

Subscribe subscribe(WampId request, std::string topic) {
    // Asks for events whose topic equals this one, not for a prefix or wildcard match. String and
    // Uri are written alike, so the choice of String affects only comparison and debug text.
    return Subscribe{request, Dict{{"match", Arg(common::arg::String{"exact"})}}, std::move(topic)};
}

Call call(WampId request, std::string procedure, Args args) {
    // WAMP states the timeout in milliseconds, so this is 30 seconds. The args are always present,
    // even when empty, which makes every such call an array of 5: the code, three fixed fields and
    // the args.
    return Call{request, Dict{{"timeout", Arg(common::arg::Integer{30000})}}, std::move(procedure),
                std::move(args), std::nullopt};
}

std::string debug_text(const Msg& msg) {
    using common::debug_text;
    return std::visit(
        base::Overloaded{
            [](const Hello& m) {
                // Doubled braces are fmt's escape for a literal brace; the single pairs are the
                // placeholders.
                return fmt::format("Hello {{ realm: {}, details: {} }}", codec::quoted(m.realm),
                                   debug_text(m.details));
            },
            [](const Welcome& m) {
                // A WampId can be passed directly because common.h specializes fmt's formatter for
                // it.
                return fmt::format("Welcome {{ session: {}, details: {} }}", m.session,
                                   debug_text(m.details));
            },
            [](const Abort& m) {
                return fmt::format("Abort {{ details: {}, reason: {} }}", debug_text(m.details),
                                   codec::quoted(m.reason));
            },
            [](const Goodbye& m) {
                return fmt::format("Goodbye {{ details: {}, reason: {} }}", debug_text(m.details),
                                   codec::quoted(m.reason));
            },
            [](const Error& m) {
                return fmt::format(
                    "Error {{ type: {}, request: {}, details: {}, error: {}, args: {}, kwargs: {} "
                    "}}",
                    m.type, m.request, debug_text(m.details), codec::quoted(m.error),
                    count_text(m.args), count_text(m.kwargs));
            },
            [](const Subscribe& m) {
                return fmt::format("Subscribe {{ request: {}, options: {}, topic: {} }}", m.request,
                                   debug_text(m.options), codec::quoted(m.topic));
            },
            [](const Subscribed& m) {
                return fmt::format("Subscribed {{ request: {}, subscription: {} }}", m.request,
                                   m.subscription);
            },
            [](const Unsubscribe& m) {
                return fmt::format("Unsubscribe {{ request: {}, subscription: {} }}", m.request,
                                   m.subscription);
            },
            [](const Unsubscribed& m) {
                return fmt::format("Unsubscribed {{ request: {} }}", m.request);
            },
            [](const Event& m) {
                return fmt::format(
                    "Event {{ subscription: {}, publication: {}, details: {}, args: {}, kwargs: {} "
                    "}}",
                    m.subscription, m.publication, debug_text(m.details), count_text(m.args),
                    count_text(m.kwargs));
            },
            [](const Call& m) {
                return fmt::format(
                    "Call {{ request: {}, options: {}, procedure: {}, args: {}, kwargs: {} }}",
                    m.request, debug_text(m.options), codec::quoted(m.procedure),
                    count_text(m.args), count_text(m.kwargs));
            },
            [](const Result& m) {
                return fmt::format("Result {{ request: {}, details: {}, args: {}, kwargs: {} }}",
                                   m.request, debug_text(m.details), count_text(m.args),
                                   count_text(m.kwargs));
            },
        },
        msg);
}

}  // namespace velmarin_wallet::amp0::wamp::message
