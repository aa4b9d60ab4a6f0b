// The settings dialog's export, currency, language, about and Electrum pages as element trees:
// their sections and ids, the QR toggle and copy, the lists, the build's values, and the
// Electrum form's tabs, inputs and what Test and Save send.
#include <gtest/gtest.h>

#include "platform/base/src/log.h"
#include "testing/harnesses/ui/src/harness.h"
#include "velmarin_desktop/src/build_info.h"
#include "velmarin_desktop/src/current_language.h"
#include "velmarin_desktop/src/logging.h"
#include "velmarin_desktop/ui/src/app_view.h"
#include "velmarin_desktop/ui/src/preview.h"
#include "velmarin_desktop/ui/tests/shell_support.h"
#include "velmarin_desktop/ui/tests/tree_support.h"

namespace velmarin::pages {
namespace {

namespace ui = velmarin_desktop::ui;
namespace page = velmarin_desktop::ui::page;
namespace sp = velmarin_desktop::ui::settings_page;
namespace sm = velmarin_desktop::ui::settings_msg;
namespace el = settings::electrum;
using test_support::get;
using test_support::ids;
using test_support::Sent;
using test_support::texts;
using test_support::tone;
using ui_kit::Element;
using velmarin_wallet::electrum_server::Chain;
using velmarin_wallet::network::Network;

// Wraps a settings message in the outer message type, so an expected value can be compared
// directly with what the dialog sent.
ui::UiMsg settings_msg(ui::UiSettings m) {
    return ui::msg::Settings{std::move(m)};
}

// For checks that an element is absent. The tests use get() where the element has to exist.
bool has(const Element& root, std::string_view id) {
    return ui_kit::find(root, id) != nullptr;
}

// One AppView lives through the whole test, so what it remembers between renders (the open QR row,
// the QR cache, the Electrum form) carries over from one dialog() call to the next. The members
// that the service callbacks write to are declared before the view, so they exist when it is built
// and outlive it.
struct SettingsPages : ::testing::Test {
    velmarin_desktop::ScopedLanguage english{"en"};
    Sent sent;
    int redraws = 0;
    std::vector<std::string> notices;
    app_view::AppView view{[this] {
        app_view::Services s;
        s.redraw = [this] { ++redraws; };
        s.notice = [this](ui_kit::NoticeKind, std::string m) { notices.push_back(m); };
        return s;
    }()};

