// Stand-in until the setup and settings model is built: the settings dialog.
#pragma once

#include "velmarin_desktop/model/fwd.h"
#include "velmarin_desktop/ui/msg.h"
#include "velmarin_desktop/ui/page.h"

namespace velmarin_desktop::model::settings_dialog {

struct Page {
    ui::SettingsPage page = ui::SettingsPage::Start;
};

void update(Model& model, const ui::UiSettings& message, Effects& effects);
ui::UiPage view(const Page& page, const Model& model);
void export_file_picked(Model& model, const ui::OpenFileResult& result, Effects& effects);

}  // namespace velmarin_desktop::model::settings_dialog
