// The main page, its rail and wallet page, and the asset card as element trees: ids, texts,
// enabled states, tooltips, tones, and the messages each click sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "velmarin_desktop/src/current_language.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/src/preview.h"
#include "velmarin_desktop/ui/tests/shell_support.h"
#include "velmarin_desktop/ui/tests/tree_support.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
namespace m = velmarin_desktop::ui::main_msg;
using test_support::get;
using test_support::ids;
using test_support::list_rows;
using test_support::Sent;
using test_support::texts;
using test_support::tone;
using ui_kit::Element;
using velmarin_wallet::network::Network;

// A rail row is drawn as the current one by its accent border.
bool current(const Element& row) {
    // The selected wallet's row has a border of its own, 0x1C4A6B, so comparing with the accent
    // tone tells the row of the shown page from the row of the chosen wallet.
    return row.style.border_color == tone(0x00C5FF);
}

// Clicks are recorded as the outer UiMsg, so an expected main page message has to be wrapped the
// same way before the two can be compared.
ui::UiMsg main_msg(ui::UiMsgMain msg) {
    return ui::msg::Main{std::move(msg)};
}

// The common starting page: two wallets with the first selected, mainnet, a portfolio without any
// figures, and no balances, pending rows or pills. It is returned by value, so a test can change
// the one field it is about without touching another test.
page::Main two_wallets() {
    page::Main p;
    p.wallets = {"/w/savings.vmk", "/w/trading.vmk"};
    p.selected = 0;
    p.network = Network::Mainnet;
    p.portfolio = page::Portfolio{};
    return p;
}

// The order matters: EachHighlightMarksExactlyItsNavigationRow indexes into this list by position
// through row_of, so moving an entry here changes which row each highlight is expected to mark.
const std::vector<std::string> kNav = {"rail-wallet-page",  "rail-transactions", "rail-addresses",
                                       "rail-instant-swap", "rail-peg",          "rail-ostrelle",
                                       "rail-markets"};

// Googletest builds a new fixture for each test, so recorded messages and view state do not carry
// over. The texts expected below are English unless a test opens a ScopedLanguage of its own
// inside its body.
struct MainTree : ::testing::Test {
    velmarin_desktop::ScopedLanguage english{"en"};
    Sent sent;
    app_view::AppView view{app_view::Services{}};

    // The defaults, highlight 0 and no content page, give the wallet page with its own rail row
    // marked.
    Element render(const page::Main& p, std::uint32_t highlight = 0,
                   const ui::UiPage* content = nullptr) {
        return main::render(view, p, highlight, content);
    }
    // Finds the element by id and hands it to the overload below, which list rows use directly
    // because they are fetched through list_rows.
    std::vector<ui::UiMsg> click(const Element& root, std::string_view id) {
        return click(get(root, id));
    }
    // Clearing first means the result holds just what this click sent, so comparing it with a
    // one-element vector also proves that nothing extra was sent. A missing handler is reported
    // with ADD_FAILURE because the fatal macros can only be used in functions returning void; the
    // empty result then lets the test go on.
    std::vector<ui::UiMsg> click(const Element& e) {
        sent.messages.clear();
        if (!e.on_click) {
            ADD_FAILURE() << e.id << " takes no click";
            return {};
        }
        e.on_click();
        return sent.messages;
    }
};

// --- Frame ---------------------------------------------------------------------------------

TEST_F(MainTree, WithoutAWalletOnlyImportAndSettingsTheWelcomeAndNoRailOrContent) {
    // A content page is passed on purpose: with no wallet in the list it must be ignored, and the
    // welcome is shown in its place.
    const ui::UiPage history{page::Transactions{}};
    const Element root = render(page::Main{}, 0, &history);
    EXPECT_EQ(ids(get(root, "toolbar"), "toolbar-"),
              (std::vector<std::string>{"toolbar-actions", "toolbar-import", "toolbar-settings"}));
    EXPECT_NE(ui_kit::find(root, "first-launch"), nullptr);
    EXPECT_EQ(ui_kit::find(root, "rail"), nullptr);
    EXPECT_EQ(ui_kit::find(root, "standin-transactions"), nullptr);
    EXPECT_EQ(ui_kit::find(root, "test-network-banner"), nullptr);
    // The element type is deduced from main_msg as UiMsg, which is what click returns.
    EXPECT_EQ(click(root, "toolbar-import"), (std::vector{main_msg(m::AddWallet{})}));
    EXPECT_EQ(click(root, "toolbar-settings"), (std::vector{main_msg(m::Settings{})}));
    EXPECT_TRUE(get(root, "toolbar-settings").text.empty()) << "the gear has no label";
}

