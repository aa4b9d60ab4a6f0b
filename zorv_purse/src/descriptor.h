// The confidential descriptor of a Liquid account: which output scripts are the account's, on
// which chain and at which index each lies, and how each output's blinding key is found. Its
// printed text is the identity of the account.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/derivation_path.h"
#include "platform/bitcoin/src/script.h"
#include "platform/descriptor/src/descriptor.h"
#include "platform/elements/src/address.h"
#include "platform/elements/src/network.h"
#include "platform/secp/src/keys.h"
#include "zorv_common/src/blinding_key.h"
#include "zorv_purse/src/error.h"
#include "zorv_purse/src/fx_hash.h"

namespace zorv_purse::descriptor {

using error::Error;

// Receive addresses are on the external chain, change addresses on the internal one.
enum class Chain : std::uint8_t { External = 0, Internal = 1 };

// A blinding key and a script descriptor over public keys: "ct(KEY,DESCRIPTOR)".
struct ConfidentialDescriptor {
    zorv_common::DescriptorBlindingKey key;
    ::descriptor::Descriptor descriptor;

    // "ct(", the key, ",", the descriptor without its own checksum, ")", then "#" and the
    // checksum of all of that. A view key prints as written (it is what lets a watch-only
    // wallet unblind); a SLIP-77 key as "slip77(" and 64 hex digits.
    std::string to_string() const;
    // The confidential address of a definite descriptor on `network`. ElementsMiniscript when
    // the script has no address form, or the key gives no blinding key.
    std::expected<elements::Address, Error> address(elements::Network network) const;
};

// A text cut before its first "#", or the whole text.
std::string remove_checksum_if_any(std::string_view text);

// Reads "ct(KEY,DESCRIPTOR)" with an optional checksum, which must match when present. The key
// is "slip77(HEX)", a private view key (64 hex digits, or an extended private key with its
// steps, either with an origin), a public key, or "elip151", which reads as the view key that
// elip151_view_key derives (and prints as that key). Any failure is ElementsMiniscript with the
// reason, except that an "elip151" descriptor is first refused with
// UnsupportedDescriptorHardenedDerivation when it has a hardened step below an extended public
// key.
std::expected<ConfidentialDescriptor, Error> parse_confidential(std::string_view text);

// The view key that ELIP-151 derives from a script descriptor, so that anyone who knows the
// descriptor can unblind its outputs: the tagged hash "Deterministic-View-Key/1.0" of, for each
// of its single-path descriptors in order, OP_INVALIDOPCODE and the output script at index
// 2^31 - 1, each with its length prefix, taken modulo the group order. ElementsMiniscript for
// combo(), a descriptor without wildcard, or one that cannot be split or derived there.
std::expected<secp::SecretKey, Error> elip151_view_key(const ::descriptor::Descriptor& descriptor);

// True when some extended public key of `descriptor` has a hardened wildcard or a hardened step
// after the key (steps inside its origin are not looked at).
bool has_hardened_public_derivation(const ::descriptor::Descriptor& descriptor);

// True for the shape of AMP0 accounts: a SLIP-77 key over sh(wsh(multi(2,SERVICE,USER))), where
// the service key has one of the service's fingerprints, an origin path of 34 steps starting
// with the unhardened step 3, no steps of its own and an unhardened wildcard.
bool desc_is_amp0(const ConfidentialDescriptor& descriptor);

// One script of a fixed list, with the blinding key of its outputs when they are confidential.
struct Spk {
    bitcoin::Script script_pubkey;
    std::shared_ptr<const secp::SecretKey> blinding_key;  // null: an unconfidential script

