/*
 * Derives the service's extended public key for one subaccount from public data alone.
 * derive_service_xpub checks the gait path, takes the network's root from service_root and walks
 * it down the steps listed by service_path. Each failure is returned as a protocol error, and no
 * partly derived key gets out.
 */
#include "velmarin_wallet/src/amp0/service_key.h"

#include "platform/base/src/hex.h"
#include "velmarin_wallet/src/amp0/service.h"

namespace velmarin_wallet::amp0 {

namespace {

Error protocol(std::string text) {
    return Error{error::Protocol{std::move(text)}};
}

// The root of the service's keys on `network`: built from the network's key and chain code on
// the main and test networks, the regtest service's own key on regtest.
std::expected<bitcoin::Xpub, Error> service_root(network::Network network) {
    if (network == network::Network::Regtest) {
        const auto& backend = RegtestBackend::get();
        if (!backend) return std::unexpected(protocol("no service key for the network"));
        return backend->service_xpub;
    }
    const auto& params = network::parameters(network);
    std::optional<secp::PublicKey> key;
    // Bad hex and bytes that aren't a valid key both leave `key` empty, so they end in the same
    // error below.
    if (auto bytes = base::from_hex(params.amp0_service_pubkey)) {
        if (auto parsed = secp::PublicKey::parse(*bytes)) key = *parsed;
    }
    if (!key) return std::unexpected(protocol("no service key for the network"));
    auto chain_code = base::from_hex_fixed<bitcoin::ChainCode>(params.amp0_service_chain_code);
    if (!chain_code) return std::unexpected(protocol("no service chain code for the network"));
    // Depth 0, an empty parent fingerprint and child number 0 mark the key as a master key, the
    // start of the derivation.
    return bitcoin::Xpub(network == network::Network::Mainnet ? bitcoin::NetworkKind::Main
                                                              : bitcoin::NetworkKind::Test,
                         0, bitcoin::Fingerprint{}, bitcoin::ChildNumber::from_u32(0), *chain_code,
                         *key);
}

}  // namespace

std::vector<std::uint32_t> service_path(base::ByteSpan gait_path, std::uint32_t pointer) {
    std::vector<std::uint32_t> path;
    path.reserve(gait_path.size() / 2 + 2);
    path.push_back(3);
    // The bytes 01 02 ff 00 with pointer 5 give 3, 258, 65280, 5. A last byte without a partner
    // would be left out, which is why derive_service_xpub refuses an odd size beforehand.
    for (std::size_t i = 0; i + 1 < gait_path.size(); i += 2) {
        path.push_back(static_cast<std::uint32_t>(gait_path[i]) << 8 | gait_path[i + 1]);
    }
    path.push_back(pointer);
    return path;
}

std::expected<bitcoin::Xpub, Error> derive_service_xpub(network::Network network,
                                                        std::string_view gait_path,
                                                        std::uint32_t pointer) {
    auto bytes = base::from_hex(gait_path);
    if (!bytes) return std::unexpected(protocol("invalid gait_path"));
    // Six hex digits are valid hex but make three bytes, so they get past the first check and stop
    // here.
    if (bytes->size() % 2 != 0) return std::unexpected(protocol("invalid gait_path size"));
    auto key = service_root(network);
    if (!key) return key;
    for (const std::uint32_t step : service_path(*bytes, pointer)) {
        // Unhardened steps are the ones that can be derived from a public key. The 16-bit steps
        // are at most 65535; the pointer is a full 32-bit value, so it is the step that can be out
        // of range.
        auto child = bitcoin::ChildNumber::normal(step);
        if (!child) {
            return std::unexpected(
                protocol("service xpub derivation failed: " + child.error().what()));
        }
        auto next = key->derive_child(*child);
        if (!next) {
            return std::unexpected(
                protocol("service xpub derivation failed: " + next.error().what()));
        }
        // Each child becomes the parent of the next step, so the order of the path matters.
        key = std::move(*next);
    }
    return key;
}

}  // namespace velmarin_wallet::amp0
