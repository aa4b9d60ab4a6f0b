/*
 * Runs the payjoin client against a fake service over HTTP and checks what it accepts, what it
 * refuses and how it words each refusal. A Wallet makes blinded gold coins, prepare() turns an
 * offer into a coin selection and a blinded PSET, and the tests have that PSET signed or feed
 * edited answers to the client. The offer has to be read first, since the selection needs its
 * coins, price and fixed fee. The outpoints taken from the service then tell signed_pset() which
 * inputs to check, because building the PSET shuffles them.
 */
#include "velmarin_wallet/src/payjoin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bitcoin/src/script.h"
#include "platform/crypto/src/hash.h"
#include "platform/elements/src/sighash.h"
#include "platform/secp/src/ecdsa.h"
#include "testing/fakes/fake_electrum/src/liquid_builder.h"
#include "testing/fakes/fake_payjoin/src/service.h"
#include "velmarin_common/src/utxo_select/payjoin.h"
#include "velmarin_wallet/src/http.h"
#include "zorv_common/src/outpoint_text.h"

namespace {

using namespace std::chrono_literals;
namespace payjoin = velmarin_wallet::payjoin;
namespace coin_select = velmarin_common::utxo_select;
namespace send_tx = velmarin_common::send_tx::pset;
using fake_payjoin::Fault;
using nlohmann::json;
using velmarin_wallet::network::Network;

// The test addresses are built for ElementsRegtest to match this network; one built for Liquid is
// refused as being from a different network.
constexpr Network kNetwork = Network::Regtest;
const elements::AssetId kLbtc = velmarin_wallet::network::parameters(kNetwork).policy_asset;
// message() cuts these 33 characters off, so the tables of cases list only the part of the text
// that differs.
constexpr std::string_view kPrefix = "unexpected answer of the server: ";

// Has to differ from kLbtc: the user's coins are in this asset while the network fee is paid in
// the policy asset.
elements::AssetId gold() {
    elements::AssetId id;
    id.bytes.fill(0x5a);
    return id;
}

// The parsed key is used unchecked, so the fill must give a valid secp256k1 key: 32 bytes of 0x00
// are zero and 32 bytes of 0xff exceed the group order, and neither is one.
secp::SecretKey test_key(std::uint8_t fill) {
    return *secp::SecretKey::parse(base::Bytes(32, fill));
}

bitcoin::Script wallet_script(std::uint8_t fill) {
    return bitcoin::p2wpkh_script(crypto::hash160(test_key(fill).public_key().serialize().span()));
}

// The blinding key is the test key of the next fill, so address 0x40 pays to key 0x40 and is
// blinded to key 0x41. Because both fills must give valid keys, 0xfe is already too high here.
elements::Address wallet_address(std::uint8_t fill) {
    return *elements::Address::from_script(
        wallet_script(fill), test_key(static_cast<std::uint8_t>(fill + 1)).public_key(),
        elements::Network::ElementsRegtest);
}

// The branch not taken is discarded at compile time, so a plain string error compiles although it
// has no what().
template <class E>
std::string error_text(const E& error) {
    if constexpr (std::is_convertible_v<E, std::string>) {
        return error;
    } else {
        return std::string(error.what());
    }
}

// The value, or an exception that fails the test with `what` and the error.
template <class T, class E>
T must(std::expected<T, E> value, std::string_view what) {
    // Throwing instead of using ASSERT lets helpers that return a value, such as prepare(), stop a
    // test: googletest reports the exception as a failure, and ASSERT works only in functions
    // returning void.
    if (!value) throw std::runtime_error(std::string(what) + ": " + error_text(value.error()));
    return std::move(*value);
}

// A body posted to the service as the application posts it.
std::expected<payjoin::JsonValue, std::string> post(const fake_payjoin::Service& service,
                                                    const payjoin::JsonValue& body,
                                                    std::chrono::milliseconds timeout = 10s) {
    velmarin_wallet::http::HttpRequest request;
    // The added slash does no harm, since url() drops the slashes at the end before it appends its
    // path.
    request.url = payjoin::url(service.base_url() + "/");
    request.json = body;
    request.timeout = timeout;
    request.method = velmarin_wallet::http::HttpMethod::Post;
    // A failed request comes back as the error of the expected, not as an exception; the test of
    // the silent service relies on that for its timeout.
    return velmarin_wallet::http::json_result(velmarin_wallet::http::execute(request));
}

// The user's blinded gold coins, made on a chain of their own.
struct Wallet {
    fake_electrum::LiquidBuilder chain{kLbtc, 5};
    std::vector<send_tx::PsetInput> coins;

