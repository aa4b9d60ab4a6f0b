/*
 * Turns a swap fixture into text and back, and answers the tests' questions from it. write() puts
 * out one name and value per line; read() first gathers the lines into a map and then takes each
 * value by name through small typed readers, so the order of lines doesn't matter and the first
 * failure ends the reading with a message. committed() keeps one parsed copy for the whole
 * program. The accessors of Fixture parse addresses and keys without checking again, so they rely
 * on a Fixture that came from read() or make().
 */
#include "testing/support/swap_pset/src/swap_pset.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/base/src/hex.h"
#include "velmarin_api/src/mkt/secret_key.h"

namespace testing_swap_pset {

namespace {

using Lines = std::map<std::string, std::string, std::less<>>;

std::unexpected<std::string> fail(std::string text) {
    return std::unexpected(std::move(text));
}

std::expected<std::string, std::string> text(const Lines& lines, std::string_view name) {
    const auto found = lines.find(name);
    if (found == lines.end()) return fail("no line " + std::string(name));
    return found->second;
}

// Takes plain decimal digits that fill the whole value. from_chars fails on an empty value, a
// sign, a space in front or more than 64 bits; the check of `end` turns away a tail, as in "12x".
std::expected<std::uint64_t, std::string> number(const Lines& lines, std::string_view name) {
    auto value = text(lines, name);
    if (!value) return fail(value.error());
    std::uint64_t out = 0;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), out);
    if (error != std::errc() || end != value->data() + value->size()) {
        return fail(std::string(name) + " is no number");
    }
    return out;
}

std::expected<base::Bytes, std::string> bytes(const Lines& lines, std::string_view name) {
    auto value = text(lines, name);
    if (!value) return fail(value.error());
    auto decoded = base::from_hex(*value);
    if (!decoded) return fail(std::string(name) + " is no hex");
    return std::move(*decoded);
}

// `reversed` is for ids, whose text form runs backwards to their bytes; the blinding factors are
// written in byte order. It has to match what write() does for the same line.
template <class T>
std::expected<T, std::string> fixed(const Lines& lines, std::string_view name,
                                    bool reversed = false) {
    auto value = text(lines, name);
    if (!value) return fail(value.error());
    auto decoded = base::from_hex_fixed<T>(*value, reversed);
    if (!decoded) return fail(std::string(name) + " is no 32-byte hex");
    return std::move(*decoded);
}

std::expected<elements::Address, std::string> address(const Lines& lines, std::string_view name) {
    auto value = text(lines, name);
    if (!value) return fail(value.error());
    auto parsed = elements::Address::parse(*value);
    if (!parsed) return fail(std::string(name) + ": " + parsed.error().what());
    return std::move(*parsed);
}

