/*
 * Splits a payment request into chain, address and optional parameters. The entry point asks the
 * scheme test first, so text of another scheme gives an empty result, not an error, and the caller
 * can treat it as a bare address. The address is checked for presence before the query is read,
 * and the query is then walked in order until a parameter fails. No state outlives a call.
 */
#include "velmarin_wallet/src/payment_uri.h"

#include <algorithm>
#include <utility>

#include "platform/codec/src/utf8.h"
#include "platform/net/src/url.h"

namespace velmarin_wallet::payment_uri {
namespace {

// Only A to Z change, whatever the locale; other bytes, such as those of multi-byte UTF-8, pass
// through as they are.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

// True for empty text, which lets is_amount() accept "5." and ".5".
bool all_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits with at most one point, and at least one digit on some side of it.
bool is_amount(std::string_view text) {
    // Splitting at the first point leaves a second one in the fraction: "1.2.3" gives "1" and
    // "2.3", and all_digits() refuses the latter. Without a point, npos makes the whole text the
    // integer part.
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    return all_digits(whole) && all_digits(fraction) && !(whole.empty() && fraction.empty());
}

std::unexpected<Error> error(auto kind) {
    return std::unexpected(Error{std::move(kind)});
}

// Keeps `value` unless the parameter was given before.
std::expected<void, Error> store_once(std::optional<std::string>& slot, bool& seen,
                                      std::string_view name, std::string value) {
    if (seen) return error(Error::Repeated{std::string(name)});
    seen = true;
    slot = std::move(value);
    return {};
}

}  // namespace

std::string_view Error::text_key() const {
    // Indexed by the variant's position, so the order must match the alternatives of `kind`:
    // Repeated is index 3 and takes "send.error.uri_repeated".
    static constexpr std::string_view kKeys[] = {
        "send.error.uri_no_address", "send.error.uri_invalid_amount",
        "send.error.uri_invalid_asset", "send.error.uri_repeated", "send.error.uri_required"};
    return kKeys[kind.index()];
}

std::optional<Chain> scheme_chain(std::string_view text) {
    text = codec::trim_white_space(text);
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string scheme = ascii_lower(text.substr(0, colon));
    if (scheme == "bitcoin") return Chain::Bitcoin;
    if (scheme == "liquidnetwork" || scheme == "liquidtestnet") return Chain::Liquid;
    return std::nullopt;
}

std::optional<std::expected<PaymentUri, Error>> parse(std::string_view text) {
    const auto chain = scheme_chain(text);
    if (!chain) return std::nullopt;
    text = codec::trim_white_space(text);
    // The colon is sure to be there, since scheme_chain() found one in the same trimmed text.
    text.remove_prefix(text.find(':') + 1);

    const std::size_t question = text.find('?');
    std::string_view address = text.substr(0, question);
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : text.substr(question + 1);
    if (address.starts_with("//")) address.remove_prefix(2);
    address = codec::trim_white_space(address);
    // Comes before the query, so "bitcoin:?amount=x" reports NoAddress, not InvalidAmount.
    if (address.empty()) return error(Error::NoAddress{});

    PaymentUri uri{*chain, std::string(address), {}, {}, {}, {}};
    bool label_seen = false;
    bool message_seen = false;
    for (auto& [raw_name, value] : net::parse_form_query(query)) {
        const std::string name = ascii_lower(raw_name);
        if (name == "amount") {
            // The form is checked before repetition: "amount=1&amount=x" fails as InvalidAmount,
            // not as Repeated.
            if (!is_amount(value)) return error(Error::InvalidAmount{std::move(value)});
            if (uri.amount) return error(Error::Repeated{name});
            uri.amount = std::move(value);
        } else if (name == "assetid" && *chain == Chain::Liquid) {
            auto asset = elements::AssetId::parse(value);
            if (!asset) return error(Error::InvalidAsset{std::move(value)});
            if (uri.asset_id) return error(Error::Repeated{name});
            uri.asset_id = *asset;
        } else if (name == "label") {
            if (auto stored = store_once(uri.label, label_seen, name, std::move(value)); !stored) {
                return std::unexpected(stored.error());
            }
        } else if (name == "message") {
            if (auto stored = store_once(uri.message, message_seen, name, std::move(value));
                !stored) {
                return std::unexpected(stored.error());
            }
        } else if (name.starts_with("req-")) {
            // Reached by names not matched above, so "req-amount" is refused too, although
            // "amount" is understood.
            return error(Error::Required{name});
        }
    }
    // Blank fields are dropped only after the walk, so a blank label still counts as given:
    // "label=%20&label=x" is Repeated.
    for (auto* text_field : {&uri.label, &uri.message}) {
        if (*text_field && codec::trim_white_space(**text_field).empty()) text_field->reset();
    }
    return uri;
}

}  // namespace velmarin_wallet::payment_uri
