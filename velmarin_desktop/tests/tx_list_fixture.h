// What the transaction-history tests share: an open mainnet wallet with two Liquid and two
// Bitcoin accounts held outside the model (the functions under test read it by reference), and
// ids whose first and last bytes order differently, so that ordering by the displayed
// (reversed) text instead of the stored bytes shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmarin_desktop/src/model/tx_list.h"
#include "velmarin_desktop/src/model/wallet.h"
#include "velmarin_desktop/tests/sync_fixture.h"

namespace velmarin_desktop::model::testing {

// Stored bytes: `first`, 30 times 0x55, `last`. Displayed, `last` comes first.
template <class Id>
Id id_of(std::uint8_t first, std::uint8_t last) {
    Id id;
    id.bytes.fill(0x55);
    id.bytes.front() = first;
    id.bytes.back() = last;
    return id;
}
inline bitcoin::Txid txid(std::uint8_t first, std::uint8_t last) {
    return id_of<bitcoin::Txid>(first, last);
}
inline elements::AssetId asset(std::uint8_t first, std::uint8_t last) {
    return id_of<elements::AssetId>(first, last);
}

inline const elements::AssetId& lbtc(Network network = Network::Mainnet) {
    return velmarin_wallet::network::parameters(network).policy_asset;
}

inline zorv::TxInfo liquid(const bitcoin::Txid& id,
                           std::map<elements::AssetId, std::int64_t> balance, std::uint64_t fee = 0,
                           std::optional<std::uint32_t> height = std::nullopt,
                           std::optional<std::uint64_t> time = std::nullopt) {
    auto record = build::liquid_tx(id, std::move(balance), height, fee);
    record.timestamp = time;
    return record;
}

inline bdk::TxInfo bitcoin_record(const bitcoin::Txid& id, std::uint64_t sent,
                                  std::uint64_t received,
                                  std::optional<std::uint64_t> fee = std::nullopt,
                                  std::optional<std::uint32_t> height = std::nullopt,
                                  std::optional<std::uint64_t> time = std::nullopt) {
    auto record = build::btc_tx(id, sent, received, height, fee);
    record.timestamp = time;
    return record;
}

inline wallet::Wallet open_wallet(Network network = Network::Mainnet, DbId id = DbId{1}) {
    const build::WalletContent content = build::WalletContent(network)
                                             .liquid(Account::P2wpkh)
                                             .liquid(Account::P2shWpkh)
                                             .bitcoin(BtcAccount::P2wpkh)
                                             .bitcoin(BtcAccount::P2shWpkh);
    auto opened = wallet::open("/w/history.vmk", id, content.rows(), kSyncUrls, std::nullopt);
    EXPECT_TRUE(opened.has_value()) << opened.error();
    return std::move(*opened);
}

}  // namespace velmarin_desktop::model::testing
