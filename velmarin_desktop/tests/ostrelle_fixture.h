// What the transfer dialog's tests share: a funded mainnet wallet with a started P2wpkh account,
// the service's rates for it, addresses of the three foreign chains, and the dialog led to its
// review.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>

#include "velmarin_desktop/src/model/ostrelle_dialog/model.h"
#include "velmarin_desktop/tests/send_fixture.h"
#include "velmarin_wallet/src/ostrelle.h"

namespace velmarin_desktop::model::testing {

namespace ostrelle = velmarin_wallet::ostrelle;
namespace dialog = ostrelle_dialog;
namespace ostrelle_msg = ui::ostrelle_msg;
using ostrelle::Chain;

// Addresses of the three chains, as the service's client recognises them.
inline constexpr std::string_view kTron = "TA4Y62o6YC2Zsck9rZVGTvqW1AQ7X9zTnj";
inline constexpr std::string_view kEthereum = "0x52908400098527886E0F7030069857D2E4169EE7";
inline constexpr std::string_view kSolana = "7kuT1dfMhUysWcLEV1eYk8ir7RTjszHmsUdrrPQNThcv";

inline const elements::AssetId& usdt(Network network = Network::Mainnet) {
    return velmarin_wallet::network::parameters(network).usdt_asset;
}

// 1 USDt in Liquid base units.
inline constexpr std::uint64_t kUsdt = 100'000'000;

// Liquid USDt at 8 decimals, Tron and Ethereum USDT at 6 (Solana without an entry, so 6 too);
// sends to the three chains at 0.5% and a fee of 1 USDT (0.5 USDT for new pipes to Tron), and
// deposits from Tron at 0.25%.
inline ostrelle::Info rates() {
    using ostrelle::Direction;
    ostrelle::Info info;
    info.assets = {{Chain::Liquid, {usdt().to_string(), 8}},
                   {Chain::Tron, {"TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t", 6}},
                   {Chain::Ethereum, {"0xdAC17F958D2ee523a2206206994597C13D831ec7", 6}}};
    info.directions = {
        Direction{.from = Chain::Liquid,
                  .to = Chain::Tron,
                  .spread_bps = 50,
                  .network_fee = 1'000'000,
                  .min_payout = 2'000'000,
                  .expected_seconds = 240,
                  .new_pipe_network_fee = 500'000},
        Direction{.from = Chain::Liquid,
                  .to = Chain::Ethereum,
                  .spread_bps = 50,
                  .network_fee = 1'000'000,
                  .min_payout = 2'000'000},
        Direction{.from = Chain::Liquid,
                  .to = Chain::Solana,
                  .spread_bps = 50,
                  .network_fee = 1'000'000,
                  .min_payout = 2'000'000,
                  .expected_seconds = 61},
        Direction{.from = Chain::Tron,
                  .to = Chain::Liquid,
                  .spread_bps = 25,
                  .network_fee = 150'000'000,
                  .min_payout = 1'000'000'000,
                  .expected_seconds = 120},
    };
    return info;
}

// A mainnet wallet with a started P2wpkh account holding 500 USDt and some L-BTC for the fee,
// both listed among its balances, and the rates.
inline SendWallet usdt_wallet(std::uint64_t usdt_units = 500 * kUsdt) {
    SendWallet s(build::WalletContent(Network::Mainnet).liquid(Account::P2wpkh));
    s.start(Account::P2wpkh);
    if (usdt_units > 0) s.coin(Account::P2wpkh, usdt(), usdt_units);
    s.coin(Account::P2wpkh, lbtc(Network::Mainnet), 100'000);
    s.entry(usdt(), "USDt", 8).entry(lbtc(Network::Mainnet), "L-BTC", 8);
    s.w().ostrelle_info = rates();
    return s;
}

// The service's confidential Liquid deposit address of a send pipe.
inline std::string deposit_address(Network network = Network::Mainnet, std::uint8_t fill = 9) {
    return liquid_to(fill, network).to_string();
}

inline ostrelle::PipeCreated pipe_answer(std::optional<std::uint64_t> fee = 1'000'000,
                                         std::optional<std::uint64_t> min_payout = 2'000'000,
                                         std::optional<std::uint64_t> expected = 300) {
    return ostrelle::PipeCreated{deposit_address(), fee, min_payout, expected};
}

inline std::string error_of(const dialog::Outcome& outcome) {
    const auto* error = std::get_if<dialog::outcome::ShowError>(&outcome);
    return error ? error->text
                 : std::string("no error, outcome ") + std::to_string(outcome.index());
}

inline bool nothing(const dialog::Outcome& outcome) {
    return std::holds_alternative<dialog::outcome::Nothing>(outcome);
}

// A dialog on the wallet with the send form filled in.
inline dialog::Model filled(const Wallets& wallets, std::string address = std::string(kTron),
                            std::string amount = "100") {
    auto model = dialog::Model::open(kSendWallet, wallets);
    EXPECT_TRUE(model.has_value()) << model.error();
    model->direction = ui::TetherDirection::Send;
    model->address = std::move(address);
    model->amount = std::move(amount);
    return std::move(*model);
}

// The dialog led through Continue and the service's pipe to the review of a send of 100 USDt to
// the Tron address.
inline dialog::Model reviewed(const Wallets& wallets) {
    dialog::Model model = filled(wallets);
    const auto asked = model.update(wallets, ostrelle_msg::Continue{});
    const auto* request = std::get_if<dialog::outcome::RequestPipe>(&asked);
    EXPECT_NE(request, nullptr) << error_of(asked);
    if (request == nullptr) return model;
    const auto made = model.pipe_created(wallets, request->request_id, pipe_answer());
    EXPECT_TRUE(nothing(made)) << error_of(made);
    EXPECT_TRUE(std::holds_alternative<dialog::state::Review>(model.state));
    return model;
}

inline const dialog::PreparedSend& prepared(const dialog::Model& model) {
    return std::get<dialog::state::Review>(model.state).send;
}

}  // namespace velmarin_desktop::model::testing
