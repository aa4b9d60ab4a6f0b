#include "velmarin_desktop/model/instant_swap.h"
#include "velmarin_desktop/model/model.h"

namespace velmarin_desktop::model {

namespace instant_swap {

std::pair<Model, Outcomes> Model::open(WalletId wallet, const Wallets&) {
    return {Model{wallet}, {}};
}
Outcomes Model::update(const Wallets&, const ui::UiInstantSwap&, std::chrono::nanoseconds) {
    return {};
}
ui::Pages Model::view(const Wallets&) const { return {ui::page::InstantSwap{}}; }
ui::Pages Model::order_pages(const Wallets&, std::chrono::nanoseconds) const { return {}; }

}  // namespace instant_swap

void Model::process_instant_swap(instant_swap::Which, instant_swap::Outcomes, Effects&) {}
void Model::start_accept(instant_swap::Which, Effects&) {}
void Model::pause_order(WalletId, bool, Effects&) {}

}  // namespace velmarin_desktop::model
