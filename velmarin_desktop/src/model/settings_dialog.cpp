// The dialog's dispatch and navigation, its view, and the app section: currency, language, proxy
// and about.
#include "velmarin_desktop/src/model/settings_dialog.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "platform/codec/src/utf8.h"
#include "velmarin_desktop/src/i18n.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_desktop/src/model/settings_dialog/internal.h"
#include "velmarin_desktop/src/text.h"

namespace velmarin_desktop::model::settings_dialog {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model::settings_dialog";
namespace msg = ui::settings_msg;
namespace wallet_file = velmarin_wallet::wallet_file;
using velmarin_types::proxy_address::ProxyAddress;

// Compares with the currency in effect, not the stored one. With nothing stored, choosing "USD"
// writes nothing and the setting stays unset.
void select_currency(Model& model, const std::string& currency, Effects& effects) {
    if (currency != current_currency(model)) model.settings.set_currency(effects, currency);
    model.settings_dialog = page::Menu{};
}

void select_language(Model& model, const std::string& text, Effects& effects) {
    // The menu is shown first, so every way out of this function leaves the language page,
    // including the one for an unknown code.
    model.settings_dialog = page::Menu{};
    const auto code = i18n::find(text);
    if (!code) {
        VM_LOG_TO(kTarget, base::log::Level::Error, "no language {}", text);
        return;
    }
    // Choosing the language already in effect stores nothing. With no stored language and a system
    // language of "de", picking "de" leaves the setting unset, so it goes on following the system.
    if (*code == current_language(model)) return;
    effects.push_back(effect::Ui{ui::effect::Language{*code}});
    model.settings.set_language(effects, *code);
}

// Stores the proxy setting and has the model use `effective` (already looked up).
void store_proxy(Model& model, settings::ProxyValue value, std::optional<ProxyAddress> effective,
                 Effects& effects) {
    // Read before the value is moved into the settings on the next line.
    const bool enabled = value.enabled;
    model.settings.set_proxy(effects, std::move(value));
    if (enabled) {
        model.use_proxy(std::move(effective), effects);
    } else {
        model.apply_proxy(effects);
    }
    model.settings_dialog = page::Menu{};
}

// Replaces the page by one with an error and no pending lookup. Clearing the lookup matters:
// set_proxy ignores input while one is pending.
void proxy_error(Model& model, std::string error) {
    model.settings_dialog = page::Proxy{std::move(error), std::nullopt};
}

// The answer of a host-name lookup started by SetProxy: the address found, as a literal.
void proxy_resolved(Model& model, const std::string& address, runtime::UserFileResult result,
                    Effects& effects) {
    auto* proxy = page_if<page::Proxy>(model);
    // The answer counts just if the page still waits for this very address. If the user went back,
    // or came back and submitted another host, the late answer is dropped and cannot overwrite the
    // newer choice.
    if (proxy == nullptr || proxy->resolving != address) return;  // the page was left
    if (!result) {
        proxy_error(model, texts::settings::proxy::invalid_address(
                               {.address = address, .err = result.error()}));
        return;
    }
    const std::string literal(result->begin(), result->end());
    // The lookup is done, so the text should be a literal address. A resolver that refuses names
    // makes anything else an error instead of a second, blocking lookup here.
    auto parsed = ProxyAddress::parse(literal, no_lookup(nullptr));
    if (!parsed) {
        proxy_error(model, texts::settings::proxy::invalid_address(
                               {.address = address, .err = parsed.error().what()}));
        return;
    }
    // The setting keeps the address with the name the user typed, while the model is given the
    // address that was found.
    store_proxy(model, settings::ProxyValue{true, address}, std::move(*parsed), effects);
}

// Checks the form in steps, each ending with its own error on the page, and finishes in one of
// three ways: the proxy is switched off, an address literal is stored at once, or a name is sent
// to be looked up and proxy_resolved completes the job.
void set_proxy(Model& model, const msg::SetProxy& m, Effects& effects) {
    // One lookup at a time: a second submission is ignored while the first is still out.
    if (const auto* proxy = page_if<page::Proxy>(model); proxy && proxy->resolving) return;
    const std::string host(text::trim(m.host));
    const std::string port(text::trim(m.port));
    // Two empty fields give an empty address, not a lone colon. If one is filled the colon stays,
    // so ":9050" is split back into an empty host and port 9050 by proxy_view.
    std::string address = host.empty() && port.empty() ? std::string() : host + ":" + port;
    // Switching off skips all checks and keeps the text as typed, so even an incomplete address is
    // there again when the page is next opened.
    if (!m.enabled) {
        store_proxy(model, settings::ProxyValue{false, std::move(address)}, std::nullopt, effects);
        return;
    }
    if (host.empty()) return proxy_error(model, texts::settings::proxy::host_missing());
    const auto number = parse_port(port);
    if (!number) return proxy_error(model, texts::settings::proxy::port_invalid());
    // The port as the address parser reads it ("+9050" is 9050).
    address = host + ":" + std::to_string(*number);
    // A host with white space in it is no name: it never goes to a resolver.
    if (has_white_space(host)) {
        return proxy_error(model,
                           texts::settings::proxy::invalid_address(
                               {.address = address,
                                .err = velmarin_types::proxy_address::Error{
                                    velmarin_types::proxy_address::Error::Kind::InvalidSyntax,
                                    {}}.what()}));
    }
    // An address literal parses at once; a name goes to the blocking pool, since the resolver
    // may take as long as the lookup does.
    bool needs_lookup = false;
    // The flag tells two failures apart: if the parser asked for a lookup, the host is a name and
    // the work goes on below; if it did not, the address itself is malformed and the error is
    // shown.
    auto parsed = ProxyAddress::parse(address, no_lookup(&needs_lookup));
    if (parsed) {
        store_proxy(model, settings::ProxyValue{true, std::move(address)}, std::move(*parsed),
                    effects);
        return;
    }
    if (!needs_lookup) {
        return proxy_error(model, texts::settings::proxy::invalid_address(
                                      {.address = address, .err = parsed.error().what()}));
    }
    // The page records the pending address before the request goes out, as proxy_resolved compares
    // its answer with this field.
    model.settings_dialog = page::Proxy{std::nullopt, address};
    model.send_file_request(
        user_file::ResolveProxy{address},
        [address](Model& mm, Effects& e, runtime::UserFileResult r) {
            proxy_resolved(mm, address, std::move(r), e);
        },
        effects);
}

// "host:port" of the proxy in use, an IPv6 host in brackets.
std::optional<std::string> proxy_in_use(const Model& model) {
    // Shows what the model uses now, which can differ from the stored setting, for instance while
    // a newly typed name is still being looked up.
    if (!model.proxy) return std::nullopt;
    std::string text = model.proxy->to_string();
    const auto scheme = text.find("://");
    return scheme == std::string::npos ? text : text.substr(scheme + 3);
}

ui::SettingsPage menu_view(const Model& model) {
    ui::settings_page::Menu menu;
    menu.currency = current_currency(model);
    menu.language = i18n::name(current_language(model));
    menu.proxy = proxy_in_use(model).value_or(texts::settings::proxy::disabled());
    menu.electrum = model.settings.electrum_servers.choices().empty()
                        ? texts::settings::electrum::default_()
                        : texts::settings::electrum::custom();
    if (const wallet::Wallet* active = model.active_wallet()) {
        ui::settings_page::MenuWallet section{wallet_name(*active), std::nullopt};
        // A plain mnemonic means that no PIN is set. A locked seed has one, shown as lost once the
        // wrong attempts reach the limit. For any other signer the field stays empty, so the
        // wallet has no PIN state to show.
        if (std::holds_alternative<bitcoin::Mnemonic>(active->signer)) {
            section.pin = ui::PinState::Off;
        } else if (const auto* locked = std::get_if<wallet_file::LockedSeed>(&active->signer)) {
            section.pin = locked->wrong_pins >= seed_lock::kWrongPinLimit ? ui::PinState::Lost
                                                                          : ui::PinState::On;
        }
        menu.wallet = std::move(section);
    }
    return menu;
}

ui::SettingsPage proxy_view(const Model& model, const page::Proxy& page) {
    ui::settings_page::Proxy view;
    if (const auto& stored = model.settings.proxy) {
        // Splits at the last colon because an IPv6 host contains colons itself: "[::1]:9050" gives
        // the host "[::1]" and the port "9050". This undoes the joining in set_proxy.
        const auto colon = stored->address.rfind(':');
        if (colon == std::string::npos) {
            view.host = stored->address;
        } else {
            view.host = stored->address.substr(0, colon);
            view.port = stored->address.substr(colon + 1);
        }
        view.enabled = stored->enabled;
    }
    view.in_use = proxy_in_use(model);
    // The fields come from the stored setting and the error from the page, so after a failed
    // attempt the view carries the last stored address, not the rejected one.
    view.error = page.error;
    return view;
}

std::string active_name(const Model& model) {
    const wallet::Wallet* active = model.active_wallet();
    return active ? wallet_name(*active) : std::string();
}

}  // namespace

