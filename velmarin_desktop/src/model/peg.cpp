/*
 * Gives the peg status dialog empty behaviour: messages produce no outcomes, its view is one
 * default page, and opening it or processing its outcomes changes nothing.
 */
#include "velmarin_desktop/model/model.h"
#include "velmarin_desktop/model/peg/model.h"
#include "velmarin_desktop/model/peg_status.h"

namespace velmarin_desktop::model {

namespace peg_status {

Outcomes Model::update(const Wallets&, const ui::UiPegStatus&) { return {}; }
ui::Pages Model::view(const Wallets&) const { return {ui::page::PegStatus{}}; }

}  // namespace peg_status

void Model::process_peg_status(peg_status::Outcomes, Effects&) {}
void Model::open_peg_status(std::string, Effects&) {}

}  // namespace velmarin_desktop::model
