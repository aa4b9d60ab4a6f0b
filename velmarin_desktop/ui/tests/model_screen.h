// Pages drawn offscreen from the real model on the real executor: a wallet file of a known
// phrase, the model's stack shown in a window, and every click handed to the model, whose work is
// pumped until the stack settles.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/src/log.h"
#include "testing/harnesses/ui/src/harness.h"
#include "velmarin_desktop/tests/executor_fixture.h"
#include "velmarin_desktop/ui/tests/screen.h"
#include "velmarin_desktop/ui/tests/shell_support.h"

namespace velmarin::test_support {

// The phrase of the test account's keys.
inline constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// A mainnet wallet file with the phrase in the clear and its own native SegWit Liquid account.
inline velmarin_wallet::kv_man::Rows plain_rows() {
    namespace account = velmarin_wallet::account;
    namespace wf = velmarin_wallet::wallet_file;
    using velmarin_wallet::network::Network;
    const bitcoin::Mnemonic phrase = *bitcoin::Mnemonic::parse(kPhrase);
    const auto signer = account::sw_signer(Network::Mainnet, phrase);
    const auto built = account::build_descriptors(*signer, Network::Mainnet, {.p2wpkh = true});
    velmarin_wallet::kv_man::Rows rows;
    rows.push_back(wf::entry(wf::key::Network{}, wf::NetworkValue{Network::Mainnet}));
    rows.push_back(wf::entry(wf::key::Account{account::Account::P2wpkh},
                             wf::AccuntValue{built->at(account::Account::P2wpkh).to_string()}));
    rows.push_back(*wf::seed_entry(wf::Signer(*bitcoin::Mnemonic::parse(kPhrase))));
    return rows;
}

inline const velmarin_desktop::ui::page::Settings* dialog_of(
    const velmarin_desktop::ui::Pages& stack) {
    for (const auto& p : stack) {
        if (const auto* s = std::get_if<velmarin_desktop::ui::page::Settings>(&p)) return s;
    }
    return nullptr;
}

struct ModelScreen : velmarin_desktop::model::testing::ExecutorModel {
    using Settled = std::function<bool(const velmarin_desktop::ui::Pages&)>;

    base::log::ScopedCapture capture;
    std::unique_ptr<Screen> screen;
    Sent sent;

    velmarin_desktop::model::Model& m() { return harness->model(); }
    // Opens the window over the model's stack; the harness runs already.
    void open_screen() {
        screen = std::make_unique<Screen>();
        show();
    }
    void show() { screen->show(m().view()); }
    // Clicks the element, hands what the window sent to the model, pumps the model's work
    // until `settled` holds of its stack, and shows that stack.
    void click(
        const char* id, const Settled& settled = [](const auto&) { return true; }) {
        QWidget* w = screen->find(id);
        ASSERT_NE(w, nullptr) << id;
        screen->click_on(w);
        deliver(settled);
    }
    void deliver(const Settled& settled) {
        for (auto& message : std::exchange(sent.messages, {})) harness->ui(std::move(message));
        pump_until([&] { return settled(m().view()); });
        show();
    }
    void type(const char* id, const char* text) {
        auto* line = screen->find_as<QLineEdit>(id);
        ASSERT_NE(line, nullptr) << id;
        line->clear();
        testing_ui::type(line, text);
    }
    // The text a label or button shows; "<none>" without that widget.
    std::string shown(const char* id) {
        QWidget* w = screen->find(id);
        if (!w) return "<none>";
        return w->property("text").toString().toStdString();
    }
    // Whether the widget `id`, or one inside it, shows `text`.
    bool shows(const char* id, const std::string& text) {
        QWidget* w = screen->find(id);
        if (!w) return false;
        const QString wanted = QString::fromStdString(text);
        if (w->property("text").toString() == wanted) return true;
        for (QWidget* child : w->findChildren<QWidget*>()) {
            if (child->property("text").toString() == wanted) return true;
        }
        return false;
    }
    // The dialog's sub-page kind, when it is open.
    std::optional<velmarin_desktop::ui::SettingsKind> kind() {
        const auto stack = m().view();
        const auto* d = dialog_of(stack);
        return d ? std::optional(velmarin_desktop::ui::settings_kind(d->page)) : std::nullopt;
    }
};

}  // namespace velmarin::test_support
