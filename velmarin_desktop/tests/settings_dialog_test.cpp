// The settings dialog: opening, navigation and the dispatch of every message, the menu's view,
// and the app section (currency, language, proxy).
#include <functional>

#include "platform/base/src/log.h"
#include "testing/harnesses/model_harness/src/builders.h"
#include "velmarin_desktop/src/i18n.h"
#include "velmarin_desktop/tests/settings_dialog_fixture.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace wf = velmarin_wallet::wallet_file;
namespace dp = settings_dialog::page;
using SK = ui::SettingsKind;

// Adds nothing to the fixture; gtest names the suite after the class.
struct Dialog : DialogTest {};

TEST_F(Dialog, OpeningKeepsTheShownPageAndMessagesOfAClosedDialogChangeNothing) {
    // With a wallet open, the wallet messages below are ignored because the dialog is closed and
    // not for want of a wallet.
    put(m, 1, "/w/wallet.vmk");
    const ui::UiSettings all[] = {
        sm::Close{},
        sm::Back{},
        sm::OpenCurrency{},
        sm::OpenLanguage{},
        sm::OpenAbout{},
        sm::OpenProxy{},
        sm::OpenElectrum{},
        sm::CheckElectrum{{}, true},
        sm::SetProxy{true, "127.0.0.1", "9050"},
        sm::OpenPin{},
        sm::SetPin{ui::Secret("123456"), ui::Secret("123456")},
        sm::DisablePin{ui::Secret("1")},
        sm::OpenRecoveryPhrase{},
        sm::OpenExport{},
        sm::SetExportLogin{true},
        sm::SaveExport{},
        sm::RestoreSeed{ui::Secret(std::string(testing_model_harness::build::kPhrase))},
        sm::SelectCurrency{"EUR"},
        sm::SelectLanguage{"en"}};
    // A new message breaks the build until the list grows. It compares the counts alone, so an
    // entry listed twice would hide a missing one.
    static_assert(std::size(all) == std::variant_size_v<ui::UiSettings>);
    // SetProxy and SelectCurrency would change the settings in an open dialog, so a copy is
    // compared at the end.
    const settings::Settings before = m.settings;
    for (const auto& message : all) {
        EXPECT_TRUE(send(message).empty()) << message.index();
        EXPECT_FALSE(m.settings_dialog.has_value()) << message.index();
    }
    EXPECT_EQ(m.settings, before);
    EXPECT_TRUE(m.errors.empty());

    open();
    EXPECT_EQ(kind(), SK::Menu);
    send(sm::OpenProxy{});
    // Opening the dialog again must not throw the user back to the menu.
    open();
    EXPECT_EQ(kind(), SK::Proxy);
}