    // The dialog's layer over the main page.
    Element dialog(ui::SettingsPage p) {
        // The effect hands over the whole stack: Main is layer 0 and Settings is layer 1, which is
        // the id looked up next. The tree is returned by value, so it is a snapshot. After a click
        // or a change to the view, a test has to call dialog() again to see the result.
        view.handle_effect(ui::effect::Pages{{page::Main{}, page::Settings{std::move(p)}}});
        return get(view.render(), "layer-1");
    }
    // Calls the handler directly and does not look at the enabled flag. That lets the busy tests
    // press a disabled button and prove that its handler sends nothing. The ASSERT leaves only
    // this helper, so a missing handler fails the test but the lines after the call still run.
    void click(const Element& root, std::string_view id) {
        const Element& e = get(root, id);
        ASSERT_TRUE(e.on_click) << id;
        e.on_click();
    }
    // Empties the list as it returns it, so each later expectation sees just the messages sent
    // since the previous take().
    std::vector<ui::UiMsg> take() { return std::exchange(sent.messages, {}); }
};

// --- Export --------------------------------------------------------------------------------

ui::DescriptorRow descriptor(std::string text, ui::AnyAccount account) {
    return ui::DescriptorRow{std::move(text), account};
}

// The plain state of the page: no login choice, no saved path, no error and not busy. Tests set
// those fields on the result when they need them.
sp::Export export_of(std::vector<ui::DescriptorRow> rows) {
    return sp::Export{"Savings", std::move(rows), std::nullopt, std::nullopt, std::nullopt, false};
}

// Two Liquid rows, then one Bitcoin row, with the type of the account telling the chains apart.
// The position in this list is the index used in the element ids, so the Bitcoin row is number 2.
const std::vector<ui::DescriptorRow> kMixed = {
    descriptor("ct(slip77(aa),elwpkh([73c5da0a/84h/1776h/0h]xpub1/<0;1>/*))", ui::Account::P2wpkh),
    descriptor("ct(slip77(bb),elsh(wpkh([73c5da0a/49h/1776h/0h]xpub2/<0;1>/*)))",
               ui::Account::P2shWpkh),
    descriptor("wpkh([73c5da0a/84h/0h/0h]xpub3/<0;1>/*)", ui::BtcAccount::P2wpkh),
};

TEST_F(SettingsPages, EachChainHasASectionOnlyWithRowsAndBitcoinIndexesFollowTheLiquidOnes) {
    const struct {
        const char* name;
        sp::Export page;
        bool liquid, bitcoin;
        std::vector<std::string> copies;
    } cases[] = {
        {"mixed",
         export_of(kMixed),
         true,
         true,
         {"export-copy-0", "export-copy-1", "export-copy-2"}},
        {"Liquid only",
         export_of({kMixed[0], kMixed[1]}),
         true,
         false,
         {"export-copy-0", "export-copy-1"}},
        {"no wallet", sp::Export{}, false, false, {}},
    };
    // The view is shared by the cases, but the expected ids depend only on the page passed in.
    for (const auto& c : cases) {
        const Element root = dialog(c.page);
        const std::string shown = texts(root);
        // texts() ends each text with a line break, so including it here matches a heading and not
        // the word inside a longer sentence.
        EXPECT_EQ(shown.find("LIQUID\n") != std::string::npos, c.liquid) << c.name;
        EXPECT_EQ(shown.find("BITCOIN\n") != std::string::npos, c.bitcoin) << c.name;
        EXPECT_EQ(ids(root, "export-copy-"), c.copies) << c.name;
    }
    const Element root = dialog(export_of(kMixed));
    // Row 2 is the first one in the Bitcoin section. If the numbering started again for each
    // section, it would be called export-row-0 and clash with the first Liquid row.
    EXPECT_EQ(texts(get(root, "export-row-2")),
              "Bitcoin Native SegWit\nwpkh([73c5da0a/84h/0h/0h]xpub3/<0;1>/*)\n");
    // The default Export has an empty wallet name, which is why two spaces stand between "of" and
    // "in".
    EXPECT_NE(texts(dialog(sp::Export{})).find("Watch the accounts of  in another app"),
              std::string::npos);
}

TEST_F(SettingsPages, TheQrToggleShowsMovesAndHidesOneCodeOfTheWholeDescriptor) {
    Element root = dialog(export_of(kMixed));
    EXPECT_FALSE(has(root, "export-qr-box"));
    EXPECT_EQ(get(root, "export-qr-2").tooltip, "Show a QR code");
    click(root, "export-qr-2");
    // The open row is state of the view and not of the model. The click therefore has to ask for a
    // redraw itself, as no model answer will bring one.
    EXPECT_EQ(view.export_qr_row, 2u);
    EXPECT_GT(redraws, 0);
    EXPECT_TRUE(take().empty()) << "the toggle sends nothing";
    // The earlier tree still shows the closed state, so the page is rendered again before the box
    // and the new tooltip are checked.
    root = dialog(export_of(kMixed));
    ASSERT_TRUE(has(root, "export-qr-box"));
    EXPECT_EQ(get(root, "export-qr-2").tooltip, "Hide the QR code");
    const Element& canvas = get(root, "export-qr-box").children.front();
    EXPECT_EQ(canvas.style.width, ui_kit::px(280));
    ASSERT_TRUE(view.qr_cache);
    // The cache pairs the descriptor text with its encoded code. The key must be the full text of
    // row 2, and the canvas must paint from the value stored beside it.
    EXPECT_EQ(view.qr_cache->first, kMixed[2].descriptor);
    EXPECT_EQ(canvas.paint_source, view.qr_cache->second);

    // This tree was rendered with row 2 open. One index holds the open row, so opening row 0
    // closes row 2 without a second click.
    click(root, "export-qr-0");
    EXPECT_EQ(view.export_qr_row, 0u) << "another row's button moves the code";
    root = dialog(export_of(kMixed));
    click(root, "export-qr-0");
    EXPECT_FALSE(view.export_qr_row) << "its own button hides it";

    // A shorter list: the index names no row.
    view.export_qr_row = 3;
    // Three rows have the indexes 0 to 2, so 3 is the first one out of range. Rendering has to
    // check the bound before it reads the row, and it leaves the stored index as it was.
    EXPECT_FALSE(has(dialog(export_of(kMixed)), "export-qr-box"));
    EXPECT_EQ(view.export_qr_row, 3u);
}

TEST_F(SettingsPages, TheCodeIsEncodedOnceForRendersOfTheSameDescriptor) {
    view.export_qr_row = 1;
    dialog(export_of(kMixed));
    ASSERT_TRUE(view.qr_cache);
    // Kept by value, so that it can be compared after the second render. export_of() builds new
    // rows on each call, so the cache can only hit by comparing the descriptor text, not by
    // recognising the same row object.
    const auto first = view.qr_cache->second;
    dialog(export_of(kMixed));
    EXPECT_EQ(view.qr_cache->second, first);
}

TEST_F(SettingsPages, ADescriptorTooLongForACodeShowsNoBoxButItsButtonStillToggles) {
    // This makes 3 + 8000 + 1 = 8004 characters. The largest QR code holds 2953 bytes, and
    // lower-case letters need byte mode, so encoding has to fail at any size and error level.
    const std::string huge = "ct(" + std::string(8000, 'a') + ")";
    Element root = dialog(export_of({descriptor(huge, ui::Account::P2wpkh)}));
    click(root, "export-qr-0");
    root = dialog(export_of({descriptor(huge, ui::Account::P2wpkh)}));
    // The row counts as open even though no code can be drawn. The tooltip follows this index and
    // not the presence of the box, so a second click still closes the row.
    EXPECT_EQ(view.export_qr_row, 0u);
    EXPECT_FALSE(has(root, "export-qr-box"));
    EXPECT_EQ(get(root, "export-qr-0").tooltip, "Hide the QR code");
}

TEST_F(SettingsPages, CopyPutsTheWholeDescriptorOnTheClipboardThoughItShowsCut) {
    // Has to exist before the click, since it records the text that the copy handler hands to the
    // desktop.
    testing_ui::RecordingDesktop desktop;
    const Element root = dialog(export_of(kMixed));
    const Element& line = get(root, "export-descriptor-1");
    // The element carries the full text, and the cut is purely a matter of style: an ellipsis with
    // no wrapping. Shortening the text itself would bring the cut into the copy.
    EXPECT_EQ(line.text, kMixed[1].descriptor);
    EXPECT_TRUE(line.style.ellipsis);
    EXPECT_FALSE(line.style.text_wrap);
    EXPECT_EQ(line.style.text.family, ui_kit::FontFamily::Mono);
    EXPECT_EQ(line.style.text.size, 11);
    click(root, "export-copy-1");
    EXPECT_EQ(desktop.copied, std::vector<std::string>{kMixed[1].descriptor});
    EXPECT_EQ(notices, std::vector<std::string>{"Descriptor copied"});
    EXPECT_TRUE(take().empty());
}

TEST_F(SettingsPages, TheLoginChoiceSavedLineErrorAndSaveFollowTheModel) {
    sp::Export p = export_of(kMixed);
    Element root = dialog(p);
    EXPECT_FALSE(has(root, "settings-export-login")) << "no AMP0 login, no checkbox";
    EXPECT_EQ(texts(root).find("AMP0"), std::string::npos);

    // The field has three states: absent draws no checkbox, false draws an empty one and true a
    // ticked one. Setting false is therefore what makes the checkbox appear here.
    p.include_login = false;
    p.saved_to = "/home/u/savings-watch-only.json";
    p.error = "can't save the file: disk full";
    root = dialog(p);
    const Element& login = get(root, "settings-export-login");
    EXPECT_FALSE(login.checked);
    EXPECT_TRUE(login.enabled);
    // The handler takes the new value and sends it on. The page value p stays false, since ticking
    // the box is a request that the model has to answer.
    login.on_toggle(true);
    click(root, "settings-export-save");
    EXPECT_EQ(take(), (std::vector<ui::UiMsg>{settings_msg(sm::SetExportLogin{true}),
                                              settings_msg(sm::SaveExport{})}));
    // The ids come in tree order, so comparing two iterators into this list compares the places of
    // the two lines on the page.
    const std::vector<std::string> order = ids(root, "settings-");
    const auto saved = std::ranges::find(order, "settings-saved-to");
    const auto error = std::ranges::find(order, "settings-error");
    // Both ends are ruled out first, because an id that is missing would give end() and make the
    // order check below meaningless.
    ASSERT_NE(saved, order.end());
    ASSERT_NE(error, order.end());
    EXPECT_LT(saved, error) << "the saved-to line comes before the error";
    EXPECT_NE(texts(root).find("Saved to /home/u/savings-watch-only.json"), std::string::npos);

    p.busy = true;
    root = dialog(p);
    // While busy, the controls are disabled but keep their handlers. Both are called below all the
    // same, to show that the handlers also refuse to send.
    EXPECT_FALSE(get(root, "settings-export-login").enabled);
    EXPECT_FALSE(get(root, "settings-export-save").enabled);
    get(root, "settings-export-login").on_toggle(true);
    click(root, "settings-export-save");
    EXPECT_TRUE(take().empty());
}

// --- Currency, language, about -------------------------------------------------------------

TEST_F(SettingsPages, ChoiceRowsAreNamedByTheirCodeAndTheCurrentOneStillSends) {
    // The last case has no current row: the list holds "usd" and the current code is "USD", so the
    // match is case-sensitive. Clicking the row sends "usd", as the list spells it.
    const struct {
        const char* name;
        ui::SettingsPage page;
        std::vector<std::string> rows;
        std::optional<std::string> current;
        ui::UiMsg on_current;
    } cases[] = {
        {"currency",
         sp::Currency{{"CHF", "EUR", "USD"}, "EUR"},
         {"currency-CHF", "currency-EUR", "currency-USD"},
         "currency-EUR",
         settings_msg(sm::SelectCurrency{"EUR"})},
        {"language",
         sp::Language{{{"en", "English"}, {"pt-BR", "Português (Brasil)"}, {"zh-CN", "简体中文"}},
                      "zh-CN"},
         {"language-en", "language-pt-BR", "language-zh-CN"},
         "language-zh-CN",
         settings_msg(sm::SelectLanguage{"zh-CN"})},
        {"no current",
         sp::Currency{{"CHF", "usd"}, "USD"},
         {"currency-CHF", "currency-usd"},
         std::nullopt,
         settings_msg(sm::SelectCurrency{"usd"})},
    };
    for (const auto& c : cases) {
        const Element root = dialog(c.page);
        // Each page yields ids under just one of the two prefixes, so collecting both lets one
        // loop serve currencies and languages.
        std::vector<std::string> rows = ids(root, "currency-");
        for (std::string& id : ids(root, "language-")) rows.push_back(std::move(id));
        // The scrolling container shares the prefix of its rows and has to be dropped before the
        // rows are compared.
        std::erase(rows, "currency-list");
        std::erase(rows, "language-list");
        EXPECT_EQ(rows, c.rows) << c.name;
        for (const std::string& id : rows) {
            // An empty optional equals no id, so the case without a current code expects a check
            // mark on none of its rows.
            const bool current = c.current == id;
            // The first child of a row is the place for the check mark. It is there in each row
            // and has a child of its own only in the current one.
            EXPECT_EQ(!get(root, id).children.front().children.empty(), current)
                << c.name << " " << id << ": the check mark";
        }
        // Clicks the current row, or the last row when there is none. Choosing the current value
        // again must still send its message.
        click(root, c.current.value_or(c.rows.back()));
        EXPECT_EQ(take(), std::vector{c.on_current}) << c.name;
    }
    const Element languages =
        dialog(sp::Language{{{"en", "English"}, {"zh-CN", "简体中文"}}, "en"});
    EXPECT_EQ(texts(get(languages, "language-zh-CN")), "简体中文\n") << "the name, not the code";
    const Element currencies = dialog(sp::Currency{{"USD"}, "USD"});
    // The list is limited in height and scrolls inside the dialog, even when it holds a single row
    // as here.
    EXPECT_EQ(get(currencies, "currency-list").style.max_height, ui_kit::px(420));
    EXPECT_EQ(get(currencies, "currency-list").style.overflow_y, ui_kit::Overflow::Scroll);
}

TEST_F(SettingsPages, TheAboutRowsAreTheBuildsValuesAsTheStartLineStatesThem) {
    namespace build = velmarin_desktop::build_info;
    const Element root = dialog(sp::About{});
    const std::string platform = std::string(build::os()) + "/" + std::string(build::processor());
    // Labels and values alternate, each closed by a line break, so this one comparison fixes the
    // order of the rows as well as their values.
    EXPECT_EQ(texts(get(root, "settings-about-rows")),
              "Version\n" + std::string(build::version()) + "\nBuild\n" +
                  std::string(build::commit()) + "\nPlatform\n" + platform + "\n");
    EXPECT_EQ(build::version(), "0.1.0");
    EXPECT_EQ(platform.substr(0, 6), "linux/");
    const std::string commit(build::commit());
    // Either the word "unknown" or exactly seven lower-case hex digits. A full hash or a suffix
    // after the digits would fail.
    EXPECT_TRUE(
        commit == "unknown" ||
        (commit.size() == 7 && commit.find_first_not_of("0123456789abcdef") == std::string::npos))
        << commit;
    // The log line is compared with the same build values as the page, so the two cannot drift
    // apart unnoticed.
    EXPECT_EQ(velmarin_desktop::logging::start_line(),
              "started, version " + std::string(build::version()) + ", commit " + commit +
                  ", platform " + platform);
}

// --- Electrum ------------------------------------------------------------------------------

ui::ElectrumServerRow server_row(Network network, Chain chain,
                                 std::optional<std::uint32_t> selected, std::size_t presets,
                                 std::string host) {
    ui::ElectrumServerRow r;
    r.network = network;
    r.chain = chain;
    r.selected = selected;
    // Preset k is "Server k" at electrumk.example.net:50002, so a wrong preset index shows in both
    // the name and the address.
    for (std::size_t k = 0; k < presets; ++k) {
        r.presets.push_back(
            {"Server " + std::to_string(k), "electrum" + std::to_string(k) + ".example.net:50002"});
    }
    r.host = std::move(host);
    // The port ends in the number of the chain, and TLS is on just for Liquid. The two rows of a
    // network therefore differ in port and TLS, and a mix-up between them fails the comparison.
    r.port = "5000" + std::to_string(static_cast<int>(chain));
    r.tls = chain == Chain::Liquid;
    return r;
}

// The order matters, as the element ids count along this list: rows 0 and 1 make up the Mainnet
// tab, 2 and 3 the Testnet tab. Rows 0 and 2 have a preset selected, while 1 and 3 use the custom
// server. The spaces around the first host show whether it gets trimmed on the way.
std::vector<ui::ElectrumServerRow> four_rows() {
    return {server_row(Network::Mainnet, Chain::Liquid, 0, 2, " lq.example.org "),
            server_row(Network::Mainnet, Chain::Bitcoin, std::nullopt, 2, "127.0.0.1"),
            server_row(Network::Testnet, Chain::Liquid, 1, 2, ""),
            server_row(Network::Testnet, Chain::Bitcoin, std::nullopt, 3, "btc-test.example.org")};
}

// The message expected for a row that was not edited. The custom fields are filled in even when a
// preset is selected.
ui::ElectrumServerInput sent_input(const ui::ElectrumServerRow& r) {
    return {r.network, r.chain, r.selected, ui::ElectrumCustom{r.host, r.port, r.tls}};
}

TEST_F(SettingsPages, TestSendsTheVisibleTabsTwoRowsAndSaveAllFourWithTheirCustomFields) {
    const auto rows = four_rows();
    Element root = dialog(sp::Electrum{rows, false});
    click(root, "settings-electrum-test");
    // The flag at the end tells the two buttons apart: false for Test, true for Save.
    EXPECT_EQ(take(), std::vector{settings_msg(
                          sm::CheckElectrum{{sent_input(rows[0]), sent_input(rows[1])}, false})})
        << "a preset row still carries its custom host, port and TLS, untrimmed";
    // The click changes the tab in the view's own form. The page is rendered again so that Test is
    // pressed on a tree that shows the Testnet rows.
    click(root, "settings-electrum-tab-1");
    root = dialog(sp::Electrum{rows, false});
    click(root, "settings-electrum-test");
    EXPECT_EQ(take(), std::vector{settings_msg(
                          sm::CheckElectrum{{sent_input(rows[2]), sent_input(rows[3])}, false})});
    // Pressed while the Testnet tab is open, so the two Mainnet rows in the expected message come
    // from the form and not from what is visible.
    click(root, "settings-electrum-save");
    std::vector<ui::ElectrumServerInput> all;
    for (const auto& r : rows) all.push_back(sent_input(r));
    EXPECT_EQ(take(), std::vector{settings_msg(sm::CheckElectrum{all, true})});
}

TEST_F(SettingsPages, ElectrumIdsCountTheWholeListAndSixteenPresetIdsPerRow) {
    const auto rows = four_rows();
    // The first render creates electrum_form, which the next line dereferences.
    dialog(sp::Electrum{rows, false});
    view.electrum_form->tab = 1;
    const Element root = dialog(sp::Electrum{rows, false});
    EXPECT_FALSE(has(root, "settings-electrum-server-0")) << "only the visible tab's rows";
    const Element& group = get(root, "settings-electrum-server-3");
    // Each row has sixteen preset ids to itself, so row 3 starts at 3 * 16 = 48. Its three presets
    // take 48 to 50 and the custom option takes 51. More than sixteen options in a row would run
    // into the ids of the next one.
    EXPECT_EQ(group.option_ids, (std::vector<std::string>{
                                    "settings-electrum-preset-48", "settings-electrum-preset-49",
                                    "settings-electrum-preset-50", "settings-electrum-preset-51"}));
    EXPECT_EQ(group.options.back(), "Custom server");
    // The row stores no selection for a custom server. The group needs an index, so it gets the
    // number of presets, here 3, which is the place of the last option.
    EXPECT_EQ(group.selected, 3u) << "no preset: the custom option";
    EXPECT_EQ(group.options.front(), "Server 0\nelectrum0.example.net:50002");
    EXPECT_TRUE(has(root, "settings-electrum-tls-3"));
    EXPECT_EQ(get(root, "settings-electrum-server-2").selected, 1u);
    EXPECT_FALSE(has(root, "settings-electrum-tls-2")) << "a preset hides the custom fields";
    EXPECT_EQ(get(root, "settings-electrum-host-3").input->placeholder(), "electrum.example.org");
    EXPECT_EQ(get(root, "settings-electrum-port-3").input->placeholder(), "50002");
}

TEST_F(SettingsPages, WhileCheckingTheChoicesAndTestAndSaveAreDisabledButTabsAndBackWork) {
    const auto rows = four_rows();
    const Element root = dialog(sp::Electrum{rows, true});
    // These are the controls of the Mainnet tab. Row 0 uses a preset and so has no host, port or
    // TLS field to check.
    for (const char* id :
         {"settings-electrum-server-0", "settings-electrum-server-1", "settings-electrum-host-1",
          "settings-electrum-port-1", "settings-electrum-tls-1", "settings-electrum-test",
          "settings-electrum-save"}) {
        EXPECT_FALSE(get(root, id).enabled) << id;
    }
    EXPECT_TRUE(get(root, "settings-electrum-save").busy);
    click(root, "settings-electrum-test");
    click(root, "settings-electrum-save");
    EXPECT_TRUE(take().empty());
    click(root, "settings-electrum-tab-1");
    // The tab lives in the view's form, so switching it needs no answer from the model and can go
    // on during a check.
    EXPECT_EQ(view.electrum_form->tab, 1u);
    click(root, "settings-back");
    EXPECT_EQ(take(), std::vector{settings_msg(sm::Back{})});
}

TEST_F(SettingsPages, TypedTextSurvivesTabsChoicesAndStatusesAndLeavingResetsIt) {
    // Not const like in the tests above, since the rows change later on to act as an update from
    // the model.
    auto rows = four_rows();
    Element root = dialog(sp::Electrum{rows, false});
    get(root, "settings-electrum-host-1").input->user_edited("my.node.example ");
    // A preset hides the fields and keeps their text; the custom option shows them again.
    get(root, "settings-electrum-server-1").on_select(0);
    // The choice lands in the form only, and the model's row still has no preset. With two
    // presets, the index 2 chosen further down is the custom option, which clears the selection
    // again.
    EXPECT_EQ(view.electrum_form->rows[1].selected, 0u);
    root = dialog(sp::Electrum{rows, false});
    EXPECT_FALSE(has(root, "settings-electrum-host-1"));
    get(root, "settings-electrum-server-1").on_select(2);
    click(root, "settings-electrum-tab-1");
    // Rendered with the Testnet tab open, then switched back, so the Mainnet fields have been off
    // the page once before their text is checked.
    click(dialog(sp::Electrum{rows, false}), "settings-electrum-tab-0");
    rows[1].status = ui::ElectrumChecking{};
    // An update from the model brings another host for the same row. The form already exists, so
    // the text typed by the user has to win over it.
    rows[1].host = "from.the.model";
    root = dialog(sp::Electrum{rows, true});
    EXPECT_EQ(get(root, "settings-electrum-host-1").input->text(), "my.node.example ");
    EXPECT_FALSE(view.electrum_form->rows[1].selected);
    EXPECT_TRUE(take().empty()) << "editing the form sends nothing";

    // Rendering another settings page drops the form. The next Electrum render builds a new one
    // from the model's rows, which brings the model's host and the first tab back.
    dialog(sp::Menu{});
    root = dialog(sp::Electrum{rows, false});
    EXPECT_EQ(get(root, "settings-electrum-host-1").input->text(), "from.the.model");
    EXPECT_EQ(view.electrum_form->tab, 0u);
}

TEST_F(SettingsPages, EachStatusHasItsLineAndARowWithoutAModelRowDrawsNothing) {
    auto rows = four_rows();
    // A height of 0 is a valid answer and must not be taken for a missing one.
    rows[0].status = ui::ElectrumConnected{0};
    rows[1].status = ui::ElectrumFailed{"the server is not on Bitcoin"};
    Element root = dialog(sp::Electrum{rows, false});
    const Element& connected = get(root, "settings-electrum-status-0");
    EXPECT_EQ(texts(connected), "Connected, the server is at block 0\n");
    EXPECT_EQ(connected.style.text.color, tone(0x2CCCBF));
    EXPECT_EQ(texts(get(root, "settings-electrum-status-1")), "the server is not on Bitcoin\n");
    rows[0].status = ui::ElectrumChecking{};
    rows[1].status = std::nullopt;
    root = dialog(sp::Electrum{rows, true});
    EXPECT_EQ(texts(get(root, "settings-electrum-status-0")), "Checking…\n");
    // A row without a status gets no element at all, rather than an empty line.
    EXPECT_FALSE(has(root, "settings-electrum-status-1"));

    // The form kept from the renders above still has its Mainnet Bitcoin row, but the model's list
    // no longer does. That row has to be skipped, not drawn from the Testnet row that has moved up
    // to index 1.
    rows.erase(rows.begin() + 1);
    root = dialog(sp::Electrum{rows, false});
    EXPECT_TRUE(has(root, "settings-electrum-server-0"));
    EXPECT_FALSE(has(root, "settings-electrum-server-1"));
    // The dialog has two tabs only, so a network other than Mainnet, such as Regtest, still needs
    // a label that exists.
    EXPECT_EQ(el::tab_label(Network::Regtest), "Testnet");
    EXPECT_EQ(el::tab_label(Network::Mainnet), "Mainnet");
}

}  // namespace
}  // namespace velmarin::pages
