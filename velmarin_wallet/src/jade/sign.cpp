/*
 * Prepares a confidential Liquid transaction for signing on a Jade device and drives the exchange
 * that follows. Job::with turns a PSET into the opening request plus a queue holding one record
 * per input, then Job::reply takes the device's answers one at a time and says what to send next,
 * until finish puts the signatures into a copy of the PSET. The helpers before it decide which
 * outputs return to the wallet, show the device what blinded amounts hold, and build contract and
 * multisig data. Input records, keys and signatures are matched by position, so their order has to
 * follow the PSET's inputs.
 */
#include "velmarin_wallet/src/jade/sign.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/psbt_fields.h"
#include "platform/bitcoin/src/script.h"
#include "platform/crypto/src/hash.h"
#include "platform/elements/src/issuance.h"
#include "platform/elements/src/transaction.h"
#include "platform/secp/src/commitment.h"
#include "platform/secp/src/generator.h"
#include "zorv_common/src/pset.h"

namespace velmarin_wallet::jade::sign {

namespace cbor = ::codec::cbor;
using protocol::ChangeOutput;
using protocol::TrustedCommitment;

namespace {

// The device's budget for a contract's text.
constexpr std::size_t kMaxContractText = 760;
// Multisig::from_descriptor spends 8 of these characters on hex digits, which leaves at most 7 for
// the caller's prefix.
constexpr std::size_t kMaxMultisigName = 15;

// Version 0 and a push of 20 bytes: 2 + 20 = 22 bytes in all. The size is compared first, so the
// indexing stays within the script.
bool is_p2wpkh(const bitcoin::Script& s) {
    return s.size() == 22 && s.bytes[0] == 0x00 && s.bytes[1] == 0x14;
}
// HASH160, a push of 20 bytes, the hash, then EQUAL: 2 + 20 + 1 = 23 bytes, which puts the closing
// opcode at index 22.
bool is_p2sh(const bitcoin::Script& s) {
    return s.size() == 23 && s.bytes[0] == 0xa9 && s.bytes[1] == 0x14 && s.bytes[22] == 0x87;
}
bool is_p2wsh(const bitcoin::Script& s) {
    return s.size() == 34 && s.bytes[0] == 0x00 && s.bytes[1] == 0x20;
}
// A P2SH script alone does not tell what it wraps, so the output must also carry its redeem
// script, and that one must be P2WPKH.
bool is_sh_wpkh(const elements::PsetOutput& output) {
    return output.script && is_p2sh(*output.script) && output.redeem_script &&
           is_p2wpkh(*output.redeem_script);
}

base::Bytes to_bytes(base::ByteSpan span) {
    return base::Bytes(span.begin(), span.end());
}

// The first derivation entry of `fingerprint`, and whether a later one has it too.
struct WalletEntry {
    // Both pointers lead into the map given to wallet_entry and stay null when nothing matches, so
    // the map has to outlive this struct.
    const bitcoin::PublicKey* key = nullptr;
    const bitcoin::KeySource* source = nullptr;
    bool several = false;
};
// The map is ordered by public key, so the first match is the one with the lowest key. The scan
// stops at the second match because callers only need to know that the choice is ambiguous:
// Job::with and change_output both turn such an entry down.
WalletEntry wallet_entry(const std::map<bitcoin::PublicKey, bitcoin::KeySource>& derivation,
                         const bitcoin::Fingerprint& fingerprint) {
    WalletEntry out;
    for (const auto& [key, source] : derivation) {
        if (source.fingerprint != fingerprint) continue;
        if (out.key != nullptr) {
            out.several = true;
            break;
        }
        out.key = &key;
        out.source = &source;
    }
    return out;
}

std::string input_fault(std::size_t index, std::string_view what) {
    return fmt::format("input {} {}", index, what);
}

// Adds `amount` to the total of `asset`; false when it does not fit.
bool add_to(std::map<elements::AssetId, std::uint64_t>& totals, const elements::AssetId& asset,
            std::uint64_t amount) {
    // A new asset starts at zero here. The test subtracts from the maximum instead of adding, so
    // it can't wrap itself, and a refused amount leaves the total as it was.
    auto& total = totals[asset];
    if (total > UINT64_MAX - amount) return false;
    total += amount;
    return true;
}

std::vector<protocol::AssetSummary> summary_list(
    const std::map<elements::AssetId, std::uint64_t>& totals) {
    std::vector<protocol::AssetSummary> out;
    out.reserve(totals.size());
    // std::map of the internal bytes: ascending order of the internal ids.
    for (const auto& [asset, satoshi] : totals) {
        out.push_back({protocol::JadeAssetId::from(asset), satoshi});
    }
    return out;
}

}  // namespace

std::string Error::what() const {
    // The last branch takes whatever the tests above leave over, so a new alternative with a
    // `text` member would compile and be reported as an invalid signature unless it gets its own
    // branch.
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, error::Unsupported>) {
                return fmt::format("the transaction can't be signed with a Jade: {}", e.text);
            } else if constexpr (std::is_same_v<T, error::Refused>) {
                return "the device refused the transaction";
            } else if constexpr (std::is_same_v<T, error::UnexpectedReply>) {
                return fmt::format("unexpected reply of the device: {}", e.text);
            } else if constexpr (std::is_same_v<T, error::MissingSignature>) {
                return fmt::format("the device did not sign input {}", e.input);
            } else {
                return fmt::format("invalid signature from the device: {}", e.text);
            }
        },
        *this);
}