// Each message on each page: the page that follows. The active wallet keeps its phrase, so the
// PIN and phrase entries act at once.
TEST_F(Dialog, EveryMessageOnEveryPage) {
    put(m, 1, "/w/wallet.vmk");
    // One start for each page. Unlike the messages, this list has no count check, so a new page
    // has to be added by hand.
    const settings_dialog::Page starts[] = {
        dp::Menu{},           dp::Currency{},    dp::Language{}, dp::Proxy{},
        dp::Electrum{},       dp::About{},       dp::SetPin{},   dp::DisablePin{},
        dp::RecoveryPhrase{}, dp::RestoreSeed{}, dp::Export{}};
    using Expect = std::function<std::optional<SK>(SK start)>;
    // `to` expects a fixed page wherever the message is sent from; `same` expects the start page.
    // A case may also return nothing, which stands for a closed dialog.
    const auto to = [](SK k) { return Expect([k](SK) { return k; }); };
    const Expect same = [](SK start) { return start; };
    // SetPin and DisablePin show their error on their own page from any start. The recovery phrase
    // opens from the menu alone, since the words must not replace a page the user has moved to.
    const struct {
        ui::UiSettings message;
        Expect next;
    } cases[] = {
        {sm::Close{}, [](SK) { return std::nullopt; }},
        {sm::Back{}, to(SK::Menu)},
        {sm::OpenCurrency{}, to(SK::Currency)},
        {sm::OpenLanguage{}, to(SK::Language)},
        {sm::OpenAbout{}, to(SK::About)},
        {sm::OpenProxy{}, to(SK::Proxy)},
        {sm::OpenElectrum{}, to(SK::Electrum)},
        {sm::CheckElectrum{{}, false}, same},  // nothing to check, on the page or off it
        {sm::SetProxy{false, "", ""}, to(SK::Menu)},
        {sm::OpenPin{}, to(SK::SetPin)},
        {sm::SetPin{ui::Secret("12"), ui::Secret("12")}, to(SK::SetPin)},  // the length error
        {sm::DisablePin{ui::Secret("123456")}, to(SK::DisablePin)},  // "the wallet is not locked"
        {sm::OpenRecoveryPhrase{},
         [](SK start) { return start == SK::Menu ? SK::RecoveryPhrase : start; }},
        {sm::OpenExport{}, to(SK::Export)},
        {sm::SetExportLogin{true}, same},
        {sm::SaveExport{}, same},
        {sm::RestoreSeed{ui::Secret("abandon")}, same},  // no lost seed: dropped
        {sm::SelectCurrency{"USD"}, to(SK::Menu)},
        {sm::SelectLanguage{"en"}, to(SK::Menu)},
    };
    static_assert(std::size(cases) == std::variant_size_v<ui::UiSettings>);
    for (const auto& c : cases) {
        for (const settings_dialog::Page& start : starts) {
            // Set directly, so no page depends on the one before. The wallet and the settings are
            // shared by all 19 x 11 = 209 combinations, so no message here may change the signer.
            m.settings_dialog = start;
            // Read from the view before sending, because `same` and the recovery phrase case need
            // the page it started from.
            const SK from = *kind();
            send(c.message);
            EXPECT_EQ(kind(), c.next(from))
                << "message " << c.message.index() << " on page " << start.index();
        }
    }
    EXPECT_TRUE(m.errors.empty()) << m.errors.front();
}

TEST_F(Dialog, TheMenuNamesTheWalletAndItsPinState) {
    open();
    // Nothing is stored and no wallet is open: the defaults appear and the wallet part is empty.
    EXPECT_EQ(shown_as<sp::Menu>(), (sp::Menu{"USD", "English", "Off", "Default", std::nullopt}));

    // Counts 2 and 3 lie on both sides of the limit for wrong PINs: On, then Lost. Without a seed
    // in the file there is no PIN state at all, which differs from Off.
    const struct {
        wf::Signer (*signer)();
        std::optional<ui::PinState> pin;
    } cases[] = {
        {[] {
             return wf::Signer{*bitcoin::Mnemonic::parse(testing_model_harness::build::kPhrase)};
         },
         ui::PinState::Off},
        {[] {
             return wf::Signer{wf::LockedSeed{base::Secret<base::Bytes>({1}), 2}};
         },
         ui::PinState::On},
        {[] {
             return wf::Signer{wf::LockedSeed{base::Secret<base::Bytes>({1}), 3}};
         },
         ui::PinState::Lost},
        {[] { return wf::Signer{jade_signer()}; }, std::nullopt},
        {[] { return wf::Signer{wf::WatchOnly{}}; }, std::nullopt},
    };
    put(m, 1, "/some/where/wallet.vmk");
    for (const auto& c : cases) {
        m.wallets.at(DbId{1}).signer = c.signer();
        // The signer is replaced without a message. The view is built from the model on each call,
        // so the menu shows the new state at once.
        EXPECT_EQ(shown_as<sp::Menu>().wallet, (sp::MenuWallet{"wallet.vmk", c.pin}));
    }

    m.settings.currency = "EUR";
    // The menu shows the proxy in use, m.proxy, and not the stored setting, which is still empty
    // here.
    m.proxy = *velmarin_types::proxy_address::ProxyAddress::parse("127.0.0.1:9050");
    // One changed server, for a single network and chain, is enough to turn "Default" into
    // "Custom".
    m.settings.electrum_servers.set(velmarin_wallet::network::Network::Mainnet,
                                    velmarin_wallet::electrum_server::Chain::Bitcoin,
                                    velmarin_wallet::electrum_server::Preset::Explorer);
    const auto menu = shown_as<sp::Menu>();
    EXPECT_EQ(menu.currency, "EUR");
    EXPECT_EQ(menu.proxy, "127.0.0.1:9050");
    EXPECT_EQ(menu.electrum, "Custom");
}

