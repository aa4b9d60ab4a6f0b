/*
 * Maps account kinds to their names, paths and descriptor text, and a recovery phrase to signers
 * and keys. btc_kind is the one table of purposes and script templates, and account_path and
 * descriptor both read it, so a path and its descriptor agree on the kind. signer_paths lists what
 * a signer has to export. The templates in the header do the asking and come back here:
 * build_btc_descriptors through account_path and descriptor, the Liquid ones through the detail
 * functions. Failures travel as Error values, while an enum value outside the known kinds goes to
 * base::fail.
 */
#include "velmarin_wallet/src/account.h"

#include <fmt/format.h>

#include "platform/base/src/assert.h"
#include "platform/base/src/hex.h"
#include "platform/codec/src/display.h"
#include "platform/crypto/src/hash.h"

namespace velmarin_wallet::account {
namespace {

constexpr std::string_view kNoAmp2 = "AMP2 is available only on Liquid Testnet for now";

// The views point at string literals, so a BtcKind can be copied and kept freely. The purpose is
// stored without the hardened bit, which account_path adds.
struct BtcKind {
    std::uint32_t purpose;
    std::string_view head;  // the script template around the key
    std::string_view tail;
};

BtcKind btc_kind(BtcAccount kind) {
    switch (kind) {
        case BtcAccount::P2wpkh:
            return {84, "wpkh(", ")"};
        case BtcAccount::P2shWpkh:
            // The head opens two brackets, so the tail has to close two: the result reads
            // sh(wpkh(KEY)).
            return {49, "sh(wpkh(", "))"};
        case BtcAccount::P2tr:
            return {86, "tr(", ")"};
    }
    base::fail("unknown Bitcoin account kind");
}

std::string cause_text(const Error::Cause& cause) {
    // One lambda serves the whole variant, so a type added to Error::Cause needs what() here and
    // debug() for Error::debug.
    return std::visit([](const auto& e) { return e.what(); }, cause);
}

}  // namespace

std::string_view file_name(Account account) {
    switch (account) {
        case Account::P2wpkh:
            return "p2wpkh";
        case Account::P2shWpkh:
            return "p2sh-p2wpkh";
        case Account::Amp0:
            return "amp0";
        case Account::Amp2:
            return "amp2";
    }
    base::fail("unknown Liquid account kind");
}

std::string_view file_name(BtcAccount account) {
    switch (account) {
        case BtcAccount::P2wpkh:
            return "p2wpkh";
        case BtcAccount::P2shWpkh:
            return "p2sh-p2wpkh";
        case BtcAccount::P2tr:
            return "p2tr";
    }
    base::fail("unknown Bitcoin account kind");
}

std::optional<Account> account_of_file_name(std::string_view name) {
    // Searching through file_name keeps the spellings in one place. A new kind must be added to
    // this list as well, or its name would read as no kind.
    for (Account kind : {Account::P2wpkh, Account::P2shWpkh, Account::Amp0, Account::Amp2}) {
        if (file_name(kind) == name) return kind;
    }
    return std::nullopt;
}

std::optional<BtcAccount> btc_account_of_file_name(std::string_view name) {
    // "p2wpkh" and "p2sh-p2wpkh" are also names of Liquid kinds, so the caller has to know which
    // family a name belongs to before choosing the lookup.
    for (BtcAccount kind : {BtcAccount::P2wpkh, BtcAccount::P2shWpkh, BtcAccount::P2tr}) {
        if (file_name(kind) == name) return kind;
    }
    return std::nullopt;
}

std::string Error::full_text() const {
    if (!cause) return message;
    return message + ": " + cause_text(*cause);
}

std::string Error::debug() const {
    std::string out = "Error { message: " + codec::quoted(message) + ", cause: ";
    if (cause) {
        out += std::visit([](const auto& e) { return "Some(" + e.debug() + ")"; }, *cause);
    } else {
        out += "None";
    }
    return out + " }";
}

bitcoin::DerivationPath account_path(BtcAccount kind, network::Network network) {
    const std::uint32_t coin = network == network::Network::Mainnet ? 0 : 1;
    constexpr auto hardened = [](std::uint32_t index) {
        // BIP-32 marks a hardened step by the top bit of its number: purpose 84 becomes
        // 0x80000054.
        return bitcoin::ChildNumber::from_u32(index | bitcoin::ChildNumber::kHardenedBit);
    };
    return bitcoin::DerivationPath({hardened(btc_kind(kind).purpose), hardened(coin), hardened(0)});
}

std::string descriptor(BtcAccount kind, const bitcoin::Fingerprint& fingerprint,
                       const bitcoin::DerivationPath& path, const bitcoin::Xpub& key) {
    const BtcKind k = btc_kind(kind);
    return fmt::format("{}[{}/{}]{}/<0;1>/*{}", k.head, fingerprint.to_string(),
                       path.to_string(bitcoin::HardenedMark::Apostrophe), key.to_string(), k.tail);
}

std::string cache_name(std::string_view a, std::string_view b) {
    static constexpr std::uint8_t kSeparator[1] = {0};
    const auto bytes = [](std::string_view text) {
        return base::ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    const crypto::Hash32 digest = crypto::sha256({bytes(a), base::ByteSpan(kSeparator), bytes(b)});
    // Half of the 32-byte digest is kept, which makes a name of 32 hex characters. A change to the
    // hashed bytes or to this length gives existing caches other names.
    return base::to_hex(digest.span().first(16));
}

std::expected<amp2::Server, Error> amp2_server(network::Network network) {
    // Mainnet is refused without asking for_network, so the answer there does not depend on which
    // servers it knows.
    if (network != network::Network::Mainnet) {
        if (auto server = amp2::Server::for_network(network)) return std::move(*server);
    }
    return std::unexpected(Error{std::string(kNoAmp2)});
}

std::expected<std::vector<bitcoin::DerivationPath>, Error> signer_paths(
    network::Network network, AccountSelection selection) {
    std::vector<bitcoin::DerivationPath> paths;
    const network::NetworkParameters& params = network::parameters(network);
    if (selection.p2wpkh) paths.push_back(params.p2wpkh_path);
    if (selection.p2sh_wpkh) paths.push_back(params.p2sh_wpkh_path);
    if (selection.amp2) {
        // The server is looked up only when AMP2 is selected, so a selection without it also works
        // on mainnet. On failure the paths gathered so far are dropped.
        const amp2::Server server = VM_TRY(amp2_server(network));
        auto amp2_paths = server.signer_paths();
        if (!amp2_paths) {
            return std::unexpected(
                Error{amp2_paths.error().what(), Error::Cause{amp2_paths.error()}});
        }
        // The service decides how many paths it adds, so the Bitcoin paths after them have no
        // fixed position in the result.
        paths.insert(paths.end(), amp2_paths->begin(), amp2_paths->end());
    }
    for (const auto& [kind, selected] : {std::pair{BtcAccount::P2wpkh, selection.btc_p2wpkh},
                                         std::pair{BtcAccount::P2shWpkh, selection.btc_p2sh_wpkh},
                                         std::pair{BtcAccount::P2tr, selection.btc_p2tr}}) {
        if (selected) paths.push_back(account_path(kind, network));
    }
    return paths;
}

base::Secret<bitcoin::Xpriv> btc_master_key(network::Network network,
                                            const bitcoin::Mnemonic& mnemonic) {
    const base::Secret<base::Bytes> seed = mnemonic.to_seed();
    auto master = bitcoin::Xpriv::from_seed(seed.expose(),
                                            bitcoin::network_kind(network::btc_network(network)));
    // A seed gives no master key with a chance of about 2^-127.
    VM_ASSERT(master.has_value(), "the seed gives no master key");
    return base::Secret<bitcoin::Xpriv>(std::move(*master));
}

std::expected<zorv_signer::software::SwSigner, Error> sw_signer(network::Network network,
                                                                const bitcoin::Mnemonic& mnemonic) {
    auto signer = zorv_signer::software::SwSigner::new_with_network(mnemonic.phrase().expose(),
                                                                    network::zorv_network(network));
    // The kit's error is turned into text here and `cause` stays empty, so full_text gives the
    // same as what().
    if (!signer) return std::unexpected(Error{"can't create signer: " + signer.error().what()});
    return std::move(*signer);
}

namespace detail {

std::expected<zorv_purse::descriptor::PurseDescriptor, Error> read_singlesig(
    std::expected<std::string, std::string> text) {
    // The argument may already be a failure, which lets singlesig_desc pass on the kit's result
    // unopened. That failure is only text and goes into the message; a parse error below is kept
    // as the cause.
    if (!text) return std::unexpected(Error{"descriptor: " + text.error()});
    auto parsed = zorv_purse::descriptor::PurseDescriptor::from_str(*text);
    if (!parsed) {
        return std::unexpected(
            Error{"invalid descriptor", Error::Cause{std::move(parsed).error()}});
    }
    return std::move(*parsed);
}

std::expected<zorv_purse::amp2::Amp2, amp2::Error> amp2_client(const amp2::Server& server) {
    // Building a descriptor sends nothing, so the client's way of calling does not matter.
    auto client = server.client(zorv_purse::amp2::Agent{});
    // Errors of the kit are wrapped as amp2::Error, so that amp2_descriptor has a single error
    // type to hand up.
    if (!client) return std::unexpected(amp2::Error{amp2::Error::Zorv{std::move(client).error()}});
    return std::move(*client);
}

std::expected<zorv_purse::descriptor::PurseDescriptor, amp2::Error> bip87_slip77_descriptor(
    const amp2::Server& server, std::string_view user_key,
    const bitcoin::MasterBlindingKey& slip77) {
    const auto client = VM_TRY(amp2_client(server));
    // The secret blinding key leaves its wrapper as plain hex here, so this string must stay out
    // of logs and messages.
    const std::string blinding = "slip77(" + base::to_hex(slip77.key.expose().span()) + ")";
    auto built = client.descriptor_from_str(user_key, blinding);
    if (!built) return std::unexpected(amp2::Error{amp2::Error::Zorv{std::move(built).error()}});
    return built->descriptor();
}

}  // namespace detail

}  // namespace velmarin_wallet::account