TEST_F(MainTree, TheWelcomeButtonsSendTheirMessagesInOrder) {
    const Element root = render(page::Main{});
    using namespace ui::add_wallet_msg;
    // Three of the buttons send two messages: the main page's AddWallet comes first, and then the
    // add-wallet flow's own message picks the path inside it. Opening a file needs no such choice
    // and sends one.
    const struct {
        std::string_view id;
        std::vector<ui::UiMsg> sent;
    } cases[] = {
        {"first-launch-create", {main_msg(m::AddWallet{}), ui::msg::AddWallet{CreateNew{}}}},
        {"first-launch-import", {main_msg(m::AddWallet{}), ui::msg::AddWallet{ImportExisting{}}}},
        {"first-launch-jade", {main_msg(m::AddWallet{}), ui::msg::AddWallet{ConnectJade{}}}},
        {"first-launch-open", {main_msg(m::OpenWallet{})}},
    };
    // Comparing whole vectors checks the number of messages and their order along with their
    // values, so a choice sent before AddWallet would fail.
    for (const auto& c : cases) EXPECT_EQ(click(root, c.id), c.sent) << c.id;
    EXPECT_EQ(texts(get(root, "first-launch")),
              "Welcome to Velmarin\nSettlement infrastructure for a digital era\nCreate new "
              "wallet\nImport wallet\nConnect a Jade\nOpen a wallet file\n");
    // The button for opening a wallet file is left out of this size check.
    for (std::string_view id :
         {"first-launch-create", "first-launch-import", "first-launch-jade"}) {
        EXPECT_EQ(get(root, id).style.width, ui_kit::px(300)) << id;
        EXPECT_EQ(get(root, id).style.height, ui_kit::px(46)) << id;
    }
}

TEST_F(MainTree, TheToolbarWithAWalletAndWatchOnlyDisablesOnlySend) {
    // Both states run through the same checks, so any difference other than Send and the pill
    // would show up as a failure in one of the two rounds.
    for (bool watch_only : {false, true}) {
        page::Main p = two_wallets();
        p.watch_only = watch_only;
        const Element root = render(p);
        EXPECT_EQ(ids(get(root, "toolbar"), "toolbar-"),
                  (std::vector<std::string>{"toolbar-actions", "toolbar-send", "toolbar-receive",
                                            "toolbar-import", "toolbar-settings"}));
        // Send exists twice, in the toolbar and on the wallet page, and the two must agree on
        // enabled state and tooltip. The tooltip gives the reason for the disabled state, so it is
        // empty while Send is enabled.
        for (std::string_view id : {"toolbar-send", "wallet-send"}) {
            EXPECT_EQ(get(root, id).enabled, !watch_only) << id;
            EXPECT_EQ(get(root, id).tooltip,
                      watch_only ? "A watch-only wallet has no keys to send with" : "")
                << id;
        }
        for (std::string_view id : {"toolbar-receive", "wallet-receive"}) {
            EXPECT_TRUE(get(root, id).enabled) << id;
            EXPECT_EQ(click(root, id), (std::vector{main_msg(m::GetAddress{})})) << id;
        }
        EXPECT_EQ(ui_kit::find(root, "pill-watch-only") != nullptr, watch_only);
    }
    // Send is clicked outside the loop, on a wallet that can spend, because in the loop's second
    // round both of its buttons are disabled.
    const Element root = render(two_wallets());
    EXPECT_EQ(click(root, "toolbar-send"), (std::vector{main_msg(m::SendTx{})}));
    EXPECT_EQ(click(root, "wallet-send"), (std::vector{main_msg(m::SendTx{})}));
}