    // Each value gets a transaction of its own, so every coin is output 0 of a different txid. The
    // coin keeps the output's asset and value as they stand on the chain together with the secrets
    // that open them.
    explicit Wallet(const std::vector<std::uint64_t>& values) {
        for (const std::uint64_t value : values) {
            const auto txid =
                chain.pay({{wallet_script(0x20), gold(), value, test_key(0x21).public_key()}});
            const elements::OutPoint outpoint{txid, 0};
            const auto& output = chain.transaction(txid).outputs[0];
            coins.push_back({txid, 0, output.script_pubkey, output.asset, output.value,
                             chain.secrets(outpoint)});
        }
        chain.mine();
    }

    // The selection works on plain amounts, so they come from the secrets and not from the blinded
    // outputs.
    std::vector<coin_select::Utxo> utxos() const {
        std::vector<coin_select::Utxo> out;
        for (const auto& c : coins) {
            out.push_back(
                {coin_select::WalletType::Native, gold(), c.secrets.value, c.txid, c.vout});
        }
        return out;
    }

    // Leads from a selected coin back to the full input, which the selection does not carry. The
    // reference points into coins, so it holds only while the wallet lives and coins is not
    // changed.
    const send_tx::PsetInput& coin(const coin_select::Utxo& utxo) const {
        for (const auto& c : coins) {
            if (c.txid == utxo.txid && c.vout == utxo.vout) return c;
        }
        throw std::runtime_error("not a coin of the wallet");
    }
};

// A send of gold whose fee the service pays: its offer, the selection and the blinded PSET.
struct Send {
    payjoin::Order order;
    coin_select::payjoin::Res selection;
    elements::Pset pset;
    // Kept as outpoints and not as positions, because a position noted while building would be
    // wrong after the shuffle. prepare() fills the set and signed_pset() takes it as the list of
    // inputs the service has to sign.
    std::set<elements::OutPoint> server_outpoints;