TEST_F(Dialog, TheCurrencyListHoldsEveryPriceCodeTheCurrentOneAndUsdOnce) {
    using velmarin_wallet::network::Network;
    open();
    send(sm::OpenCurrency{});
    EXPECT_EQ(shown_as<sp::Currency>(), (sp::Currency{{"USD"}, "USD"}));
    // No price list knows SEK, yet it stays on offer because it is the current choice.
    m.settings.currency = "SEK";
    EXPECT_EQ(shown_as<sp::Currency>(), (sp::Currency{{"SEK", "USD"}, "SEK"}));

    m.settings.currency = "USD";
    // EUR has a price on both networks but is listed once. The codes come out sorted: CHF, EUR,
    // USD.
    m.prices[Network::Mainnet].conversion_rates = {{"EUR", 1.0}, {"CHF", 2.0}};
    m.prices[Network::Testnet].conversion_rates = {{"EUR", 3.0}};
    EXPECT_EQ(shown_as<sp::Currency>(), (sp::Currency{{"CHF", "EUR", "USD"}, "USD"}));
}

TEST_F(Dialog, SelectingACurrencyWritesOnlyAChange) {
    open();
    send(sm::OpenCurrency{});
    // USD applies while no currency is stored, so choosing it is no change: nothing is written and
    // the setting stays empty.
    EXPECT_TRUE(written_tags(send(sm::SelectCurrency{"USD"})).empty());  // "USD" is current
    EXPECT_EQ(kind(), SK::Menu);
    EXPECT_FALSE(m.settings.currency.has_value());
    // Not compared with the offered list.
    EXPECT_EQ(written_tags(send(sm::SelectCurrency{"XAU"})), std::vector<std::uint8_t>{2});
    EXPECT_EQ(m.settings.currency, "XAU");
    EXPECT_TRUE(written_tags(send(sm::SelectCurrency{"XAU"})).empty());
}

TEST_F(Dialog, SelectingALanguageSwitchesItThenStoresIt) {
    // The code as the locale list spells it; the effect and the setting below are compared with
    // it.
    const auto other = i18n::find("de");
    ASSERT_TRUE(other.has_value()) << "the test needs a second locale";
    open();
    send(sm::OpenLanguage{});
    const auto page = shown_as<sp::Language>();
    EXPECT_EQ(page.chosen, "en");
    ASSERT_FALSE(page.rows.empty());
    EXPECT_EQ(page.rows.front(), (ui::LanguageRow{"en", "English"}));
    EXPECT_EQ(page.rows.size(), i18n::languages().size());

    // Choosing the current language has no effects but still returns to the menu.
    EXPECT_TRUE(send(sm::SelectLanguage{"en"}).empty());
    EXPECT_EQ(kind(), SK::Menu);
    {
        // Catches the log while the unknown code is sent: the error goes to the log and not to the
        // user. The record is searched for, so other log lines do not matter.
        base::log::ScopedCapture capture;
        EXPECT_TRUE(send(sm::SelectLanguage{"xx-YY"}).empty());
        const auto records = capture.sink().records();
        const auto found = std::ranges::find_if(
            records, [](const auto& r) { return r.message == "no language xx-YY"; });
        ASSERT_NE(found, records.end());
        EXPECT_EQ(found->target, "velmarin_desktop::model::settings_dialog");
        EXPECT_EQ(found->level, base::log::Level::Error);
    }
    send(sm::OpenLanguage{});
    // The code is matched without regard to case, and the locale's own spelling is what gets
    // stored.
    const Effects& effects = send(sm::SelectLanguage{"DE"});
    // The order counts: the UI is told to switch first, then the setting is written.
    ASSERT_EQ(effects.size(), 2u);
    const auto* ui_effect = std::get_if<effect::Ui>(&effects[0]);
    ASSERT_NE(ui_effect, nullptr);
    EXPECT_EQ(std::get<ui::effect::Language>(ui_effect->effect).code, *other);
    EXPECT_EQ(written_tags(effects), std::vector<std::uint8_t>{5});
    EXPECT_EQ(m.settings.language, *other);
    EXPECT_EQ(kind(), SK::Menu);
}