TEST_F(MainTree, TheBannerShowsOnTestNetworksOnly) {
    const struct {
        // An unset network is treated like mainnet: no banner is drawn, since there is no test
        // network to name.
        std::optional<Network> network;
        std::optional<std::string> text;
    } cases[] = {
        {Network::Mainnet, std::nullopt},
        {std::nullopt, std::nullopt},
        {Network::Testnet, "Liquid Testnet is used for testing. Funds have no value!"},
        {Network::Regtest, "Regtest is used for testing. Funds have no value!"},
    };
    for (const auto& c : cases) {
        page::Main p = two_wallets();
        p.network = c.network;
        const Element root = render(p);
        const Element* text = ui_kit::find(root, "test-network-banner-text");
        // Presence is asserted before the text is read, and the block below is skipped for the two
        // cases that expect no banner, where both the pointer and the optional are empty.
        ASSERT_EQ(text != nullptr, c.text.has_value());
        if (text) {
            EXPECT_EQ(text->text, *c.text);
            EXPECT_EQ(get(root, "test-network-banner").style.background, tone(0xC8102E));
        }
    }
}

TEST_F(MainTree, AnOutOfRangeSelectionShowsTheLastWalletAndNoneShowsTheFirst) {
    page::Main p = two_wallets();
    // Index 5 is past the end of two wallets, so the page falls back to the last one, index 1. The
    // page title and the marked rail row must use the same corrected index.
    p.selected = 5;
    Element root = render(p);
    // The name is the file name without directory and extension: "/w/trading.vmk" gives "trading".
    EXPECT_EQ(get(root, "wallet-name").text, "trading");
    EXPECT_EQ(get(root, "wallet-path").text, "/w/trading.vmk");
    EXPECT_FALSE(get(root, "rail-wallet-0").style.background.has_value());
    EXPECT_EQ(get(root, "rail-wallet-1").style.border_color, tone(0x1C4A6B)) << "selected";
    // An empty selection is a different case from one out of range: it falls back to index 0, not
    // to the last wallet.
    p.selected = std::nullopt;
    root = render(p);
    EXPECT_EQ(get(root, "wallet-name").text, "savings");
    EXPECT_EQ(get(root, "rail-wallet-0").style.border_color, tone(0x1C4A6B));
}

TEST_F(MainTree, TheContentPageReplacesTheWalletPageAndMarksItsRow) {
    const ui::UiPage markets{page::Markets{}}, addresses{page::Addresses{}},
        history{page::Transactions{}};
    // With highlight 0 the marked row follows the content page, and with no content it is the
    // wallet page's row. A highlight other than 0 wins over the content: the last case shows
    // Markets while highlight 1 marks the instant swap row.
    const struct {
        std::uint32_t highlight;
        const ui::UiPage* content;
        std::string_view shown;
        std::string_view row;
    } cases[] = {
        {0, nullptr, "wallet-page", "rail-wallet-page"},
        {0, &addresses, "addresses-page", "rail-addresses"},
        {0, &history, "transactions-page", "rail-transactions"},
        {0, &markets, "markets-page", "rail-markets"},
        {1, &markets, "markets-page", "rail-instant-swap"},
    };
    for (const auto& c : cases) {
        const Element root = render(two_wallets(), c.highlight, c.content);
        const Element& body = get(root, "main-body");
        // Exactly two children means that the content took the wallet page's place and was not
        // added beside it. The assertion also guards the two index accesses below.
        ASSERT_EQ(body.children.size(), 2u);
        EXPECT_EQ(body.children[0].id, "rail");
        EXPECT_EQ(body.children[1].id, c.shown);
        for (const std::string& id : kNav) {
            // Checking each navigation row, not just the expected one, catches a second row that
            // stays marked.
            EXPECT_EQ(current(get(root, id)), id == c.row) << id << " beside " << c.row;
        }
    }
}

// --- Rail ----------------------------------------------------------------------------------

