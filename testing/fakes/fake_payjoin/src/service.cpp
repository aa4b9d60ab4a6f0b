/*
 * Plays the service's half of a payjoin: offers blinded coins against a fee asset, then signs the
 * inputs of a returned PSET that spend them. Construction pays the coins on a fixture chain.
 * Requests from the service's own listener and from serve meet in handle, which records them and
 * passes them to accepted_assets, start or sign under one mutex. A client calls start before sign,
 * because sign takes only order ids that start gave out. The fault in effect bends single values
 * on the way out: start changes the JSON of its offer, and add_signatures changes a signature or
 * input after the digests are made.
 */
#include "testing/fakes/fake_payjoin/src/service.h"

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/base/src/assert.h"
#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/script.h"
#include "platform/crypto/src/hash.h"
#include "platform/elements/src/address.h"
#include "platform/elements/src/pset.h"
#include "platform/elements/src/sighash.h"
#include "platform/secp/src/ecdsa.h"

namespace fake_payjoin {
namespace {

using nlohmann::json;

// Repeats one byte 32 times, so a fill always names the same key. The dereference needs a fill
// from 0x01 to 0xfe: 0x00 gives zero and 0xff gives a number above the group order, and neither is
// a secret key.
secp::SecretKey test_key(std::uint8_t fill) {
    return *secp::SecretKey::parse(base::Bytes(32, fill));
}

crypto::Hash20 key_hash(const secp::PublicKey& key) {
    return crypto::hash160(key.serialize().span());
}

// The blinding key takes the next fill, so an address uses two of them: 0x74 also takes 0x75, and
// 0x76 also takes 0x77. Keep the fills of different addresses at least two apart.
elements::Address address_of(std::uint8_t fill, bool confidential, elements::Network network) {
    const std::optional<secp::PublicKey> blinding =
        confidential ? std::optional(test_key(static_cast<std::uint8_t>(fill + 1)).public_key())
                     : std::nullopt;
    return *elements::Address::from_script(
        bitcoin::p2wpkh_script(key_hash(test_key(fill).public_key())), blinding, network);
}

// Regtest becomes Liquid and whatever else becomes regtest, so the result always differs from the
// argument.
elements::Network other_network(elements::Network network) {
    return network == elements::Network::ElementsRegtest ? elements::Network::Liquid
                                                         : elements::Network::ElementsRegtest;
}

fake_http::Response answer(int status, const json& body) {
    return {status, {{"Content-Type", "application/json"}}, body.dump()};
}

fake_http::Response refuse(int status, std::string why) {
    return answer(status, json{{"error", std::move(why)}});
}

// n − s for the group order n: the other S of the same signature, the high one when s is low.
base::ByteArray<32> negated(const base::ByteArray<32>& s) {
    static constexpr std::uint8_t kOrder[32] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                                0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe,
                                                0xba, 0xae, 0xdc, 0xe6, 0xaf, 0x48, 0xa0, 0x3b,
                                                0xbf, 0xd2, 0x5e, 0x8c, 0xd0, 0x36, 0x41, 0x41};
    base::ByteArray<32> out;
    // Byte-wise subtraction from the last, least significant byte up. If s ends in 0x42, the first
    // step is 0x41 - 0x42 = -1, which is stored as 0xff with a borrow of 1 for the next byte. For
    // s from 1 to n - 1 no borrow is left at the end.
    int borrow = 0;
    for (int k = 31; k >= 0; --k) {
        int d = kOrder[k] - s.bytes[static_cast<std::size_t>(k)] - borrow;
        borrow = d < 0 ? 1 : 0;
        out.bytes[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(d + 256 * borrow);
    }
    return out;
}

}  // namespace

struct Service::Impl {
    explicit Impl(Options o)
        : options(std::move(o)),
          policy_asset(options.policy_asset.value_or(
              elements::network_params(options.network).policy_asset)),
          http(fake_http::Options{.silent = options.silent}),
          owner(test_key(0x71)),
          other(test_key(0x72)),
          blinding(test_key(0x73)),
          builder(policy_asset, 37) {
        const auto script = bitcoin::p2wpkh_script(key_hash(owner.public_key()));
        // Each coin gets a transaction with a single requested output, which is read back at index
        // 0 together with the secrets the builder kept for it. Paying to the owner's key hash is
        // what lets add_signatures sign for it later.
        auto make = [&](const elements::AssetId& asset, std::uint64_t value) {
            const auto txid = builder.pay({{script, asset, value, blinding.public_key()}});
            const elements::OutPoint outpoint{txid, 0};
            return Coin{outpoint, builder.transaction(txid).outputs[0], builder.secrets(outpoint)};
        };
        for (const std::uint64_t value : options.coin_values)
            coins.push_back(make(policy_asset, value));
        // A coin of an asset made up for the CoinNotLbtc fault. It stays out of coins, so coins()
        // does not list it and add_signatures does not sign for it.
        elements::AssetId foreign;
        foreign.bytes.fill(0x99);
        foreign_coin = make(foreign, 40'000);
        builder.mine();
        // Installed after the coins are made and mined, so a request that comes through it finds
        // the offer complete.
        http.handle([this](const fake_http::Request& r) { return handle(r); });
    }

    // The lock is held for the whole request, so a fault set meanwhile takes effect from the next
    // one. The request is recorded before the checks, which means refused ones show up in
    // requests() too. The path is checked before the method: a GET of an unknown path gets 404,
    // not 405.
    fake_http::Response handle(const fake_http::Request& request) {
        std::lock_guard lock(mutex);
        received.push_back(request);
        if (request.target != "/payjoin") return refuse(404, "not found");
        if (request.method != "POST") return refuse(405, "POST only");
        const auto type = request.header("Content-Type");
        // A prefix match, so that a type with parameters such as "application/json; charset=utf-8"
        // passes.
        if (!type || !type->starts_with("application/json")) {
            return refuse(415, "expected a JSON body");
        }
        // With exceptions off, bad JSON gives a discarded value, which is not an object and so
        // ends in the 400 below.
        const json body = json::parse(request.body, nullptr, false);
        // The single member's name is the request and its value the record. A body with both
        // "start" and "sign" has size 2 and is refused rather than answered in part.
        if (!body.is_object() || body.size() != 1 || !body.begin()->is_object()) {
            return refuse(400, "expected one request object");
        }
        const std::string& method = body.begin().key();
        const json& record = *body.begin();
        if (method == "accepted_assets") return accepted_assets();
        if (method == "start") return start(record);
        if (method == "sign") return sign(record);
        return refuse(400, "unknown request " + method);
    }

    fake_http::Response accepted_assets() const {
        // Made as an array from the start, so that with no accepted assets the answer holds [] and
        // not null.
        json list = json::array();
        for (const auto& asset : options.accepted_assets) {
            list.push_back({{"asset_id", asset.to_string()}});
        }
        return answer(200, json{{"accepted_assets", {{"accepted_asset", list}}}});
    }

    // Blinding factors are written in reversed byte order and commitments in plain order, so the
    // two kinds of hex must not be mixed up. The coin has to be blinded, because both commitments
    // are dereferenced unchecked.
    static json coin_json(const Coin& coin) {
        return {{"txid", coin.outpoint.txid.to_string()},
                {"vout", coin.outpoint.vout},
                {"script_pub_key", base::to_hex(coin.output.script_pubkey.bytes)},
                {"asset_id", coin.secrets.asset.to_string()},
                {"value", coin.secrets.value},
                {"asset_bf", base::to_hex_reversed(coin.secrets.asset_blinder.span())},
                {"value_bf", base::to_hex_reversed(coin.secrets.value_blinder.span())},
                {"asset_commitment", base::to_hex(coin.output.asset.commitment()->span())},
                {"value_commitment", base::to_hex(coin.output.value.commitment()->span())}};
    }

    fake_http::Response start(const json& record) {
        // A missing field reads as null, so both an absent asset_id and one of another type come
        // to the refusal below instead of throwing.
        const json asset_field = record.value("asset_id", json());
        const std::string asset_text =
            asset_field.is_string() ? asset_field.get<std::string>() : "";
        const auto asset = elements::AssetId::parse(asset_text);
        if (!asset ||
            std::ranges::find(options.accepted_assets, *asset) == options.accepted_assets.end()) {
            return refuse(400, "the fee is not accepted in " + asset_text);
        }
        // Ids count up from "order-1". They are not removed from order_ids, so its size gives the
        // next number without repeats.
        const std::string order_id = "order-" + std::to_string(order_ids.size() + 1);
        order_ids.push_back(order_id);

        double price = options.price;
        std::uint64_t fixed_fee = options.fixed_fee;
        auto fee = address_of(0x74, true, options.network);
        auto change = address_of(0x76, true, options.network);
        json utxos = json::array();
        for (std::size_t k = 0; k < coins.size(); ++k) {
            // Only the last coin is replaced or spoiled, so with the default two the first stays
            // correct and a client has to check beyond it. With no coin values there is nothing to
            // spoil.
            const bool last = k + 1 == coins.size();
            json coin = coin_json(last && fault == Fault::CoinNotLbtc ? foreign_coin : coins[k]);
            if (last) spoil_coin(coin);
            utxos.push_back(std::move(coin));
        }
        // These faults overwrite values already built correctly above, so a case changes only what
        // it names. Coin and sign faults fall to the default and leave these values alone.
        switch (fault) {
            case Fault::PriceZero:
                price = 0;
                break;
            case Fault::PriceNegative:
                price = -1.5;
                break;
            case Fault::PriceAboveLimit:
                price = 1'000'000'000'000.001;
                break;
            case Fault::FixedFeeAboveLimit:
                fixed_fee = 2'100'000'000'000'001;
                break;
            case Fault::FeeAddressOtherNetwork:
                // Same keys as the correct address; only the network differs, so a client has to
                // check the network itself to notice.
                fee = address_of(0x74, true, other_network(options.network));
                break;
            case Fault::FeeAddressUnconfidential:
                fee = address_of(0x74, false, options.network);
                break;
            case Fault::ChangeAddressOtherNetwork:
                change = address_of(0x76, true, other_network(options.network));
                break;
            case Fault::ChangeAddressUnconfidential:
                change = address_of(0x76, false, options.network);
                break;
            case Fault::SameAddresses:
                change = fee;
                break;
            case Fault::NoCoins:
                utxos = json::array();
                break;
            default:
                break;
        }
        return answer(200, json{{"start",
                                 {{"order_id", order_id},
                                  {"expires_at", options.expires_at},
                                  {"price", price},
                                  {"fixed_fee", fixed_fee},
                                  {"fee_address", fee.to_string()},
                                  {"change_address", change.to_string()},
                                  {"utxos", utxos}}}});
    }

    // Changes the JSON copy and not the stored Coin, so chain data and signing go on using the
    // true values.
    void spoil_coin(json& coin) const {
        switch (fault) {
            case Fault::CoinEmpty:
                coin["value"] = 0;
                break;
            case Fault::CoinNotSegwit:
                // The P2SH script wraps the same key hash that the coin's real script pays to, so
                // only the script type is off.
                coin["script_pub_key"] =
                    base::to_hex(bitcoin::p2sh_script(key_hash(owner.public_key())).bytes);
                break;
            case Fault::CoinNotBlinded:
                coin["asset_bf"] = std::string(64, '0');
                break;
            case Fault::CoinCommitmentsLie:
                // The commitments and blinding factors stay as they were, so only recomputing the
                // value commitment shows the lie. With the default coins the last one reads
                // 120,001 while its commitment holds 120,000.
                coin["value"] = coin["value"].get<std::uint64_t>() + 1;
                break;
            default:
                break;
        }
    }

    // Works on a parsed copy of the PSET and answers with it encoded again. An order id stays
    // known after use, so the same order can be signed more than once.
    fake_http::Response sign(const json& record) {
        const json order = record.value("order_id", json());
        const json text = record.value("pset", json());
        if (!order.is_string() || !text.is_string()) {
            return refuse(400, "expected {\"order_id\": string, \"pset\": string}");
        }
        if (std::ranges::find(order_ids, order.get<std::string>()) == order_ids.end()) {
            return refuse(400, "unknown order");
        }
        auto pset = elements::parse_pset_base64(text.get<std::string>());
        if (!pset) return refuse(400, "invalid PSET: " + pset.error().what());
        // Skipping the signing still leaves the PSET parsed and encoded again, so an unreadable
        // one is refused under this fault too.
        if (fault != Fault::CoinUnsigned) {
            auto signed_ok = add_signatures(*pset);
            if (!signed_ok) return refuse(400, signed_ok.error());
        }
        // Done after signing, so the digests cover the PSET as it was given and the copy carries
        // the last input's witness, if it has one. The check for empty guards back(), which has no
        // meaning on an empty list.
        if (fault == Fault::ExtraInput && !pset->inputs.empty()) {
            pset->inputs.push_back(pset->inputs.back());
        }
        return answer(200, json{{"sign", {{"pset", elements::to_base64(*pset)}}}});
    }

    // Signs and finalises every input that spends one of its coins, against the commitment it
    // knows the coin by. Every digest is computed before anything changes.
    std::expected<void, std::string> add_signatures(elements::Pset& pset) const {
        auto tx = elements::unsigned_transaction(pset);
        if (!tx) return std::unexpected("PSET without a transaction: " + tx.error().what());
        const elements::SighashCache cache(*tx);
        // Ties a digest to its input's index, since inputs that are not the service's are skipped
        // and positions in made do not match those in the PSET.
        struct Signed {
            std::size_t input;
            crypto::Hash32 digest;
        };
        std::vector<Signed> made;
        for (std::size_t i = 0; i < pset.inputs.size(); ++i) {
            const auto& input = pset.inputs[i];
            // An input without a full outpoint cannot be matched to a coin, so it is left as it
            // came, like inputs that belong to others.
            if (!input.previous_txid || !input.output_index) continue;
            const elements::OutPoint spent{*input.previous_txid, *input.output_index};
            const auto coin = std::ranges::find(coins, spent, &Coin::outpoint);
            if (coin == coins.end()) continue;
            // For a P2WPKH output the segwit v0 digest takes the P2PKH script of the same key hash
            // as its script code, not the output's own script. In Elements it also covers the
            // value as committed. That commitment comes from the stored coin and not from the
            // PSET, so a wrong value there does not change what is signed.
            const bitcoin::Script code = bitcoin::p2pkh_script(key_hash(owner.public_key()));
            auto digest = cache.segwit_v0(i, code, coin->output.value, elements::sighash::kAll);
            if (!digest) return std::unexpected("cannot sign: " + digest.error().what());
            made.push_back({i, *digest});
        }
        for (const auto& s : made) {
            auto& input = pset.inputs[s.input];
            // Under OtherKey the digest is still the one made for the owner's key hash. Signature
            // and witness key then agree with each other but not with the coin's script.
            const secp::SecretKey& signer = fault == Fault::OtherKey ? other : owner;
            auto signature = secp::sign_ecdsa(signer, s.digest);
            if (fault == Fault::HighS) {
                // The compact form is R in the first 32 bytes and S in the last 32. Only S is
                // swapped, and the signature is parsed back so that the DER form below carries the
                // high value.
                base::ByteArray<64> compact = signature.serialize_compact();
                base::ByteArray<32> low;
                std::copy(compact.bytes.begin() + 32, compact.bytes.end(), low.bytes.begin());
                const auto high = negated(low);
                std::copy(high.bytes.begin(), high.bytes.end(), compact.bytes.begin() + 32);
                signature = *secp::EcdsaSignature::parse_compact(compact.span());
            }
            base::Bytes sig = signature.serialize_der();
            // A witness signature is the DER bytes with the type byte after them. The digest was
            // made for kAll in either case, so 0x03 changes the label and not what was signed.
            sig.push_back(fault == Fault::SighashSingle ? 0x03 : elements::sighash::kAll);
            const secp::PublicKey key = signer.public_key();
            if (fault == Fault::NoWitness) {
                input.partial_sigs.insert_or_assign(
                    bitcoin::PublicKey{key, true},
                    bitcoin::EcdsaSig{signature, elements::sighash::kAll});
                // Leaves before the witness is set, so the input holds the signature only as a
                // partial one.
                continue;
            }
            base::Bytes key_bytes = key.serialize().to_vector();
            if (fault == Fault::UncompressedKey)
                key_bytes = key.serialize_uncompressed().to_vector();
            elements::Witness witness{std::move(sig), std::move(key_bytes)};
            if (fault == Fault::ThreeWitnessItems) witness.push_back({0x01});
            input.final_script_witness = std::move(witness);
            if (fault == Fault::ScriptSig)
                input.final_script_sig = bitcoin::Script(base::Bytes{0x51});
            // Flips the lowest bit of the index, so a coin at output 0 becomes output 1 of the
            // same transaction. The digest was made before this, so the signature still commits to
            // the true outpoint.
            if (fault == Fault::OtherOutpoint) *input.output_index ^= 1;
        }
        return {};
    }

    Options options;
    // Stands before builder, which is constructed from it: members are initialised in the order
    // they are declared.
    elements::AssetId policy_asset;
    fake_http::Server http;
    secp::SecretKey owner;
    secp::SecretKey other;
    secp::SecretKey blinding;
    fake_electrum::LiquidBuilder builder;
    std::vector<Coin> coins;
    Coin foreign_coin;

    // Guards fault, order_ids and received. The coins and the chain do not change after
    // construction, so their accessors read them without it.
    mutable std::mutex mutex;
    Fault fault = Fault::None;
    std::vector<std::string> order_ids;
    std::vector<fake_http::Request> received;
};

Service::Service(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Service::~Service() = default;

// Drops the final slash, so that a caller can append "/payjoin" without doubling it.
std::string Service::base_url() const {
    const std::string url = impl_->http.url("/");
    return url.substr(0, url.size() - 1);
}

void Service::set_fault(Fault fault) {
    std::lock_guard lock(impl_->mutex);
    impl_->fault = fault;
}

// Refers to the service's own list, so the reference is good only while the Service lives.
const std::vector<Coin>& Service::coins() const {
    return impl_->coins;
}

const fake_electrum::LiquidBuilder& Service::chain() const {
    return impl_->builder;
}

secp::PublicKey Service::key() const {
    return impl_->owner.public_key();
}

// Computed from the same fill that start uses, but without the fault, so it stays the correct
// address even while offers name a spoiled one.
elements::Address Service::fee_address() const {
    return address_of(0x74, true, impl_->options.network);
}

elements::Address Service::change_address() const {
    return address_of(0x76, true, impl_->options.network);
}

// Goes straight to handle and shares its lock, record and orders with the service's own port. Of
// the headers only the content type is carried over, so that is all requests() shows for such a
// call. The silent option concerns only the own listener; this path still answers.
fake_ws::HttpReply Service::serve(const fake_ws::HttpRequest& request) {
    fake_http::Request asked{request.method, request.target, {}, request.body};
    if (request.content_type) asked.headers.emplace_back("Content-Type", *request.content_type);
    const fake_http::Response answer = impl_->handle(asked);
    std::string type = "application/json";
    for (const auto& [name, value] : answer.headers) {
        if (name == "Content-Type") type = value;
    }
    return fake_ws::HttpReply{answer.status, std::move(type), answer.body};
}

// Returns a copy made under the lock, so a test can read it while further requests arrive.
std::vector<fake_http::Request> Service::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

std::vector<std::string> Service::orders() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->order_ids;
}

}  // namespace fake_payjoin
