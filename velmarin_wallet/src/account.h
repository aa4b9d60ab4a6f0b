// The kinds of accounts a wallet holds, and how their descriptors are made from a signer. The
// kinds' positions are what wallet-file keys store, and their order is the order of the maps
// keyed by them. Everything here is a plain computation: no I/O, no shared state.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/src/expected.h"
#include "platform/base/src/secret.h"
#include "platform/bitcoin/src/derivation_path.h"
#include "platform/bitcoin/src/extended_key.h"
#include "platform/bitcoin/src/mnemonic.h"
#include "platform/codec/src/compact/enumeration.h"
#include "velmarin_wallet/src/amp2.h"
#include "velmarin_wallet/src/network.h"
#include "zorv_common/src/descriptor.h"
#include "zorv_common/src/signer.h"
#include "zorv_purse/src/amp2.h"
#include "zorv_purse/src/descriptor.h"
#include "zorv_purse/src/error.h"
#include "zorv_signer/src/software.h"

namespace velmarin_wallet::account {

// A Liquid account.
enum class Account { P2wpkh, P2shWpkh, Amp0, Amp2 };

// A Bitcoin account: the BIP-84, BIP-49 and BIP-86 accounts.
enum class BtcAccount { P2wpkh, P2shWpkh, P2tr };

constexpr auto compact_enum(const Account*) {
    return codec::compact::enumeration<Account>(4);
}
constexpr auto compact_enum(const BtcAccount*) {
    return codec::compact::enumeration<BtcAccount>(3);
}

// The variant's name ("P2wpkh", "P2shWpkh", "Amp0", "Amp2"): the debug text that messages show.
constexpr std::string_view to_string(Account account) {
    switch (account) {
        case Account::P2wpkh:
            return "P2wpkh";
        case Account::P2shWpkh:
            return "P2shWpkh";
        case Account::Amp0:
            return "Amp0";
        case Account::Amp2:
            return "Amp2";
    }
    return "Account";
}

// "P2wpkh", "P2shWpkh", "P2tr".
constexpr std::string_view to_string(BtcAccount account) {
    switch (account) {
        case BtcAccount::P2wpkh:
            return "P2wpkh";
        case BtcAccount::P2shWpkh:
            return "P2shWpkh";
        case BtcAccount::P2tr:
            return "P2tr";
    }
    return "BtcAccount";
}

// The names of the kinds in watch-only files: "p2wpkh", "p2sh-p2wpkh", "amp0", "amp2" for
// Liquid and "p2wpkh", "p2sh-p2wpkh", "p2tr" for Bitcoin.
std::string_view file_name(Account account);
std::string_view file_name(BtcAccount account);
// The kind of a file name; none for a name of no kind (names compare exactly).
std::optional<Account> account_of_file_name(std::string_view name);
std::optional<BtcAccount> btc_account_of_file_name(std::string_view name);

// Which accounts a wallet is to have. None of the functions here acts on `amp0`: AMP0
// descriptors come from the AMP0 service.
struct AccountSelection {
    bool p2wpkh = false;
    bool p2sh_wpkh = false;
    bool amp0 = false;
    bool amp2 = false;
    bool btc_p2wpkh = false;
    bool btc_p2sh_wpkh = false;
    bool btc_p2tr = false;
    friend bool operator==(const AccountSelection&, const AccountSelection&) = default;
};

// A failure of the functions here. The message is what callers show or log; where it names only
// the step that failed ("invalid descriptor", "AMP2 descriptor"), the error underneath is kept
// as the cause.
struct Error {
    using Cause = std::variant<zorv_purse::error::Error, amp2::Error>;

    std::string message;
    std::optional<Cause> cause = std::nullopt;

