// The Instant Swap popup drawn offscreen as the window shows it, every key and pick going to a
// recording back end: typing while the model's views arrive late, Flip, picks in the asset
// selects and new balances, the banners and what they disable, the low-balance line, a reopened
// popup, the sent notice and screenshots of the popup's preview screens.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "velmarin_desktop/ui/src/preview.h"
#include "velmarin_desktop/ui/tests/screen.h"
#include "velmarin_desktop/ui/tests/shell_support.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
namespace sm = velmarin_desktop::ui::swap_msg;
using test_support::choose;
using test_support::clicks;
using test_support::Screen;
using test_support::Sent;
using Msgs = std::vector<ui::UiMsg>;

ui::UiMsg swap_msg(const ui::UiInstantSwap& m) {
    return ui::msg::InstantSwap{m};
}

// The preview's swap of 0.01 LBTC for USDt at a live quote.
page::InstantSwap swap_page() {
    return std::get<page::InstantSwap>(preview::pages("instant-swap")->back());
}

page::InstantSwap with_amounts(std::string deliver, std::string receive, std::uint32_t revision) {
    page::InstantSwap p = swap_page();
    p.deliver_amount = std::move(deliver);
    p.receive_amount = std::move(receive);
    p.revision = revision;
    return p;
}

ui::Pages stack_of(page::InstantSwap p) {
    return {preview::wallet(), std::move(p)};
}

QLineEdit* line(const Screen& screen, const char* name) {
    return screen.find_as<QLineEdit>(name);
}

TEST(InstantSwapOffscreen, EveryKeystrokeIsSentAndOnlyANewRevisionRewritesTheTypedInput) {
    Screen screen;
    screen.show(stack_of(with_amounts("", "", 7)));
    QLineEdit* deliver = line(screen, "swap-deliver-amount");
    ASSERT_NE(deliver, nullptr);
    ASSERT_NE(line(screen, "swap-receive-amount"), nullptr);
    EXPECT_EQ(deliver->placeholderText(), "0.00");
    EXPECT_EQ(line(screen, "swap-receive-amount")->placeholderText(), "0.00");
    Sent sent;
    deliver->setFocus();
    testing_ui::type(deliver, "0.5");
    testing_ui::settle();
    EXPECT_EQ(sent.messages,
              (Msgs{swap_msg(sm::SetDeliverAmount{"0"}), swap_msg(sm::SetDeliverAmount{"0."}),
                    swap_msg(sm::SetDeliverAmount{"0.5"})}));

    // The echoes arrive late, one by one: the typed input keeps its text and caret, the other
    // follows the quote.
    screen.show(stack_of(with_amounts("0", "", 7)));
    screen.show(stack_of(with_amounts("0.", "", 7)));
    EXPECT_EQ(line(screen, "swap-deliver-amount")->text(), "0.5");
    screen.show(stack_of(with_amounts("0.5", "34006.00000000", 7)));
    EXPECT_EQ(line(screen, "swap-deliver-amount")->text(), "0.5");
    EXPECT_EQ(line(screen, "swap-deliver-amount")->cursorPosition(), 3);
    EXPECT_TRUE(line(screen, "swap-deliver-amount")->hasFocus());
    EXPECT_EQ(line(screen, "swap-receive-amount")->text(), "34006.00000000");
    EXPECT_EQ(sent.messages.size(), 3u) << "what the page writes is not sent back";

    // Flip: the model swaps the sides and bumps the revision; both inputs take its texts, and
    // the side typed in is forgotten, so the deliver input now follows the model.
    clicks(screen, {"swap-flip"});
    EXPECT_EQ(sent.messages.back(), swap_msg(sm::Flip{}));
    page::InstantSwap flipped = with_amounts("34006.00000000", "0.5", 8);
    flipped.receive_typed = true;
    screen.show(stack_of(flipped));
    EXPECT_EQ(line(screen, "swap-deliver-amount")->text(), "34006.00000000");
    EXPECT_EQ(line(screen, "swap-receive-amount")->text(), "0.5");
    flipped.deliver_amount = "34010.00000000";
    screen.show(stack_of(flipped));
    EXPECT_EQ(line(screen, "swap-deliver-amount")->text(), "34010.00000000");
    EXPECT_EQ(line(screen, "swap-receive-amount")->text(), "0.5");
    EXPECT_EQ(sent.messages.size(), 4u);
}

