// The client of the Ostrelle transfer service, which moves USDt between Liquid and the Tron,
// Ethereum and Solana networks: its two requests, its two answers read into records, payout
// quotes, the texts of amounts, spreads and failures, and the pipes it created for a wallet as
// wallet files keep them. Plain records and pure functions: the application core executes the
// requests and keeps the records.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codec/src/compact/record.h"
#include "platform/codec/src/json/raw_value.h"
#include "platform/elements/src/chain_ids.h"
#include "velmarin_wallet/src/http.h"

namespace velmarin_wallet::ostrelle {

using JsonValue = codec::json::RawValue;

// The declaration order is also the order of `Info::assets`.
enum class Chain : std::uint8_t { Liquid, Tron, Ethereum, Solana };

// The wire name, in the service's JSON and in stored records: "liquid", "tron", "ethereum",
// "solana".
std::string_view wire_name(Chain chain);
// The name that messages show: "Liquid", "Tron", "Ethereum", "Solana".
std::string_view display_name(Chain chain);
// The chain of exactly one of the four wire names (lower case); nothing for any other text.
std::optional<Chain> chain_from_wire_name(std::string_view name);

// The chain whose address form `address` has, after white space at its ends is cut: Tron (34
// characters starting "T", base58check of 21 bytes starting 0x41), Ethereum ("0x" and 40 hex
// digits) or Solana (32 to 44 characters of plain base58 decoding to 32 bytes). Never Liquid.
std::optional<Chain> detect_chain(std::string_view address);

// A failure of this client: one of its fixed English texts, which name the service.
struct Error {
    std::string text;
    const std::string& what() const { return text; }
    friend bool operator==(const Error&, const Error&) = default;
};

// ---- the service's endpoint and requests --------------------------------------------------

// The built-in endpoint, used when VELMARIN_OSTRELLE_URL gives none: scheme and host, no slash.
std::string_view default_base_url();
// The base URL that a value of VELMARIN_OSTRELLE_URL (its bytes, nothing when unset) gives:
// the value without Unicode white space at its ends and without every trailing "/"; the
// built-in endpoint when that is empty or the value is not UTF-8.
std::string base_url_from(std::optional<std::string_view> value);
// base_url_from of the process's VELMARIN_OSTRELLE_URL, read afresh on every call.
std::string base_url();

inline constexpr std::chrono::seconds kTimeout{30};

// GET base_url() + "/info": the rates.
http::HttpRequest info_request();
// POST base_url() + "/pipes" with the JSON object {"depositChain", "destChain", "destAddress"
// and, only when given, "refundAddress"} in this order; the destination address as passed.
http::HttpRequest create_pipe_request(Chain deposit_chain, Chain destination_chain,
                                      std::string_view destination_address,
                                      std::optional<std::string_view> refund_address);

// ---- the answers ----------------------------------------------------------------------------

// A number of an answer: a JSON non-negative integer that fits 64 bits, or a JSON string of one
// or more ASCII digits after at most one "+" whose value fits 64 bits. Anything else (fractions,
// signs, white space, other types) is nothing.
std::optional<std::uint64_t> string_u64(const JsonValue& value);

// One transfer direction offered by the service. Amounts are base units of the `to` chain's
// USDT.
struct Direction {
    Chain from = Chain::Liquid;  // where the USDt arrive at the service
    Chain to = Chain::Liquid;    // where the service pays out
    std::uint64_t spread_bps = 0;
    std::uint64_t network_fee = 0;
    std::uint64_t min_payout = 0;
    std::optional<std::uint64_t> expected_seconds{};
    // For new pipes; they take precedence over the plain values in quotes.
    std::optional<std::uint64_t> new_pipe_network_fee{};
    std::optional<std::uint64_t> new_pipe_min_payout{};
    bool available = true;
    bool paused = false;
    friend bool operator==(const Direction&, const Direction&) = default;
};

// The USDt token on one chain, as the service names it.
struct Asset {
    std::string id;  // for Liquid the asset id in its 64-digit display form
    std::uint8_t decimals = 0;
    friend bool operator==(const Asset&, const Asset&) = default;
};

// The service's rates: the parsed answer of the info request.
struct Info {
    std::vector<Direction> directions;  // in the answer's order
    std::map<Chain, Asset> assets;      // always holds Liquid, with 8 decimals