// Makes a resolver that looks nothing up: it fails at once and, if `asked` is given, records that
// a lookup was wanted. This keeps address parsing from blocking the caller. The flag is held by
// pointer, so it must outlive the resolver.
velmarin_types::proxy_address::Resolver no_lookup(bool* asked) {
    return
        [asked](std::string_view)
            -> std::expected<std::vector<velmarin_types::proxy_address::IpAddress>, std::string> {
            if (asked != nullptr) *asked = true;
            return std::unexpected(std::string("the host name is looked up elsewhere"));
        };
}

bool has_white_space(std::string_view text) {
    // A character is white space when trimming leaves nothing of it.
    while (!text.empty()) {
        // At least one byte is taken, so a reported length of 0 cannot keep the loop from
        // advancing. The min below covers a character cut off at the end of the text, whose full
        // length would exceed what is left.
        const std::size_t length = std::max<std::size_t>(codec::utf8_sequence_length(text), 1);
        if (codec::trim_white_space(text.substr(0, length)).empty()) return true;
        text.remove_prefix(std::min(length, text.size()));
    }
    return false;
}

// Accepts decimal digits with one optional plus sign and a value from 1 to 65535. "+9050" gives
// 9050 and "0080" gives 80; "", "+", "++1", "-1", "0" and "65536" give nothing.
std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // Checked before the conversion so that signs, spaces and trailing text are refused. The plus
    // sign had to be removed by hand, since std::from_chars does not accept one.
    if (!std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint16_t port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // A number too large for 16 bits, such as 65536, is reported by from_chars as an error and
    // does not wrap around to 0.
    if (error != std::errc() || end != text.data() + text.size() || port == 0) return std::nullopt;
    return port;
}