    const std::string& what() const { return message; }
    // The message, then ": " and the cause's display text when there is one.
    std::string full_text() const;
    // "Error { message: \"...\", cause: ... }", the cause by its own debug text.
    std::string debug() const;
    friend bool operator==(const Error&, const Error&) = default;
};

// The three hardened steps purpose'/coin'/0' of a Bitcoin account: purpose 84, 49 or 86, coin 0
// on mainnet and 1 on testnet and regtest.
bitcoin::DerivationPath account_path(BtcAccount kind, network::Network network);

// The two-chain descriptor of a Bitcoin account, without checksum and with "'" for hardened
// steps: wpkh([fingerprint/84'/0'/0']xpub/<0;1>/*), sh(wpkh(...)) or tr(...).
std::string descriptor(BtcAccount kind, const bitcoin::Fingerprint& fingerprint,
                       const bitcoin::DerivationPath& path, const bitcoin::Xpub& key);

// The SHA-256 of `a`, a zero byte and `b`, its first 16 bytes in lowercase hex. The zero byte
// keeps ("ab", "c") and ("a", "bc") apart. Names an account's cache: `a` is the wallet's name,
// `b` the account's descriptor text.
std::string cache_name(std::string_view a, std::string_view b);

// The AMP2 service of `network`: the built-in one on testnet, the environment's on regtest.
// "AMP2 is available only on Liquid Testnet for now" on mainnet and on regtest without one.
std::expected<amp2::Server, Error> amp2_server(network::Network network);

// The derivation paths whose extended public keys a hardware signer must hand over before the
// selected accounts' descriptors can be built (the master key is not among them): 84'/C'/0',
// 49'/C'/0', the AMP2 service's paths, then the Bitcoin account paths, each when selected.
std::expected<std::vector<bitcoin::DerivationPath>, Error> signer_paths(network::Network network,
                                                                        AccountSelection selection);

// The BIP-32 master private key of the phrase's seed (empty passphrase) with the key version of
// the Bitcoin accounts' network. Never fails.
base::Secret<bitcoin::Xpriv> btc_master_key(network::Network network,
                                            const bitcoin::Mnemonic& mnemonic);

// The software signer of the phrase on the kit's network of `network`. "can't create signer:
// ..." with the kit's text when the kit refuses the phrase.
std::expected<zorv_signer::software::SwSigner, Error> sw_signer(network::Network network,
                                                                const bitcoin::Mnemonic& mnemonic);

namespace detail {

inline constexpr std::string_view kAmp2Context = "AMP2 descriptor";

// The kit's text of a single-signature descriptor, read as a descriptor.
std::expected<zorv_purse::descriptor::PurseDescriptor, Error> read_singlesig(
    std::expected<std::string, std::string> text);
// The Bip87Slip77 descriptor of the user's key text and SLIP-77 key.
std::expected<zorv_purse::descriptor::PurseDescriptor, amp2::Error> bip87_slip77_descriptor(
    const amp2::Server& server, std::string_view user_key,
    const bitcoin::MasterBlindingKey& slip77);
std::expected<zorv_purse::amp2::Amp2, amp2::Error> amp2_client(const amp2::Server& server);

template <class E>
std::expected<zorv_purse::descriptor::PurseDescriptor, amp2::Error> amp2_descriptor(
    const zorv_common::signer::Signer<E>& signer, const amp2::Server& server) {
    const auto signer_error = [](const E& e) {
        return amp2::Error{amp2::Error::Signer{e.debug()}};
    };
    const bool mainnet = VM_TRY(server.is_mainnet_for_signer(signer));
    if (server.descriptor_kind == amp2::DescriptorKind::Elip153) {
        const auto client = VM_TRY(amp2_client(server));
        auto built = client.elip153_from_signer(signer, 0);
        if (!built) return std::unexpected(amp2::Error{amp2::Error::Zorv{built.error()}});
        return built->descriptor();
    }
    const auto user_key = VM_TRY_MAP(
        signer.keyorigin_xpub(zorv_common::signer::AccountPurpose::Bip87, mainnet), signer_error);
    const auto slip77 = VM_TRY_MAP(signer.slip77_master_blinding_key(), signer_error);
    return bip87_slip77_descriptor(server, user_key, slip77);
}

}  // namespace detail

// The confidential descriptor of the single-signature account `kind` (P2wpkh or P2shWpkh) with
// SLIP-77 blinding, as the kit writes it ("h" steps and a checksum). "descriptor: ..." when the
// kit cannot write it; "invalid descriptor" with the parse error as cause when it does not read.
template <class E>
std::expected<zorv_purse::descriptor::PurseDescriptor, Error> singlesig_desc(
    const zorv_common::signer::Signer<E>& signer, Account kind) {
    using zorv_common::descriptor::SinglesigScript;
    const SinglesigScript script =
        kind == Account::P2shWpkh ? SinglesigScript::ShWpkh : SinglesigScript::Wpkh;
    return detail::read_singlesig(zorv_common::descriptor::singlesig_desc(signer, script));
}

// The descriptors of the selected Liquid accounts, in kind order: the single-signature ones, then
// AMP2 (the error of amp2_server, or "AMP2 descriptor" with the AMP2 error as cause). The first
// failure ends the call and nothing is returned.
template <class E>
std::expected<std::map<Account, zorv_purse::descriptor::PurseDescriptor>, Error> build_descriptors(
    const zorv_common::signer::Signer<E>& signer, network::Network network,
    AccountSelection selection) {
    std::map<Account, zorv_purse::descriptor::PurseDescriptor> out;
    for (const auto& [kind, selected] : {std::pair{Account::P2wpkh, selection.p2wpkh},
                                         std::pair{Account::P2shWpkh, selection.p2sh_wpkh}}) {
        if (selected) out.emplace(kind, VM_TRY(singlesig_desc(signer, kind)));
    }
    if (selection.amp2) {
        const amp2::Server server = VM_TRY(amp2_server(network));
        auto built = detail::amp2_descriptor(signer, server);
        if (!built) {
            return std::unexpected(
                Error{std::string(detail::kAmp2Context), Error::Cause{std::move(built).error()}});
        }
        out.emplace(Account::Amp2, std::move(*built));
    }
    return out;
}

// The descriptors of the selected Bitcoin accounts, in kind order (see `descriptor`). The signer
// is asked nothing when no Bitcoin account is selected. "master fingerprint: ..." or "can't
// derive PATH: ..." with the signer error's debug text; nothing is returned after a failure.
template <class E>
std::expected<std::map<BtcAccount, std::string>, Error> build_btc_descriptors(
    const zorv_common::signer::Signer<E>& signer, network::Network network,
    AccountSelection selection) {
    std::map<BtcAccount, std::string> out;
    const std::pair<BtcAccount, bool> kinds[] = {{BtcAccount::P2wpkh, selection.btc_p2wpkh},
                                                 {BtcAccount::P2shWpkh, selection.btc_p2sh_wpkh},
                                                 {BtcAccount::P2tr, selection.btc_p2tr}};
    if (!selection.btc_p2wpkh && !selection.btc_p2sh_wpkh && !selection.btc_p2tr) return out;
    auto master = signer.derive_xpub(bitcoin::DerivationPath{});
    if (!master) return std::unexpected(Error{"master fingerprint: " + master.error().debug()});
    const bitcoin::Fingerprint fingerprint = master->fingerprint();
    for (const auto& [kind, selected] : kinds) {
        if (!selected) continue;
        const bitcoin::DerivationPath path = account_path(kind, network);
        auto key = signer.derive_xpub(path);
        if (!key) {
            return std::unexpected(
                Error{"can't derive " + path.to_string() + ": " + key.error().debug()});
        }
        out.emplace(kind, descriptor(kind, fingerprint, path, *key));
    }
    return out;
}

}  // namespace velmarin_wallet::account
