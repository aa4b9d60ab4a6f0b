// The canned values of the preview screens. Amounts, fiat values and times are display texts as
// the model makes them. Ids and addresses are made up, apart from the public asset ids of L-BTC
// and USDt and the USDT contract identifiers, which every wallet shows as they are.
#include <cstdio>
#include <map>

#include "platform/base/src/assert.h"
#include "platform/base/src/hex.h"
#include "velmarin_desktop/src/i18n.h"
#include "velmarin_desktop/ui/src/preview.h"

namespace velmarin::preview {

namespace page = ui::page;
using ui::SharedList;

namespace {

// This and the two ids below go through asset(), which asserts that they parse, so a mistyped
// digit stops the preview.
constexpr std::string_view kLbtc =
    "6f0279e9ed041c3d710a9f57d0c02928416460c4b722ae3457a11eec381c526d";
constexpr std::string_view kUsdt =
    "ce091c998b83c78bb71a632313ba3760f1763d9cfcffae02258ffa9865a37bd2";
// Every other Liquid asset of the fixtures.
constexpr std::string_view kOther =
    "3f5c1b7a9e2d4c8b6a0f1e3d5c7b9a8e6d4c2b0a1f3e5d7c9b8a6e4d2c0b1a3f";

// Shared by many rows and pages, so equal ids in these lists do not mean one transaction.
constexpr std::string_view kTxid =
    "9f2c41d07be3a05c81e6f4d2b3a9c7e5f1d0b8a6c4e2f0d9b7a5c3e1f8d6b4a2";
constexpr std::string_view kPegOrder =
    "4e8a2c6b0d9f1e3a5c7b9d0f2e4a6c8b1d3f5e7a9c0b2d4f6e8a1c3b5d7f9e0a";
constexpr std::string_view kUsdtSentTxid =
    "b1d3f5e7a9c0b2d4f6e8a1c3b5d7f9e0a4e8a2c6b0d9f1e3a5c7b9d0f2e4a6c8";
// The one id here that is turned into bytes, by txid_bytes(); the others stay display text.
constexpr std::string_view kOrderTxid =
    "c7b9d0f2e4a6c8b1d3f5e7a9c0b2d4f6e8a1c3b5d7f9e0a4e8a2c6b0d9f1e3a5";

// The two literals are joined by the compiler into one address, so no space may slip in at the
// break.
constexpr std::string_view kLiquidAddress =
    "lq1qqvx5t8dc4ufw2m8x0dwnpqelcuyptsg9pwc0a4q7jv3m9cyzd6tftdr6ytjm8l7n0cm4z5aq3rnjgke6p9yht3lxs0"
    "5aguk4n";
// A Liquid address that parses, so that the send form shows its route line.
constexpr std::string_view kSendAddress =
    "lq1qq0jz963k7c5qvunrhu8qeyazulfwlysr7jaa9egzm0jyxlf83vpsxlzulgmtmpjsdudxw96l3nkdkqs4djw26hy7t0"
    "f7l4yf0";
constexpr std::string_view kBitcoinAddress =
    "bc1p5d7rjq7g6rdk2yhzks9smlaqtedr4dekq08ge8ztwac72sfr9rusxg3297";
constexpr std::string_view kTronAddress = "TJ7kWcL2mnPq8Ra4Vt6xYz3bCd5EfGh9Ks";
constexpr std::string_view kTronContract = "TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t";
constexpr std::string_view kEthereumContract = "0xdAC17F958D2ee523a2206206994597C13D831ec7";
constexpr std::string_view kSolanaContract = "Es9vMFrzaCERmJfrF4H2FYD4KLNKYCy5KQ3oY8F5Yd7c";
// The well-known BIP39 test phrase. The settings-phrase preview splits it at single spaces, so the
// words must stay separated by exactly one.
constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// The account flags are set by position, the first two on and the other five off, so their meaning
// follows the order of fields in AccountFlags. The named fields must stay in the order of their
// declaration as well.
page::ReviewMnemonic review(std::string_view phrase) {
    return page::ReviewMnemonic{
        .mnemonic = ui::Secret(std::string(phrase)),
        .accounts = ui::AccountFlags{true, true, false, false, false, false, false},
        .network = velmarin_wallet::network::Network::Mainnet};
}

std::string wallet_path(std::string_view file) {
    return "/home/user/.local/share/velmarin/wallets/" + std::string(file);
}

// Transaction ids are written with their bytes reversed, hence the flag. A text that starts with
// "c7" and ends with "a5" gives a first byte of 0xa5 and a last byte of 0xc7. Text that does not
// parse to 32 bytes fails the assertion.
base::ByteArray<32> txid_bytes(std::string_view hex) {
    auto parsed = base::from_hex_fixed<base::ByteArray<32>>(hex, /*reversed=*/true);
    VM_ASSERT(parsed.has_value(), "valid txid");
    return *parsed;
}

ui::TxAmount amount(std::string_view text) {
    return ui::TxAmount{std::string(text), text.empty() || text.front() != '+'};
}

// The bottom page for screens that are shown with no wallet open.
page::Main empty_main() {
    return page::Main{};
}

// The check is what tells the address previews apart: nothing for a plain address, otherwise one
// of the checking, verified or failed states.
page::ShowAddress show(std::optional<page::AddressCheck> check) {
    return page::ShowAddress{std::string(kLiquidAddress), std::move(check), false};
}

// The wallet page lies at the bottom and the popups go above it in the order given, the last on
// top. The elements of an initializer list are const, so the pages are copied, not moved.
ui::Pages with_main(std::initializer_list<ui::UiPage> popups) {
    ui::Pages stack{wallet()};
    stack.insert(stack.end(), popups.begin(), popups.end());
    return stack;
}

// A Liquid send with one output added and a prefilled next one.
page::SendTx send_form() {
    page::SendTx s;
    s.assets = send_assets();
    s.outputs = {{std::string(kLiquidAddress), "USDt", "250.00", {1}, {asset(kUsdt)}, false}};
    s.chains = {ui::Chain::Liquid, ui::Chain::Bitcoin};
    s.fee_ticker = "LBTC";
    s.fee_assets = {{"LBTC", asset(kLbtc)}};
    // An index into fee_assets, so it must stay below that list's size. The send-fee-asset preview
    // adds a second asset and sets this to 1.
    s.selected_fee_asset = 0;
    s.prefill = page::SendPrefill{std::string(kSendAddress), "Rent for March", "0.005", 1,
                                  ui::SendAssetId{asset(kLbtc)}};
    return s;
}

// SettingsPage is built from whichever sub-page the caller passes, so the table entries can hand
// over the bare sub-page.
ui::page::Settings settings_at(ui::SettingsPage sub) {
    return page::Settings{std::move(sub)};
}

// These are finished display texts, set by position. The language is therefore its name,
// "English", and not a code such as "en".
ui::settings_page::Menu settings_menu() {
    return {"USD", "English", "Off", "Default",
            ui::settings_page::MenuWallet{"wallet.vmk", ui::PinState::On}};
}

// A peg-out form, from the wallet's LBTC to its own Bitcoin account. The peg and peg-wait previews
// differ in the requesting flag alone.
page::Peg peg_form(bool requesting) {
    page::Peg peg;
    const ui::peg_choice::Wallet liquid{{1}, ui::Chain::Liquid};
    const ui::peg_choice::Wallet bitcoin{{1}, ui::Chain::Bitcoin};
    // The selected source is the same value as the first choice, so the selection has a match in
    // the list. The target below is set up the same way.
    peg.from_choices = {{"wallet · LBTC (0.49807199 LBTC)", liquid},
                        {"Someone else sends (show a peg address)", ui::peg_choice::External{}}};
    peg.from = liquid;
    peg.to_choices = {{"wallet · Bitcoin P2TR", bitcoin},
                      {"Enter an address", ui::peg_choice::Address{}}};
    peg.to = bitcoin;
    peg.peg_out = true;
    ui::PegAmounts amounts;
    amounts.send_ticker = "LBTC";
    amounts.recv_ticker = "BTC";
    amounts.send_amount = "0.01";
    // Nothing is computed here, so the texts have to agree by hand. The three rows below account
    // for the gap: 0.01 less 0.00000031, 0.00001000 and 0.00000600 is 0.00998369. Here the Liquid
    // network fee comes out of the entered amount.
    amounts.recv_amount = "0.00998369";
    amounts.fee_title = "Bitcoin payout fee rate";
    amounts.fee_rates = {"Next block (2.5 sat/vB)", "6 blocks (1 sat/vB)", "Custom"};
    // Picks the first rate text, whose 2.5 sat/vB is repeated in the label of the payout row
    // below.
    amounts.fee_rate_index = 0;
    amounts.rows = {{"Liquid network fee", "0.00000031 LBTC"},
                    {"Velmarin fee 0.1%", "0.00001000 LBTC"},
                    {"Bitcoin payout fee at 2.5 sat/vB", "0.00000600 BTC"}};
    amounts.ready = true;
    peg.amounts = std::move(amounts);
    peg.requesting = requesting;
    return peg;
}

// One flag switches the whole direction. External is a peg-in paid by someone else from Bitcoin to
// the wallet's Liquid account; otherwise the wallet itself pegs out from Liquid to Bitcoin.
ui::PegOrder peg_order(bool external) {
    ui::PegOrder order;
    order.from =
        external ? "Someone else sends (show a peg address)" : "wallet · LBTC (0.49807199 LBTC)";
    order.to = external ? "wallet · Liquid P2WPKH" : "wallet · Bitcoin P2TR";
    // The peg address is on the chain the money comes from and the receiving address on the other,
    // so the two constants swap places with the direction.
    order.peg_address = std::string(external ? kBitcoinAddress : kLiquidAddress);
    order.recv_address = std::string(external ? kLiquidAddress : kBitcoinAddress);
    order.order_id = std::string(kPegOrder);
    order.peg_out = !external;
    order.tx_stage = external ? ui::TxStage::External : ui::TxStage::Ready;
    // The cost rows go with the order the wallet pays itself. Here the network fee is added on
    // top, 0.01000000 + 0.00000031 = 0.01000031, and the amount received is 0.01 less the
    // 0.00001000 and 0.00000600 of the form's fees, 0.00998400.
    if (!external) {
        order.rows = {{"Send", "0.01000031 LBTC"},
                      {"Liquid network fee", "0.00000031 LBTC"},
                      {"Peg amount", "0.01000000 LBTC"},
                      {"Receive", "0.00998400 BTC"}};
    }
    return order;
}

}  // namespace

// Meant for constants: a text that does not parse fails the assertion instead of giving an empty
// result.
ui::AssetId asset(std::string_view hex) {
    auto parsed = ui::AssetId::parse(hex);
    VM_ASSERT(parsed.has_value(), "a valid asset id");
    return *parsed;
}

// The rows run from newest to oldest and are filled by position, so an absent optional field needs
// its nullopt to keep the later ones in place. Peg orders carry an order id where the others carry
// the transaction id. In the swap, 0.01000041 LBTC is the 0.01 exchanged plus a fee of 0.00000041.
std::vector<ui::TxRow> tx_rows() {
    const std::string txid(kTxid);
    return {
        {"order",
         "Peg-out",
         "Detected, 1 of 2 confirmations",
         "2026-11-05 12:41",
         {amount("-0.01000000 LBTC")},
         std::nullopt,
         std::nullopt,
         true,
         true},
        {txid,
         "Sent",
         "Liquid",
         "2026-11-05 12:40",
         {amount("-25.00 USDt")},
         "1/2",
         "Rent for November",
         true,
         false},
        {txid,
         "Swap",
         "Liquid",
         "2026-11-04 18:02",
         {amount("+680.12 USDt"), amount("-0.01000041 LBTC")},
         std::nullopt,
         std::nullopt,
         false,
         false},
        {txid,
         "Transfer",
         "Liquid",
         "2026-11-03 10:20",
         {amount("100.00 USDt"), amount("-0.00000026 LBTC")},
         std::nullopt,
         std::nullopt,
         false,
         false},
        {txid,
         "Received",
         "Bitcoin",
         "2026-11-01 09:15",
         {amount("+0.00350000 BTC")},
         std::nullopt,
         std::nullopt,
         false,
         false},
        {"order2",
         "Peg-in",
         "Paid out",
         "2026-10-28 16:00",
         {amount("-0.00200000 BTC"), amount("+0.00199800 LBTC")},
         std::nullopt,
         std::nullopt,
         false,
         true},
    };
}

// The page under most of the popups, so a change here shows in many previews.
page::Main wallet() {
    page::Main main;
    main.wallets = {wallet_path("savings.vmk"), wallet_path("trading.vmk")};
    // An index into the wallets above, so the savings wallet is the open one.
    main.selected = 0;
    // The rows cover the odd cases too: Bitcoin has no asset id and no fiat value, and the unknown
    // asset uses the first eight digits of its id, "3f5c1b7a", as its ticker. The last two rows
    // share one id.
    main.balances = {
        {"Liquid Bitcoin", "LBTC", "0.04812230", "3,272.90 USD", ui::ImageId{0}, asset(kLbtc)},
        {"Tether USD", "USDt", "1,250.00", "1,250.00 USD", ui::ImageId{1}, asset(kUsdt)},
        {"Bitcoin", "BTC", "0.00350000", std::nullopt, ui::ImageId{2}, std::nullopt},
        {"MM-01602", "MM-01602", "3", std::nullopt, ui::ImageId{3}, asset(kOther)},
        {"Unknown asset", std::string(kOther.substr(0, 8)), "1200", std::nullopt, ui::ImageId{4},
         asset(kOther)},
    };
    // The fiat total is the sum of the rows that have a fiat value: 3,272.90 + 1,250.00 = 4,522.90
    // USD.
    main.portfolio = page::Portfolio{"4,522.90 USD", "0.06650470 LBTC"};
    // The loop keeps the temporary vector alive until it ends, and its rows are not const, so the
    // pending ones can be moved out. Two of the six rows pass.
    for (ui::TxRow& row : tx_rows()) {
        if (row.pending) main.pending.push_back(std::move(row));
    }
    main.amp0 = page::Amp0Status{"GA2ZqfBuVh4CQn8hkFEdLC7mSjJPzV", true};
    main.btc_status = page::BtcStatus{std::nullopt, 921400, false};
    main.server_connected = true;
    main.network = velmarin_wallet::network::Network::Mainnet;
    return main;
}

page::Main watch_only_wallet() {
    page::Main main = wallet();
    main.watch_only = true;
    return main;
}

ui::UiPage watch_only_wallet(ui::UiPage p) {
    // The pointer leads into p itself, so setting the flag changes the page that is returned. For
    // another kind of page get_if gives null.
    if (auto* main = std::get_if<page::Main>(&p)) main->watch_only = true;
    return p;
}

page::Transactions transactions() {
    page::Transactions t;
    t.rows = SharedList<ui::TxRow>(tx_rows());
    // Taken from the list, so the rows must be set first. It comes to 6 and follows tx_rows() when
    // rows are added.
    t.total = static_cast<std::uint32_t>(t.rows.size());
    t.exportable = true;
    return t;
}

// The details of the "Sent" row in tx_rows(), with the same id, time and memo. These are separate
// texts, so a change in one place has to be made in the other.
page::TxDetails tx_details() {
    page::TxDetails d;
    d.txid = std::string(kTxid);
    d.title = "Sent";
    d.time = "2026-11-05 12:40";
    d.status = "Block 3,412,880 · 1/2 confirmations";
    // The payment is in USDt but its fee is in LBTC, so the fee shows up as a second spent amount,
    // equal to the fee field below.
    d.amounts = {amount("-25.00 USDt"), amount("-0.00000026 LBTC")};
    d.memo = "Rent for November";
    d.fee = "0.00000026 LBTC";
    d.explorer_url = "https://explorer.example/tx/" + std::string(kTxid) + "#blinded=example";
    return d;
}

// The balances match the coins listed after them and the amounts in wallet(): 0.04812230 LBTC,
// 1250 USDt, 3 MM-01602 and 0.00350000 BTC. The Liquid rows repeat one address, so the index and
// not the address tells them apart.
page::Addresses addresses() {
    const std::string liquid(kLiquidAddress);
    const std::string bitcoin(kBitcoinAddress);
    const std::string txid(kTxid);
    std::vector<ui::AddressRow> rows = {
        {"Liquid P2WPKH", liquid, {"0.04812230 LBTC", "1250.00000000 USDt"}, 0, 4, false, false},
        {"Liquid P2WPKH", liquid, {}, 1, 2, false, false},
        {"Liquid P2WPKH", liquid, {}, 2, 0, false, false},
        {"Liquid P2WPKH", liquid, {"3 MM-01602"}, 7, 1, false, true},
        {"Bitcoin P2TR", bitcoin, {"0.00350000 BTC"}, 0, 1, true, false},
    };
    // One coin for each balance text above. The Bitcoin row alone fills the last two fields, which
    // the others leave at their defaults.
    std::vector<ui::UtxoRow> utxos = {
        {"Liquid P2WPKH", txid, 0, "0.04812230 LBTC", liquid, true},
        {"Liquid P2WPKH", txid, 1, "1250.00000000 USDt", liquid, true},
        {"Liquid P2WPKH", txid, 2, "3 MM-01602", liquid, false},
        {"Bitcoin P2TR", txid, 0, "0.00350000 BTC", bitcoin, true, 0, true},
    };
    page::Addresses a;
    a.addresses = SharedList<ui::AddressRow>(std::move(rows));
    a.utxos = SharedList<ui::UtxoRow>(std::move(utxos));
    return a;
}

// The script types agree with the standard derivation purposes: 84' for wpkh, 49' for wpkh inside
// sh and 86' for tr, with coin type 1776' on Liquid and 0' on Bitcoin. Each <0;1> stands for two
// branches, receiving and change.
std::vector<ui::DescriptorRow> descriptor_rows() {
    using ui::Account;
    using ui::BtcAccount;
    // Shared by the three Liquid rows, which are wrapped in ct() because confidential outputs need
    // a blinding key. The Bitcoin rows have none.
    const std::string blinding =
        "slip77(9c8e4f05c7711a98c838be228bcb84924d4570ca53f35fa1c793e58841d47023)";
    // Used by the first row alone; the others write their own origin in place, as the path changes
    // with the account.
    const std::string origin = "[73c5da0a/84'/1776'/0']";
    const std::string xpub =
        "xpub6CatWdiZiodmUeTDp8LT5or8nmbKNcuyvz7WyksVFkKB4RHwCD3XyuvPEbvqAQY3rAPshWcMLoP2fMFMKHPJ";
    const std::string btc_xpub =
        "xpub6BosfCnifzxcFwrSzQiqu2DBVTshkCXacvNsWGYJVVhhawA7d4R5WSWGFNbi8Aw6ZRc1brxMyWMzG3DSSSSoe";
    return {
        {"ct(" + blinding + ",elwpkh(" + origin + xpub + "/<0;1>/*))", Account::P2wpkh},
        {"ct(" + blinding + ",elsh(wpkh([73c5da0a/49'/1776'/0']" + xpub + "/<0;1>/*)))",
         Account::P2shWpkh},
        {"ct(" + blinding + ",elwsh(multi(2,[73c5da0a/3'/1']" + xpub + "/<0;1>/*,[0f9a2b3c]" +
             xpub + "/<0;1>/*)))",
         Account::Amp0},
        {"wpkh([73c5da0a/84'/0'/0']" + btc_xpub + "/<0;1>/*)", BtcAccount::P2wpkh},
        {"tr([73c5da0a/86'/0'/0']" + btc_xpub + "/<0;1>/*)", BtcAccount::P2tr},
    };
}

// The balances repeat those of wallet(), so the send form agrees with the page beneath it.
std::vector<ui::SendAsset> send_assets() {
    return {
        {"Liquid Bitcoin", "LBTC", "0.04812230", {0}, {asset(kLbtc)}, true, 8},
        {"Tether USD", "USDt", "1,250.00", {1}, {asset(kUsdt)}, false, 8},
    };
}

// The order matters: the instant-swap preview takes the entry at index 1 as the asset to receive,
// so USDt must stay second.
std::vector<ui::SwapAsset> swap_assets() {
    return {
        {"Liquid Bitcoin", "LBTC", "0.04812230", asset(kLbtc), {0}, 8},
        {"Tether USD", "USDt", "1,250.00", asset(kUsdt), {1}, 8},
    };
}

// The total is taken as given, so the caller must keep it equal to price times amount, as in
// 67990.00 * 0.25 = 16997.50. The parameter is called amount_text because amount would hide the
// helper of that name.
ui::OrderRow order(std::string_view price, std::string_view amount_text, std::string_view total) {
    return ui::OrderRow{std::string(price), std::string(amount_text), std::string(total), false};
}

// Buying 0.0005 LBTC at 68050.00 costs 34.025, written as 34.03. The price is the best ask in
// markets_with().
ui::OrderAmounts order_amounts() {
    return ui::OrderAmounts{"34.03", "0.00050000", "68050.00", true};
}

ui::MarketOrder market_order(ui::TradeSide side, std::string_view amount_text,
                             ui::OrderQuote quote) {
    ui::MarketOrder o;
    o.side = side;
    o.amount = std::string(amount_text);
    o.quote = std::move(quote);
    // The same for both sides. The market-order-low preview repeats this text in its quote, so the
    // two change together.
    o.balance = "0.00088429";
    return o;
}

// Makes 120 daily candles by formula, with nothing random, so that repeated screenshots show the
// same chart. Each candle opens at the close of the one before, starting from 64000.
std::vector<ui::Candle> candles() {
    std::vector<ui::Candle> out;
    out.reserve(120);
    double price = 64000.0;
    for (int i = 0; i < 120; ++i) {
        const double open = price;
        double wick = 0.0;
        // Candles 60 to 65 skip this block, so open, high, low and close are all equal there and
        // the chart shows a flat stretch.
        if (i < 60 || i > 65) {
            // The remainder runs from 0 to 16, which makes the step range from -1350 to 1530. For
            // i = 0 it is 11, so the step is 3.5 * 180 = 630: the candle goes from 64000 to 64630,
            // and the wicks reach 64870 and 63760.
            const double step = (((37 * i + 11) % 17) - 7.5) * 180.0;
            price += step;
            wick = 240.0;
        }
        const double close = price;
        char time[16];
        // Counts 30 days to every month: i = 0 is day 1 of month 7 and i = 119 is day 30 of month
        // 10. The text is 10 characters and a terminator, which fits the 16 bytes.
        std::snprintf(time, sizeof time, "2026-%02d-%02d", i / 30 + 7, i % 30 + 1);
        out.push_back(ui::Candle{time, open, std::max(open, close) + wick,
                                 std::min(open, close) - wick, close, 1.5});
    }
    return out;
}

// Every market preview goes through here, so they differ just in the order form that is passed in.
page::Markets markets_with(ui::MarketOrder o) {
    page::Markets m;
    m.rows = {
        {"LBTC", "USDt", {asset(kLbtc), asset(kUsdt)}, {0}, {1}, ui::MarketKind::Stablecoin},
        {"LBTC", "EURx", {asset(kLbtc), asset(kOther)}, {0}, {0}, ui::MarketKind::Stablecoin},
        {"BMN2", "LBTC", {asset(kOther), asset(kLbtc)}, {0}, {0}, ui::MarketKind::Amp},
        {"MM-01602", "LBTC", {asset(kOther), asset(kLbtc)}, {0}, {0}, ui::MarketKind::Token},
    };
    m.connected = true;
    m.markets_loaded = true;
    page::MarketView view;
    // The open market is filled from the first row, so its tickers, id and icons agree with the
    // list. This is a reference into m.rows, which must not grow while it is in use.
    const ui::MarketRow& row = m.rows.front();
    view.base_ticker = row.base_ticker;
    view.quote_ticker = row.quote_ticker;
    view.id = row.id;
    view.base_icon = row.base_icon;
    view.quote_icon = row.quote_icon;
    view.kind = row.kind;
    view.last_price = "68012.35";
    view.indicative_price = "68020.00";  // halfway between the best bid and the best ask
    view.book_loaded = true;
    // Both sides of the book list the best price first: bids fall from 67990.00 and asks rise from
    // 68050.00.
    view.bids = {order("67990.00", "0.25000000", "16997.50"),
                 order("67950.50", "0.10000000", "6795.05"),
                 order("67800.00", "1.00000000", "67800.00")};
    view.asks = {order("68050.00", "0.05000000", "3402.50"),
                 order("68120.00", "0.40000000", "27248.00")};
    // The candles are held through a shared pointer to a const vector, so copies of the page share
    // one list and cannot change it.
    view.chart =
        ui::market_chart::Loaded{std::make_shared<const std::vector<ui::Candle>>(candles())};
    view.price_decimals = 2;
    view.order = std::move(o);
    m.market = std::move(view);
    return m;
}

// The state before anything is typed: an empty amount and, to match it, an empty quote.
page::Markets markets() {
    return markets_with(market_order(ui::TradeSide::Buy, "", ui::order_quote::Empty{}));
}

// The rate and limit texts are the same for every chain; just the token and its contract differ.
ui::TetherTerms tether_terms(std::string_view token, std::string_view contract) {
    return ui::TetherTerms{std::string(token), std::string(contract), "0.25%", "0.26461", "5.00",
                           "about 4 minutes"};
}

ui::TetherSummary tether_summary(std::string_view received, std::string_view fee) {
    return ui::TetherSummary{"Tron",  "USDT (TRC-20)",  std::string(received),
                             "0.25%", std::string(fee), "about 4 minutes"};
}

page::Ostrelle ostrelle(bool send) {
    page::Ostrelle o;
    o.deposit_chains = {
        {true, ui::TetherChain::Tron, tether_terms("USDT (TRC-20)", kTronContract)},
        {false, ui::TetherChain::Ethereum, tether_terms("USDT (ERC-20)", kEthereumContract)},
        {false, ui::TetherChain::Solana, tether_terms("USDT (SPL)", kSolanaContract)},
    };
    o.rates = ui::tether_rates::Loaded{};
    o.form.balance = "1250.00";
    o.form.amount = "250";
    // The texts agree by hand: 0.25% of 250 is 0.625, and 250 less 0.625 and 5.327825 leaves the
    // 244.047175 received.
    o.form.summary = tether_summary("244.047175", "5.327825");
    // The deposit chains and the form are filled for both directions, so the flag changes nothing
    // but this field.
    o.direction = send ? ui::TetherDirection::Send : ui::TetherDirection::Receive;
    return o;
}

ui::Pages watch_only(std::optional<std::string> file, std::vector<ui::AnyAccount> accounts,
                     std::vector<std::string> problems, std::vector<std::string> notes) {
    page::WatchOnly w;
    // Read before the accounts are moved into the page below, since a moved-from vector no longer
    // tells whether there were any. Problems do not count here: one account with two problems is
    // still savable.
    w.savable = !accounts.empty();
    // The network is set along with accounts, because the heading over the found accounts is where
    // it is shown.
    if (w.savable) w.network = velmarin_wallet::network::Network::Mainnet;
    w.accounts = std::move(accounts);
    w.problems = std::move(problems);
    w.notes = std::move(notes);
    w.file_name = std::move(file);
    // The popup lies on the add-wallet page, which lies on a main page without a wallet.
    return {empty_main(), page::AddWallet{}, std::move(w)};
}

std::vector<ui::ElectrumServerRow> electrum_rows() {
    using velmarin_wallet::electrum_server::Chain;
    using velmarin_wallet::network::Network;
    // Builds the two choices for one network, both with the same port, so a row needs just the
    // network's part of the host name and the port number.
    auto presets = [](std::string_view net, int port) {
        const std::string p = std::to_string(port);
        return std::vector<ui::ElectrumPreset>{
            {"Velmarin", "electrum." + std::string(net) + ".velmarin.example:" + p},
            {"Public", "public-electrum." + std::string(net) + ".example.org:" + p}};
    };
    // The four rows show four connection states: connected, failed, checking and none. The leading
    // number picks a preset; the row without one has its own host and port filled in, which the
    // preset rows leave empty.
    return {
        {0, presets("liquid", 995), "", "", true, ui::ElectrumConnected{3612045}, Chain::Liquid,
         Network::Mainnet},
        {std::nullopt, presets("bitcoin", 50002), "node.local", "50001", false,
         ui::ElectrumFailed{"the server is not on Bitcoin"}, Chain::Bitcoin, Network::Mainnet},
        {0, presets("liquid-testnet", 51002), "", "", true, ui::ElectrumChecking{}, Chain::Liquid,
         Network::Testnet},
        {1, presets("bitcoin-testnet", 51002), "", "", true, std::nullopt, Chain::Bitcoin,
         Network::Testnet},
    };
}

page::Settings settings_electrum() {
    return settings_at(ui::settings_page::Electrum{electrum_rows(), true});
}

// One row for each code, in the order given; no codes give no rows. The caller passes the
// available languages, so a new translation appears without a change here.
std::vector<ui::LanguageRow> language_rows(std::span<const std::string> codes) {
    std::vector<ui::LanguageRow> rows;
    rows.reserve(codes.size());
    for (const std::string& code : codes) {
        rows.push_back(ui::LanguageRow{code, velmarin_desktop::i18n::name(code)});
    }
    return rows;
}

std::pair<std::string, std::string> cost_row(std::string_view label, std::string_view value) {
    return {std::string(label), std::string(value)};
}

// Looks the name up and runs the builder found there, so just the requested screen is made and
// each call gives a fresh stack.
std::optional<ui::Pages> pages(std::string_view name) {
    namespace SP = ui::settings_page;
    // Built once, on the first call. The entries are plain function pointers, which works because
    // the lambdas capture nothing. The map sorts by name, so the order shown to people comes from
    // names() instead.
    static const std::map<std::string_view, ui::Pages (*)()> table = {
        {"terms", [] { return ui::Pages{page::Terms{}}; }},
        {"first-launch", [] { return ui::Pages{empty_main()}; }},
        {"wallet", [] { return ui::Pages{wallet()}; }},
        {"wallet-watch-only", [] { return ui::Pages{watch_only_wallet()}; }},
        {"add-wallet",
         [] {
             return ui::Pages{empty_main(), page::AddWallet{}};
         }},
        {"watch-only", [] { return watch_only(std::nullopt, {}, {}, {}); }},
        {"watch-only-file",
         [] {
             return watch_only("savings-watch-only.json",
                               {ui::Account::P2wpkh, ui::Account::P2shWpkh, ui::BtcAccount::P2wpkh,
                                ui::BtcAccount::P2tr},
                               {},
                               {"The AMP0 account is left out: the file does not have its login"});
         }},
        {"watch-only-problems",
         [] {
             return watch_only(std::nullopt, {ui::Account::P2wpkh},
                               {"Line 2 is not a descriptor: unexpected «hello»",
                                "Line 3 is for another network than the lines before it"},
                               {});
         }},
        {"new-wallet",
         [] {
             return ui::Pages{empty_main(), review(kPhrase)};
         }},
        {"new-wallet-pin",
         [] {
             return ui::Pages{empty_main(), review(kPhrase),
                              page::NewWalletPin{"the PINs don't match", false}};
         }},
        {"receive",
         [] {
             return with_main(
                 {page::GetAddress{{ui::Account::P2wpkh, ui::Account::P2shWpkh, ui::Account::Amp0},
                                   {ui::BtcAccount::P2wpkh, ui::BtcAccount::P2tr},
                                   true}});
         }},
        {"receive-address", [] { return with_main({show(std::nullopt)}); }},
        {"receive-address-jade", [] { return with_main({show(page::address_check::Verified{})}); }},
        {"receive-address-jade-failed",
         [] {
             return with_main(
                 {show(page::address_check::Failed{"the address was declined on the Jade"})});
         }},
        {"jade-verify",
         [] {
             // The address page waits in its checking state while the Jade prompt lies above it.
             // Both use the same address, since the prompt is for comparing the two.
             return with_main({show(page::address_check::Checking{}),
                               page::JadeSign{"jade.vmk", std::nullopt, std::string(kLiquidAddress),
                                              page::JadeSignStep::Compare}});
         }},
        {"send", [] { return with_main({send_form()}); }},
        {"send-fee-asset",
         [] {
             // Works on its own copy of the form, so the plain send preview keeps its single fee
             // asset.
             page::SendTx s = send_form();
             s.fee_assets = {{"LBTC", asset(kLbtc)}, {"USDt", asset(kUsdt)}};
             s.selected_fee_asset = 1;
             // Paid in USDt, so the fee can come out of the USDt output.
             s.outputs[0].deductible = true;
             s.deduct_fee_output = 0;
             return with_main({s});
         }},
        {"send-confirm-payjoin",
         [] {
             page::SendTxConfirm c;
             c.outputs = {
                 {std::string(kLiquidAddress), "USDt", "249.91", {1}, {asset(kUsdt)}, false}};
             c.fee_rate = "0.1";
             c.network_fee = "0.00000038";
             c.fee_ticker = "LBTC";
             // The fee is taken out of the payment: 249.91 + 0.09 makes the 250.00 USDt of the
             // send form.
             c.payjoin_fee = page::PayjoinFee{"0.09", "USDt"};
             c.memo = "Rent for March";
             c.size = 2515;
             c.input_count = 2;
             c.output_count = 5;
             c.discount_vsize = true;
             return with_main({c});
         }},
        {"instant-swap",
         [] {
             page::InstantSwap s;
             s.status = ui::swap_status::Ready{};
             s.deliver_assets = swap_assets();
             s.receive_assets = {swap_assets()[1]};
             s.deliver_asset = asset(kLbtc);
             s.receive_asset = asset(kUsdt);
             s.deliver_amount = "0.01";
             // Follows from the price below: 0.01 LBTC at 68012.00 is 680.12 USDt.
             s.receive_amount = "680.12000000";
             s.price = "1 LBTC = 68012.00 USDt";
             s.server_fee = "0.00000150 LBTC";
             s.connected = true;
             s.markets_loaded = true;
             return with_main({s});
         }},
        {"peg", [] { return with_main({peg_form(false)}); }},
        {"peg-wait", [] { return with_main({peg_form(true)}); }},
        {"peg-order", [] { return with_main({peg_order(true)}); }},
        {"peg-send", [] { return with_main({peg_order(false)}); }},
        {"peg-status",
         [] {
             page::PegStatus s;
             s.order_id = std::string(kPegOrder);
             s.created = "2026-12-01 14:05";
             s.state = "Fee rate too low, the payout waits";
             s.peg_address = std::string(kLiquidAddress);
             s.recv_address = std::string(kBitcoinAddress);
             // The first payout is finished and has its amount and transaction id. The second
             // still waits, so both are absent.
             s.txs = {{std::string(kTxid), "0.01000000 LBTC", "Paid out", "0.00998369 BTC",
                       std::string(kTxid)},
                      {std::string(kTxid), "0.02000000 LBTC", "Fee rate too low, the payout waits",
                       std::nullopt, std::nullopt}};
             s.fee_rates = {"Next block (12 sat/vB)", "3 blocks (8 sat/vB)", "Custom"};
             s.fee_rate = "2 sat/vB";
             s.warning =
                 "The payout waits while this rate is below the next block rate (12 sat/vB). "
                 "Raise the fee rate to be paid sooner.";
             // Points at "Custom", the last of the three rates, and so goes with custom_fee. The
             // current 2 sat/vB is under the next block rate of 12, which is the case the warning
             // describes.
             s.fee_rate_index = 2;
             s.peg_out = true;
             s.can_use_wallet_address = true;
             s.custom_fee = true;
             s.editable = true;
             return with_main({s});
         }},
        {"ostrelle", [] { return with_main({ostrelle(false)}); }},
        {"ostrelle-send", [] { return with_main({ostrelle(true)}); }},
        {"ostrelle-deposit",
         [] {
             return with_main(
                 {page::OstrelleDeposit{std::string(kTronAddress), ui::TetherChain::Tron,
                                        tether_terms("USDT (TRC-20)", kTronContract)}});
         }},
        {"ostrelle-confirm",
         [] {
             // The same sum as in the form with another fee: 250 less 0.625 and 2.732781 leaves
             // 246.642219.
             return with_main({page::OstrelleConfirm{
                 "250.00 USDt", std::string(kTronAddress), tether_summary("246.642219", "2.732781"),
                 std::string(kSendAddress), "0.00000026 LBTC", true}});
         }},
        {"ostrelle-sent",
         [] {
             return with_main(
                 {page::OstrelleSent{std::string(kUsdtSentTxid), "Tron", "about 4 minutes"}});
         }},
        {"markets",
         [] {
             return ui::Pages{wallet(), markets()};
         }},
        {"market-order",
         [] {
             return ui::Pages{wallet(),
                              markets_with(market_order(ui::TradeSide::Buy, "0.0005",
                                                        ui::order_quote::Quote{order_amounts()}))};
         }},
        {"market-order-low",
         [] {
             // Selling 0.5 at 68050.00 would bring 34025.00, but the balance is 0.00088429, so the
             // quote carries that balance beside the amounts.
             return ui::Pages{
                 wallet(), markets_with(market_order(
                               ui::TradeSide::Sell, "0.5",
                               ui::order_quote::LowBalance{
                                   {"0.50000000", "34025.00", "68050.00", false}, "0.00088429"}))};
         }},
        {"market-order-review",
         [] {
             // The review lies above the market page with the same order still in its form. Its
             // texts repeat order_amounts() with tickers added, so the two must be kept in step.
             return ui::Pages{
                 wallet(),
                 markets_with(market_order(ui::TradeSide::Buy, "0.0005",
                                           ui::order_quote::Quote{order_amounts()})),
                 page::MarketOrderReview{"LBTC", "34.03 USDt", "0.00050000 LBTC", "68050.00 USDt",
                                         "0.10 USDt", "0.07 USDt", 12, ui::TradeSide::Buy, false}};
         }},
        {"market-order-sent",
         [] {
             page::MarketOrderSent sent;
             sent.txid = txid_bytes(kOrderTxid);
             // The page beneath has an empty order form, not the order that was just sent.
             return ui::Pages{wallet(), markets(), sent};
         }},
        {"addresses",
         [] {
             return ui::Pages{wallet(), addresses()};
         }},
        {"transactions",
         [] {
             return ui::Pages{wallet(), transactions()};
         }},
        {"transactions-exported",
         [] {
             // The same stack as the transactions preview. What sets it apart is the saved-to
             // notice, which effects() queues after the pages.
             return ui::Pages{wallet(), transactions()};
         }},
        {"tx-details",
         [] {
             return ui::Pages{wallet(), transactions(), tx_details()};
         }},
        {"asset-details",
         [] {
             page::AssetDetails d;
             d.name = "Tether USD";
             d.ticker = "USDt";
             d.asset_id = asset(kUsdt);
             d.balance = "1250.00000000 USDt";
             d.value = "1,250.00 USD";
             // The three texts keep to one sum: 27550000 and 64000000 make 91550000.
             d.supply =
                 page::SupplyAmounts{"91550000.00000000", "27550000.00000000", "64000000.00000000"};
             d.domain = "tether.to";
             d.explorer_url = "https://explorer.example/asset/" + std::string(kUsdt);
             d.icon = ui::ImageId{1};
             d.market = ui::MarketId{asset(kUsdt), asset(kLbtc)};
             d.precision = 8;
             return with_main({d});
         }},
        {"country-restrictions",
         [] {
             page::CountryRestrictions r;
             r.ticker = "CMSTR";
             // The names in brackets use Arabic, Cyrillic, Burmese and Korean script, so the
             // screen also shows whether the fonts cover them.
             r.countries = SharedList<std::string>(std::vector<std::string>{
                 "Afghanistan (افغانستان)", "Belarus (Беларусь)", "Cuba (Cuba)", "Iran (ایران)",
                 "Iraq (العراق)", "Myanmar (မြန်မာ)", "North Korea (조선)", "Russia (Россия)",
                 "Syria (سوريا)", "Venezuela (Venezuela)", "United States (United States)"});
             return ui::Pages{wallet(), markets(), r};
         }},
        {"error",
         [] {
             return with_main({page::ErrorPopup{
                 "broadcast failed: the transaction was rejected by the network"}});
         }},
        {"enter-pin",
         [] {
             return with_main({page::EnterPin{"wallet.vmk", "sign the transaction",
                                              "wrong PIN, 2 attempts left", false}});
         }},
        {"jade-sign",
         [] {
             return with_main({page::JadeSign{"jade.vmk", std::nullopt, std::nullopt,
                                              page::JadeSignStep::Confirm}});
         }},
        {"settings", [] { return with_main({settings_at(settings_menu())}); }},
        {"settings-phrase",
         [] {
             std::vector<ui::Secret> words;
             std::string_view rest = kPhrase;
             while (!rest.empty()) {
                 const auto space = rest.find(' ');
                 words.emplace_back(std::string(rest.substr(0, space)));
                 // The last word has no space after it, so find gives npos and the rest must
                 // become empty to end the loop. Adding 1 to npos would wrap to 0 and yield the
                 // same word forever.
                 rest =
                     space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
             }
             return with_main({settings_at(SP::RecoveryPhrase{"wallet.vmk", std::move(words)})});
         }},
        {"settings-export",
         [] {
             return with_main({settings_at(SP::Export{"wallet.vmk", descriptor_rows(), false,
                                                      std::nullopt, std::nullopt, false})});
         }},
        {"settings-restore",
         [] {
             return with_main({settings_at(SP::RestoreSeed{"wallet.vmk", std::nullopt})});
         }},
        {"settings-currency",
         [] {
             // The selected "USD" is one of the listed codes, so the list has a row to mark.
             return ui::Pages{empty_main(),
                              settings_at(SP::Currency{{"CHF", "EUR", "USD"}, "USD"})};
         }},
        {"settings-language",
         [] {
             const auto codes = velmarin_desktop::i18n::languages();
             return ui::Pages{empty_main(), settings_at(SP::Language{language_rows(codes), "en"})};
         }},
        {"settings-about", [] { return with_main({settings_at(SP::About{})}); }},
        {"settings-electrum", [] { return with_main({settings_electrum()}); }},
    };
    const auto it = table.find(name);
    if (it == table.end()) return std::nullopt;
    return it->second();
}

}  // namespace velmarin::preview
