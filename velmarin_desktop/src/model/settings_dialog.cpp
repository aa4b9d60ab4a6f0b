#include "velmarin_desktop/model/model.h"
#include "velmarin_desktop/model/settings_dialog.h"

namespace velmarin_desktop::model::settings_dialog {

void update(Model&, const ui::UiSettings&, Effects&) {}
ui::UiPage view(const Page& page, const Model&) { return ui::page::Settings{page.page}; }
void export_file_picked(Model&, const ui::OpenFileResult&, Effects&) {}

}  // namespace velmarin_desktop::model::settings_dialog