TEST_F(MainTree, EachHighlightMarksExactlyItsNavigationRow) {
    // The row each highlight marks, by position in kNav.
    const std::size_t row_of[] = {0, 3, 4, 5, 6, 2, 1};
    const std::vector<std::string> one{"a.vmk"};
    for (bool mainnet : {true, false}) {
        // The loop runs to 7, one past the last highlight that has a row, to show that an unknown
        // value marks nothing.
        for (std::uint32_t h = 0; h <= 7; ++h) {
            const Element rail =
                main::rail(one, 0, h, mainnet, std::nullopt, std::nullopt, std::nullopt);
            std::vector<std::string> marked;
            for (const std::string& id : kNav) {
                const Element* row = ui_kit::find(rail, id);
                if (id == "rail-ostrelle") {
                    EXPECT_EQ(row != nullptr, mainnet);
                }
                // Off mainnet the Ostrelle row is absent, so the pointer has to be tested before
                // it is read.
                if (row && current(*row)) marked.push_back(id);
            }
            std::vector<std::string> want;
            // For example, highlight 1 gives row_of[1] = 3, which is kNav[3], "rail-instant-swap".
            // Testing h <= 6 first keeps 7 from reading past the end of row_of. Off mainnet the
            // Ostrelle highlight expects an empty list, so it must not slide to the row that moved
            // into its place.
            if (h <= 6 && (mainnet || h != main::kOstrelleRow)) want.push_back(kNav[row_of[h]]);
            EXPECT_EQ(marked, want) << "highlight " << h << (mainnet ? " mainnet" : " testnet");
            EXPECT_FALSE(current(get(rail, "rail-add-wallet")));
            EXPECT_FALSE(current(get(rail, "rail-open-wallet")));
        }
    }
    // Without the Ostrelle row the rows after it move up: Markets directly follows Peg.
    const Element testnet = main::rail(one, 0, 0, false, std::nullopt, std::nullopt, std::nullopt);
    std::vector<std::string> order;
    for (const std::string& id : ids(testnet, "rail-")) {
        // The prefix "rail-" also matches ids outside the navigation, such as rail-add-wallet, so
        // these are filtered out and the tree's order is kept for the rest.
        if (std::ranges::find(kNav, id) != kNav.end()) order.push_back(id);
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"rail-wallet-page", "rail-transactions", "rail-addresses",
                                        "rail-instant-swap", "rail-peg", "rail-markets"}));
}

TEST_F(MainTree, EveryRailRowSendsItsMessage) {
    const std::vector<std::string> wallets{"/w/a.vmk", "/w/b.vmk"};
    // Wallet 1 is selected here so that the table below can click both a selected and an
    // unselected wallet row.
    const Element rail = main::rail(wallets, 1, 0, true, std::nullopt, std::nullopt, std::nullopt);
    const struct {
        std::string_view id;
        ui::UiMsgMain msg;
    } cases[] = {
        {"rail-add-wallet", m::AddWallet{}},
        {"rail-open-wallet", m::OpenWallet{}},
        {"rail-wallet-page", m::Wallet{}},
        {"rail-transactions", m::Transactions{}},
        {"rail-addresses", m::Addresses{}},
        {"rail-instant-swap", m::InstantSwap{}},
        {"rail-peg", m::Peg{}},
        {"rail-ostrelle", m::Ostrelle{}},
        {"rail-markets", m::Markets{}},
        {"rail-wallet-0", m::SelectWallet{0}},
        // The selected wallet's row still sends its position.
        {"rail-wallet-1", m::SelectWallet{1}},
        {"rail-close-wallet-1", m::CloseWallet{1}},
        {"rail-close-wallet-0", m::CloseWallet{0}},
    };
    // The close buttons sit in the same rail as the wallet rows, so an exact match also shows that
    // closing a wallet does not select it as well.
    for (const auto& c : cases) {
        EXPECT_EQ(click(rail, c.id), (std::vector{main_msg(c.msg)})) << c.id;
    }
    EXPECT_EQ(get(rail, "rail-close-wallet-0").tooltip, "Close wallet (the file is kept)");
    // The label is the row's second child. Using at() turns a row with fewer children into a
    // reported exception where plain indexing would be undefined behaviour.
    EXPECT_EQ(get(rail, "rail-ostrelle").children.at(1).text, "Ostrelle");
    EXPECT_EQ(get(rail, "rail-wallet-name-0").text, "a");
    EXPECT_EQ(get(rail, "rail").style.width, ui_kit::px(main::kRailWidth));
}