// Steps become plain 32-bit numbers with the hardened bit kept, which is the form change_output
// compares against.
protocol::Path to_path(const bitcoin::DerivationPath& path) {
    protocol::Path out;
    out.reserve(path.size());
    for (const auto& step : path.steps()) out.push_back(step.to_u32());
    return out;
}

// ---- Firmware, contracts.

bool firmware_at_least(std::string_view version, std::array<std::uint32_t, 3> minimum) {
    // Cuts the version at the first character that is neither a digit nor a dot, so a suffix does
    // not matter: "1.0.24-beta" is read as "1.0.24".
    const auto end = std::find_if(version.begin(), version.end(),
                                  [](char c) { return !((c >= '0' && c <= '9') || c == '.'); });
    const std::string_view kept(version.begin(), end);
    std::array<std::uint32_t, 3> parts{};
    std::size_t count = 0;
    std::size_t at = 0;
    while (true) {
        const auto dot = kept.find('.', at);
        const auto part = kept.substr(at, dot == std::string_view::npos ? kept.npos : dot - at);
        if (count == 3 || part.empty()) return false;
        std::uint32_t n = 0;
        const auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
        // A part too large for 32 bits sets ec, so it counts as an unreadable version rather than
        // a high one.
        if (ec != std::errc{} || ptr != part.data() + part.size()) return false;
        parts[count++] = n;
        if (dot == std::string_view::npos) break;
        at = dot + 1;
    }
    // Arrays compare from the first element on, so major outranks minor and minor outranks patch:
    // {1, 0, 24} is at least {0, 9, 99}.
    return count == 3 && parts >= minimum;
}

