// The two chains of a wallet, receive and change, each one single-path descriptor of the
// wallet's two-path text, derived down to its chain key once so that every index costs one
// child derivation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/bitcoin/src/network.h"
#include "platform/bitcoin/src/script.h"
#include "platform/btc_wallet/src/error.h"
#include "platform/codec/src/compact/enumeration.h"
#include "platform/descriptor/src/descriptor.h"

namespace btc_wallet {

// The receive chain (the first path of the descriptor) and the change chain (the second).
enum class Keychain : std::uint8_t { External, Internal };
inline constexpr std::array<Keychain, 2> kKeychains = {Keychain::External, Keychain::Internal};
constexpr auto compact_enum(const Keychain*) {
    return codec::compact::enumeration<Keychain>(2);
}
// "external", "internal".
std::string_view to_string(Keychain keychain);

// One chain of the wallet. Copies share the scripts derived so far, and may be used from
// several threads at once: requests carry copies to the threads that scan.
class KeychainDescriptor {
public:
    // `single` is one path of a checked wallet descriptor (see parse_wallet_descriptor).
    static std::expected<KeychainDescriptor, Error> make(descriptor::Descriptor single);

    // The descriptor as the wallet text gives it, and its text without checksum.
    const descriptor::Descriptor& descriptor() const { return written_; }
    const std::string& text() const { return text_; }

    // The output script at `index`, derived from the chain key the first time it is asked for;
    // InvalidIndex for an index of 2^31 or more.
    std::expected<bitcoin::Script, Error> script_at(std::uint32_t index) const;
    // The definite descriptor at `index`, with every key's origin and full path, as PSBTs
    // record them.
    std::expected<descriptor::Descriptor, Error> at(std::uint32_t index) const;
    // The most weight that satisfying one of its outputs adds to an input.
    std::size_t max_satisfaction_weight() const { return satisfaction_weight_; }
    // Whether its outputs are taproot ones, which spend without the previous transaction.
    bool is_taproot() const;

private:
    struct Scripts;
    KeychainDescriptor(descriptor::Descriptor written, descriptor::Descriptor chain,
                       std::size_t weight);

    descriptor::Descriptor written_;
    // The same descriptor with each extended key replaced by its chain key: the key at the end
    // of its steps, those steps moved into its origin.
    descriptor::Descriptor chain_;
    std::string text_;
    std::size_t satisfaction_weight_;
    std::shared_ptr<Scripts> scripts_;
};

// Reads a wallet's two-path descriptor (receive chain and change chain in one text, such as
// wpkh([fingerprint/84'/0'/0']xpub.../<0;1>/*)) for `network`. InvalidDescriptor, saying why,
// for a text that does not parse, holds a private key, has another number of paths than two or
// two equal ones, has no wildcard, has a step that cannot be derived from a public key, or has
// an extended key of the other network kind.
std::expected<std::array<KeychainDescriptor, 2>, Error> parse_wallet_descriptor(
    std::string_view text, bitcoin::Network network);

// The same check alone, for callers that only ask whether a text would make a wallet.
std::expected<void, Error> check_descriptor(std::string_view text, bitcoin::Network network);

}  // namespace btc_wallet