TEST(InstantSwapOffscreen, APickIsSentOnlyForAnotherAssetAndNewBalancesKeepTheChosenRow) {
    Screen screen;
    page::InstantSwap p = swap_page();
    // A second asset with the ticker of the first: two rows of one text, told apart by place.
    ui::SwapAsset twin = p.deliver_assets[0];
    twin.asset_id = p.deliver_assets[1].asset_id;
    twin.asset_id.bytes[0] ^= 0xFF;
    p.deliver_assets.push_back(twin);
    screen.show(stack_of(p));
    auto* combo = screen.find_as<QComboBox>("swap-deliver-asset");
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), "LBTC");
    EXPECT_EQ(combo->itemText(2), "LBTC");
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(combo->width(), 150);
    Sent sent;
    choose(combo, 0);
    EXPECT_TRUE(sent.messages.empty()) << "the asset already chosen";
    choose(combo, 2);
    EXPECT_EQ(sent.messages, Msgs{swap_msg(sm::SetDeliverAsset{twin.asset_id})});

    // The model has not answered yet but the balances change: the view's choice shows again,
    // in the same widget, and nothing is sent.
    p.deliver_assets[0].balance = "0.04000000";
    screen.show(stack_of(p));
    auto* again = screen.find_as<QComboBox>("swap-deliver-asset");
    EXPECT_EQ(again, combo);
    EXPECT_EQ(again->currentIndex(), 0);
    EXPECT_EQ(screen.find_as<QLabel>("swap-balance")->text(), "Balance: 0.04000000 LBTC");
    EXPECT_EQ(sent.messages.size(), 1u);

    choose(screen.find_as<QComboBox>("swap-receive-asset"), 0);
    EXPECT_EQ(sent.messages.size(), 1u) << "USDt is the receive asset already";
}

TEST(InstantSwapOffscreen, TheBannersAndWhatTheyDisable) {
    const auto with = [](auto change) {
        page::InstantSwap p = swap_page();
        change(p);
        return p;
    };
    const struct {
        const char* name;
        page::InstantSwap page;
        const char* banner;  // null: none
        bool controls, cancel, accept, loading;
    } cases[] = {
        {"ready", swap_page(), nullptr, true, true, true, false},
        {"disconnected: the rows stay usable", with([](auto& p) { p.connected = false; }),
         "Not connected to the Velmarin server, reconnecting\u2026", true, true, false, false},
        // Only the link, the quote and an acceptance under way decide Swap.
        {"markets not loaded", with([](auto& p) { p.markets_loaded = false; }),
         "Loading markets\u2026", false, true, true, false},
        {"no markets for the network", with([](auto& p) {
             p.deliver_assets.clear();
             p.receive_assets.clear();
             p.status = ui::swap_status::Empty{};
         }),
         "No swap markets available for this network.", false, true, false, false},
        {"accepting", with([](auto& p) { p.busy = true; }), nullptr, false, false, false, true},
        {"waiting for a quote", with([](auto& p) { p.status = ui::swap_status::Waiting{}; }),
         nullptr, true, true, false, false},
    };
    for (const auto& c : cases) {
        Screen screen;
        screen.show(stack_of(c.page));
        QWidget* banner = screen.find("swap-banner-text");
        if (c.banner) {
            ASSERT_NE(banner, nullptr) << c.name;
            EXPECT_EQ(static_cast<QLabel*>(banner)->text().toStdString(), c.banner) << c.name;
        } else {
            EXPECT_EQ(banner, nullptr) << c.name;
        }
        for (const char* control :
             {"swap-deliver-asset", "swap-receive-asset", "swap-deliver-amount",
              "swap-receive-amount", "swap-max", "swap-flip"}) {
            ASSERT_NE(screen.find(control), nullptr) << c.name << " " << control;
            EXPECT_EQ(screen.find(control)->isEnabled(), c.controls) << c.name << " " << control;
        }
        EXPECT_EQ(screen.find("swap-cancel")->isEnabled(), c.cancel) << c.name;
        Sent sent;
        clicks(screen, {"swap-accept"});
        EXPECT_EQ(sent.messages.size(), c.accept ? 1u : 0u) << c.name;
        // The loading state is the kit's spinner in place of the icon; the tree says it.
        const ui_kit::Element tree = screen.view.render();
        EXPECT_EQ(ui_kit::find(tree, "swap-accept")->busy, c.loading) << c.name;
    }
}