// Converts recursively, and one value that can't be represented, at any depth, fails the whole
// contract. Dropping only that value would change the contract's text and with it the hash that
// asset_info checks.
std::optional<cbor::Value> contract_cbor(const nlohmann::json& contract) {
    switch (contract.type()) {
        case nlohmann::json::value_t::null:
            return cbor::Value(cbor::Null{});
        case nlohmann::json::value_t::boolean:
            return cbor::Value(contract.get<bool>());
        case nlohmann::json::value_t::string:
            return cbor::text(contract.get<std::string>());
        case nlohmann::json::value_t::number_unsigned:
            return cbor::Value(cbor::Unsigned{contract.get<std::uint64_t>()});
        case nlohmann::json::value_t::number_integer:
            return cbor::integer(contract.get<std::int64_t>());
        case nlohmann::json::value_t::array: {
            cbor::Array out;
            out.reserve(contract.size());
            for (const auto& element : contract) {
                auto value = contract_cbor(element);
                if (!value) return std::nullopt;
                out.push_back(std::move(*value));
            }
            return cbor::Value(std::move(out));
        }
        case nlohmann::json::value_t::object: {
            std::vector<std::pair<std::string, cbor::Value>> entries;
            entries.reserve(contract.size());
            // Values are converted first and sorted by key afterwards. jade_json keeps the order
            // of the map it is given, so the order fixed here decides the text that gets hashed,
            // for nested objects as well.
            for (const auto& [key, element] : contract.items()) {
                auto value = contract_cbor(element);
                if (!value) return std::nullopt;
                entries.emplace_back(key, std::move(*value));
            }
            // Bytewise, a prefix first: std::string compares its chars as unsigned bytes.
            std::stable_sort(entries.begin(), entries.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            cbor::Map out;
            out.reserve(entries.size());
            for (auto& [key, value] : entries) out.emplace_back(cbor::text(key), std::move(value));
            return cbor::Value(std::move(out));
        }
        default:  // fractional numbers, binary values, discarded values
            return std::nullopt;
    }
}

// Appends the compact JSON text of a value, without spaces and with map entries in their stored
// order. Strings are written just as they are, with no escapes. On false, `out` may already hold
// part of the text, so the caller has to discard it.
bool jade_json(const cbor::Value& value, std::string& out) {
    if (const auto* u = value.get_if<cbor::Unsigned>()) {
        out += std::to_string(u->value);
        return true;
    }
    // CBOR stores a negative integer as n with the meaning -1 - n, so n = 4 is written as "-5".
    if (const auto* n = value.get_if<cbor::Negative>()) {
        // -1 - n, written without overflowing for n = 2^64 - 1.
        out += '-';
        out += n->n == UINT64_MAX ? std::string("18446744073709551616") : std::to_string(n->n + 1);
        return true;
    }
    if (const auto* t = value.get_if<cbor::Text>()) {
        out += '"';
        out += t->text;
        out += '"';
        return true;
    }
    if (const auto* b = value.get_if<bool>()) {
        out += *b ? "true" : "false";
        return true;
    }
    if (value.get_if<cbor::Null>() != nullptr) {
        out += "null";
        return true;
    }
    if (const auto* a = value.get_if<cbor::Array>()) {
        out += '[';
        for (std::size_t i = 0; i < a->size(); ++i) {
            if (i > 0) out += ',';
            if (!jade_json((*a)[i], out)) return false;
        }
        out += ']';
        return true;
    }
    if (const auto* m = value.get_if<cbor::Map>()) {
        out += '{';
        for (std::size_t i = 0; i < m->size(); ++i) {
            const auto* key = (*m)[i].first.get_if<cbor::Text>();
            // JSON allows only text as a key, so a map with another kind of key has no text form.
            if (key == nullptr) return false;
            if (i > 0) out += ',';
            out += '"';
            out += key->text;
            out += "\":";
            if (!jade_json((*m)[i].second, out)) return false;
        }
        out += '}';
        return true;
    }
    return false;  // byte strings, tags, simple values, floats
}

// Proves that the contract belongs to the asset before it is offered to the device. The text is
// hashed, the hash and the issuance's outpoint give the entropy, and the entropy gives an asset id
// that must equal `asset`. A changed field, another key order or a wrong outpoint ends in nullopt.
std::optional<protocol::AssetInfo> asset_info(const elements::AssetId& asset,
                                              const nlohmann::json& contract,
                                              const elements::OutPoint& issuance_prevout) {
    if (!contract.is_object()) return std::nullopt;
    auto converted = contract_cbor(contract);
    if (!converted) return std::nullopt;
    std::string text;
    // The limit applies to the text as jade_json writes it, not to the JSON the caller started
    // from. A text of exactly kMaxContractText bytes still passes.
    if (!jade_json(*converted, text) || text.size() > kMaxContractText) return std::nullopt;
    const auto hash = crypto::sha256(
        base::ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    elements::ContractHash contract_hash;
    std::copy(hash.begin(), hash.end(), contract_hash.bytes.begin());
    const auto entropy = elements::asset_entropy(issuance_prevout, contract_hash);
    if (elements::issued_asset_id(entropy) != asset) return std::nullopt;
    return protocol::AssetInfo{asset.to_string(),
                               std::move(*converted),
                               {issuance_prevout.txid.to_string(), issuance_prevout.vout}};
}

// ---- Outputs.

std::optional<Factors> factors(const std::optional<elements::TxOutSecrets>& secrets,
                               const elements::ConfidentialAsset& asset,
                               const elements::ConfidentialValue& value) {
    // Hands out the blinding factors only after rebuilding both commitments from the secrets and
    // finding them equal to the ones in the transaction. Explicit assets or values have no
    // commitment to compare with, so they give nullopt.
    if (!secrets || !asset.is_confidential() || !value.is_confidential()) return std::nullopt;
    const auto generator = secp::asset_generator(secrets->asset, secrets->asset_blinder);
    if (!generator || generator->serialize() != *asset.commitment()) return std::nullopt;
    // The value commitment is built on the blinded asset generator, so the generator has to be
    // computed and checked first.
    const auto commitment =
        secp::value_commitment(secrets->value, secrets->value_blinder, *generator);
    if (!commitment || commitment->serialize() != *value.commitment()) return std::nullopt;
    return Factors{secrets->asset_blinder, secrets->value_blinder};
}

// Describes a blinded output to the device in one of two ways: with the blinding factors, when the
// caller's secrets open the commitments, or else with the PSET's explicit asset and amount and
// their blind proofs. Without either, the output gets no entry.
std::optional<TrustedCommitment> trusted_commitment(
    const elements::PsetOutput& output, const std::optional<elements::TxOutSecrets>& secrets) {
    if (!output.asset_commitment || !output.value_commitment || !output.blinding_key) {
        return std::nullopt;
    }
    TrustedCommitment out;
    out.asset_generator = to_bytes(output.asset_commitment->span());
    out.value_commitment = to_bytes(output.value_commitment->span());
    out.blinding_key = to_bytes(output.blinding_key->serialize().span());
    if (auto f = factors(secrets, *output.asset_commitment, *output.value_commitment)) {
        out.asset_id = protocol::JadeAssetId::from(secrets->asset);
        out.value = secrets->value;
        out.abf = to_bytes(f->abf.span());
        out.vbf = to_bytes(f->vbf.span());
        return out;
    }
    // A proof field that is present but empty counts as absent, and both proofs are needed, since
    // one alone would leave the asset or the amount unproven.
    const bool proven = output.blind_asset_proof && !output.blind_asset_proof->empty() &&
                        output.blind_value_proof && !output.blind_value_proof->empty();
    if (proven && output.asset && output.amount) {
        out.asset_id = protocol::JadeAssetId::from(*output.asset);
        out.value = *output.amount;
        out.asset_blind_proof = *output.blind_asset_proof;
        out.value_blind_proof = *output.blind_value_proof;
        return out;
    }
    return std::nullopt;
}

// Recognises outputs of single-key accounts and of AMP0 accounts, told apart by the number of
// derivation entries. Multisig outputs are the business of Multisig::change_output, which
// Job::with asks first.
std::optional<ChangeOutput> change_output(const elements::PsetOutput& output,
                                          const bitcoin::Fingerprint& fingerprint) {
    const auto entry = wallet_entry(output.bip32_derivation, fingerprint);
    if (entry.key == nullptr || entry.several || !output.script) return std::nullopt;
    const auto path = to_path(entry.source->path);
    const auto& script = *output.script;
    if (output.bip32_derivation.size() == 1) {
        protocol::Variant variant;
        if (is_p2wpkh(script)) {
            variant = protocol::Variant::Wpkh;
        } else if (is_sh_wpkh(output)) {
            variant = protocol::Variant::ShWpkh;
        } else {
            return std::nullopt;
        }
        // The step before last is the chain. With 84'/1776'/0'/1/5 it is 1, so the output is
        // change, while 84'/1776'/0'/0/5 is a receiving address. A path of fewer than two steps
        // has no chain and counts as receiving.
        const bool internal = path.size() >= 2 && path[path.size() - 2] == 1;
        return ChangeOutput{protocol::change_address::Single{variant, path}, internal};
    }
    if (output.bip32_derivation.size() == 2) {
        // An AMP0 account's output: the user's key at 3'/subaccount'/1/pointer beside the
        // service's key.
        constexpr std::uint32_t kHardened = bitcoin::ChildNumber::kHardenedBit;
        // Accepts 3'/1'/1/7, for example: four steps, the first exactly 3 hardened, the second
        // hardened with any number, the third a plain 1. The pointer at the end is not restricted.
        const bool amp0_path = path.size() == 4 && path[0] == (3 | kHardened) &&
                               (path[1] & kHardened) != 0 && path[2] == 1;
        if (!is_p2sh(script) || !amp0_path) return std::nullopt;
        // AMP0 paths have no separate change chain to read, so these outputs are marked as change
        // without a further test.
        return ChangeOutput{protocol::change_address::Green{path}, true};
    }
    return std::nullopt;
}

// ---- Multisig registration.

std::optional<Multisig> Multisig::from_descriptor(
    std::string_view prefix, const zorv_purse::descriptor::PurseDescriptor& descriptor) {
    const auto* ct = descriptor.confidential();
    if (ct == nullptr) return std::nullopt;
    const auto* wsh = std::get_if<::descriptor::Wsh>(&ct->descriptor.form);
    if (wsh == nullptr) return std::nullopt;
    const auto* multi = std::get_if<::descriptor::Multi>(&wsh->script);
    if (multi == nullptr || multi->sorted) return std::nullopt;

    Multisig out;
    out.threshold = multi->threshold;
    std::string texts;
    for (const auto& key : multi->keys) {
        const auto* extended = std::get_if<::descriptor::ExtendedKey>(&key.material);
        if (extended == nullptr) return std::nullopt;
        // Without an origin, the xpub counts as its own root: its own fingerprint and an empty
        // derivation. An origin replaces both, and Multisig::change_output later compares them
        // with the PSET's derivation entries.
        protocol::MultisigSigner signer{extended->xpub.fingerprint(), {}, extended->xpub, {}};
        if (key.origin) {
            signer.fingerprint = key.origin->fingerprint;
            signer.derivation = to_path(key.origin->key_source().path);
        }
        texts += extended->xpub.to_string();
        out.signers.push_back(std::move(signer));
    }
    // The name comes from the xpubs in descriptor order, so the same keys in the same order always
    // give the same name and a reordering gives another. Four digest bytes make eight hex digits.
    const auto digest = crypto::sha256(
        base::ByteSpan(reinterpret_cast<const std::uint8_t*>(texts.data()), texts.size()));
    out.name = std::string(prefix) + base::to_hex(digest.span().first(4));
    const bool ascii = std::all_of(out.name.begin(), out.name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii || out.name.size() > kMaxMultisigName) return std::nullopt;
    // Other kinds of blinding key leave master_blinding_key empty, and register_request then sends
    // none.
    if (const auto* slip77 = std::get_if<zorv_common::Slip77Key>(&ct->key)) {
        out.master_blinding_key = slip77->master->key.expose();
    }
    return out;
}

protocol::Request Multisig::register_request(protocol::JadeNetwork network) const {
    protocol::MultisigDescriptor descriptor;
    // The fixed variant and sort flag hold because from_descriptor lets no other form through.
    descriptor.variant = "wsh(multi(k))";
    descriptor.sorted = false;
    descriptor.threshold = threshold;
    if (master_blinding_key) descriptor.master_blinding_key = to_bytes(master_blinding_key->span());
    descriptor.signers = signers;
    return protocol::RegisterMultisigParams{network, name, std::move(descriptor)};
}

// True as soon as one output matches the registered signers, be it change or a receiving address.
bool Multisig::pays(const elements::Pset& pset) const {
    return std::any_of(pset.outputs.begin(), pset.outputs.end(),
                       [this](const auto& output) { return change_output(output).has_value(); });
}

// Needs a derivation entry for each signer: the signer's fingerprint, the signer's own derivation
// as the start of the path, and exactly two steps after it. A single signer without such an entry
// means the output is not recognised.
std::optional<ChangeOutput> Multisig::change_output(const elements::PsetOutput& output) const {
    if (!output.script || !is_p2wsh(*output.script)) return std::nullopt;
    std::vector<protocol::Path> paths;
    paths.reserve(signers.size());
    for (const auto& signer : signers) {
        std::optional<protocol::Path> found;
        for (const auto& [key, source] : output.bip32_derivation) {
            const auto path = to_path(source.path);
            if (source.fingerprint != signer.fingerprint ||
                path.size() != signer.derivation.size() + 2 ||
                !std::equal(signer.derivation.begin(), signer.derivation.end(), path.begin())) {
                continue;
            }
            // Only the steps below the signer's derivation are kept. With the derivation
            // 87'/1776'/0' and the path 87'/1776'/0'/1/9, that is {1, 9}.
            found = protocol::Path(path.end() - 2, path.end());
            break;
        }
        if (!found) return std::nullopt;
        // The signers must agree on chain and index, since one address of this multisig takes its
        // keys from the same place under each xpub.
        if (!paths.empty() && *found != paths.front()) return std::nullopt;
        paths.push_back(std::move(*found));
    }
    // Guards the front() below for a Multisig without signers. The element read there exists
    // because each path kept above has two steps.
    if (paths.empty()) return std::nullopt;
    const bool internal = paths.front()[0] == 1;
    return ChangeOutput{protocol::change_address::Multi{name, std::move(paths)}, internal};
}

// ---- The swap summary.

std::expected<protocol::AdditionalInfo, Error> swap_summary(
    const elements::Pset& pset, const std::vector<WalletInput>& wallet_inputs,
    const std::vector<std::optional<ChangeOutput>>& change) {
    // Adds up per asset what the wallet gives and what it gets. Change is taken off the input side
    // instead of being listed as received: spending 100000 and getting 40000 back as change is
    // shown as 60000 given.
    std::map<elements::AssetId, std::uint64_t> inputs;
    std::map<elements::AssetId, std::uint64_t> outputs;
    for (const auto& input : wallet_inputs) {
        if (!add_to(inputs, input.asset, input.value)) {
            return std::unexpected(Error::unsupported(
                fmt::format("input {}: the totals of asset {} do not fit 64 bits", input.index,
                            input.asset.to_string())));
        }
    }
    for (std::size_t i = 0; i < pset.outputs.size() && i < change.size(); ++i) {
        // Outputs that are not the wallet's are left out, as they belong to the other side of the
        // swap.
        if (!change[i]) continue;
        const auto& output = pset.outputs[i];
        if (!output.asset || !output.amount) {
            return std::unexpected(Error::unsupported(
                fmt::format("output {}: the PSET does not tell what it holds", i)));
        }
        if (change[i]->is_change) {
            const auto total = inputs.find(*output.asset);
            // Keeps the unsigned subtraction below from wrapping. It also stops change in an asset
            // the wallet does not spend at all. Change equal to the total is allowed and leaves
            // the asset listed with zero.
            if (total == inputs.end() || total->second < *output.amount) {
                return std::unexpected(Error::unsupported(
                    fmt::format("output {}: more change than the wallet spends", i)));
            }
            total->second -= *output.amount;
        } else if (!add_to(outputs, *output.asset, *output.amount)) {
            return std::unexpected(Error::unsupported(
                fmt::format("output {}: the totals of asset {} do not fit 64 bits", i,
                            output.asset->to_string())));
        }
    }
    return protocol::AdditionalInfo{protocol::TxType::Swap, false, summary_list(inputs),
                                    summary_list(outputs)};
}

// ---- The job.

std::expected<std::pair<Job, protocol::Request>, Error> Job::with(
    protocol::JadeNetwork network, const elements::Pset& pset,
    const bitcoin::Fingerprint& fingerprint, JobDetails details) {
    auto tx = elements::unsigned_transaction(pset);
    if (!tx) {
        return std::unexpected(
            Error::unsupported(fmt::format("invalid PSET: {}", tx.error().what())));
    }
    // The lists of secrets may be shorter than the PSET's; positions past their end count as
    // unknown.
    const auto secrets_of = [](const auto& list, std::size_t i) {
        return i < list.size() ? list[i] : std::nullopt;
    };

    std::deque<protocol::TxInputParams> records;
    std::vector<std::optional<bitcoin::PublicKey>> keys;
    std::vector<WalletInput> wallet_inputs;
    keys.reserve(pset.inputs.size());
    for (std::size_t j = 0; j < pset.inputs.size(); ++j) {
        const auto& input = pset.inputs[j];
        const auto entry = wallet_entry(input.bip32_derivation, fingerprint);
        if (entry.key == nullptr) {
            // An input without a wallet key still takes a place in both lists, with a default
            // record and no key. The device is told the full number of inputs, and reply and
            // finish count on one entry for each.
            records.emplace_back();
            keys.emplace_back();
            continue;
        }
        if (entry.several) {
            return std::unexpected(
                Error::unsupported(input_fault(j, "has several keys of the wallet")));
        }
        if (!input.witness_utxo) {
            return std::unexpected(Error::unsupported(input_fault(j, "has no witness UTXO")));
        }
        // A missing sighash type is accepted, and one that is given must be ALL, since the record
        // sent to the device carries no sighash type.
        if (input.sighash_type && *input.sighash_type != elements::sighash::kAll) {
            return std::unexpected(
                Error::unsupported(input_fault(j, "has an unusual sighash type")));
        }
        const auto& utxo = *input.witness_utxo;
        protocol::TxInputParams record;
        // The script code is what a segwit signature hashes in place of the script. A witness
        // script serves as its own script code; P2WPKH, bare or inside P2SH, uses the P2PKH script
        // of the key's hash.
        if (input.witness_script) {
            record.script_code = input.witness_script->bytes;
        } else {
            const bool wpkh = is_p2wpkh(utxo.script_pubkey) ||
                              (is_p2sh(utxo.script_pubkey) && input.redeem_script &&
                               is_p2wpkh(*input.redeem_script));
            if (!wpkh) {
                return std::unexpected(
                    Error::unsupported(input_fault(j, "has an unsupported script")));
            }
            record.script_code =
                bitcoin::p2pkh_script(crypto::hash160(entry.key->serialize())).bytes;
        }
        // The segwit signature hash of Elements covers the spent value in its serialized form, so
        // the device needs these bytes for any wallet input, swap or not.
        record.value_commitment = elements::serialize(utxo.value);
        record.path = to_path(entry.source->path);
        record.is_witness = true;
        // In a swap the device gets the balance from the summary, so each wallet input must show
        // what it spends: by blinding factors that open its commitments, or by the PSET's explicit
        // values with both proofs.
        if (details.is_swap) {
            const auto unproven = [j] {
                return std::unexpected(Error::unsupported(
                    fmt::format("input {}: the PSET does not prove what it spends", j)));
            };
            if (!utxo.asset.is_confidential() || !utxo.value.is_confidential()) return unproven();
            record.asset_generator = to_bytes(utxo.asset.commitment()->span());
            const auto secrets = secrets_of(details.input_secrets, j);
            std::pair<elements::AssetId, std::uint64_t> spent;
            if (auto f = factors(secrets, utxo.asset, utxo.value)) {
                spent = {secrets->asset, secrets->value};
                record.abf = to_bytes(f->abf.span());
                record.vbf = to_bytes(f->vbf.span());
            } else if (input.explicit_asset && input.asset_proof && input.explicit_value &&
                       input.value_proof) {
                spent = {*input.explicit_asset, *input.explicit_value};
                record.asset_blind_proof = *input.asset_proof;
                record.value_blind_proof = *input.value_proof;
            } else {
                return unproven();
            }
            record.asset_id = protocol::JadeAssetId::from(spent.first);
            record.value = spent.second;
            wallet_inputs.push_back({j, spent.first, spent.second});
        }
        records.push_back(std::move(record));
        keys.push_back(*entry.key);
    }
    // With no key at all there is nothing to sign. This also refuses a PSET without inputs, so
    // reply has at least one record to send.
    if (std::none_of(keys.begin(), keys.end(), [](const auto& k) { return k.has_value(); })) {
        return std::unexpected(Error::unsupported("no input belongs to the wallet"));
    }

    std::vector<std::optional<ChangeOutput>> change;
    std::vector<std::optional<TrustedCommitment>> commitments;
    change.reserve(pset.outputs.size());
    commitments.reserve(pset.outputs.size());
    for (std::size_t i = 0; i < pset.outputs.size(); ++i) {
        const auto& output = pset.outputs[i];
        std::optional<ChangeOutput> entry;
        if (details.multisig) entry = details.multisig->change_output(output);
        if (!entry) entry = change_output(output, fingerprint);
        // In a swap, an output that is not the wallet's gets an empty commitment, which keeps the
        // positions aligned. Otherwise a commitment is attached wherever one can be made.
        if (details.is_swap && !entry) {
            commitments.emplace_back();
        } else {
            commitments.push_back(
                trusted_commitment(output, secrets_of(details.output_secrets, i)));
        }
        change.push_back(std::move(entry));
    }

    std::optional<protocol::AdditionalInfo> additional_info;
    if (details.is_swap) {
        // Must run after the loop above and before the summary: the summary counts the wallet's
        // outputs by the PSET's asset and amount, so each of them needs a commitment entry first.
        for (std::size_t i = 0; i < pset.outputs.size(); ++i) {
            if (change[i] && !commitments[i]) {
                return std::unexpected(Error::unsupported(
                    fmt::format("output {}: the PSET does not prove what it holds", i)));
            }
        }
        auto summary = swap_summary(pset, wallet_inputs, change);
        if (!summary) return std::unexpected(std::move(summary.error()));
        additional_info = std::move(*summary);
    }

    // The device has no use for range proofs, which make up most of a transaction's bytes.
    for (auto& output : tx->outputs) output.witness.range_proof.clear();

    // The proofs were cleared in `tx` alone. The Job keeps its own copy of the PSET, and finish
    // builds the signed result from that.
    protocol::SignLiquidTxParams params;
    params.network = network;
    params.txn = elements::consensus_encode(*tx);
    params.num_inputs = static_cast<std::uint32_t>(pset.inputs.size());
    params.use_ae_signatures = true;
    params.trusted_commitments = std::move(commitments);
    params.change = std::move(change);
    params.asset_info = std::move(details.asset_info);
    params.additional_info = std::move(additional_info);
    // The request returned here has to be sent first; the device's answer to it is the first thing
    // reply expects.
    return std::pair{Job(pset, std::move(records), std::move(keys), fingerprint),
                     protocol::Request(std::move(params))};
}

std::expected<Step, Error> Job::reply(protocol::Response response) {
    const auto unexpected = [&] {
        return std::unexpected(Error::unexpected_reply(response.debug()));
    };
    // State 0 waits for the answer to the opening request, state 1 for the acknowledgement of an
    // input record, state 2 for a signature. For two inputs the requests run: transaction, input,
    // input, get signature, get signature.
    switch (state_) {
        case 0: {
            const auto* answer = std::get_if<protocol::Response::SignLiquidTx>(&response.kind);
            if (answer == nullptr) return unexpected();
            if (!answer->value) return std::unexpected(Error(error::Refused{}));
            state_ = 1;
            break;
        }
        case 1:
            if (!std::holds_alternative<protocol::Response::TxInput>(response.kind)) {
                return unexpected();
            }
            break;
        default: {
            const auto* answer = std::get_if<protocol::Response::Signature>(&response.kind);
            const auto* tx =
                answer ? std::get_if<protocol::signature_result::Tx>(&answer->value) : nullptr;
            // The count also catches a reply that arrives after the last signature, so finish
            // can't run with more signatures than inputs.
            if (tx == nullptr || signatures_.size() >= pset_.inputs.size()) return unexpected();
            signatures_.push_back(tx->signature);
            break;
        }
    }
    // The records have to run out before the first signature is asked for. In state 2 the queue is
    // already empty, so this is skipped.
    if (!inputs_.empty()) {
        auto record = std::move(inputs_.front());
        inputs_.pop_front();
        return step::Send{protocol::Request(std::move(record))};
    }
    // Reached first with the acknowledgement of the last record, then again after each signature.
    // Another request goes out until there are as many signatures as inputs.
    state_ = 2;
    if (signatures_.size() < pset_.inputs.size()) {
        return step::Send{protocol::Request(protocol::GetSignatureParams{})};
    }
    return finish();
}

std::expected<Step, Error> Job::finish() {
    // Works on a copy, so pset_ stays without the new signatures and can serve as the "before"
    // side of the check below.
    elements::Pset signed_pset = pset_;
    for (std::size_t i = 0; i < pset_.inputs.size(); ++i) {
        const auto& key = keys_[i];
        const auto& signature = signatures_[i];
        if (!key) {
            // An empty signature is the expected answer for an input that is not the wallet's. A
            // filled one there means the replies don't line up with the inputs, and an empty one
            // for a wallet input is reported as missing.
            if (signature.empty()) continue;
            return std::unexpected(Error::unexpected_reply(
                fmt::format("a signature for input {}, which is not the wallet's", i)));
        }
        if (signature.empty()) return std::unexpected(Error(error::MissingSignature{i}));
        auto parsed = bitcoin::EcdsaSig::parse(signature);
        if (!parsed) {
            return std::unexpected(
                Error::invalid_signature(fmt::format("input {}: {}", i, parsed.error().what())));
        }
        signed_pset.inputs[i].partial_sigs.insert_or_assign(*key, std::move(*parsed));
    }
    // Parsing only settles the encoding of a signature. The signed copy is handed out only once
    // this comparison with the untouched PSET succeeds; a failure ends the job with an error and
    // no partial result.
    auto checked = zorv_common::pset::verify_added_sigs(pset_, signed_pset, fingerprint_);
    if (!checked) return std::unexpected(Error::invalid_signature(checked.error().what()));
    return step::Done{std::move(signed_pset)};
}

}  // namespace velmarin_wallet::jade::sign
