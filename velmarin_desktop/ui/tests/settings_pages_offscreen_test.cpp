// The export, currency, language, about and Electrum pages drawn offscreen: the QR code as it is
// painted against the code of the whole descriptor, a long currency list that scrolls under a
// footer that stays, the Electrum tabs and radios clicked as the user would, and screenshots.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <filesystem>

#include "testing/harnesses/ui/src/harness.h"
#include "velmarin_desktop/ui/src/preview.h"
#include "velmarin_desktop/ui/src/qr.h"
#include "velmarin_desktop/ui/tests/screen.h"
#include "velmarin_desktop/ui/tests/shell_support.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
namespace sp = velmarin_desktop::ui::settings_page;
namespace sm = velmarin_desktop::ui::settings_msg;
using test_support::save_shots;
using test_support::Screen;
using test_support::Sent;

// The settings page goes on top of a Main page, because the stack needs something underneath for
// the dialog to be drawn over.
ui::Pages dialog(ui::SettingsPage p) {
    return {page::Main{}, page::Settings{std::move(p)}};
}

// Both flags are false and both optionals empty, so the page is drawn at rest. The rows come from
// the same preview function that the QR test reads its expected descriptor from.
sp::Export preview_export() {
    return sp::Export{"wallet.vmk", preview::descriptor_rows(), false, std::nullopt, std::nullopt,
                      false};
}

TEST(SettingsOffscreen, TheQrCodeShowsTheModulesOfTheWholeDescriptor) {
    Screen screen;
    // The open QR row is view state, set before show so that the first drawing already has the
    // code. Index 3 must match the row whose descriptor is encoded below.
    screen.view.export_qr_row = 3;
    screen.show(dialog(preview_export()));
    QWidget* code = screen.find("export-qr-code");
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->size(), QSize(280, 280));
    const std::string descriptor = preview::descriptor_rows()[3].descriptor;
    const auto data = qr::QrData::create(descriptor);
    ASSERT_TRUE(data);
    // The expected layout is worked out here: two modules of margin on each side, whole pixels per
    // module, and the leftover split evenly. For a code 57 modules wide, n is 61, m is 4 and left
    // is 18, so the centre of module 0 is at 18 + 8 + 2 = 28.
    const int n = static_cast<int>(data->width()) + 4;
    const int m = std::max(280 / n, 1);
    const int left = (280 - n * m) / 2;
    int wrong = 0;
    for (std::uint32_t r = 0; r < data->width(); ++r) {
        for (std::uint32_t c = 0; c < data->width(); ++c) {
            const QPoint centre(left + (static_cast<int>(c) + 2) * m + m / 2,
                                left + (static_cast<int>(r) + 2) * m + m / 2);
            // Sampling the middle of a module keeps clear of its edges, and the lightness
            // threshold accepts any clearly dark or light colour. Mismatches are counted so that a
            // bad code gives one failure, not one per module.
            const bool dark = testing_ui::pixel(code, centre).lightness() < 128;
            if (dark != data->dark(r, c)) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
    // The descriptor line is cut, the code is not.
    auto* line = screen.find("export-descriptor-3");
    ASSERT_NE(line, nullptr);
    // A widget narrower than its full text in its own font cannot be showing all of it.
    EXPECT_LT(line->width(),
              QFontMetrics(line->font()).horizontalAdvance(QString::fromStdString(descriptor)));
}

TEST(SettingsOffscreen, ALongCurrencyListScrollsInsideAndTheFooterStaysInTheCard) {
    std::vector<std::string> codes;
    // Gives 26 codes, XAZ to XZZ, which include the XQZ passed to the page.
    for (char a = 'A'; a <= 'Z'; ++a) codes.push_back(std::string("X") + a + "Z");
    Screen screen(1280, 820);
    screen.show(dialog(sp::Currency{codes, "XQZ"}));
    auto* list = screen.find_as<QAbstractScrollArea>("currency-list");
    ASSERT_NE(list, nullptr);
    EXPECT_LE(list->height(), 420);
    // A maximum above zero means the content is taller than the viewport, so the list itself
    // scrolls.
    EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
    QWidget* card = screen.find("modal-card-480");
    QWidget* back = screen.find("settings-back");
    ASSERT_TRUE(card && back);
    // The button's rectangle is mapped into card coordinates, and all of it must lie inside, not
    // just a corner.
    EXPECT_TRUE(card->rect().contains(QRect(back->mapTo(card, QPoint(0, 0)), back->size())));
}

TEST(SettingsOffscreen, ElectrumTabsRadiosAndTypingAreTheFormsUntilTestSendsThem) {
    // Tall enough for the whole card with both rows' custom fields.
    Screen screen(1280, 1300);
    const page::Settings shown = preview::settings_electrum();
    sp::Electrum electrum = std::get<sp::Electrum>(shown.page);
    // Busy marks a running check; clearing it leaves the form idle before the clicks, whatever the
    // preview holds.
    electrum.busy = false;
    screen.show(dialog(electrum));
    Sent sent;
    // Row 0 (mainnet Liquid) has a preset chosen: the custom option shows its fields.
    auto* custom = screen.find_as<QRadioButton>("settings-electrum-preset-2");
    // Radio ids are numbered 16 * row + option with custom after the presets, so 2 is the custom
    // option of row 0, which has two presets.
    ASSERT_NE(custom, nullptr);
    EXPECT_FALSE(custom->isChecked());
    screen.click_on(custom);
    testing_ui::settle();
    auto* host = screen.find_as<QLineEdit>("settings-electrum-host-0");
    ASSERT_NE(host, nullptr);
    testing_ui::type(host, "node.example.net");
    screen.click_on(screen.find("settings-electrum-tab-1"));
    testing_ui::settle();
    EXPECT_EQ(screen.find("settings-electrum-host-0"), nullptr);
    screen.click_on(screen.find("settings-electrum-tab-0"));
    testing_ui::settle();
    // The field was gone while the other tab was open, so the earlier pointer must not be reused
    // and the widget is looked up again.
    host = screen.find_as<QLineEdit>("settings-electrum-host-0");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->text(), "node.example.net");
    // The typed host came back without any message being sent, so the form itself keeps it across
    // tab changes.
    EXPECT_TRUE(sent.messages.empty());
    screen.click_on(screen.find("settings-electrum-test"));
    ASSERT_EQ(sent.messages.size(), 1u);
    // This refers into sent.messages, so the vector must not change while check is in use.
    const auto& check =
        std::get<sm::CheckElectrum>(std::get<ui::msg::Settings>(sent.messages[0]).msg);
    // Both rows are sent, although only row 0 was edited. An unset selected means the custom
    // server, and save is false because Test only checks.
    ASSERT_EQ(check.servers.size(), 2u);
    EXPECT_FALSE(check.save);
    EXPECT_FALSE(check.servers[0].selected);
    EXPECT_EQ(check.servers[0].custom.host, "node.example.net");
}

TEST(SettingsOffscreen, ScreenshotsOfThePages) {
    for (std::string_view name : {"settings-export", "settings-currency", "settings-language",
                                  "settings-about", "settings-electrum"}) {
        Screen screen;
        screen.show(*preview::pages(name));
        save_shots(screen, std::string(name));
    }
    // The open QR code belongs to the view and not to the page, so this shot sets it by hand on a
    // fresh screen.
    Screen screen;
    screen.view.export_qr_row = 3;
    screen.show(dialog(preview_export()));
    save_shots(screen, "settings-export-qr");
}

}  // namespace
}  // namespace velmarin::pages
