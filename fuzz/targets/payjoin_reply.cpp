// What the payjoin service answers: any response object, which writes back to an equal one; its
// accepted assets; an offer, which must pass every check before it becomes an order; and a signed
// PSET, whose signatures must hold for the coins of the offer before they are taken.
#include <cmath>
#include <set>

#include "fuzz/harness/target.h"
#include "fuzz/harness/vectors.h"
#include "platform/codec/src/json/codec.h"
#include "platform/crypto/src/hash.h"
#include "platform/elements/src/pset.h"
#include "platform/secp/src/keys.h"
#include "testing/fakes/fake_electrum/src/liquid_builder.h"
#include "velmarin_wallet/src/payjoin.h"

namespace {

namespace payjoin = velmarin_wallet::payjoin;
namespace server_api = velmarin_payjoin::server_api;
using velmarin_wallet::network::Network;

// Runs one JSON answer through each reader of the payjoin service's replies: the general response,
// the accepted assets, the start of an order and the signed PSET. An order that is accepted goes
// to check_order, which holds it to the bounds of price and fee and turns its coins into PSET
// inputs. The signing reader needs a PSET to compare with, which signing() builds once from the
// vectors and keeps for later inputs. The seeds use that same PSET and the same fee asset as run,
// so an unmutated seed matches what run expects.
constexpr Network kNetworks[] = {Network::Mainnet, Network::Testnet, Network::Regtest};

elements::AssetId fee_asset() {
    elements::AssetId id;
    id.bytes.fill(0x5a);
    return id;
}

// A PSET of the vectors, with the outpoints of all its inputs as the service's.
struct Signing {
    elements::Pset pset;
    std::set<elements::OutPoint> outpoints;
};
// Built on the first call from the first vector that parses and has an input, then shared. When
// there is none the result is empty, and both run and seeds leave out the signing part.
const std::optional<Signing>& signing() {
    static const std::optional<Signing> made = []() -> std::optional<Signing> {
        for (const std::string& text : fuzz::vector_strings("liquid-generated/pset.json")) {
            auto pset = elements::parse_pset_base64(text);
            if (!pset || pset->inputs.empty()) continue;
            Signing out{std::move(*pset), {}};
            for (const auto& input : out.pset.inputs) {
                // An input that lacks its txid or its index names no coin, so it adds no outpoint.
                if (input.previous_txid && input.output_index) {
                    out.outpoints.insert({*input.previous_txid, *input.output_index});
                }
            }
            return out;
        }
        return std::nullopt;
    }();
    return made;
}

void check_order(const payjoin::Order& order) {
    // The finite test stands for NaN and infinity, and a price of exactly kMaxPrice still passes.
    FUZZ_CHECK(std::isfinite(order.price) && order.price > 0 && order.price <= payjoin::kMaxPrice,
               "an order at a price out of bounds");
    FUZZ_CHECK(order.fixed_fee <= payjoin::kMaxFixedFee, "an order with a fixed fee out of bounds");
    FUZZ_CHECK(!order.utxos.empty(), "an order without coins");
    FUZZ_CHECK(!(order.fee_address == order.change_address), "one address for fee and change");
    FUZZ_CHECK(order.select_utxos().size() == order.utxos.size(), "coins lost for the selection");
    for (const auto& utxo : order.utxos) (void)payjoin::pset_input(utxo);
}

void run(fuzz::Input input) {
    const auto answer = codec::json::read<payjoin::JsonValue>(fuzz::as_text(input));
    if (!answer) return;
    if (const auto response = payjoin::response(*answer)) {
        // Compared as objects and not as text, because the answer may have had other spacing or
        // key order than the writer uses.
        const auto again = payjoin::response(payjoin::JsonValue{codec::json::write(*response)});
        FUZZ_CHECK(again && *again == *response, "a written response reads as another");
    }
    if (const auto assets = payjoin::accepted_assets(*answer); !assets) {
        FUZZ_CHECK(!assets.error().message.empty(), "refused assets without a reason");
    }
    // The same answer is tried on each network. A refusal is a fine result here, and only an
    // accepted order is checked further.
    for (const Network network : kNetworks) {
        const auto order = payjoin::start(network, fee_asset(), *answer);
        if (order) check_order(*order);
    }
    if (const auto& sign = signing()) {
        // A copy, so that whatever the call does to its argument, the shared PSET stays as built
        // for the next input.
        elements::Pset pset = sign->pset;
        if (const auto signed_pset = payjoin::signed_pset(pset, sign->outpoints, *answer);
            !signed_pset) {
            FUZZ_CHECK(!signed_pset.error().message.empty(), "refused signatures without a reason");
        }
    }
}

// An offer of two real blinded coins, as the service makes them, so that mutations reach the
// check of each coin against its commitments.
std::string offer() {
    // A secret key of 32 equal bytes. The result is dereferenced unchecked, which holds for the
    // fills used here; 0x00 would give zero and 0xff a number above the curve's order, and neither
    // is a valid key.
    const auto key = [](std::uint8_t fill) {
        return *secp::SecretKey::parse(base::Bytes(32, fill));
    };
    // The asset and the addresses below are both of regtest, so the offer belongs to one network
    // throughout.
    const auto policy = velmarin_wallet::network::parameters(Network::Regtest).policy_asset;
    fake_electrum::LiquidBuilder builder(policy, 37);
    const auto script =
        bitcoin::p2wpkh_script(crypto::hash160(key(0x71).public_key().serialize().span()));
    server_api::StartResponse start;
    start.order_id = "order-1";
    start.expires_at = 1'900'000'000;
    start.price = 1.5;
    start.fixed_fee = 100;
    // Each value is paid in a transaction of its own, so both coins sit at output 0 and differ by
    // txid.
    for (const std::uint64_t value : {50'000, 120'000}) {
        const auto txid = builder.pay({{script, policy, value, key(0x73).public_key()}});
        const elements::OutPoint outpoint{txid, 0};
        const auto& output = builder.transaction(txid).outputs[0];
        const auto& secrets = builder.secrets(outpoint);
        server_api::Utxo utxo;
        utxo.txid = txid;
        utxo.vout = 0;
        utxo.script_pub_key = output.script_pubkey;
        utxo.asset_id = secrets.asset;
        utxo.value = secrets.value;
        utxo.asset_bf = {secrets.asset_blinder};
        utxo.value_bf = {secrets.value_blinder};
        // A commitment is copied only where the output has one; otherwise the field stays unset.
        if (const auto* c = output.asset.commitment()) utxo.asset_commitment = {*c};
        if (const auto* c = output.value.commitment()) utxo.value_commitment = {*c};
        start.utxos.push_back(std::move(utxo));
    }
    // The blinding key is made from the next fill: 0x41 is paired with 0x42, and 0x51 with 0x52.
    // The two addresses therefore differ, as check_order demands of the fee and change addresses.
    const auto address = [&](std::uint8_t fill) {
        const auto spk =
            bitcoin::p2wpkh_script(crypto::hash160(key(fill).public_key().serialize().span()));
        return server_api::LiquidAddress(*elements::Address::from_script(
            spk, key(static_cast<std::uint8_t>(fill + 1)).public_key(),
            elements::Network::ElementsRegtest));
    };
    start.fee_address = address(0x41);
    start.change_address = address(0x51);
    return codec::json::write(server_api::Response{std::move(start)});
}

void seeds(fuzz::Seeds& out) {
    out.add("start", offer());
    out.add("accepted", R"({"accepted_assets":{"accepted_asset":[{"asset_id":")" +
                            fee_asset().to_string() + R"("}]}})");
    // The service's answer here is the PSET that run compares against, unchanged. Base64 has no
    // character that JSON must escape, so it can be pasted between the quotes.
    if (const auto& sign = signing()) {
        out.add("sign", R"({"sign":{"pset":")" + elements::to_base64(sign->pset) + R"("}})");
    }
    out.add("error", R"({"error":"unknown order"})");
}

}  // namespace

VELMARIN_FUZZ_TARGET(payjoin_reply, run, seeds);
