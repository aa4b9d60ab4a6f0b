// The main page's pure rules as tables: which wallet is shown, the rail's current row, the banner,
// the pill texts, the pending line and heading, the total, the status lines and the display name.
#include <gtest/gtest.h>

#include "velmarin_desktop/src/current_language.h"
#include "velmarin_desktop/ui/src/pages/main.h"

namespace velmarin::pages::main {
namespace {

namespace page = ui::page;
using velmarin_wallet::network::Network;

// Calls the main page's pure functions with tables of inputs and compares their results; no view,
// window or message is involved. The fixture holds the language at English, so the expected texts
// can be literals. The last test stands outside the fixture because it needs German. In most
// tables a row fixes a priority or an edge: a missing value, an index past the end, or two states
// that hold at once.
class MainHelpers : public ::testing::Test {
    // Lives as long as the fixture, so it is in force before a test body runs and ends with that
    // test.
    velmarin_desktop::ScopedLanguage english_{"en"};
};

// Without wallets nothing is shown, whatever is selected; without a selection the first one is.
// Otherwise the index is limited to count - 1: with 2 wallets, 5 gives 1. The largest 32-bit value
// also gives 1, so the limit must not be computed by adding to the selection, which could wrap to
// 0.
TEST_F(MainHelpers, TheShownWalletIsTheSelectionClampedToTheLastOne) {
    const struct {
        std::size_t count;
        std::optional<std::uint32_t> selected;
        std::optional<std::size_t> shown;
    } cases[] = {
        {0, std::nullopt, std::nullopt},
        {0, 0, std::nullopt},
        {2, 5, 1},
        {2, std::nullopt, 0},
        {3, 1, 1},
        {1, 0, 0},
        {2, 0xFFFFFFFF, 1},
    };
    for (const auto& c : cases) {
        // 999 appears only in the failure message, in place of a missing selection.
        EXPECT_EQ(shown_wallet(c.count, c.selected), c.shown)
            << c.count << " wallets, selected " << c.selected.value_or(999);
    }
}

TEST_F(MainHelpers, AContentPageRaisesOnlyTheWalletHighlight) {
    // SendTx has no row of its own in the rail, so it stands for content that leaves the wallet
    // row highlighted. The pages are locals because the table below keeps pointers to them.
    const ui::UiPage markets{page::Markets{}}, addresses{page::Addresses{}},
        history{page::Transactions{}}, other{page::SendTx{}};
    // A null content means that no page covers the wallet page; the highlight then passes through
    // unchanged.
    const struct {
        std::uint32_t highlight;
        const ui::UiPage* content;
        std::uint32_t result;
    } cases[] = {
        {kWalletRow, nullptr, kWalletRow},
        {kWalletRow, &history, kTransactionsRow},
        {kWalletRow, &addresses, kAddressesRow},
        {kWalletRow, &markets, kMarketsRow},
        {kWalletRow, &other, kWalletRow},
        // A swap, peg or transfer popup keeps its row over any content.
        {kInstantSwapRow, &markets, kInstantSwapRow},
        {kPegRow, &history, kPegRow},
        {kOstrelleRow, &addresses, kOstrelleRow},
        {kPegRow, nullptr, kPegRow},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(final_highlight(c.highlight, c.content), c.result)
            << c.highlight << " with content " << (c.content ? c.content->index() : 0);
    }
}

TEST_F(MainHelpers, TheBannerNamesTheTestNetworkAndMainnetHasNone) {
    // An unknown network and Mainnet both give no banner at all, rather than an empty text.
    EXPECT_EQ(banner_text(std::nullopt), std::nullopt);
    EXPECT_EQ(banner_text(Network::Mainnet), std::nullopt);
    EXPECT_EQ(banner_text(Network::Testnet),
              "Liquid Testnet is used for testing. Funds have no value!");
    EXPECT_EQ(banner_text(Network::Regtest), "Regtest is used for testing. Funds have no value!");
}

TEST_F(MainHelpers, PillTextsFollowTheAccountStateInPriorityOrder) {
    // The second field only decides the ending: when it is false, the connecting note follows the
    // id.
    EXPECT_EQ(amp0_pill_text({"GA2Zq", true}), "AMP ID GA2Zq");
    EXPECT_EQ(amp0_pill_text({"GA2Zq", false}), "AMP ID GA2Zq · connecting…");
    // The order is id, running registration, error, then nothing known. The first row has all
    // three set and shows just the id; without the id the running registration hides the error,
    // which appears only once the flag is false.
    const struct {
        page::Amp2Status status;
        std::string text;
    } cases[] = {
        {{"w1", "boom", true}, "AMP2 w1"},
        {{std::nullopt, "boom", true}, "AMP2 · registering…"},
        {{std::nullopt, "boom", false}, "AMP2 · registration failed, retrying (boom)"},
        {{std::nullopt, std::nullopt, false}, "AMP2 · not registered yet"},
        {{"w1", std::nullopt, false}, "AMP2 w1"},
    };
    for (const auto& c : cases) EXPECT_EQ(amp2_pill_text(c.status), c.text) << c.text;
}

TEST_F(MainHelpers, ThePendingLineJoinsTimeDetailConfirmationsAndMemo) {
    // Time and detail are fixed, so the rows differ only in the two optional parts. A missing part
    // must also take its separator with it: the memo then follows the detail directly.
    auto row = [](std::optional<std::string> confirmations, std::optional<std::string> memo) {
        ui::TxRow r;
        r.time = "2026-11-05 12:40";
        r.detail = "Liquid";
        r.confirmations = std::move(confirmations);
        r.memo = std::move(memo);
        return r;
    };
    const struct {
        ui::TxRow row;
        std::string line;
    } cases[] = {
        {row(std::nullopt, std::nullopt), "2026-11-05 12:40 · Liquid"},
        {row("1/2", std::nullopt), "2026-11-05 12:40 · Liquid · 1/2 confirmations"},
        {row(std::nullopt, "Rent"), "2026-11-05 12:40 · Liquid · Rent"},
        {row("0/2", "Rent"), "2026-11-05 12:40 · Liquid · 0/2 confirmations · Rent"},
        // Outside texts go in as they are, placeholders included.
        {row(std::nullopt, "%{time}"), "2026-11-05 12:40 · Liquid · %{time}"},
    };
    for (const auto& c : cases) EXPECT_EQ(pending_detail_line(c.row), c.line);
}

TEST_F(MainHelpers, HeadingAndTotal) {
    EXPECT_EQ(pending_heading(0), "Pending");
    EXPECT_EQ(pending_heading(1), "Pending · 1");
    EXPECT_EQ(pending_heading(3), "Pending · 3");
    EXPECT_EQ(portfolio_total(std::nullopt), "\u2014");
    // The total needs the first field. With only the LBTC amount present the dash is shown, not
    // that amount.
    EXPECT_EQ(portfolio_total(page::Portfolio{std::nullopt, "0.1 LBTC"}), "\u2014");
    EXPECT_EQ(portfolio_total(page::Portfolio{"10.00 USD", std::nullopt}), "10.00 USD");
}

TEST_F(MainHelpers, StatusLinesInOrderWithTheBitcoinStateByPriority) {
    using B = page::BtcStatus;
    // A missing input gives no line, so three missing inputs give an empty list. For Bitcoin an
    // error comes first, then a known height, then scanning. Height 0 counts as known and reads
    // "synced at 0", unlike a missing height, and a default B{} reads as scanning although its
    // updating flag is not set.
    const struct {
        std::optional<bool> server;
        std::optional<std::string> liquid;
        std::optional<B> btc;
        // The last field of a line is true for connected, synced and updating at a known height,
        // and false for connecting, retrying and scanning.
        std::vector<Status> lines;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, {}},
        {true, std::nullopt, std::nullopt, {{"Velmarin", "connected", true}}},
        {false, std::nullopt, std::nullopt, {{"Velmarin", "connecting…", false}}},
        {std::nullopt, "timeout", std::nullopt, {{"Liquid", "retrying… (timeout)", false}}},
        // An error wins over a known height, even while updating.
        {std::nullopt,
         std::nullopt,
         B{"refused", 900, true},
         {{"Bitcoin", "retrying… (refused)", false}}},
        {std::nullopt,
         std::nullopt,
         B{std::nullopt, 900, true},
         {{"Bitcoin", "updating… at 900", true}}},
        {std::nullopt,
         std::nullopt,
         B{std::nullopt, 900, false},
         {{"Bitcoin", "synced at 900", true}}},
        {std::nullopt, std::nullopt, B{std::nullopt, 0, false}, {{"Bitcoin", "synced at 0", true}}},
        {std::nullopt,
         std::nullopt,
         B{std::nullopt, std::nullopt, true},
         {{"Bitcoin", "scanning…", false}}},
        {true,
         "x",
         B{},
         {{"Velmarin", "connected", true},
          {"Liquid", "retrying… (x)", false},
          {"Bitcoin", "scanning…", false}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(status_lines(c.server, c.liquid, c.btc), c.lines) << c.lines.size();
    }
}

// Trailing slashes and a final "." are skipped before the last component is taken. Only the last
// extension is cut, so savings.tar.vmk keeps ".tar", and a leading dot does not start an
// extension, so .vmk stays whole. A path ending in "..", or the bare root, has no such component
// and is returned unchanged.
TEST_F(MainHelpers, TheDisplayNameIsTheStemOfTheLastComponent) {
    // The last two rows are about bytes: valid UTF-8 passes through, while the lone byte FF
    // becomes the replacement character, EF BF BD, so the name can always be drawn.
    const struct {
        std::string path;
        std::string name;
    } cases[] = {
        {"wallet.vmk", "wallet"},
        {"/home/user/.local/share/velmarin/wallets/watch-only.vmk", "watch-only"},
        {"/w/savings.tar.vmk", "savings.tar"},
        {"/w/plain", "plain"},
        {"/w/.vmk", ".vmk"},
        {"/w/.hidden.vmk", ".hidden"},
        {"/w/dir/", "dir"},
        {"/w/a.vmk/.", "a"},
        {"/w/trailing.", "trailing"},
        {"", ""},
        {"..", ".."},
        {"/w/..", "/w/.."},
        {"/", "/"},
        {"/w/caf\xC3\xA9.vmk", "caf\xC3\xA9"},
        {"/w/bad\xFFname.vmk", "bad\xEF\xBF\xBDname"},
    };
    for (const auto& c : cases) EXPECT_EQ(wallet_name(c.path), c.name) << c.path;
}

TEST(MainHelpersLanguage, TheProductNameAndChainNamesStayWhileTheStatusTextsFollow) {
    // Takes the place of the fixture's English; it must exist before status_lines() is called,
    // since the texts are made in that call.
    velmarin_desktop::ScopedLanguage german("de");
    const auto lines = status_lines(true, "x", page::BtcStatus{std::nullopt, 7, false});
    // An ASSERT, because the lines are read by index below.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], (Status{"Velmarin", "verbunden", true}));
    EXPECT_EQ(lines[1].label, "Liquid");
    EXPECT_EQ(lines[1].text, "neuer Versuch… (x)");
    EXPECT_EQ(lines[2], (Status{"Bitcoin", "bei Block 7", true}));
}

}  // namespace
}  // namespace velmarin::pages::main