// The checks of SetProxy in their order, each reported alone; the stored value when all pass.
TEST_F(Dialog, SetProxyChecksInOrderAndStoresTheTrimmedAddress) {
    const std::string host_missing = "enter the proxy host";
    const std::string port_invalid = "the port must be a number between 1 and 65535";
    // "  " with port 0 fails both checks and reports the host, so the host comes first. Ports 0
    // and 65536 lie just outside the range. Blanks and a plus sign are dropped: " +9050 " is
    // stored as 9050. A disabled proxy is not checked at all: "no port" and "x" become "no
    // port:x", and two empty fields give an empty address, not ":".
    const struct {
        bool enabled;
        const char* host;
        const char* port;
        std::optional<std::string> error;
        std::optional<settings::ProxyValue> stored;
    } cases[] = {
        {true, "", "", host_missing, std::nullopt},
        {true, "  ", "0", host_missing, std::nullopt},
        {true, "127.0.0.1", "", port_invalid, std::nullopt},
        {true, "127.0.0.1", "0", port_invalid, std::nullopt},
        {true, "127.0.0.1", "65536", port_invalid, std::nullopt},
        {true, "127.0.0.1", "-1", port_invalid, std::nullopt},
        {true, "127.0.0.1", "9a", port_invalid, std::nullopt},
        {true, "my proxy", "9050",
         "can't use the proxy my proxy:9050: invalid proxy address syntax", std::nullopt},
        {true, "user@127.0.0.1", "9050",
         "can't use the proxy user@127.0.0.1:9050: username/password in URI are not supported",
         std::nullopt},
        {true, " 127.0.0.1 ", " +9050 ", std::nullopt,
         settings::ProxyValue{true, "127.0.0.1:9050"}},
        {true, "[::1]", "1080", std::nullopt, settings::ProxyValue{true, "[::1]:1080"}},
        {false, "127.0.0.1", "9050", std::nullopt, settings::ProxyValue{false, "127.0.0.1:9050"}},
        {false, "", "", std::nullopt, settings::ProxyValue{false, ""}},
        {false, "no port", "x", std::nullopt, settings::ProxyValue{false, "no port:x"}},
    };
    open();
    for (const auto& c : cases) {
        // Cleared for each case, so a stored value can't come from the one before.
        m.settings.proxy.reset();
        // A successful case ends on the menu, so the page has to be opened again.
        send(sm::OpenProxy{});
        const Effects& effects = send(sm::SetProxy{c.enabled, c.host, c.port});
        // A literal address, or one with a syntax error, is settled at once and needs no lookup
        // job.
        EXPECT_TRUE(effects_of<effect::ReadUserFile>(effects).empty()) << c.host;
        if (c.error) {
            EXPECT_EQ(shown_as<sp::Proxy>().error, c.error) << c.host << " " << c.port;
            EXPECT_FALSE(m.settings.proxy.has_value());
            EXPECT_TRUE(written_tags(effects).empty());
        } else {
            EXPECT_EQ(kind(), SK::Menu) << c.host;
            EXPECT_EQ(m.settings.proxy, c.stored) << c.host;
            EXPECT_EQ(written_tags(effects), std::vector<std::uint8_t>{3});
        }
    }
    // The last enabled one is in use; switching off falls back to none here.
    m.settings.proxy.reset();
    send(sm::OpenProxy{});
    send(sm::SetProxy{true, "[::1]", "1080"});
    ASSERT_TRUE(m.proxy.has_value());
    // The proxy in use is a full socks5 URL, while the setting holds just the host and port.
    EXPECT_EQ(m.proxy->to_string(), "socks5://[::1]:1080");
}

