/*
 * Reads JSON answers into records by walking their text, and computes quotes from them. A whole
 * answer is first checked to be well-formed; Info::parse and PipeCreated::parse then look members
 * up by name, while read_direction and read_asset decide whether a bad entry is skipped or fails
 * the answer. The resulting Info feeds send_quote, which picks a direction through send_direction,
 * computes with payout and words a shortfall with format_units. Requests are only built here, not
 * sent, and no state is kept between calls, so the caller holds the Info and passes it back in.
 */
#include "velmarin_wallet/src/ostrelle.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <functional>

#include "generated/deployment.h"
#include "platform/codec/src/base58.h"
#include "platform/codec/src/json/reader.h"
#include "platform/codec/src/json/writer.h"
#include "platform/codec/src/utf8.h"
#include "velmarin_wallet/src/environment.h"

namespace velmarin_wallet::ostrelle {

namespace {

using codec::json::Number;
using codec::json::Reader;

// Both tables are indexed by the numeric value of Chain, so their order must follow the enum, from
// Liquid at 0 to Solana at 3. chain_from_wire_name casts an index back to a Chain on the same
// assumption.
constexpr std::array<std::string_view, 4> kWireNames = {"liquid", "tron", "ethereum", "solana"};
constexpr std::array<std::string_view, 4> kDisplayNames = {"Liquid", "Tron", "Ethereum", "Solana"};
// Info::parse insists on this count for Liquid; kOtherDecimals is only the fallback of
// Info::decimals for a chain without an asset entry.
constexpr std::uint8_t kLiquidDecimals = 8;
constexpr std::uint8_t kOtherDecimals = 6;
// payout multiplies a 64-bit amount by up to ten to this power in 128 bits, so the bound cannot
// grow freely: with 20 decimals the product could overflow.
constexpr std::uint8_t kMaxDecimals = 18;

// The bare std::unexpected converts to an std::expected of any value type, so one helper serves
// functions that return different results.
std::unexpected<Error> fail(std::string text) {
    return std::unexpected(Error{std::move(text)});
}

// ---- reading answers ----------------------------------------------------------------------
//
// An answer is walked as text: each container is looked into through the raw texts of its
// members, which keeps the answer's order and leaves the reading of each member to the rule
// that names it. Every text handed to these helpers is part of an answer already checked to be
// well-formed, so their readers fail only on a value of another type, which they check first.

bool well_formed(std::string_view text) {
    Reader r(text);
    // Skipping one value is not enough; finish must succeed too before the text counts as one
    // complete JSON value.
    return r.skip_value() && r.finish();
}

// Peeks with a Reader of its own, so `raw` itself is not consumed and a typed read can start again
// from its beginning.
Reader::Next kind_of(std::string_view raw) {
    Reader r(raw);
    return r.peek();
}

// The members of an object in order, each as its key and its value's text; nothing for any
// other value.
void for_each_member(std::string_view object,
                     const std::function<void(std::string_view, std::string_view)>& visit) {
    if (kind_of(object) != Reader::Next::Object) return;
    Reader r(object);
    if (!r.begin_object({})) return;
    std::string_view key;
    std::string_view raw;
    for (bool more;;) {
        if (!r.next_key(key, more) || !more) return;
        // The name is copied before the value is read, so what `visit` receives does not depend on
        // what `key` views after further reader calls.
        const std::string name(key);
        if (!r.read_colon() || !r.capture_value(raw)) return;
        visit(name, raw);
    }
}

// The text of the member `name` of an object (the last one, as in any JSON object); nothing
// when there is none or `object` is no object.
std::optional<std::string_view> member(std::string_view object, std::string_view name) {
    // The view is used after the Reader inside for_each_member is gone, so it has to point into
    // the answer's own text. That text must stay alive and unchanged for as long as the result is
    // used.
    std::optional<std::string_view> found;
    for_each_member(object, [&](std::string_view key, std::string_view raw) {
        // The walk does not stop at a match: for {"id":"x","id":"y"} the second assignment
        // replaces the first.
        if (key == name) found = raw;
    });
    return found;
}

// Lets lookups be nested without a check in between: in member(member(raw, "fees"), "new") a
// missing "fees" simply makes the result empty.
std::optional<std::string_view> member(std::optional<std::string_view> object,
                                       std::string_view name) {
    return object ? member(*object, name) : std::nullopt;
}

std::optional<std::string> string_of(std::optional<std::string_view> raw) {
    // A missing member, a null and a value of another type all give nothing. An empty string is
    // still a result, so a caller that needs text must test for that itself.
    if (!raw || kind_of(*raw) != Reader::Next::String) return std::nullopt;
    Reader r(*raw);
    std::string out;
    if (!r.read_string(out, {})) return std::nullopt;
    return out;
}

std::optional<bool> bool_of(std::optional<std::string_view> raw) {
    // Nothing is coerced: the string "true" or the number 1 gives nothing, and the caller's
    // default then applies.
    if (!raw || kind_of(*raw) != Reader::Next::Bool) return std::nullopt;
    Reader r(*raw);
    bool out = false;
    if (!r.read_bool(out, {})) return std::nullopt;
    return out;
}

std::optional<Number> number_of(std::string_view raw) {
    if (kind_of(raw) != Reader::Next::Number) return std::nullopt;
    Reader r(raw);
    Number out;
    if (!r.read_number(out, {})) return std::nullopt;
    return out;
}

// Amounts may arrive as JSON numbers or as strings of digits, so 1500 and "1500" both give 1500.
// Failure is an empty result, which leaves it to the caller whether the member was required.
std::optional<std::uint64_t> u64_of(std::optional<std::string_view> raw) {
    if (!raw) return std::nullopt;
    if (kind_of(*raw) == Reader::Next::Number) {
        const auto n = number_of(*raw);
        if (!n) return std::nullopt;
        // "-0" reads as a signed 0, which is still a non-negative integer.
        if (n->kind == Number::Kind::Unsigned) return n->u;
        if (n->kind == Number::Kind::Signed && n->i == 0) return 0;
        return std::nullopt;
    }
    const auto text = string_of(raw);
    if (!text) return std::nullopt;
    std::string_view digits = *text;
    // One plus sign is removed at most, so "+5" gives 5 while "++5" fails the digit test below. A
    // lone "+" leaves no digits and gives nothing.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Overflow is reported in `ec`: "18446744073709551616", one above the largest 64-bit value,
    // gives nothing instead of wrapping. Leading zeros are accepted, so "007" gives 7.
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::optional<Chain> chain_of(std::optional<std::string_view> raw) {
    const auto name = string_of(raw);
    return name ? chain_from_wire_name(*name) : std::nullopt;
}

// The result has three outcomes: an error fails the whole answer, an empty optional skips this
// entry, and a value is a usable direction.
std::expected<std::optional<Direction>, Error> read_direction(std::string_view raw) {
    const auto from = chain_of(member(raw, "from"));
    const auto to = chain_of(member(raw, "to"));
    // This has to come before the required members are read. Otherwise an entry for an unknown
    // chain that also lacks a fee would fail the whole answer instead of being skipped.
    if (!from || !to) return std::nullopt;
    Direction direction{.from = *from, .to = *to};
    // Each JSON name is tied to the field it fills, so the loop can store the value and name the
    // missing member in its error from one table.
    const std::pair<std::string_view, std::uint64_t Direction::*> required[] = {
        {"spreadBps", &Direction::spread_bps},
        {"networkFee", &Direction::network_fee},
        {"minPayout", &Direction::min_payout},
    };
    for (const auto& [name, field] : required) {
        const auto value = u64_of(member(raw, name));
        if (!value) return fail(fmt::format("direction without {}", name));
        direction.*field = *value;
    }
    // If "fees" or "new" is absent, both optionals stay empty, which tells send_quote to use the
    // plain fee and minimum.
    const auto new_pipe = member(member(raw, "fees"), "new");
    direction.new_pipe_network_fee = u64_of(member(new_pipe, "networkFee"));
    direction.new_pipe_min_payout = u64_of(member(new_pipe, "minPayout"));
    direction.expected_seconds = u64_of(member(raw, "expectedSeconds"));
    // An absent or non-boolean flag leaves the direction usable: it counts as available and not
    // paused. Only an explicit false here, or an explicit true for "paused", blocks it in
    // send_direction.
    direction.available = bool_of(member(raw, "available")).value_or(true);
    direction.paused = bool_of(member(raw, "paused")).value_or(false);
    return direction;
}

// The asset of one member of "assets", nothing when it is skipped.
std::expected<std::optional<Asset>, Error> read_asset(std::string_view name, std::string_view raw) {
    // Unknown names are dropped before anything else is looked at, so their decimals can never
    // fail the answer.
    if (!chain_from_wire_name(name)) return std::nullopt;
    auto id = string_of(member(raw, "id"));
    const auto decimals_raw = member(raw, "decimals");
    const auto decimals = decimals_raw ? number_of(*decimals_raw) : std::nullopt;
    if (!id || !decimals) return std::nullopt;
    std::uint64_t value = 0;
    switch (decimals->kind) {
        case Number::Kind::Unsigned:
            value = decimals->u;
            break;
        case Number::Kind::Signed:
            // Only a signed zero passes, leaving `value` at 0; a count such as -1 makes the asset
            // skipped rather than failing the answer.
            if (decimals->i != 0) return std::nullopt;
            break;
        case Number::Kind::BigInteger:
            // An integer too large for 64 bits is still an integer, so it is mapped to a value
            // that the range check below is sure to refuse. The answer then fails instead of the
            // asset being skipped.
            value = UINT64_MAX;
            break;
        case Number::Kind::Float:
            return std::nullopt;
    }
    // Two limits give two messages: 300 is reported as no u8, while 19 to 255 reach the next check
    // and are reported with the asset's name. Whatever passes both fits the narrowing cast in the
    // return.
    if (value > 255) {
        return fail(fmt::format("invalid value: {}, expected u8", Reader::describe(*decimals)));
    }
    if (value > kMaxDecimals) return fail(fmt::format("{} USDT has {} decimals", name, value));
    return Asset{std::move(*id), static_cast<std::uint8_t>(value)};
}

// 10^exponent; at most 10^38, which unsigned 128 bits hold.
unsigned __int128 power_of_ten(unsigned exponent) {
    unsigned __int128 value = 1;
    for (unsigned k = 0; k < exponent; ++k) value *= 10;
    return value;
}

bool has_control_character(std::string_view text) {
    // Reading the bytes as unsigned matters: where char is signed, the bytes of non-ASCII UTF-8
    // text would be negative and count as below 0x20.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

}  // namespace

// The checked at() throws std::out_of_range for a value outside the enum instead of reading past
// the table.
std::string_view wire_name(Chain chain) {
    return kWireNames.at(static_cast<std::size_t>(chain));
}

std::string_view display_name(Chain chain) {
    return kDisplayNames.at(static_cast<std::size_t>(chain));
}

std::optional<Chain> chain_from_wire_name(std::string_view name) {
    for (std::size_t k = 0; k < kWireNames.size(); ++k) {
        if (kWireNames[k] == name) return static_cast<Chain>(k);
    }
    return std::nullopt;
}

std::optional<Chain> detect_chain(std::string_view address) {
    const std::string_view text = codec::trim_white_space(address);
    const std::size_t n = text.size();
    // A Tron or Ethereum look-alike that fails its own form is still tried as Solana.
    if (n == 34 && text.front() == 'T') {
        // The checksum is part of this decoding, so a mistyped address yields no payload here and
        // goes on to the last test. The 21 bytes are the 0x41 prefix and a 20-byte account hash.
        const auto payload = codec::base58check_decode(text);
        if (payload && payload->size() == 21 && (*payload)[0] == 0x41) return Chain::Tron;
    } else if (n == 42 && text.starts_with("0x")) {
        const bool hex =
            text.substr(2).find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
        if (hex) return Chain::Ethereum;
    }
    // The length test only spares pointless decoding; the decoded size decides. In base58, 32
    // bytes take from 32 characters (all zero bytes) to 44.
    if (n >= 32 && n <= 44) {
        const auto bytes = codec::base58_decode(text);
        if (bytes && bytes->size() == 32) return Chain::Solana;
    }
    return std::nullopt;
}

// ---- endpoint and requests ----------------------------------------------------------------

std::string_view default_base_url() {
    return deployment::kOstrelleDefaultUrl;
}

std::string base_url_from(std::optional<std::string_view> value) {
    // The encoding is checked first because the trimming below works on Unicode white space and so
    // needs valid UTF-8.
    if (value && codec::is_valid_utf8(*value)) {
        std::string_view url = codec::trim_white_space(*value);
        while (url.ends_with('/')) url.remove_suffix(1);
        // A value of only spaces and slashes, such as " // ", has become empty by now and falls
        // through to the built-in endpoint. Trailing slashes had to go because the requests append
        // "/info" and "/pipes".
        if (!url.empty()) return std::string(url);
    }
    return std::string(default_base_url());
}

std::string base_url() {
    const auto value = environment::process("VELMARIN_OSTRELLE_URL");
    // The optional view borrows from `value`, which stays alive until base_url_from has returned
    // its own string.
    return base_url_from(value ? std::optional<std::string_view>(*value) : std::nullopt);
}

http::HttpRequest info_request() {
    return http::HttpRequest{
        .url = base_url() + "/info", .timeout = kTimeout, .method = http::HttpMethod::Get};
}

http::HttpRequest create_pipe_request(Chain deposit_chain, Chain destination_chain,
                                      std::string_view destination_address,
                                      std::optional<std::string_view> refund_address) {
    std::string body;
    codec::json::Writer w(body);
    w.begin_object();
    w.key("depositChain");
    w.string(wire_name(deposit_chain));
    w.key("destChain");
    w.string(wire_name(destination_chain));
    w.key("destAddress");
    w.string(destination_address);
    if (refund_address) {
        w.key("refundAddress");
        w.string(*refund_address);
    }
    // The Writer writes into `body`, so the object must be closed before `body` is moved into the
    // request below.
    w.end_object();
    return http::HttpRequest{.url = base_url() + "/pipes",
                             .json = JsonValue{std::move(body)},
                             .timeout = kTimeout,
                             .method = http::HttpMethod::Post};
}

// ---- answers --------------------------------------------------------------------------------

std::optional<std::uint64_t> string_u64(const JsonValue& value) {
    // The readers behind u64_of count on well-formed text, and this value comes straight from the
    // caller, so the check cannot be left out.
    if (!well_formed(value.text)) return std::nullopt;
    return u64_of(value.text);
}

std::expected<Info, Error> Info::parse(const JsonValue& answer) {
    const std::string_view text = answer.text;
    // Malformed text is treated like an answer without the member, so both end in the same "no
    // directions" error.
    const auto directions = well_formed(text) ? member(text, "directions") : std::nullopt;
    if (!directions || kind_of(*directions) != Reader::Next::Array) return fail("no directions");

    Info info;
    {
        Reader r(*directions);
        if (!r.begin_array({})) return fail("no directions");
        std::string_view raw;
        for (bool more;;) {
            if (!r.next_element(more)) return fail("no directions");
            if (!more) break;
            if (!r.capture_value(raw)) return fail("no directions");
            auto direction = read_direction(raw);
            if (!direction) return std::unexpected(std::move(direction.error()));
            // `direction` wraps an optional in an expected: the first star passes the error layer,
            // the second the "skipped" layer.
            if (*direction) info.directions.push_back(**direction);
        }
    }

    // The visitor cannot return from parse, so the first error is kept here and the members after
    // it are ignored until the walk ends.
    std::optional<Error> failure;
    // A missing "assets" is walked as an empty object, which leads to the error about the missing
    // Liquid asset further down.
    for_each_member(
        member(text, "assets").value_or("{}"), [&](std::string_view name, std::string_view raw) {
            if (failure) return;
            auto asset = read_asset(name, raw);
            if (!asset) {
                failure = std::move(asset.error());
            } else if (*asset) {
                // A repeated name replaces the earlier entry, unless the later one is skipped by
                // read_asset. The lookup can be dereferenced because read_asset returns an asset
                // only for a known wire name.
                info.assets.insert_or_assign(*chain_from_wire_name(name), std::move(**asset));
            }
        });
    if (failure) return std::unexpected(std::move(*failure));

    const auto liquid = info.assets.find(Chain::Liquid);
    if (liquid == info.assets.end()) return fail("no Liquid USDt asset");
    if (liquid->second.decimals != kLiquidDecimals) {
        return fail(fmt::format("Liquid USDt has {} decimals, not {}", liquid->second.decimals,
                                kLiquidDecimals));
    }
    return info;
}

// parse checks that a Liquid entry exists but not that its id is well-formed, so a bad id only
// shows up here. The entry is looked for again because Info is a plain record that can also be
// filled without parse.
std::expected<elements::AssetId, Error> Info::liquid_usdt() const {
    const auto liquid = assets.find(Chain::Liquid);
    if (liquid == assets.end()) return fail("no Liquid USDt asset");
    auto id = elements::AssetId::parse(liquid->second.id);
    if (!id) return fail("invalid Liquid USDt asset id");
    return *id;
}

// The fallback matters when an asset was skipped by parse while a direction to its chain was kept:
// payout and the error texts still need a number of decimals.
std::uint8_t Info::decimals(Chain chain) const {
    const auto found = assets.find(chain);
    if (found != assets.end()) return found->second.decimals;
    return chain == Chain::Liquid ? kLiquidDecimals : kOtherDecimals;
}

std::optional<Direction> Info::direction(Chain from, Chain to) const {
    for (const auto& d : directions) {
        if (d.from == from && d.to == to) return d;
    }
    return std::nullopt;
}

std::expected<PipeCreated, Error> PipeCreated::parse(const JsonValue& answer) {
    const std::string_view text = answer.text;
    auto address = well_formed(text) ? string_of(member(text, "depositAddress")) : std::nullopt;
    if (!address || address->empty()) return fail("Ostrelle sent no deposit address");
    // Such an address is no address of any chain, and a stored pipe holding one would not load.
    if (has_control_character(*address)) return fail("Ostrelle sent an invalid depositAddress");
    // Unreadable terms do not fail this answer, unlike in read_direction. They stay empty, and
    // when they are passed on to send_quote the direction's own terms take their place.
    return PipeCreated{
        .deposit_address = std::move(*address),
        .network_fee = u64_of(member(text, "networkFee")),
        .min_payout = u64_of(member(text, "minPayout")),
        .expected_seconds = u64_of(member(text, "expectedSeconds")),
    };
}

// ---- quotes and texts -----------------------------------------------------------------------

std::expected<Direction, Error> send_direction(const Info& info, Chain target) {
    // Only the first match is considered, so if it is paused, a later duplicate for the same
    // chains does not stand in for it.
    auto direction = info.direction(Chain::Liquid, target);
    if (!direction) {
        return fail(fmt::format("Ostrelle does not send to {} yet", display_name(target)));
    }
    if (!direction->available || direction->paused) {
        return fail(fmt::format("Ostrelle has paused payouts to {}, try again later",
                                display_name(target)));
    }
    return *direction;
}

std::optional<std::uint64_t> payout(const Info& info, const Direction& direction,
                                    std::uint64_t amount, std::uint64_t fee) {
    using U128 = unsigned __int128;
    // Above 10000 basis points the unsigned subtraction would wrap to a huge factor, so the factor
    // becomes 0 and nothing is paid out. A spread of 50 gives 9950.
    const U128 factor = direction.spread_bps > 10000 ? 0 : 10000 - direction.spread_bps;
    // The product needs 128 bits, since an amount near the 64-bit limit overflows when multiplied
    // by up to 10000. For 100000000 units and a spread of 50 this gives 99500000; going from 8 to
    // 6 decimals makes it 995000, and a fee of 200000 leaves 795000.
    const U128 gross = U128{amount} * factor / 10000;
    const unsigned from_decimals = info.decimals(direction.from);
    const unsigned to_decimals = info.decimals(direction.to);
    U128 converted = 0;
    if (to_decimals < from_decimals) {
        converted = gross / power_of_ten(from_decimals - to_decimals);
    } else {
        // Decimals are at most 18, so the product stays below 2^64 * 10^18 < 2^128.
        converted = gross * power_of_ten(to_decimals - from_decimals);
    }
    // Tested before the subtraction, which is unsigned and would wrap. A payout exactly equal to
    // the fee also counts as nothing.
    if (converted <= fee) return std::nullopt;
    const U128 rest = converted - fee;
    // Converting to a chain with more decimals can exceed 64 bits; that gives nothing rather than
    // a truncated amount.
    if (rest > UINT64_MAX) return std::nullopt;
    return static_cast<std::uint64_t>(rest);
}

std::expected<std::uint64_t, Error> send_quote(const Info& info, Chain target, std::uint64_t amount,
                                               std::optional<std::uint64_t> network_fee,
                                               std::optional<std::uint64_t> min_payout) {
    auto direction = send_direction(info, target);
    if (!direction) return std::unexpected(std::move(direction.error()));
    // Fee and minimum fall back independently of each other, so a pipe that states only its fee
    // still gets the minimum from the direction.
    const std::uint64_t fee =
        network_fee.value_or(direction->new_pipe_network_fee.value_or(direction->network_fee));
    const std::uint64_t minimum =
        min_payout.value_or(direction->new_pipe_min_payout.value_or(direction->min_payout));
    // A payout of nothing is compared as 0, so it fails against any positive minimum but yields a
    // quote of 0 when the minimum is 0.
    const std::uint64_t p = payout(info, *direction, amount, fee).value_or(0);
    if (p >= minimum) return p;
    return fail(fmt::format("Below Ostrelle's minimum: at least {} USDT must arrive on {}",
                            format_units(minimum, info.decimals(target)), display_name(target)));
}

std::string format_units(std::uint64_t amount, std::uint8_t decimals) {
    // Placed by digits rather than divided by 10^decimals, so that no number of decimals
    // overflows.
    std::string digits = std::to_string(amount);
    // Pads so that at least one digit stands before the point: 5 with 6 decimals becomes
    // "0000005", which splits into "0" and "000005" and gives "0.000005".
    if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
    const std::size_t point = digits.size() - decimals;
    std::string fraction = digits.substr(point);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    // Restores what the stripping took below two digits: 1500000 with 6 decimals has the fraction
    // "500000", cut to "5" and filled up to "50", giving "1.50".
    if (fraction.size() < 2) fraction.resize(2, '0');
    return digits.substr(0, point) + "." + fraction;
}

std::string format_spread(std::uint64_t bps) {
    // The point is always written, and it stops the stripping of zeros below: 1000 gives "10.00",
    // then "10.", then "10", keeping the zero of the whole part. A spread of 0 ends as "0%".
    std::string text = fmt::format("{}.{:02}", bps / 100, bps % 100);
    while (text.back() == '0') text.pop_back();
    while (text.back() == '.') text.pop_back();
    return text + "%";
}

std::string explain_error(std::string_view failure) {
    // Only the first separator splits, so a message that itself contains ": " stays whole. A text
    // without one, such as "HTTP status 429", is shown in full and does not reach the status
    // tests.
    const std::size_t split = failure.find(": ");
    if (split == std::string_view::npos) return fmt::format("Ostrelle: {}", failure);
    const std::string_view status = failure.substr(0, split);
    const std::string_view message = failure.substr(split + 2);
    if (status == "451") return "Ostrelle is not available in your country.";
    if (status == "403") return fmt::format("Ostrelle declined this address: {}", message);
    if (status == "429") return "Too many Ostrelle requests from this connection, try again later.";
    if (status == "503") {
        return fmt::format("Ostrelle is not taking new transfers right now: {}", message);
    }
    // For any other prefix only the part after the separator is shown.
    return fmt::format("Ostrelle: {}", message);
}

}  // namespace velmarin_wallet::ostrelle