// Declares `var` in the scope around it, or returns the error from the enclosing function. It
// expands to several statements, so it can't be the unbraced body of an if or a loop. TRY(vout,
// ...) also declares `vout_read`.
#define TRY(var, expr)                                           \
    auto var##_read = (expr);                                    \
    if (!var##_read) return std::unexpected(var##_read.error()); \
    auto var = std::move(*var##_read)

}  // namespace

elements::Address Fixture::receive() const {
    return *elements::Address::parse(receive_address);
}
elements::Address Fixture::change() const {
    return *elements::Address::parse(change_address);
}

// An unknown name throws instead of giving an empty text. The reference lasts as long as the
// fixture's entry.
const std::string& Fixture::pset(std::string_view variant) const {
    const auto found = psets.find(variant);
    if (found == psets.end()) throw std::out_of_range("no swap PSET " + std::string(variant));
    return found->second;
}

// The variants differ in the PSET alone; the keys are the same for each, so no_change still comes
// with a change key. The time to live is 30 seconds.
velmarin_api::mkt::GetQuoteResponse Fixture::get_quote(std::string_view variant) const {
    velmarin_api::mkt::GetQuoteResponse answer;
    answer.pset = pset(variant);
    answer.ttl = velmarin_types::duration_ms::DurationMs{30'000};
    answer.receive_ephemeral_sk = *velmarin_api::mkt::SecretKey::from_hex(receive_ephemeral_sk);
    answer.change_ephemeral_sk = *velmarin_api::mkt::SecretKey::from_hex(change_ephemeral_sk);
    return answer;
}

std::expected<Fixture, std::string> read(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return fail("can't read " + file.string());
    Lines lines;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#') continue;
        // Split at the first tab, so a value may hold tabs itself. A name that comes twice keeps
        // its last value.
        const auto tab = line.find('\t');
        if (tab == std::string::npos) return fail("a line without a tab: " + line.substr(0, 40));
        lines.insert_or_assign(line.substr(0, tab), line.substr(tab + 1));
    }

    Fixture out;
    TRY(descriptor, text(lines, "descriptor"));
    TRY(receive, address(lines, "receive_address"));
    TRY(change, address(lines, "change_address"));
    TRY(receive_index, number(lines, "receive_index"));
    TRY(change_index, number(lines, "change_index"));
    TRY(deliver_asset, fixed<elements::AssetId>(lines, "deliver_asset", true));
    TRY(receive_asset, fixed<elements::AssetId>(lines, "receive_asset", true));
    TRY(base_amount, number(lines, "quote.base_amount"));
    TRY(quote_amount, number(lines, "quote.quote_amount"));
    TRY(server_fee, number(lines, "quote.server_fee"));
    TRY(fixed_fee, number(lines, "quote.fixed_fee"));
    TRY(receive_key, text(lines, "receive_ephemeral_sk"));
    TRY(change_key, text(lines, "change_ephemeral_sk"));
    TRY(funding_tx, bytes(lines, "funding_tx"));
    TRY(coins, number(lines, "offered"));
    // Checked here because get_quote() dereferences the parsed keys unchecked.
    for (const auto key : {&receive_key, &change_key}) {
        if (!velmarin_api::mkt::SecretKey::from_hex(*key)) return fail("an invalid ephemeral key");
    }
    out.descriptor = std::move(descriptor);
    out.receive_address = receive.to_string();
    out.change_address = change.to_string();
    out.receive_index = static_cast<std::uint32_t>(receive_index);
    out.change_index = static_cast<std::uint32_t>(change_index);
    out.deliver_asset = deliver_asset;
    out.receive_asset = receive_asset;
    out.quote = Quote{base_amount, quote_amount, server_fee, fixed_fee};
    out.receive_ephemeral_sk = std::move(receive_key);
    out.change_ephemeral_sk = std::move(change_key);
    out.funding_tx = std::move(funding_tx);
    // The count decides which names are looked up: with 1, just those under "offered.0.". A count
    // above the coins present fails on the first missing line; 0 gives no coins.
    for (std::uint64_t i = 0; i < coins; ++i) {
        const std::string at = "offered." + std::to_string(i) + ".";
        TRY(txid, fixed<bitcoin::Txid>(lines, at + "txid", true));
        TRY(vout, number(lines, at + "vout"));
        TRY(asset, fixed<elements::AssetId>(lines, at + "asset", true));
        TRY(asset_bf, fixed<base::ByteArray<32>>(lines, at + "asset_bf"));
        TRY(value, number(lines, at + "value"));
        TRY(value_bf, fixed<base::ByteArray<32>>(lines, at + "value_bf"));
        out.offered.push_back(velmarin_api::Utxo{
            .txid = txid,
            .vout = static_cast<std::uint32_t>(vout),
            .asset = asset,
            .asset_bf = velmarin_api::AssetBlindingFactor(asset_bf.bytes),
            .value = value,
            .value_bf = velmarin_api::ValueBlindingFactor(value_bf.bytes),
            .redeem_script = std::nullopt,
        });
    }
    // Each variant has to be there, but its text is not decoded: two of them are broken on
    // purpose.
    for (const auto variant : kVariants) {
        TRY(pset, text(lines, "pset." + std::string(variant)));
        out.psets.emplace(std::string(variant), std::move(pset));
    }
    return out;
}

// The static is filled on the first call, once even when threads race for it, and the reference
// stays good until the program exits.
const Fixture& committed() {
    static const Fixture fixture = [] {
        auto read_once = read(TESTING_SWAP_PSET_FILE);
        if (!read_once) {
            std::fprintf(stderr, "the swap PSET fixture is broken: %s\n",
                         read_once.error().c_str());
            std::abort();
        }
        return std::move(*read_once);
    }();
    return fixture;
}

// Each name and format here has its counterpart in read(); change both together, then make the
// fixture file again.
std::string write(const Fixture& f) {
    std::ostringstream out;
    out << "# The swap PSET of the instant swap's tests, made by swap_pset_gen: don't edit.\n";
    const auto line = [&](std::string_view name, const auto& value) {
        out << name << '\t' << value << '\n';
    };
    line("descriptor", f.descriptor);
    line("receive_address", f.receive_address);
    line("change_address", f.change_address);
    line("receive_index", f.receive_index);
    line("change_index", f.change_index);
    line("deliver_asset", f.deliver_asset.to_string());
    line("receive_asset", f.receive_asset.to_string());
    line("quote.base_amount", f.quote.base_amount);
    line("quote.quote_amount", f.quote.quote_amount);
    line("quote.server_fee", f.quote.server_fee);
    line("quote.fixed_fee", f.quote.fixed_fee);
    line("receive_ephemeral_sk", f.receive_ephemeral_sk);
    line("change_ephemeral_sk", f.change_ephemeral_sk);
    line("funding_tx", base::to_hex(f.funding_tx));
    line("offered", f.offered.size());
    for (std::size_t i = 0; i < f.offered.size(); ++i) {
        const auto& coin = f.offered[i];
        const std::string at = "offered." + std::to_string(i) + ".";
        line(at + "txid", coin.txid.to_string());
        line(at + "vout", coin.vout);
        line(at + "asset", coin.asset.to_string());
        // Hex in byte order, unlike the ids above, whose to_string() gives the reversed form that
        // read() asks for.
        line(at + "asset_bf", base::to_hex(coin.asset_bf.span()));
        line(at + "value", coin.value);
        line(at + "value_bf", base::to_hex(coin.value_bf.span()));
    }
    // The map is sorted by name, so the variants come out in the same order each time, though not
    // in that of kVariants.
    for (const auto& [variant, pset] : f.psets) line("pset." + variant, pset);
    return out.str();
}

}  // namespace testing_swap_pset