std::string wallet_name(const wallet::Wallet& wallet) {
    return wallet.name();
}

std::string current_currency(const Model& model) {
    return model.settings.currency.value_or("USD");
}

// The stored choice comes first, then the system's language, then English, so there is a language
// to show even when neither is known.
std::string current_language(const Model& model) {
    if (model.settings.language) return *model.settings.language;
    return model.system_language.value_or("en");
}

// Collects the codes of all networks' rates and adds the current one and "USD", so the list is not
// empty and contains the current choice even before any rates have arrived.
std::vector<std::string> currencies(const Model& model) {
    std::vector<std::string> codes;
    for (const auto& [network, prices] : model.prices) {
        for (const auto& [code, rate] : prices.conversion_rates) codes.push_back(code);
    }
    codes.push_back(current_currency(model));
    codes.emplace_back("USD");
    // std::ranges::unique drops just neighbouring duplicates, so the sort has to come first: EUR,
    // USD, EUR, USD becomes EUR, EUR, USD, USD and then EUR, USD.
    std::ranges::sort(codes);
    const auto [first, last] = std::ranges::unique(codes);
    codes.erase(first, last);
    return codes;
}

// Handles one message of the dialog. The open page is the dialog's whole state, so navigation is
// the assignment of a fresh page, which also discards errors and pending work recorded on the old
// one.
void update(Model& model, const ui::UiSettings& message, Effects& effects) {
    // A message that arrives after the dialog was closed has no page to act on and is dropped, so
    // it cannot open the dialog again.
    if (!model.settings_dialog) return;
    std::visit(
        base::Overloaded{
            [&](const msg::Close&) { model.settings_dialog.reset(); },
            [&](const msg::Back&) { model.settings_dialog = page::Menu{}; },
            [&](const msg::OpenCurrency&) { model.settings_dialog = page::Currency{}; },
            [&](const msg::OpenLanguage&) { model.settings_dialog = page::Language{}; },
            [&](const msg::OpenAbout&) { model.settings_dialog = page::About{}; },
            [&](const msg::OpenProxy&) { model.settings_dialog = page::Proxy{}; },
            [&](const msg::OpenElectrum&) { model.settings_dialog = page::Electrum{}; },
            [&](const msg::CheckElectrum& m) {
                // The check belongs to the Electrum page; a request that arrives while another
                // page is shown is ignored.
                if (page_if<page::Electrum>(model))
                    electrum::check(model, m.servers, m.save, effects);
            },
            [&](const msg::SetProxy& m) { set_proxy(model, m, effects); },
            [&](const msg::OpenPin&) { open_pin(model); },
            [&](const msg::SetPin& m) { set_pin(model, m.pin, m.confirm, effects); },
            [&](const msg::DisablePin& m) { disable_pin(model, m.pin, effects); },
            [&](const msg::OpenRecoveryPhrase&) { open_recovery_phrase(model, effects); },
            [&](const msg::OpenExport&) { open_export(model); },
            [&](const msg::SetExportLogin& m) { set_export_login(model, m.include); },
            [&](const msg::SaveExport&) { save_export(model, effects); },
            [&](const msg::RestoreSeed& m) { restore_seed(model, m.mnemonic, effects); },
            [&](const msg::SelectCurrency& m) { select_currency(model, m.currency, effects); },
            [&](const msg::SelectLanguage& m) { select_language(model, m.language, effects); },
        },
        message);
}