TEST_F(MainTree, TheStatusBlockIsPresentAndEmptyWithoutAnyState) {
    const std::vector<std::string> one{"a"};
    const Element empty = main::rail(one, 0, 0, true, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(get(empty, "rail-status").children.empty());
    // The last three arguments feed one status entry each: false gives "connecting…" for Velmarin,
    // the error text gives Liquid's "retrying… (boom)", and the Bitcoin status without an error
    // gives "synced at 12". An argument left empty drops its entry, as the empty block above
    // shows.
    const Element full =
        main::rail(one, 0, 0, true, false, "boom", page::BtcStatus{std::nullopt, 12, false});
    EXPECT_EQ(texts(get(full, "rail-status")),
              "Velmarin\nconnecting…\nLiquid\nretrying… (boom)\nBitcoin\nsynced at 12\n");
    // Entries keep the order server, Liquid, Bitcoin, and the first child of each carries the
    // state's colour as its background.
    const Element& server = get(full, "rail-status").children.at(0);
    EXPECT_EQ(server.children.at(0).style.background, tone(0xFFB43D)) << "not ok";
    const Element& bitcoin = get(full, "rail-status").children.at(2);
    EXPECT_EQ(bitcoin.children.at(0).style.background, tone(0x2CCCBF)) << "ok";
}

// --- Wallet page ---------------------------------------------------------------------------

TEST_F(MainTree, EmptyListsShowTheirHintsAndTheTotalADash) {
    // The page has wallets but no balances and no pending rows, so both lists are empty while the
    // page around them is still drawn.
    page::Main p = two_wallets();
    p.portfolio = std::nullopt;
    const Element root = render(p);
    EXPECT_EQ(get(root, "balances-empty").text, "No assets yet. Receive to fund this wallet.");
    EXPECT_EQ(get(root, "txs-empty").text, "No pending transactions.");
    // With nothing pending the heading has no count; with rows it gets one, as in "PENDING · 3" in
    // a later test.
    EXPECT_EQ(get(root, "pending-heading").text, "PENDING");
    EXPECT_EQ(get(root, "portfolio-total").text, "\u2014");
    EXPECT_EQ(ui_kit::find(root, "portfolio-total-btc"), nullptr);
    EXPECT_TRUE(ids(root, "asset-row").empty());
    EXPECT_EQ(click(root, "wallet-all-transactions"), (std::vector{main_msg(m::Transactions{})}));
    EXPECT_NE(ui_kit::find(root, "balances-scrollbar"), nullptr);
    EXPECT_NE(ui_kit::find(root, "txs-scrollbar"), nullptr);

    // The two figures are independent: without the first one the total stays a dash, while the
    // bitcoin amount still gets its own line.
    p.portfolio = page::Portfolio{std::nullopt, "0.06650470 LBTC"};
    const Element btc_only = render(p);
    EXPECT_EQ(get(btc_only, "portfolio-total").text, "\u2014");
    EXPECT_EQ(get(btc_only, "portfolio-total-btc").text, "0.06650470 LBTC");
}

TEST_F(MainTree, BalanceRowsOpenTheirAssetButTheBitcoinRowTakesNoClickOrHover) {
    const page::Main p = preview::wallet();
    const Element root = render(p);
    // The list places its rows by this single height, so each row's own height must equal it,
    // which the loop checks; otherwise rows would overlap or leave gaps.
    EXPECT_EQ(get(root, "balances-list").row_height, main::kBalanceRowHeight);
    const std::vector<Element> rows = list_rows(root, "balances-list");
    // The loop indexes rows by the position of each balance, so a shorter list has to stop the
    // test here.
    ASSERT_EQ(rows.size(), p.balances.size());
    for (std::size_t i = 0; i < p.balances.size(); ++i) {
        const Element& row = rows[i];
        // The asset id is empty for the Bitcoin row, which has no asset card to open. Hover,
        // pointer cursor and click handler all depend on this one value, so a row never looks
        // clickable without being so.
        const auto& asset = p.balances[i].asset_id;
        EXPECT_EQ(row.id, ui_kit::element_id("asset-row", i));
        EXPECT_EQ(row.style.height, ui_kit::px(main::kBalanceRowHeight)) << "as the list lays out";
        EXPECT_EQ(row.style.hover.has_value(), asset.has_value()) << i;
        EXPECT_EQ(row.style.cursor == ui_kit::Cursor::Pointer, asset.has_value()) << i;
        // The line between rows is drawn as the lower row's top border, so the first row has none.
        EXPECT_EQ(row.style.border.top, i == 0 ? 0 : 1) << i;
        if (asset) {
            EXPECT_EQ(click(row), (std::vector{main_msg(m::OpenAsset{*asset})})) << i;
        } else {
            EXPECT_FALSE(row.on_click) << i;
        }
    }
    // A balance without a value shows only its amount on the right.
    EXPECT_EQ(texts(rows[0]), "Liquid Bitcoin\nLBTC\n3,272.90 USD\n0.04812230\n");
    EXPECT_EQ(texts(rows[2]), "Bitcoin\nBTC\n0.00350000\n");
    // Rows come into view after the render, when the page's values may be gone.
    const Element later = render(preview::wallet());
    // The page given to that render was a temporary, destroyed at the end of its statement.
    // Building row 1 only now works if the list keeps its own copy of what the rows need and no
    // reference into the page.
    EXPECT_EQ(texts(list_rows(later, "balances-list").at(1)),
              "Tether USD\nUSDt\n1,250.00 USD\n1,250.00\n");
    // The values of the first two rows add up to this: 3,272.90 + 1,250.00 = 4,522.90. The Bitcoin
    // row has no value to add.
    EXPECT_EQ(get(root, "portfolio-total").text, "4,522.90 USD");
}

TEST_F(MainTree, PendingRowsOpenTheirTransactionOrPegWithToneByDirection) {
    page::Main p = two_wallets();
    // The last two flags steer the row. The first marks it as still waiting, which mutes its
    // colours; the second makes a click open a peg order, so the id "order-7" goes out in OpenPeg
    // and not in OpenTx.
    const ui::TxRow peg{"order-7", "Peg-out", "Detected", "t1", {{"-1 LBTC", true}},
                        {},        {},        true,       true};
    // The flag beside each amount is its direction: false for incoming, drawn in the accent green,
    // and true for outgoing, drawn in white.
    const ui::TxRow done{"ab12", "Swap", "Liquid", "t2", {{"+5 USDt", false}, {"-1 LBTC", true}},
                         {},     "memo", false,    false};
    const ui::TxRow waiting{"cd34", "Received", "Liquid", "t3", {{"+2 USDt", false}},
                            "1/2",  {},         true,     false};
    // Row ids follow the position in this list, so the peg becomes tx-row-0, the finished swap
    // tx-row-1 and the waiting receipt tx-row-2.
    p.pending = {peg, done, waiting};
    const Element root = render(p);
    EXPECT_EQ(get(root, "pending-heading").text, "PENDING · 3");
    EXPECT_EQ(click(root, "tx-row-0"), (std::vector{main_msg(m::OpenPeg{"order-7"})}));
    EXPECT_EQ(click(root, "tx-row-1"), (std::vector{main_msg(m::OpenTx{"ab12"})}));
    EXPECT_EQ(click(root, "tx-row-2"), (std::vector{main_msg(m::OpenTx{"cd34"})}));

    // The amounts are the children of the row's second child. A missing colour becomes
    // transparent, so it shows up as a failed comparison and not as a read of an empty optional.
    auto amount_tones = [&](std::string_view id) {
        std::vector<ui_kit::Color> out;
        for (const Element& a : get(root, id).children.at(1).children) {
            out.push_back(a.style.text.color.value_or(ui_kit::kTransparent));
        }
        return out;
    };
    EXPECT_EQ(amount_tones("tx-row-1"), (std::vector{tone(0x2CCCBF), tone(0xFFFFFF)}));
    EXPECT_EQ(amount_tones("tx-row-2"), (std::vector{tone(0x8FB3CC)})) << "pending: all muted";
    // The explicit return type keeps this a reference into root; with a deduced type the lambda
    // would copy the element on each call.
    auto line = [&](std::string_view id, std::size_t k) -> const Element& {
        return get(root, id).children.at(0).children.at(k);
    };
    EXPECT_EQ(line("tx-row-1", 0).style.text.color, tone(0xFFFFFF));
    EXPECT_EQ(line("tx-row-2", 0).style.text.color, tone(0x8FB3CC));
    // Empty parts are left out together with their separator: this row has a memo but no
    // confirmations, and the next has "1/2" confirmations but no memo.
    EXPECT_EQ(line("tx-row-1", 1).text, "t2 · Liquid · memo");
    EXPECT_EQ(line("tx-row-2", 1).text, "t3 · Liquid · 1/2 confirmations");
    EXPECT_EQ(get(root, "txs-list").style.max_height, ui_kit::px(main::kPendingMaxHeight));
}

TEST_F(MainTree, PillsAppearInOrderWithTheirTexts) {
    page::Main p = two_wallets();
    p.watch_only = true;
    p.amp0 = page::Amp0Status{"GA2", false};
    // There is no id yet but an error text, so the pill reports the failed registration with the
    // error in brackets. The AMP0 pill above has its id and only lacks the connection.
    p.amp2 = page::Amp2Status{std::nullopt, "boom", false};
    const Element root = render(p);
    EXPECT_EQ(ids(root, "pill-"),
              (std::vector<std::string>{"pill-watch-only", "pill-amp0", "pill-amp2"}));
    EXPECT_EQ(texts(get(root, "wallet-pills")),
              "Watch-only\nAMP ID GA2 · connecting…\nAMP2 · registration failed, retrying "
              "(boom)\n");
    EXPECT_EQ(get(root, "pill-watch-only").style.border_color, tone(0x00C5FF));
    p.watch_only = false;
    // With watch-only off and both statuses gone, the pill container itself stays in the tree,
    // just without children.
    p.amp0.reset();
    p.amp2.reset();
    EXPECT_TRUE(get(render(p), "wallet-pills").children.empty());
}

// --- Asset details -------------------------------------------------------------------------

page::AssetDetails asset_card() {
    // Takes the last of the preview's pages by value, so each test can reset fields on its own
    // copy. std::get throws if that last page is ever something other than the asset card.
    return std::get<page::AssetDetails>(preview::pages("asset-details")->back());
}

TEST_F(MainTree, TheAssetCardsFooterFollowsMarketAndExplorer) {
    // Market and explorer are independent, so all four combinations are listed. Done is present in
    // each and comes last.
    const struct {
        bool market, explorer;
        std::vector<std::string> buttons;
    } cases[] = {
        {true, true, {"asset-details-market", "asset-details-explorer", "asset-details-done"}},
        {false, true, {"asset-details-explorer", "asset-details-done"}},
        {true, false, {"asset-details-market", "asset-details-done"}},
        {false, false, {"asset-details-done"}},
    };
    for (const auto& c : cases) {
        page::AssetDetails d = asset_card();
        // The sample card has both fields set, and a case takes away what it does not want; a
        // sample without them would break the first three cases.
        if (!c.market) d.market.reset();
        if (!c.explorer) d.explorer_url.reset();
        const Element card = asset_details::render(view, d);
        std::vector<std::string> buttons;
        for (const Element& b : get(card, "asset-details-footer").children) buttons.push_back(b.id);
        EXPECT_EQ(buttons, c.buttons);
    }
    using ui::UiAssetDetails;
    const Element card = asset_details::render(view, asset_card());
    // The vector's type is spelled out because deduction would give a vector of msg::AssetDetails,
    // which cannot be compared with the UiMsg vector from click. The close button and Done must
    // send the same message.
    EXPECT_EQ(click(card, "asset-details-close"),
              (std::vector<ui::UiMsg>{ui::msg::AssetDetails{UiAssetDetails::Close}}));
    EXPECT_EQ(click(card, "asset-details-done"),
              (std::vector<ui::UiMsg>{ui::msg::AssetDetails{UiAssetDetails::Close}}));
    EXPECT_EQ(click(card, "asset-details-market"),
              (std::vector<ui::UiMsg>{ui::msg::AssetDetails{UiAssetDetails::OpenMarket}}));
    EXPECT_EQ(get(card, "asset-details-close").tooltip, "Close");
    EXPECT_EQ(get(card, "asset-details-copy").tooltip, "Copy the asset ID");
    EXPECT_EQ(card.id, "modal-card-560");
}

TEST_F(MainTree, TheSupplySectionFollowsItsState) {
    // The amounts are given as issued, burned, circulating (10 - 3 = 7), but the card lists
    // circulating first and adds the ticker itself. The note on blinded issuances needs real
    // amounts: the flag is also set for the unavailable and loading cases, and no note appears
    // there.
    const struct {
        ui::page::Supply supply;
        bool blinded;
        std::optional<std::string> texts;
    } cases[] = {
        {page::SupplyUnavailable{}, true, std::nullopt},
        {page::SupplyLoading{}, true, "SUPPLY\nAsking the Velmarin server…\n"},
        {page::SupplyAmounts{"10", "3", "7"}, false,
         "SUPPLY\nCirculating\n7 USDt\nIssued\n10 USDt\nBurned\n3 USDt\n"},
        {page::SupplyAmounts{"10", "3", "7"}, true,
         "SUPPLY\nCirculating\n7 USDt\nIssued\n10 USDt\nBurned\n3 USDt\nSome issuances of the "
         "asset were blinded: the real supply can be higher than the listed one.\n"},
    };
    for (const auto& c : cases) {
        page::AssetDetails d = asset_card();
        d.supply = c.supply;
        d.blinded_issuances = c.blinded;
        const Element card = asset_details::render(view, d);
        const Element* section = ui_kit::find(card, "asset-details-supply");
        // The index of the supply alternative is printed to tell the cases apart when one fails.
        ASSERT_EQ(section != nullptr, c.texts.has_value()) << c.supply.index();
        if (section) {
            EXPECT_EQ(texts(*section), *c.texts);
        }
        // Searching the whole card also catches a heading left behind outside the section when the
        // supply is unavailable.
        EXPECT_EQ(texts(card).find("SUPPLY") != std::string::npos, c.texts.has_value());
    }
}

TEST_F(MainTree, TheAssetCardsDetailsKeepTheirFixedPrecisionLabelInEveryLanguage) {
    page::AssetDetails d = asset_card();
    const Element card = asset_details::render(view, d);
    EXPECT_EQ(texts(get(card, "asset-details-list")),
              "Ticker\nUSDt\nPrecision\n8 decimals\nIssuer domain\ntether.to\n");
    EXPECT_EQ(get(card, "asset-details-id").text, d.asset_id.to_string());
    EXPECT_EQ(get(card, "asset-details-id").style.text.family, ui_kit::FontFamily::Mono);
    EXPECT_EQ(get(card, "asset-details-value").text, "1,250.00 USD");
    // Domain and value are optional: without the domain its label goes too, and without a value
    // the element is absent rather than empty.
    d.domain.reset();
    d.value.reset();
    const Element bare = asset_details::render(view, d);
    EXPECT_EQ(texts(get(bare, "asset-details-list")), "Ticker\nUSDt\nPrecision\n8 decimals\n");
    EXPECT_EQ(ui_kit::find(bare, "asset-details-value"), nullptr);

    // This takes over from the fixture's English until the end of the test. It has to come after
    // the English checks, since texts are chosen when the card is rendered.
    velmarin_desktop::ScopedLanguage german("de");
    // A fresh card is needed here because d has lost its domain and value above.
    const Element translated = asset_details::render(view, asset_card());
    EXPECT_EQ(texts(get(translated, "asset-details-list")),
              "Kürzel\nUSDt\nPrecision\n8 Dezimalstellen\nDomain des Emittenten\ntether.to\n");
    EXPECT_EQ(get(translated, "asset-details-balance").children.at(0).text, "IN DIESER WALLET");
}

TEST_F(MainTree, InASecondLanguageTheRailsLabelsFollowButTheFixedNamesStay) {
    velmarin_desktop::ScopedLanguage german("de");
    const std::vector<std::string> one{"a.vmk"};
    // Only the server state is given, so the status block below holds the Velmarin entry alone:
    // its name stays as it is and its state is translated to "verbunden".
    const Element rail = main::rail(one, 0, 0, true, true, std::nullopt, std::nullopt);
    EXPECT_EQ(get(rail, "rail-add-wallet").children.at(1).text, "Wallet hinzufügen");
    EXPECT_EQ(get(rail, "rail-ostrelle").children.at(1).text, "Ostrelle");
    EXPECT_EQ(texts(get(rail, "rail-status")), "Velmarin\nverbunden\n");
    EXPECT_EQ(texts(get(rail, "rail-header")), "V\nVelmarin\n");
}

}  // namespace
}  // namespace velmarin::pages
