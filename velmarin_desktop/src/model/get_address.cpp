#include "velmarin_desktop/model/get_address.h"

namespace velmarin_desktop::model::get_address {

Model Model::open(WalletId wallet) { return Model{wallet, 0, false, std::nullopt}; }

Outcome Model::update(const Wallets&, const ui::UiGetAddress& message) {
    if (std::holds_alternative<ui::page_msg::Close>(message)) return outcome::Close{};
    return outcome::Nothing{};
}

ui::Pages Model::view(const Wallets&) const {
    if (shown) return {ui::page::ShowAddress{shown->address, std::nullopt, false}};
    return {ui::page::GetAddress{{}, {}, !loading}};
}

void Model::verified(std::uint64_t, const std::expected<void, std::string>&) {}

void Model::show(std::string address, std::uint32_t index) {
    loading = false;
    shown = ShownAddress{std::move(address), index};
}

void Model::not_loaded() { loading = false; }

}  // namespace velmarin_desktop::model::get_address
