// What the settings dialog's modules share: the open page of a kind, and the handlers that live
// in the dialog's other sources.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "velmarin_desktop/src/model/model.h"
#include "velmarin_desktop/src/model/settings_dialog.h"
#include "velmarin_types/src/proxy_address.h"

namespace velmarin_desktop::model::settings_dialog {

// The open page when the dialog shows one of kind P.
template <class P>
P* page_if(Model& model) {
    return model.settings_dialog ? std::get_if<P>(&*model.settings_dialog) : nullptr;
}

// A resolver that looks nothing up: it fails, and notes in `*asked` (when given) that a name
// would have needed a lookup.
velmarin_types::proxy_address::Resolver no_lookup(bool* asked);
// Whether the text holds a character of the Unicode White_Space property.
bool has_white_space(std::string_view text);
// A decimal port from 1 to 65535, an optional leading "+" accepted.
std::optional<std::uint16_t> parse_port(std::string_view text);

// The wallet section (settings_dialog_keys.cpp).
void open_pin(Model& model);
void set_pin(Model& model, const ui::Secret& pin, const ui::Secret& confirm, Effects& effects);
void disable_pin(Model& model, const ui::Secret& pin, Effects& effects);
void open_recovery_phrase(Model& model, Effects& effects);
void restore_seed(Model& model, const ui::Secret& mnemonic, Effects& effects);
void open_export(Model& model);
void set_export_login(Model& model, bool include);
void save_export(Model& model, Effects& effects);
ui::SettingsPage export_view(const Model& model, const page::Export& page);

// The Electrum page's rows (settings_dialog/electrum.cpp).
std::vector<ui::ElectrumServerRow> electrum_rows(const Model& model, const page::Electrum& page);

}  // namespace velmarin_desktop::model::settings_dialog