TEST(InstantSwapOffscreen, TheMessageLineNamesTheChosenDeliverAssetsTicker) {
    page::InstantSwap low = swap_page();
    low.status = ui::swap_status::LowBalance{"0.04812230"};
    page::InstantSwap unknown = low;
    unknown.deliver_asset.reset();
    page::InstantSwap missing = low;
    missing.deliver_asset = missing.receive_asset;
    missing.deliver_assets = {missing.deliver_assets[0]};
    page::InstantSwap error = swap_page();
    error.status = ui::swap_status::Error{"the dealer has no offer"};
    const struct {
        const char* name;
        page::InstantSwap page;
        const char* message;
        const char* hint;
    } cases[] = {
        {"low balance", low, "Insufficient balance, available: 0.04812230 LBTC",
         "Balance: 0.04812230 LBTC"},
        {"no deliver asset", unknown, "Insufficient balance, available: 0.04812230 ", ""},
        {"a chosen asset not in the list", missing, "Insufficient balance, available: 0.04812230 ",
         ""},
        {"a quote error", error, "the dealer has no offer", "Balance: 0.04812230 LBTC"},
    };
    for (const auto& c : cases) {
        Screen screen;
        screen.show(stack_of(c.page));
        auto* message = screen.find_as<QLabel>("swap-message");
        ASSERT_NE(message, nullptr) << c.name;
        EXPECT_EQ(message->text().toStdString(), c.message) << c.name;
        EXPECT_EQ(screen.find_as<QLabel>("swap-balance")->text().toStdString(), c.hint) << c.name;
        EXPECT_FALSE(screen.find("swap-accept")->isEnabled()) << c.name;
    }
    Screen screen;
    screen.show(stack_of(missing));
    EXPECT_EQ(screen.find_as<QComboBox>("swap-deliver-asset")->currentIndex(), -1);
}

TEST(InstantSwapOffscreen, AReopenedPopupTakesBothTextsFromTheView) {
    Screen screen;
    screen.show(stack_of(with_amounts("", "", 3)));
    QLineEdit* deliver = line(screen, "swap-deliver-amount");
    deliver->setFocus();
    Sent sent;
    testing_ui::type(deliver, "2");
    testing_ui::settle();
    screen.show({preview::wallet()});
    EXPECT_FALSE(screen.view.swap_form);
    // Same revision as before: a new form has none, so both inputs take the view's texts.
    page::InstantSwap reopened = with_amounts("0.25", "17003.00000000", 3);
    reopened.receive_typed = true;
    screen.show(stack_of(reopened));
    EXPECT_EQ(line(screen, "swap-deliver-amount")->text(), "0.25");
    EXPECT_EQ(line(screen, "swap-receive-amount")->text(), "17003.00000000");
    ASSERT_TRUE(screen.view.swap_form);
    EXPECT_FALSE(screen.view.swap_form->edited_side);
    EXPECT_EQ(sent.messages, Msgs{swap_msg(sm::SetDeliverAmount{"2"})});
}

TEST(InstantSwapOffscreen, CancelMaxAndTheSentNoticesCloseSendTheirMessages) {
    Screen screen;
    screen.show(stack_of(swap_page()));
    Sent sent;
    clicks(screen, {"swap-max", "swap-cancel"});
    page::InstantSwapSent done;
    done.txid[31] = 0x5A;
    screen.show({preview::wallet(), done});
    EXPECT_EQ(screen.find_as<QLabel>("sent-title")->text(), "Swap sent");
    clicks(screen, {"sent-close"});
    EXPECT_EQ(sent.messages, (Msgs{swap_msg(sm::Max{}), swap_msg(ui::page_msg::Close{}),
                                   swap_msg(ui::page_msg::Close{})}));
}

TEST(InstantSwapOffscreen, ScreenshotsOfTheSwapPopup) {
    Screen screen;
    screen.show(*preview::pages("instant-swap"));
    test_support::save_shots(screen, "instant-swap");
    page::InstantSwap busy = swap_page();
    busy.busy = true;
    busy.connected = false;
    busy.status = ui::swap_status::LowBalance{"0.04812230"};
    screen.show(stack_of(busy));
    test_support::save_shots(screen, "instant-swap-busy-disconnected");
}

}  // namespace
}  // namespace velmarin::pages
