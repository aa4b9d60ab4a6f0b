// What the settings dialog's tests share: a harness with the terms accepted, messages of the
// dialog sent as the UI sends them, and the dialog's popup as the view builds it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmarin_desktop/src/model/settings_dialog.h"
#include "velmarin_desktop/tests/model_fixture.h"

namespace velmarin_desktop::model::testing {

namespace sm = ui::settings_msg;
namespace sp = ui::settings_page;

struct DialogTest : ::testing::Test {
    Harness h{accepted()};
    Model& m = h.model();

    Effects& send(ui::UiSettings message) { return h.ui(ui::msg::Settings{std::move(message)}); }
    Effects& open() { return h.ui(ui::msg::Main{ui::main_msg::Settings{}}); }

    // The dialog's popup; fails the test when the dialog is closed.
    ui::SettingsPage shown() const {
        for (const ui::UiPage& page : m.view()) {
            if (const auto* settings = std::get_if<ui::page::Settings>(&page))
                return settings->page;
        }
        ADD_FAILURE() << "the dialog is closed";
        return sp::About{};
    }
    template <class P>
    P shown_as() const {
        const ui::SettingsPage page = shown();
        const auto* typed = std::get_if<P>(&page);
        if (typed == nullptr) {
            ADD_FAILURE() << "the dialog shows page " << page.index();
            return P{};
        }
        return *typed;
    }
    std::optional<ui::SettingsKind> kind() const {
        if (!m.settings_dialog) return std::nullopt;
        return ui::settings_kind(shown());
    }

    // The settings entries written by `effects`, by their key byte.
    static std::vector<std::uint8_t> written_tags(const Effects& effects) {
        std::vector<std::uint8_t> tags;
        for (const auto* write : effects_of<effect::SettingsDb>(effects)) {
            tags.push_back(write->item.k.empty() ? 0xff : write->item.k.front());
        }
        return tags;
    }
};

}  // namespace velmarin_desktop::model::testing