// Builds what the interface shows from the page and the model without changing either. Pages hold
// just their passing state, such as an error or a busy flag; settings and names are read from the
// model each time, so a change shows at the next call.
ui::UiPage view(const Page& page, const Model& model) {
    namespace sp = ui::settings_page;
    ui::SettingsPage shown = std::visit(
        base::Overloaded{
            [&](const page::Menu&) { return menu_view(model); },
            [&](const page::Currency&) -> ui::SettingsPage {
                return sp::Currency{currencies(model), current_currency(model)};
            },
            [&](const page::Language&) -> ui::SettingsPage {
                sp::Language language;
                for (std::string& code : i18n::languages()) {
                    // The name is looked up before the code is moved into the row.
                    std::string name = i18n::name(code);
                    language.rows.push_back(ui::LanguageRow{std::move(code), std::move(name)});
                }
                language.chosen = current_language(model);
                return language;
            },
            [&](const page::Proxy& p) { return proxy_view(model, p); },
            [&](const page::Electrum& p) -> ui::SettingsPage {
                // The second value is true whenever the server check is in any state other than
                // Idle.
                return sp::Electrum{electrum_rows(model, p),
                                    !std::holds_alternative<electrum::check_state::Idle>(p.check)};
            },
            [&](const page::About&) -> ui::SettingsPage { return sp::About{}; },
            [&](const page::SetPin& p) -> ui::SettingsPage {
                return sp::SetPin{active_name(model), p.error, p.busy};
            },
            [&](const page::DisablePin& p) -> ui::SettingsPage {
                return sp::DisablePin{active_name(model), p.error, p.busy};
            },
            [&](const page::RecoveryPhrase& p) -> ui::SettingsPage {
                return sp::RecoveryPhrase{active_name(model), p.words};
            },
            [&](const page::RestoreSeed& p) -> ui::SettingsPage {
                return sp::RestoreSeed{active_name(model), p.error};
            },
            [&](const page::Export& p) { return export_view(model, p); },
        },
        page);
    return ui::page::Settings{std::move(shown)};
}

}  // namespace velmarin_desktop::model::settings_dialog