TEST_F(Dialog, TheProxyPageSplitsTheStoredAddressAtItsLastColon) {
    open();
    send(sm::OpenProxy{});
    EXPECT_EQ(shown_as<sp::Proxy>(), sp::Proxy{});
    // Splitting at the last colon keeps an IPv6 host whole: "[2001:db8::1]:1080" gives
    // "[2001:db8::1]" and "1080". Without a colon the whole text is the host and the port is
    // empty.
    const struct {
        settings::ProxyValue stored;
        sp::Proxy page;
    } cases[] = {
        {{false, "127.0.0.1:9050"}, {"127.0.0.1", "9050", false, std::nullopt, std::nullopt}},
        {{true, "[2001:db8::1]:1080"}, {"[2001:db8::1]", "1080", true, std::nullopt, std::nullopt}},
        {{true, "hostonly"}, {"hostonly", "", true, std::nullopt, std::nullopt}},
        {{false, ""}, {"", "", false, std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        m.settings.proxy = c.stored;
        EXPECT_EQ(shown_as<sp::Proxy>(), c.page) << c.stored.address;
    }
    // The stored proxy is the last case, disabled and empty, yet the page names this one: `in_use`
    // comes from m.proxy alone.
    m.proxy = *velmarin_types::proxy_address::ProxyAddress::parse("[::1]:9050");
    EXPECT_EQ(shown_as<sp::Proxy>().in_use, "[::1]:9050");
}

// A host name is looked up on the blocking pool, never on the model's task; while it is, the
// form is not sent again.
TEST_F(Dialog, AProxyNameIsLookedUpByAJobAndStoredWithItsAddress) {
    open();
    send(sm::OpenProxy{});
    const Effects& sent = send(sm::SetProxy{true, " proxy.example ", "9050"});
    const auto jobs = effects_of<effect::ReadUserFile>(sent);
    ASSERT_EQ(jobs.size(), 1u);
    // The job gets the trimmed host and the port as one text.
    EXPECT_EQ(jobs[0]->request, UserFileRequest{user_file::ResolveProxy{"proxy.example:9050"}});
    EXPECT_TRUE(written_tags(sent).empty());
    // Dropped although this address needs no lookup: the form stays locked until the running job
    // is answered.
    EXPECT_TRUE(send(sm::SetProxy{true, "127.0.0.1", "9050"}).empty());
    EXPECT_FALSE(m.settings.proxy.has_value());

    // The job's answer is the resolved proxy as URL text, in bytes.
    const std::string literal = "socks5://192.0.2.7:9050";
    h.answer_file(jobs[0]->id, base::Bytes(literal.begin(), literal.end()));
    EXPECT_EQ(kind(), SK::Menu);
    // The setting keeps the name the user typed, while m.proxy below holds the address found for
    // it.
    EXPECT_EQ(m.settings.proxy, (settings::ProxyValue{true, "proxy.example:9050"}));
    ASSERT_TRUE(m.proxy.has_value());
    EXPECT_EQ(m.proxy->to_string(), literal);

    // A failed lookup is the page's error; a page left meanwhile drops the answer.
    send(sm::OpenProxy{});
    const auto failing =
        effects_of<effect::ReadUserFile>(send(sm::SetProxy{true, "nx.example", "1"}));
    ASSERT_EQ(failing.size(), 1u);
    h.answer_file(failing[0]->id,
                  std::unexpected(std::string("failed to resolve host: no such name")));
    EXPECT_EQ(shown_as<sp::Proxy>().error,
              "can't use the proxy nx.example:1: failed to resolve host: no such name");
    // Sending again right after a failure works, so the error must have ended the wait.
    const auto left =
        effects_of<effect::ReadUserFile>(send(sm::SetProxy{true, "late.example", "2"}));
    ASSERT_EQ(left.size(), 1u);
    send(sm::Back{});
    // The lookup succeeds, but its page is gone: the setting must keep the value from the first
    // lookup.
    h.answer_file(left[0]->id, base::Bytes(literal.begin(), literal.end()));
    EXPECT_EQ(m.settings.proxy, (settings::ProxyValue{true, "proxy.example:9050"}));
    EXPECT_EQ(kind(), SK::Menu);
}

TEST(SettingsDialogName, IsTheFileNameWithItsExtension) {
    // The folder is not part of the name, so two wallets can have the same one. The byte 0xff is
    // not valid UTF-8 and is replaced by U+FFFD, written ef bf bd. "/" has no file name, so the
    // path itself is used.
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/home/u/wallets/wallet.vmk", "wallet.vmk"},
        {"/elsewhere/wallet.vmk", "wallet.vmk"},
        {"wallet.vmk", "wallet.vmk"},
        {"/w/a\xff.vmk", "a\xef\xbf\xbd.vmk"},
        {"/", "/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(settings_dialog::wallet_name(wallet_at(c.path)), c.name) << c.path;
    }
}

}  // namespace
}  // namespace velmarin_desktop::model
