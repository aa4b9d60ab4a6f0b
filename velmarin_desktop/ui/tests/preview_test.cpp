// Preview mode and its fixtures: names, the language, the queued effects, the canned values, and
// every screen drawn offscreen to a PNG in the build tree.
#include "velmarin_desktop/ui/src/preview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

#include "platform/base/src/log.h"
#include "platform/ui_kit/src/host.h"
#include "testing/harnesses/ui/src/harness.h"
#include "velmarin_desktop/src/current_language.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/design.h"
#include "velmarin_desktop/ui/tests/shell_support.h"

namespace velmarin::preview {
namespace {

namespace page = ui::page;
using test_support::ScopedEnv;

// Most tests here start from a preview's name: it gives either a stack of pages or a closed queue
// of effects. This helper empties such a queue into a list, which a test then inspects or hands to
// an AppView one by one, as a running program would. The fixture tests instead check the builders'
// values directly, and the screen tests go on to real offscreen windows, where a render and a
// settle must come before anything is measured or saved.
std::vector<ui::UiEffect> drain(backend::EffectReceiver receiver) {
    std::vector<ui::UiEffect> out;
    while (auto e = receiver.try_receive()) out.push_back(std::move(*e));
    // Getting no further effect could also mean a queue that is empty but still open. The status
    // tells the two apart.
    EXPECT_EQ(receiver.status(), net::ReceiveStatus::Finished) << "the queue is closed";
    return out;
}

TEST(PreviewNames, FiftyOneFromTermsToElectrumAndEachHasAStack) {
    ASSERT_EQ(names().size(), 51u);
    EXPECT_EQ(names().front(), "terms");
    EXPECT_EQ(names().back(), "settings-electrum");
    for (std::string_view name : names()) {
        const auto stack = pages(name);
        ASSERT_TRUE(stack.has_value()) << name;
        // This has to stop the test, because taking the front of an empty stack is undefined.
        ASSERT_FALSE(stack->empty()) << name;
        const ui::UiPage& base = stack->front();
        EXPECT_TRUE(std::holds_alternative<page::Terms>(base) ||
                    std::holds_alternative<page::Main>(base))
            << name;
    }
    // Names are matched exactly as written, so a known name in another case is unknown.
    EXPECT_FALSE(pages("LIST"));
    EXPECT_FALSE(pages("Wallet"));
}

TEST(PreviewEnv, TheNameIsTrimmedAndABlankOneMeansANormalStart) {
    // Trimming also removes a no-break space, and a value that is not valid UTF-8 counts as no
    // name at all. "list" comes back like any other name, so giving it a meaning is left to the
    // caller.
    const struct {
        std::optional<std::string> value;
        std::optional<std::string> name;
    } cases[] = {
        {" wallet ", "wallet"}, {"\u00A0wallet\t", "wallet"}, {"", std::nullopt},
        {" \n ", std::nullopt}, {std::nullopt, std::nullopt}, {"\xFFwallet", std::nullopt},
        {"list", "list"},
    };
    for (const auto& c : cases) {
        ScopedEnv env;
        if (c.value) {
            env.set("VELMARIN_PREVIEW", *c.value);
        } else {
            // Unset is tried separately from empty: both give no name, but they are different
            // states of the environment.
            env.unset("VELMARIN_PREVIEW");
        }
        EXPECT_EQ(from_env(), c.name) << c.value.value_or("<unset>");
    }
}

TEST(PreviewEnv, TheLanguageMustNameAnAvailableOne) {
    const std::vector<std::string> available{"en", "de", "pt-BR", "zh-CN"};
    // Case is ignored in the comparison and the available spelling is returned, so "DE" gives
    // "de". The whole code must match: "pt" does not pick "pt-BR".
    const struct {
        std::string value;
        std::optional<std::string> language;
    } cases[] = {
        {"de", "de"},         {" pt-BR ", "pt-BR"}, {"DE", "de"},
        {"pt", std::nullopt}, {"fr", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) {
        ScopedEnv env;
        env.set("VELMARIN_PREVIEW_LANG", c.value);
        EXPECT_EQ(language_from_env(available), c.language) << c.value;
    }
}

TEST(PreviewEffects, AnUnknownNameShowsTheFatalErrorPageListingThePreviews) {
    // An unknown name still gives a usable queue with a single effect, so a caller needs no
    // separate path for the error.
    const auto queued = drain(effects("foo", std::nullopt));
    ASSERT_EQ(queued.size(), 1u);
    const auto& stack = std::get<ui::effect::Pages>(queued[0]).pages;
    ASSERT_EQ(stack.size(), 1u);
    const std::string& text = std::get<page::FatalError>(stack[0]).text;
    EXPECT_TRUE(
        text.starts_with("Unknown preview \"foo\". Previews: terms, first-launch, wallet, "))
        << text;
    EXPECT_TRUE(text.ends_with(", settings-about, settings-electrum")) << text;
}

TEST(PreviewEffects, QueuedInTheOrderLanguageStackSavedTo) {
    auto kinds = [](const std::vector<ui::UiEffect>& effects) {
        std::vector<std::size_t> out;
        for (const auto& e : effects) out.push_back(e.index());
        return out;
    };
    // These are positions of alternatives in the UiEffect variant. Reordering the variant or
    // inserting an alternative before one of them means these numbers have to change too.
    constexpr std::size_t kPages = 0, kLanguage = 1, kSavedTo = 6;
    EXPECT_EQ(kinds(drain(effects("transactions-exported", std::nullopt))),
              (std::vector<std::size_t>{kPages, kSavedTo}));
    const auto with_language = drain(effects("transactions-exported", "de"));
    // The language comes first so that it is already set when the pages are handled, and the saved
    // file comes after the stack it belongs to.
    EXPECT_EQ(kinds(with_language), (std::vector<std::size_t>{kLanguage, kPages, kSavedTo}));
    EXPECT_EQ(std::get<ui::effect::Language>(with_language[0]).code, "de");
    EXPECT_EQ(std::get<ui::effect::SavedTo>(with_language[2]).path,
              "/home/user/Documents/savings-transactions.csv");
    EXPECT_EQ(kinds(drain(effects("settings-language", std::nullopt))),
              (std::vector<std::size_t>{kPages}));
}

// The span from the first to the last date is 122 calendar days but there are 120 candles, so code
// using them must not expect one for every day.
TEST(PreviewFixtures, TheCandlesRunFromJulyToOctoberWithAFlatStretch) {
    const auto list = candles();
    ASSERT_EQ(list.size(), 120u);
    EXPECT_EQ(list.front().open, 64000.0);
    EXPECT_EQ(list.front().time, "2026-07-01");
    EXPECT_EQ(list.back().time, "2026-10-30");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const ui::Candle& c = list[i];
        // In these six candles the three checks together make open, high, low and close all equal.
        // A chart gets no height at all from them, a case worth having in the fixture.
        if (i >= 60 && i <= 65) {
            EXPECT_EQ(c.open, c.high) << i;
            EXPECT_EQ(c.low, c.close) << i;
            EXPECT_EQ(c.open, c.close) << i;
        } else {
            // Outside the flat stretch the wicks reach exactly 240 beyond the body on both sides,
            // whichever way the candle went; max and min find the body's ends.
            EXPECT_EQ(c.high - std::max(c.open, c.close), 240.0) << i;
            EXPECT_EQ(std::min(c.open, c.close) - c.low, 240.0) << i;
        }
        if (i > 0) {
            // Each candle opens where the one before it closed, also when entering and leaving the
            // flat stretch.
            EXPECT_EQ(c.open, list[i - 1].close) << i;
        }
    }
}

TEST(PreviewFixtures, TheWalletListsItsTwoPendingRowsPegOutFirst) {
    const page::Main main = wallet();
    ASSERT_EQ(main.pending.size(), 2u);
    EXPECT_EQ(main.pending[0].title, "Peg-out");
    EXPECT_EQ(main.pending[1].title, "Sent");
    EXPECT_EQ(transactions().rows.size(), 6u);
    EXPECT_EQ(main.wallets.size(), 2u);
    EXPECT_EQ(main.balances.size(), 5u);
}

TEST(PreviewFixtures, TheWatchOnlyWalletDiffersOnlyInItsFlag) {
    page::Main flagged = watch_only_wallet();
    EXPECT_TRUE(flagged.watch_only);
    // Putting the flag back on the copy and comparing whole pages shows that no other field
    // differs, without naming the fields.
    flagged.watch_only = false;
    EXPECT_EQ(flagged, wallet());
    // The overload for any page leaves kinds other than the main page as they are, so it can be
    // applied to every page of a stack.
    EXPECT_EQ(watch_only_wallet(ui::UiPage{page::Terms{}}), ui::UiPage{page::Terms{}});
    EXPECT_EQ(watch_only_wallet(ui::UiPage{wallet()}), ui::UiPage{watch_only_wallet()});
}

// Comparisons such as the one of a view's stack with a preview's pages need builders that give
// equal values on each call, with no clock or random numbers in them.
TEST(PreviewFixtures, EveryBuilderGivesTheSameValueTwice) {
    for (std::string_view name : names()) EXPECT_EQ(pages(name), pages(name)) << name;
    EXPECT_EQ(descriptor_rows(), descriptor_rows());
    EXPECT_EQ(electrum_rows(), electrum_rows());
    EXPECT_EQ(addresses(), addresses());
    EXPECT_EQ(markets(), markets());
    EXPECT_EQ(ostrelle(true), ostrelle(true));
    EXPECT_NE(ostrelle(true), ostrelle(false));
    const std::vector<std::string> codes{"en", "de"};
    EXPECT_EQ(language_rows(codes), language_rows(codes));
}

TEST(PreviewFixtures, TheFixedValuesHaveTheirLengths) {
    // A copy: the pages are a temporary that ends with this statement.
    const page::ShowAddress address = std::get<page::ShowAddress>(pages("receive-address")->back());
    EXPECT_EQ(address.address.size(), 101u);
    const auto peg_order = std::get<page::PegOrder>(pages("peg-order")->back());
    EXPECT_EQ(peg_order.peg_address.size(), 62u);
    EXPECT_EQ(peg_order.order_id.size(), 64u);
    const auto deposit = std::get<page::OstrelleDeposit>(pages("ostrelle-deposit")->back());
    EXPECT_EQ(deposit.address.size(), 34u);
    const auto chains = ostrelle(false).deposit_chains;
    ASSERT_EQ(chains.size(), 3u);
    EXPECT_EQ(chains[0].terms.contract->size(), 34u);
    EXPECT_EQ(chains[1].terms.contract->size(), 42u);
    EXPECT_EQ(chains[2].terms.contract->size(), 44u);
    const auto phrase =
        std::get<page::ReviewMnemonic>(pages("new-wallet")->back()).mnemonic.expose();
    EXPECT_EQ(phrase.size(), 93u);
}

TEST(PreviewMode, PressingAButtonSendsNothing) {
    // The capture must exist before the button is pressed, since the log line is the only trace
    // the press leaves.
    base::log::ScopedCapture capture;
    // With empty services there is no backend to send to, so the message ends in the log.
    app_view::AppView view{app_view::Services{}};
    for (auto& e : drain(effects("error", std::nullopt))) view.handle_effect(std::move(e));
    ui_kit::Element root = view.render();
    // The pointer leads into root, which therefore has to stay unchanged until the click is done.
    ui_kit::Element* ok = ui_kit::find(root, "error-ok-1");
    ASSERT_NE(ok, nullptr);
    ok->on_click();
    EXPECT_NE(capture.sink().text().find("no wallet backend (preview), ignoring ErrorPopup(Ok)"),
              std::string::npos);
    EXPECT_EQ(view.stack(), *pages("error")) << "the screen stays as it was";
}

TEST(PreviewScreens, TheReceiveCardGrowsForItsCodeInsteadOfScrolling) {
    testing_ui::app();
    design::init();
    // The host is declared before the view because the view's services refer to it; being
    // destroyed in reverse order, the view goes first.
    ui_kit::Host host;
    app_view::AppView view{[&host] {
        app_view::Services s;
        s.redraw = [&host] { host.request_render(); };
        return s;
    }()};
    host.set_view([&view] { return view.render(); });
    testing_ui::Window window(host, 1280, 820);
    for (auto& e : drain(effects("receive-address", std::nullopt)))
        view.handle_effect(std::move(e));
    host.render_now();
    testing_ui::settle();
    auto* card = testing_ui::find<QScrollArea>(host.widget(), "modal-card-520");
    ASSERT_NE(card, nullptr);
    // The height is read after a render and a settle, when the layout without the code is final.
    // Read earlier, it would be no base for the comparison.
    const int before = card->height();
    view.receive_qr_shown = true;
    host.render_now();
    testing_ui::settle();
    EXPECT_GT(card->height(), before + 200) << "the card kept its old height";
    // A scroll bar whose maximum is zero has no range to move in, so the whole card is visible at
    // this window size.
    EXPECT_EQ(card->verticalScrollBar()->maximum(), 0) << "it fits the window: nothing scrolls";
}

// Draws every preview screen as the window would, and keeps the pictures for review.
TEST(PreviewScreens, EveryScreenRendersOffscreen) {
    testing_ui::app();
    design::init();
    // English is set for the whole run, and no effect queue below is asked for a language, so the
    // pictures do not depend on what was set before.
    velmarin_desktop::ScopedLanguage keep("en");
    for (std::string_view name : names()) {
        // Each screen gets its own host, view and window, so no form, notice or open popup from
        // one preview can appear in the picture of the next.
        ui_kit::Host host;
        app_view::AppView view{[&host] {
            app_view::Services s;
            s.redraw = [&host] { host.request_render(); };
            // Notices are passed to the host as well, so that those raised while the effects are
            // handled can be part of the picture.
            s.notice = [&host](ui_kit::NoticeKind k, std::string m) {
                host.push_notice(k, std::move(m));
            };
            return s;
        }()};
        host.set_view([&view] { return view.render(); });
        testing_ui::Window window(host, 1280, 820);
        for (auto& e : drain(effects(name, std::nullopt))) view.handle_effect(std::move(e));
        host.render_now();
        testing_ui::settle();
        const std::string path =
            std::string(VELMARIN_TEST_OUTPUT_DIR) + "/preview-" + std::string(name);
        EXPECT_TRUE(testing_ui::save_screenshot(window.widget(), path + ".png")) << name;
        // The prefix takes in any preview whose name begins this way. The second picture has its
        // own suffix, so it does not overwrite the first.
        if (name.starts_with("receive-address")) {
            // The same popup after its QR button.
            view.receive_qr_shown = true;
            host.render_now();
            testing_ui::settle();
            EXPECT_TRUE(testing_ui::save_screenshot(window.widget(), path + "-qr.png")) << name;
        }
    }
}

}  // namespace
}  // namespace velmarin::preview