    // The position of the service's input in the shuffled PSET.
    std::size_t server_input() const {
        // Gives the first match, which is enough while a single coin of the service is spent.
        // Every input up to the match must have its previous txid and output index set, since both
        // are read unchecked.
        for (std::size_t i = 0; i < pset.inputs.size(); ++i) {
            const auto& in = pset.inputs[i];
            if (server_outpoints.contains({*in.previous_txid, *in.output_index})) return i;
        }
        throw std::runtime_error("no input of the service");
    }
};

Send prepare(const fake_payjoin::Service& service, const Wallet& wallet) {
    const auto answer =
        must(post(service, payjoin::start_request(gold(), payjoin::kClientName)), "start request");
    // Only the order is known at this point; the selection, the PSET and the outpoints are filled
    // in below, in that order.
    Send send{must(payjoin::start(kNetwork, gold(), answer), "start"), {}, {}, {}};

    coin_select::payjoin::Args args;
    args.policy_asset = kLbtc;
    args.fee_asset = gold();
    // The wallet holds gold only, so the L-BTC for the network fee can come from nowhere but the
    // service's coins.
    args.utxos = wallet.utxos();
    args.recipients = {{coin_select::RecipientAddress::known(wallet_address(0x40)), gold(), 1'000}};
    args.server_utxos = send.order.select_utxos();
    args.price = send.order.price;
    args.fixed_fee = send.order.fixed_fee;
    send.selection = must(coin_select::payjoin::select(args), "selection");

    send_tx::ConstructPsetArgs build;
    build.policy_asset = kLbtc;
    build.network_fee = send.selection.network_fee;
    // The user's coins go in first and the service's after them, but this order does not survive
    // construct_pset().
    for (const auto& u : send.selection.inputs) build.inputs.push_back(wallet.coin(u));
    for (const auto& u : send.selection.server_inputs) {
        // A selected coin is matched to the offer by txid and vout, because pset_input() takes the
        // coin as the offer describes it.
        const auto offered = std::ranges::find_if(
            send.order.utxos, [&](const auto& o) { return o.txid == u.txid && o.vout == u.vout; });
        build.inputs.push_back(payjoin::pset_input(*offered));
        send.server_outpoints.insert({u.txid, u.vout});
    }
    // The amounts are those the selection settled on, not the 1'000 asked for above. Reading the
    // address as Known is right because the only recipient was made with known(); another kind
    // would make std::get throw.
    for (const auto& r : send.selection.updated_recipients) {
        const auto& known = std::get<coin_select::RecipientAddress::Known>(r.address.kind);
        build.outputs.push_back({known.address, r.asset_id, r.amount});
    }
    for (const auto& c : send.selection.change) {
        build.outputs.push_back({wallet_address(0x30), c.asset_id, c.value});
    }
    // The service gets back the L-BTC its coins hold beyond the network fee. The value is read
    // unchecked, so the selection must have left server change.
    build.outputs.push_back(
        {send.order.change_address, kLbtc, send.selection.server_change->value});
    // The service is repaid in gold, so the gold inputs have to cover the recipient, the user's
    // change and this fee together.
    build.outputs.push_back({send.order.fee_address, gold(), send.selection.server_fee});
    send.pset = must(send_tx::construct_pset(std::move(build)), "construct_pset").pset;
    return send;
}

// How the client names a coin of an offer: "[elements]txid:vout".
std::string coin_text(const json& coin) {
    return zorv_common::outpoint_text({*elements::Txid::parse(coin["txid"].get<std::string>()),
                                       coin["vout"].get<std::uint32_t>()});
}

// Uses EXPECT because the function returns a value. A text shorter than the prefix makes substr()
// throw, which fails the test as well.
std::string message(const payjoin::Error& error) {
    const std::string text = error.what();
    EXPECT_TRUE(text.starts_with(kPrefix)) << text;
    return text.substr(kPrefix.size());
}

// googletest builds a new fixture for each test, so a fault set on the service in one test does
// not reach the next.
class PayjoinClient : public testing::Test {
protected:
    static fake_payjoin::Options options() {
        fake_payjoin::Options o;
        o.policy_asset = kLbtc;
        // The order counts: the client's reading of the accepted assets is compared as a vector,
        // gold first.
        o.accepted_assets = {gold(), kLbtc};
        return o;
    }
    fake_payjoin::Service service{options()};
    // Neither 700 nor 600 covers the 1'000 sent by prepare(), so the selection must join coins or
    // take the 2'000 one, and the service's fee in gold comes on top.
    Wallet wallet{{700, 600, 2'000}};
};

TEST(PayjoinUrl, DropsTrailingSlashes) {
    // Both slashes go, not just the last one, so the path is not joined with a double slash.
    EXPECT_EQ(payjoin::url("https://api.example//"), "https://api.example/payjoin");
    EXPECT_EQ(payjoin::url("https://api.example/v1"), "https://api.example/v1/payjoin");
    EXPECT_EQ(payjoin::url("https://api.example/"), "https://api.example/payjoin");
}

// The whole exchange: accepted assets, an order, the selection over its coins, the PSET with the
// service's coin, the sign request and the service's witness taken into the client's PSET.
TEST_F(PayjoinClient, PaysTheNetworkFeeWithTheServicesCoin) {
    const auto accepted = must(post(service, payjoin::accepted_assets_request()), "post");
    EXPECT_EQ(must(payjoin::accepted_assets(accepted), "accepted assets"),
              (std::vector{gold(), kLbtc}));

    Send send = prepare(service, wallet);
    // The newest order is the one prepare() has just opened.
    EXPECT_EQ(send.order.order_id, service.orders().back());
    EXPECT_EQ(send.order.fee_address, service.fee_address());
    EXPECT_EQ(send.order.change_address, service.change_address());
    EXPECT_EQ(send.order.asset_id, gold());
    // Stops here on a mismatch, since the next lines read the first element of the set.
    ASSERT_EQ(send.order.utxos.size(), service.coins().size());
    // The largest coin of the service pays.
    ASSERT_EQ(send.server_outpoints.size(), 1u);
    EXPECT_EQ(*send.server_outpoints.begin(), service.coins().back().outpoint);

    // This copy serves three checks: that building the request changes nothing, that the signature
    // fits the transaction the client made, and that taking the witness in changes nothing else.
    const elements::Pset before = send.pset;
    const auto signed_answer =
        must(post(service, payjoin::sign_request(send.order.order_id, send.pset)), "sign");
    EXPECT_EQ(send.pset, before) << "the sign request leaves the caller's PSET as it is";

    // The service got the PSET without the explicit values of its inputs, which the caller's
    // keeps.
    const auto sent = json::parse(service.requests().back().body);
    ASSERT_EQ(sent["sign"]["order_id"], send.order.order_id);
    const auto sent_pset =
        must(elements::parse_pset_base64(sent["sign"]["pset"].get<std::string>()), "sent PSET");
    // The loop uses one index for both PSETs, so their input counts must agree before it runs.
    ASSERT_EQ(sent_pset.inputs.size(), before.inputs.size());
    // Guards against an empty proof: if the caller's PSET had no explicit value to begin with,
    // finding none in the sent one would show nothing.
    bool caller_has_explicit = false;
    for (std::size_t i = 0; i < before.inputs.size(); ++i) {
        caller_has_explicit |= before.inputs[i].explicit_value.has_value();
        EXPECT_FALSE(sent_pset.inputs[i].explicit_value || sent_pset.inputs[i].explicit_asset ||
                     sent_pset.inputs[i].value_proof || sent_pset.inputs[i].asset_proof)
            << "input " << i;
    }
    EXPECT_TRUE(caller_has_explicit);

    // Writes the witness straight into send.pset, so from here on the untouched state is only in
    // the copy made before.
    ASSERT_TRUE(payjoin::signed_pset(send.pset, send.server_outpoints, signed_answer));
    // The witness verifies against the client's own transaction, by the service's key.
    const std::size_t i = send.server_input();
    const auto& input = send.pset.inputs[i];
    ASSERT_TRUE(input.final_script_witness);
    const auto& witness = *input.final_script_witness;
    // A P2WPKH witness is the signature followed by the public key.
    ASSERT_EQ(witness.size(), 2u);
    EXPECT_EQ(witness[1], service.key().serialize().to_vector());
    // Built from the client's copy and not from the answer, so a signature over any other
    // transaction fails below.
    const auto tx = must(elements::unsigned_transaction(before), "transaction");
    const elements::SighashCache cache(tx);
    const auto key_hash = crypto::hash160(service.key().serialize().span());
    // For a P2WPKH input the SegWit v0 digest is taken over the P2PKH script of the same key hash,
    // and it commits to the value of the spent output, here as it stands in the witness UTXO.
    const auto digest = must(cache.segwit_v0(i, bitcoin::p2pkh_script(key_hash),
                                             input.witness_utxo->value, elements::sighash::kAll),
                             "digest");
    // The last byte of the item is the sighash type and not part of the DER signature, so it is
    // cut off before parsing.
    const auto signature = must(
        secp::EcdsaSignature::parse_der(base::ByteSpan(witness[0].data(), witness[0].size() - 1)),
        "signature");
    EXPECT_TRUE(secp::verify_ecdsa(signature, digest, service.key()));
    // Nothing else of the client's PSET changed.
    elements::Pset unsigned_again = send.pset;
    // With the one new witness taken out again the PSET must equal the copy, so a change to any
    // other compared field shows up here.
    unsigned_again.inputs[i].final_script_witness.reset();
    EXPECT_EQ(unsigned_again, before);
}

TEST_F(PayjoinClient, RefusesEveryFaultOfTheOffer) {
    struct Case {
        Fault fault;
        std::string message;  // "{coin}" stands for the outpoint of the last coin offered
    };
    // The limits are tried just above their edge: a fixed fee of 2100000000000001 is refused here,
    // while ChecksTheOfferInOrder has 2100000000000000 accepted.
    const Case cases[] = {
        {Fault::PriceZero, "invalid price 0"},
        {Fault::PriceNegative, "invalid price -1.5"},
        {Fault::PriceAboveLimit, "invalid price 1000000000000.001"},
        {Fault::FixedFeeAboveLimit, "invalid fixed fee 2100000000000001"},
        {Fault::FeeAddressOtherNetwork, "the fee address is from a different network"},
        {Fault::FeeAddressUnconfidential, "the fee address is not confidential"},
        {Fault::ChangeAddressOtherNetwork, "the change address is from a different network"},
        {Fault::ChangeAddressUnconfidential, "the change address is not confidential"},
        {Fault::SameAddresses, "one address for the fee and the change"},
        {Fault::NoCoins, "no coins"},
        {Fault::CoinNotLbtc, "the coin {coin} is not L-BTC"},
        {Fault::CoinEmpty, "the coin {coin} is empty"},
        {Fault::CoinNotSegwit, "the coin {coin} is not a native SegWit one"},
        {Fault::CoinNotBlinded, "the coin {coin} is not blinded"},
        {Fault::CoinCommitmentsLie, "the coin {coin} does not hold what the server says"},
    };
    for (const auto& c : cases) {
        // The fault has to be set before the offer is requested, as it shapes the answer to that
        // request.
        service.set_fault(c.fault);
        const auto answer =
            must(post(service, payjoin::start_request(gold(), payjoin::kClientName)), "post");
        std::string expected = c.message;
        if (auto at = expected.find("{coin}"); at != std::string::npos) {
            // The coin is taken from this very answer, since its outpoint is not known when the
            // table is written. The 6 is the length of the placeholder.
            expected.replace(at, 6, coin_text(json::parse(answer.text)["start"]["utxos"].back()));
        }
        const auto order = payjoin::start(kNetwork, gold(), answer);
        ASSERT_FALSE(order) << static_cast<int>(c.fault);
        EXPECT_EQ(message(order.error()), expected) << static_cast<int>(c.fault);
    }
}

// Offers edited by hand for the limits and the order of the checks.
TEST_F(PayjoinClient, ChecksTheOfferInOrder) {
    const auto good = json::parse(
        must(post(service, payjoin::start_request(gold(), payjoin::kClientName)), "post").text);
    // Wrong in two ways, on another network and without a blinding key, so the message shows which
    // check comes first.
    const std::string other_network =
        elements::Address::from_script(wallet_script(0x50), std::nullopt, elements::Network::Liquid)
            ->to_string();
    // Right network but no blinding key, so only the check for confidentiality can refuse it.
    const std::string unconfidential =
        elements::Address::from_script(wallet_script(0x50), std::nullopt,
                                       elements::Network::ElementsRegtest)
            ->to_string();
    const std::string first_coin = coin_text(good["start"]["utxos"][0]);
    const std::string second_coin = coin_text(good["start"]["utxos"][1]);
    struct Case {
        const char* name;
        // Receives the object under "start", not the whole answer.
        std::function<void(json&)> edit;
        std::string message;      // empty: accepted
        std::string raw_price{};  // written in place of the price, when given
    };
    // 64 hex digits make a 32-byte factor of zero. Zeroing value_bf alone, with asset_bf left as
    // offered, is enough for the coin to count as not blinded.
    const std::string zero(64, '0');
    // Several rows carry two defects and expect only the message of the check that runs first.
    // Near 1e12 neighbouring doubles lie about 0.00012 apart, so 1000000000000.0002 is a value of
    // its own above the limit and prints back with the same digits.
    const Case cases[] = {
        {"a price of 1e12", [](json& s) { s["price"] = 1e12; }, ""},
        {"a price above 1e12", [](json& s) { s["price"] = 1000000000000.0002; },
         "invalid price 1000000000000.0002"},
        {"a tiny price", [](json& s) { s["price"] = 1e-7; }, ""},
        // JSON has no infinities: a number beyond the range of doubles does not read.
        {"a price beyond doubles", [](json&) {}, "number out of range", "1e999"},
        {"the largest fixed fee", [](json& s) { s["fixed_fee"] = 2'100'000'000'000'000u; }, ""},
        {"the network before the blinding key", [&](json& s) { s["fee_address"] = other_network; },
         "the fee address is from a different network"},
        {"the fee address before the change address",
         [&](json& s) {
             // Each address has a different defect, so the message tells which of the two was
             // looked at first.
             s["fee_address"] = unconfidential;
             s["change_address"] = other_network;
         },
         "the fee address is not confidential"},
        {"the addresses before the coins",
         [&](json& s) {
             s["change_address"] = s["fee_address"];
             s["utxos"] = json::array();
         },
         "one address for the fee and the change"},
        {"one blinding factor zero", [&](json& s) { s["utxos"][1]["value_bf"] = zero; },
         "the coin " + second_coin + " is not blinded"},
        {"only the first bad coin",
         [&](json& s) {
             s["utxos"][0]["value"] = 0;
             s["utxos"][1]["asset_bf"] = zero;
         },
         "the coin " + first_coin + " is empty"},
        {"the asset before the value",
         [&](json& s) {
             s["utxos"][0]["value"] = 0;
             s["utxos"][0]["asset_id"] = gold().to_string();
         },
         "the coin " + first_coin + " is not L-BTC"},
        {"another answer", [](json&) {}, "Sign(SignResponse { pset: \"x\" })"},
        {"no expires_at", [](json& s) { s.erase("expires_at"); }, "missing field `expires_at`"},
    };
    for (const auto& c : cases) {
        // Every case edits a fresh copy, so the changes do not pile up.
        json answer = good;
        c.edit(answer["start"]);
        std::string text = answer.dump();
        // The edit sees only the order, so an answer of another kind has to replace the whole
        // text.
        if (std::string_view(c.name) == "another answer") text = R"({"sign":{"pset":"x"}})";
        if (!c.raw_price.empty()) {
            // A double cannot hold 1e999, so the number is patched into the finished text. The
            // search relies on dump() writing no space after the colon; if nothing were found,
            // replace() would throw.
            const std::string price = "\"price\":" + json(answer["start"]["price"]).dump();
            text.replace(text.find(price), price.size(), "\"price\":" + c.raw_price);
        }
        const auto order = payjoin::start(kNetwork, gold(), payjoin::JsonValue{text});
        if (c.message.empty()) {
            EXPECT_TRUE(order) << c.name << ": " << order.error().what();
            continue;
        }
        ASSERT_FALSE(order) << c.name;
        // Looks for the text anywhere in the message, so what the client writes around a reading
        // error stays open.
        EXPECT_NE(message(order.error()).find(c.message), std::string::npos)
            << c.name << ": " << order.error().what();
    }
}

TEST_F(PayjoinClient, RefusesEveryFaultOfTheSignatures) {
    struct Case {
        Fault fault;
        std::string reason;  // of the service's input; none: the answer as a whole
        // True when the answer is refused before a single input is looked at, so the message has
        // no "input N: " in front.
        bool whole = false;
    };
    const Case cases[] = {
        {Fault::ExtraInput, "another transaction", true},
        {Fault::OtherOutpoint, "another transaction"},
        {Fault::NoWitness, "not signed"},
        {Fault::ScriptSig, "unexpected script"},
        {Fault::ThreeWitnessItems, "unexpected witness"},
        {Fault::UncompressedKey, "unexpected witness"},
        {Fault::OtherKey, "signed with another key"},
        {Fault::SighashSingle, "invalid signature"},
        {Fault::HighS, "invalid signature"},
        {Fault::CoinUnsigned, "not signed"},
    };
    Send send = prepare(service, wallet);
    // One request serves all cases: the order and the PSET stay the same and only the service's
    // fault changes.
    const auto request = payjoin::sign_request(send.order.order_id, send.pset);
    for (const auto& c : cases) {
        service.set_fault(c.fault);
        // signed_pset() writes to the PSET it is given, so each case gets its own copy.
        elements::Pset pset = send.pset;
        const auto answer = must(post(service, request), "post");
        const auto result = payjoin::signed_pset(pset, send.server_outpoints, answer);
        ASSERT_FALSE(result) << static_cast<int>(c.fault);
        // The position depends on the shuffle, so it is looked up: with the service's coin at
        // input 1, a missing witness reads "input 1: not signed".
        const std::string expected =
            c.whole ? c.reason : "input " + std::to_string(send.server_input()) + ": " + c.reason;
        EXPECT_EQ(message(result.error()), expected) << static_cast<int>(c.fault);
    }
}

TEST_F(PayjoinClient, ChecksTheSignAnswer) {
    Send send = prepare(service, wallet);
    const auto good =
        must(post(service, payjoin::sign_request(send.order.order_id, send.pset)), "post");
    // A case spoils one side only: either the answer is bad and the edit does nothing, or the good
    // answer meets a changed PSET or set of outpoints.
    struct Case {
        const char* name;
        std::string answer;
        std::function<void(elements::Pset&, std::set<elements::OutPoint>&)> edit;
        std::string message;
    };
    const auto none = [](elements::Pset&, std::set<elements::OutPoint>&) {};
    const std::size_t at = send.server_input();
    // The bad answers go inwards layer by layer, from the variant to the field, the base64 text
    // and the PSET inside it, so each row passes the checks before its own.
    const Case cases[] = {
        {"not the sign variant", R"({"accepted_assets":{"accepted_asset":[]}})", none,
         "AcceptedAssets(AcceptedAssetsResponse { accepted_asset: [] })"},
        {"no pset", R"({"sign":{}})", none, "missing field `pset`"},
        {"not base64", R"({"sign":{"pset":"!!!!"}})", none, "invalid base64"},
        // "QR==" has fill bits that are not zero: not the canonical text of its byte.
        {"base64 with loose fill", R"({"sign":{"pset":"QR=="}})", none, "invalid base64"},
        {"base64 without fill", R"({"sign":{"pset":"QQ"}})", none, "invalid base64"},
        {"not a PSET", R"({"sign":{"pset":"QQ=="}})", none, "invalid PSET: "},
        {"a server coin that is not spent", good.text,
         [](elements::Pset&, std::set<elements::OutPoint>& outpoints) {
             // The outpoint is added to the real one, so a single coin that no input spends is
             // enough to refuse the answer.
             elements::OutPoint other;
             other.txid.bytes.fill(0x42);
             outpoints.insert(other);
         },
         "the transaction does not spend the server's coins"},
        {"no spent output", good.text,
         [at](elements::Pset& pset, std::set<elements::OutPoint>&) {
             // The spent output supplies the value the signature commits to, so without it the
             // signature cannot be checked.
             pset.inputs[at].witness_utxo.reset();
         },
         "input " + std::to_string(at) + ": missing the spent output"},
    };
    for (const auto& c : cases) {
        elements::Pset pset = send.pset;
        auto outpoints = send.server_outpoints;
        c.edit(pset, outpoints);
        const auto result = payjoin::signed_pset(pset, outpoints, payjoin::JsonValue{c.answer});
        ASSERT_FALSE(result) << c.name;
        // Compares the beginning only, because "invalid PSET: " is followed by the parser's own
        // words.
        EXPECT_TRUE(message(result.error()).starts_with(c.message))
            << c.name << ": " << result.error().what();
    }
    // A client input with a script signature of its own loses it for the service's witness.
    elements::Pset pset = send.pset;
    // A native SegWit input must have an empty script signature, so one left beside the witness
    // would make the spend invalid.
    pset.inputs[at].final_script_sig = bitcoin::Script(base::Bytes{0x00});
    ASSERT_TRUE(payjoin::signed_pset(pset, send.server_outpoints, good));
    EXPECT_FALSE(pset.inputs[at].final_script_sig);
    EXPECT_TRUE(pset.inputs[at].final_script_witness);
}

TEST_F(PayjoinClient, ReadsTheAcceptedAssetsOrSaysWhy) {
    // An answer of the wrong kind is printed whole in the message, which helps to tell it from a
    // malformed one.
    const auto wrong = payjoin::accepted_assets(payjoin::JsonValue{R"({"sign":{"pset":""}})"});
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().what(),
              "unexpected answer of the server: Sign(SignResponse { pset: \"\" })");
    const auto broken = payjoin::accepted_assets(payjoin::JsonValue{R"({"accepted_assets":{}})"});
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().what().find("missing field `accepted_asset`"), std::string::npos)
        << broken.error().what();
    // Compared as text, so the order of the keys counts, and the absent api_key must be written as
    // null and not left out.
    EXPECT_EQ(payjoin::start_request(gold(), payjoin::kClientName).text,
              R"({"start":{"asset_id":")" + gold().to_string() +
                  R"(","user_agent":"VelmarinDesktop","api_key":null}})");
}

TEST(PayjoinSilentService, TimesOut) {
    fake_payjoin::Options options;
    // The service sends no answer, so post() must give up after its 200 ms and return an error.
    // The options differ from the fixture's, hence a service of its own.
    options.silent = true;
    const fake_payjoin::Service service(options);
    EXPECT_FALSE(post(service, payjoin::accepted_assets_request(), 200ms));
}

}  // namespace