    // Directions whose "from" or "to" is not a wire name are skipped; any other direction
    // without a readable "spreadBps", "networkFee" or "minPayout" fails the whole answer
    // ("direction without {}"). Assets under other names, without a string "id" or with
    // "decimals" that is no JSON integer are skipped; decimals above 18 fail ("{} USDT has {}
    // decimals"). Then Liquid must be there ("no Liquid USDt asset") with 8 decimals.
    static std::expected<Info, Error> parse(const JsonValue& answer);

    // The Liquid entry's id as an asset id: "no Liquid USDt asset", "invalid Liquid USDt asset
    // id".
    std::expected<elements::AssetId, Error> liquid_usdt() const;
    // The chain's decimals; without an entry 8 for Liquid and 6 for the others.
    std::uint8_t decimals(Chain chain) const;
    // The first direction from `from` to `to`, available or not.
    std::optional<Direction> direction(Chain from, Chain to) const;

    friend bool operator==(const Info&, const Info&) = default;
};

// The parsed answer of the pipe request: where to send the USDt, and the service's terms for
// this pipe in base units of the destination chain's USDT.
struct PipeCreated {
    std::string deposit_address;  // never empty, exactly as sent, no control character
    std::optional<std::uint64_t> network_fee{};
    std::optional<std::uint64_t> min_payout{};
    std::optional<std::uint64_t> expected_seconds{};

    // "Ostrelle sent no deposit address" without a non-empty string "depositAddress".
    static std::expected<PipeCreated, Error> parse(const JsonValue& answer);
    friend bool operator==(const PipeCreated&, const PipeCreated&) = default;
};

// ---- quotes and texts -----------------------------------------------------------------------

// The first direction from Liquid to `target`: "Ostrelle does not send to {} yet" without one,
// "Ostrelle has paused payouts to {}, try again later" when it is unavailable or paused.
std::expected<Direction, Error> send_direction(const Info& info, Chain target);

// What the service pays out on the direction's `to` chain for `amount` on its `from` chain:
// the spread is taken first, then the units are converted (remainders dropped), then `fee` (in
// `to` units) is taken. Nothing when that leaves nothing.
std::optional<std::uint64_t> payout(const Info& info, const Direction& direction,
                                    std::uint64_t amount, std::uint64_t fee);

// The payout of sending `amount` Liquid USDt base units to `target`, with the fee and minimum
// of an existing pipe when given, else those of the direction for new pipes, else its plain
// ones. Fails as send_direction does, or below the minimum ("Below Ostrelle's minimum: at least
// {} USDT must arrive on {}").
std::expected<std::uint64_t, Error> send_quote(const Info& info, Chain target, std::uint64_t amount,
                                               std::optional<std::uint64_t> network_fee,
                                               std::optional<std::uint64_t> min_payout);

// `amount` base units with `decimals` decimals: at least two decimals, no trailing zeros beyond
// them ("1.50", "1.234567", "5.00").
std::string format_units(std::uint64_t amount, std::uint8_t decimals);
// A spread in basis points as a percentage without trailing zeros ("0.5%", "12.34%", "1%").
std::string format_spread(std::uint64_t bps);
// The text for the user of a failed request's text ("451: ...", "HTTP status 429", a transport
// failure): the service's meaning of the statuses 451, 403, 429 and 503, else "Ostrelle: " and
// the message.
std::string explain_error(std::string_view failure);

// ---- stored pipes ---------------------------------------------------------------------------

// One created pipe: the service pays out on the destination side what arrives on the deposit
// side.
struct Pipe {
    Chain deposit_chain = Chain::Liquid;
    std::string deposit_address;
    Chain destination_chain = Chain::Liquid;
    std::string destination_address;
    friend bool operator==(const Pipe&, const Pipe&) = default;
};

// The stored value of a pipe: its destination side, the chain by its wire name. Read as a
// growable record.
struct PipeValue {
    std::string chain;
    std::string address;
    friend bool operator==(const PipeValue&, const PipeValue&) = default;
};
constexpr auto compact_record(const PipeValue*) {
    return codec::compact::record(&PipeValue::chain, &PipeValue::address);
}

}  // namespace velmarin_wallet::ostrelle