    // "BLINDING_KEY_HEX:SCRIPT_HEX", or ":SCRIPT_HEX" without a blinding key. InvalidSpkFormat
    // without ":", Secp256k1 for a bad key, ElementsHex for a bad script.
    static std::expected<Spk, Error> from_str(std::string_view text);
    std::string to_string() const;
};

class PurseDescriptor {
public:
    // A confidential descriptor text, or else a list of Spk texts joined by ",". When neither
    // reads, the error is that of the confidential descriptor.
    static std::expected<PurseDescriptor, Error> from_str(std::string_view text);
    // Checks a parsed confidential descriptor: its blinding key, its derivations and its script
    // kind. The first check that fails gives the error.
    static std::expected<PurseDescriptor, Error> try_from(ConfidentialDescriptor descriptor);

    // The confidential descriptor with its checksum, or the list of scripts.
    std::string to_string() const;

    bool is_amp0() const { return is_amp0_; }
    // The confidential descriptor; null for the list form.
    const ConfidentialDescriptor* confidential() const {
        return std::get_if<ConfidentialDescriptor>(&content_);
    }
    // The list of scripts; null for the confidential form.
    const std::vector<Spk>* spks() const { return std::get_if<std::vector<Spk>>(&content_); }
    // Whether every extended key is a main-network key (single keys are not looked at); false
    // for the list form.
    bool is_mainnet() const;
    // Whether some key has a wildcard; false for the list form.
    bool has_wildcard() const;

    // The address of the external chain at `index` on `network`.
    std::expected<elements::Address, Error> address(std::uint32_t index,
                                                    elements::Network network) const;
    // The address of `chain` at `index`. Amp0AddressError for an AMP0 account.
    std::expected<elements::Address, Error> inner_address(std::uint32_t index,
                                                          elements::Network network,
                                                          Chain chain) const;
    std::expected<bitcoin::Script, Error> script_pubkey(Chain chain, std::uint32_t index) const;
    // The script descriptor of `chain` at `index`, keys fully derived, without and with the
    // blinding key. UnsupportedWithoutDescriptor for the list form.
    std::expected<::descriptor::Descriptor, Error> definite_descriptor(Chain chain,
                                                                       std::uint32_t index) const;
    std::expected<ConfidentialDescriptor, Error> ct_definite_descriptor(Chain chain,
                                                                        std::uint32_t index) const;
    // The script at `child` and its blinding public key. DescConversion for a hardened child.
    std::expected<std::pair<bitcoin::Script, std::optional<secp::PublicKey>>, Error>
    derive_script_and_blinding_key(Chain chain, bitcoin::ChildNumber child) const;

    // The single-path descriptor of `chain`: with the pair <0;1>, its first path for External
    // and its second for Internal; without one, the descriptor itself for both.
    std::expected<PurseDescriptor, Error> inner_descriptor_if_available(Chain chain) const;
    // One descriptor per path; the list form as itself.
    std::expected<std::vector<PurseDescriptor>, Error> as_single_descriptors() const;

    // The key of the account's encrypted store: a tagged SHA-256 of the text.
    base::ByteArray<32> encryption_key_bytes() const;
    // Feeds the text into a wallet status hash, as a text is hashed.
    void hash_into(fx_hash::FxHasher& hasher) const { hasher.write_str(to_string()); }

    // The chain of a single-path descriptor, read from its first key (the list form is
    // External); nothing when that key says neither.
    std::optional<Chain> chain() const;

    friend bool operator==(const PurseDescriptor& a, const PurseDescriptor& b) {
        return a.to_string() == b.to_string();
    }

private:
    using Content = std::variant<ConfidentialDescriptor, std::vector<Spk>>;
    PurseDescriptor(Content content, bool is_amp0)
        : content_(std::move(content)), is_amp0_(is_amp0) {}

    // The confidential descriptor of `chain` at `index`.
    std::expected<ConfidentialDescriptor, Error> derived(Chain chain, std::uint32_t index) const;
    std::expected<const Spk*, Error> spk_at(std::uint32_t index) const;

    Content content_;
    bool is_amp0_ = false;
};

}  // namespace zorv_purse::descriptor
