// A payjoin service on 127.0.0.1 for tests. It holds blinded L-BTC coins of its own, made by a
// fixture chain with their secrets, and a test key that owns them, and answers POST
// "<base>/payjoin" with one JSON request object:
//   {"accepted_assets":{}}  -> {"accepted_assets":{"accepted_asset":[{"asset_id":...},...]}}
//   {"start":{"asset_id","user_agent","api_key"}}  -> {"start":{order, price, fee and change
//       addresses of its network, its coins}}
//   {"sign":{"order_id","pset"}}  -> {"sign":{"pset"}}, every input that spends one of its
//       coins signed with its key (segwit v0, SIGHASH_ALL, low S) and finalised.
// It listens on a port of its own, and also answers requests that a listener it shares hands
// over. Requests it cannot take get a 4xx status with {"error": why}: another method or path, a
// body that is not one request object, an asset it does not accept, an unknown order, a PSET that
// does not read. Its answers can be spoiled on purpose, one fault at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/elements/src/address.h"
#include "platform/elements/src/chain_ids.h"
#include "platform/elements/src/network.h"
#include "platform/elements/src/transaction.h"
#include "platform/elements/src/unblind.h"
#include "platform/secp/src/keys.h"
#include "testing/fakes/fake_electrum/src/liquid_builder.h"
#include "testing/fakes/fake_http/src/server.h"
#include "testing/fakes/fake_ws/src/server.h"

namespace fake_payjoin {

enum class Fault {
    None,
    // Start answers; the coin faults spoil the last coin offered.
    PriceZero,
    PriceNegative,
    PriceAboveLimit,     // 1,000,000,000,000.001
    FixedFeeAboveLimit,  // 2,100,000,000,000,001
    FeeAddressOtherNetwork,
    FeeAddressUnconfidential,
    ChangeAddressOtherNetwork,
    ChangeAddressUnconfidential,
    SameAddresses,
    NoCoins,
    CoinNotLbtc,         // a coin of another asset
    CoinEmpty,           // its value written as 0
    CoinNotSegwit,       // its script written as a P2SH one
    CoinNotBlinded,      // its asset blinding factor written as zero
    CoinCommitmentsLie,  // its value written one higher than its commitment holds
    // Sign answers.
    ExtraInput,     // one input more than the PSET it was given
    OtherOutpoint,  // its signed input spends another output of the coin's transaction
    NoWitness,      // the signature left as a partial one, no final witness
    ScriptSig,      // a final script signature besides the witness
    ThreeWitnessItems,
    UncompressedKey,  // the witness's key in its 65-byte form
    OtherKey,         // signed, and witnessed, with a key that does not own the coin
    SighashSingle,    // the signature's type byte 0x03
    HighS,            // the signature's S in its high form
    CoinUnsigned,     // the PSET answered as it came
};

struct Options {
    elements::Network network = elements::Network::ElementsRegtest;
    // The chain's L-BTC; the network's default when absent.
    std::optional<elements::AssetId> policy_asset{};
    // The assets it takes its fee in.
    std::vector<elements::AssetId> accepted_assets{};
    // The values of the coins it offers, in order.
    std::vector<std::uint64_t> coin_values{50'000, 120'000};
    double price = 1.5;
    std::uint64_t fixed_fee = 100;
    std::uint64_t expires_at = 1'900'000'000;
    // Accepts connections and never answers: for time-outs.
    bool silent = false;
};

// One coin of the service with what opens it.
struct Coin {
    elements::OutPoint outpoint;
    elements::TxOut output;
    elements::TxOutSecrets secrets;
};

class Service {
public:
    explicit Service(Options options = {});
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // "http://127.0.0.1:<port>", below which "/payjoin" is the endpoint.
    std::string base_url() const;
    // Replaces the fault in effect; the default is a correct service.
    void set_fault(Fault fault);

    const std::vector<Coin>& coins() const;
    // The chain that made its coins, for a fake Electrum server to serve.
    const fake_electrum::LiquidBuilder& chain() const;
    // The key that owns its coins.
    secp::PublicKey key() const;
    // The addresses its offers name.
    elements::Address fee_address() const;
    elements::Address change_address() const;

    // Answers a request that another listener took: for a service that shares the trading
    // server's port, as the real one does (set it as that server's HTTP handler).
    fake_ws::HttpReply serve(const fake_ws::HttpRequest& request);

    // Every HTTP request received, on its own port or through serve, in order, as sent.
    std::vector<fake_http::Request> requests() const;
    // The ids of the orders it gave out, in order.
    std::vector<std::string> orders() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fake_payjoin
