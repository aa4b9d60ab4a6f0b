// Every English text and log line of the instant swap's model, its quote cycle and its inputs,
// byte for byte, each produced the way the user or the log meets it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/base/src/log.h"
#include "velmarin_desktop/src/model/instant_swap/inputs.h"
#include "velmarin_desktop/tests/instant_swap_fixture.h"

namespace velmarin_desktop::model::testing {
namespace {

namespace m = ui::swap_msg;
namespace qs = swap::quote_state;
using namespace std::chrono_literals;
using zorv_purse::descriptor::PurseDescriptor;

// Runs a table of closures over one fixture and compares the string each returns with the expected
// one. The helpers reduce an outcome, a popup's quote state, a captured log record or a failed
// choice of inputs to a plain string. The first three fall back to a bracketed placeholder, so a
// miss reads as a clear mismatch. The rows run in order and share the fixture's wallet, so a row
// that changes it must undo the change or leave one that later rows don't depend on.
class SwapTextsTest : public SwapTest {
protected:
    // The text of the one error outcome.
    static std::string shown(const swap::Outcomes& out) {
        // A failed EXPECT_EQ doesn't stop the run, so the next line checks for an empty list
        // itself before it reads the first outcome.
        EXPECT_EQ(out.size(), 1u);
        const auto* error = out.empty() ? nullptr : std::get_if<swap::outcome::ShowError>(&out[0]);
        return error ? error->text : "(no error)";
    }
    // Any state other than Failed, such as Quoted or LowBalance, gives the placeholder.
    static std::string status(const swap::Model& popup) {
        const auto* failed = std::get_if<qs::Failed>(&popup.quote);
        return failed ? failed->text : "(no failure)";
    }
    // The last line the instant swap logged while `step` ran.
    static std::string logged(const std::function<void()>& step) {
        // The capture must exist before the step runs, and the records are read while it is still
        // alive.
        base::log::ScopedCapture capture;
        step();
        std::string last = "(nothing logged)";
        for (const auto& r : capture.sink().records()) {
            // Without this filter a later line of another target or level would take the place of
            // the one wanted.
            if (r.target == "velmarin_desktop::model::instant_swap" &&
                r.level == base::log::Level::Debug) {
                // Overwritten on each match, so the last line wins. Typing "0.001" logs the
                // probe's start 1 and then start 2, and the second is returned.
                last = r.message;
            }
        }
        return last;
    }
    // Opening already starts a probe, so the typed amount leads to the popup's second start. The
    // popup comes back by value, and a row can go on to change it.
    swap::Model typed(std::string amount) {
        auto popup = open();
        popup.update(model.wallets, m::SetDeliverAmount{std::move(amount)}, {});
        return popup;
    }
    // Expects a descriptor that parses but that swap_utxos refuses, since error() is read without
    // asking whether there is one. The account is replaced before the coin is added; the other way
    // round the coin would be lost with the old account data. Replacing it also drops the coin of
    // an earlier row. The index is the coin's derivation index: 0x80000000 is 2^31, the first
    // value past the normal range.
    std::string inputs_failure(std::string descriptor, std::uint32_t index) {
        auto parsed = PurseDescriptor::from_str(descriptor);
        EXPECT_TRUE(parsed.has_value());
        wallet().accounts.insert_or_assign(Account::P2shWpkh, wallet::AccountData(*parsed));
        coin(Account::P2shWpkh, kEur, 1, index);
        return swap::swap_utxos(wallet(), kEur).error();
    }
};

TEST_F(SwapTextsTest, EveryTextAndLogLine) {
    const std::string lbtc = kLbtc.to_string();
    const std::string usdt = kUsdt.to_string();
    // Read before the table runs, because the rows on inputs put other descriptors into this
    // account. A later read could return one of those instead of the wrapped one.
    const std::string nested = wallet().accounts.at(Account::P2shWpkh).descriptor.to_string();
    const std::string blinding =
        "slip77(b2396b3ee20509cdb64fe24180a14a72dbd671728eaa49bac69d2bdecb5f5a04)";
    struct Row {
        const char* what;
        std::function<std::string()> text;
        std::string expected;
    };
    // The closures capture by reference and run in the loop at the end, while the expected strings
    // are built here, together with the table.
    const std::vector<Row> rows = {
        // The popup's own messages, shown in the error popup.
        {"a choice outside Idle",
         [&] {
             auto popup = open();
             popup.accept = swap::accept_state::Sent{};
             return shown(popup.update(model.wallets, m::Flip{}, {}));
         },
         "unexpected state"},
        {"Max without a deliver asset",
         [&] {
             auto popup = open();
             // An opened popup already has L-BTC to deliver, so the asset has to be taken away by
             // hand.
             popup.deliver_asset.reset();
             return shown(popup.update(model.wallets, m::Max{}, {}));
         },
         "no deliver asset"},
        {"an asset not listed",
         [&] { return shown(open().update(model.wallets, m::SetDeliverAsset{kNameless}, {})); },
         "unknown asset"},
        {"a closed wallet",
         [&] {
             // No wallet of the model has this id, so the popup's lookup finds nothing.
             auto popup = open();
             popup.wallet_id = DbId{99};
             return shown(popup.update(model.wallets, m::Flip{}, {}));
         },
         "the wallet is closed"},
        {"Max of nothing", [&] { return shown(open().update(model.wallets, m::Max{}, {})); },
         "nothing to deliver"},

        // Starts and quotes, shown as the status.
        {"no market of the two",
         [&] {
             auto popup = open();
             // Written straight to the field, which starts nothing by itself, hence the explicit
             // restart. The fixture has no market of L-BTC and XAU.
             popup.receive_asset = kGold;
             popup.restart(model.wallets);
             return status(popup);
         },
         "no such market"},
        {"a typed amount of an unnamed asset",
         [&] {
             auto popup = open();
             // Erased after the popup is open, so the opening still finds its assets and the typed
             // amount is what meets the gap.
             wallet().market_assets.erase(wallet().market_assets.begin());
             popup.update(model.wallets, m::SetDeliverAmount{"1"}, {});
             // Later rows format amounts and prices with these assets, so the full list goes back
             // before the status is returned.
             wallet().market_assets = every_known_asset();
             return status(popup);
         },
         "unknown asset"},
        {"a zero amount", [&] { return status(typed("0")); }, "amount must be greater than zero"},
        {"a quote for another amount",
         [&] {
             // "0.001" is 100000 units at 8 decimals. With the fees in the base asset the quote
             // costs 100000 + 30 + 10 = 100040, which isn't the typed amount, so the status offers
             // the quote's own total as the maximum.
             auto popup = typed("0.001");
             subscribe(popup, AssetType::Base);
             popup.on_quote(model.wallets, quote_notif(success(100'000, 6'000'000'000, 30, 10)),
                            0s);
             return status(popup);
         },
         "Max: 0.00100040 L-BTC"},
        {"the server's quote error",
         [&] {
             // The quotation marks inside the server's text must reach the status unescaped.
             auto popup = typed("0.001");
             subscribe(popup);
             popup.on_quote(model.wallets,
                            quote_notif(velmarin_api::mkt::QuoteError{"no \"dealer\""}), 0s);
             return status(popup);
         },
         "no \"dealer\""},
        {"another answer to start_quotes",
         [&] {
             // A Ping answer is a valid response of the wrong method, so it passes as a response
             // and fails as a start.
             return swap::start_result(velmarin_api::Response::make<velmarin_api::Method::Ping>())
                 .error()
                 .text;
         },
         "unexpected server response"},

        // The view's texts.
        {"the price",
         [&] {
             auto popup = open();
             popup.update(model.wallets, m::SetReceiveAsset{kEur}, {});
             popup.last_price = 123.456;
             return *std::get<ui::page::InstantSwap>(popup.view(model.wallets).at(0)).price;
         },
         "1 L-BTC = 123.46 EURx"},
        {"the fee",
         [&] {
             auto popup = typed("0.001");
             subscribe(popup, AssetType::Base);
             // The counterpart of the quote for another amount: 99960 + 30 + 10 is exactly the
             // typed 100000, so the quote is kept and the view can show its fees, 40 units in all.
             popup.on_quote(model.wallets, quote_notif(success(99'960, 6'000'000'000, 30, 10)), 0s);
             return *std::get<ui::page::InstantSwap>(popup.view(model.wallets).at(0)).server_fee;
         },
         "0.00000040 L-BTC"},

        // The inputs.
        {"a script list for a wrapped account",
         [&] { return inputs_failure(":0014" + std::string(40, 'b'), 0); },
         "the account has no descriptor"},
        {"an index that can't be derived", [&] { return inputs_failure(nested, 0x80000000); },
         "can't derive the UTXO descriptor: derivation index 2147483648 is not below 2^31"},
        {"a wrapped account that is not wrapped",
         [&] {
             // Parses as a descriptor, but is a plain elwpkh with no sh around it, so it can't
             // belong to a P2SH coin.
             return inputs_failure(
                 "ct(" + blinding + ",elwpkh(" + std::string(kTestXpub) + "/<0;1>/*))", 0);
         },
         "unexpected descriptor of a P2SH UTXO"},

        // The log lines.
        {"a start",
         [&] {
             // Added before the amount is typed, so the start finds one coin to list. The start is
             // number 2 because opening the popup took number 1.
             coin(Account::P2wpkh, kLbtc, 100'000);
             auto line = logged([&] { typed("0.001"); });
             // The coin is meant for this row alone, and the wallet is shared with the rows below.
             wallet().accounts.at(Account::P2wpkh).utxos.clear();
             return line;
         },
         "start quotes 2: AssetPair { base: " + lbtc + ", quote: " + usdt +
             " } Base Sell amount 100000, indicative: false, instant swap: true, 1 UTXOs"},
        {"a probe", [&] { return logged([&] { open(); }); },
         "start quotes 1: AssetPair { base: " + lbtc + ", quote: " + usdt +
             " } Base Sell amount 25000, indicative: true, instant swap: true, 0 UTXOs"},
        {"a started subscription",
         [&] {
             // Opened outside the capture, so the probe's start line can't be taken for the line
             // under test if subscribing logs nothing.
             auto popup = open();
             return logged([&] { subscribe(popup); });
         },
         "quotes 1 started: QuoteSubId(7), fee asset Quote"},
        {"a failed start",
         [&] {
             auto popup = open();
             arrive(popup);
             return logged([&] {
                 // The 1 is the number of the probe's start, and the final true is the failure's
                 // retry flag, which the log line repeats.
                 popup.quotes_started(1, std::unexpected(swap::StartFailure{
                                             "server error: UnknownUtxo: spent", true}));
             });
         },
         "quotes 1 failed: server error: UnknownUtxo: spent, retry: true"},
        {"an old subscription's quote",
         [&] {
             auto popup = open();
             subscribe(popup);
             // The subscription started above has id 7 and this quote carries 3, so it is dropped
             // whatever its amounts are.
             return logged(
                 [&] { popup.on_quote(model.wallets, quote_notif(success(1, 1), 3), 0s); });
         },
         "ignore a quote of an old subscription"},
        {"a quote",
         [&] {
             auto popup = open();
             subscribe(popup);
             return logged([&] {
                 // All five values differ, so two fields swapped in the log line would show.
                 popup.on_quote(model.wallets,
                                quote_notif(success(100'000, 2'500'000, 125, 40, 30'000)), 0s);
             });
         },
         "quote: Success { quote_id: QuoteId(9), base_amount: 100000, quote_amount: 2500000, "
         "server_fee: 125, fixed_fee: 40, ttl: DurationMs(30000) }"},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the trace names the row that
    // failed.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.text(), row.expected);
    }
}

}  // namespace
}  // namespace velmarin_desktop::model::testing
