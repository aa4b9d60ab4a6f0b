// What the application knows of the AMP2 co-signing service of a network: where it is, its key,
// and the form of the account descriptor. Liquid testnet has a built-in service, regtest takes
// one from the environment, mainnet has none.
#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/bitcoin/src/derivation_path.h"
#include "platform/bitcoin/src/error.h"
#include "velmarin_wallet/src/environment.h"
#include "velmarin_wallet/src/network.h"
#include "zorv_common/src/signer.h"
#include "zorv_purse/src/amp2.h"
#include "zorv_purse/src/error.h"

namespace velmarin_wallet::amp2 {

// "URL,KEYORIGIN_XPUB": the regtest service, read once per process.
inline constexpr std::string_view kRegtestVariable = "VELMARIN_AMP2_REGTEST";

enum class DescriptorKind {
    // The ELIP-153 form: the kit's user key and view key paths.
    Elip153,
    // 2-of-2 multisig under SLIP-77 blinding, the service key first and the user's purpose-87
    // account key second.
    Bip87Slip77,
};

// "Elip153" or "Bip87Slip77".
std::string_view to_string(DescriptorKind kind);

struct Error {
    struct ServerKey {
        std::string text;  // why the key text does not read
        friend bool operator==(const ServerKey&, const ServerKey&) = default;
    };
    struct ServerNetwork {
        friend bool operator==(const ServerNetwork&, const ServerNetwork&) = default;
    };
    struct Signer {
        std::string text;
        friend bool operator==(const Signer&, const Signer&) = default;
    };
    struct Bip32 {
        bitcoin::Error error;
        friend bool operator==(const Bip32&, const Bip32&) = default;
    };
    struct Zorv {
        zorv_purse::error::Error error;
        friend bool operator==(const Zorv&, const Zorv&) = default;
    };

    std::variant<ServerKey, ServerNetwork, Signer, Bip32, Zorv> kind;

    // "invalid AMP2 server key: ...", "the AMP2 server key is for another network",
    // "signer error: ...", "derivation error: ...", or the kit error's own text.
    std::string what() const;
    // The kind's name with its content: "ServerKey(\"...\")", "ServerNetwork", ...
    std::string debug() const;
    friend bool operator==(const Error&, const Error&) = default;
};

struct Server {
    // "[fingerprint/path]xpub": the service's key with its origin.
    std::string keyorigin_xpub;
    // The service's base URL, without a trailing "/".
    std::string url;
    DescriptorKind descriptor_kind = DescriptorKind::Bip87Slip77;

    // The built-in Liquid testnet service.
    static Server testnet();
    // The service of `network`: none on mainnet, the built-in one on testnet, the regtest
    // setting (if there is a valid one) on regtest.
    static std::optional<Server> for_network(network::Network network);
    // Reads "URL,KEYORIGIN_XPUB" (white space around either part, trailing "/" of the URL
    // dropped). The URL must be http or https, the key a test-network key that the kit's client
    // accepts with the URL. The error is the text to log. Pure: sends nothing.
    static std::expected<Server, std::string> parse_regtest(std::string_view text);

    // Whether the service key is a main-network key; ServerKey when its text does not read.
    std::expected<bool, Error> is_mainnet() const;
    // The same, and ServerNetwork unless the signer is on the same kind of network.
    template <class E>
    std::expected<bool, Error> is_mainnet_for_signer(
        const zorv_common::signer::Signer<E>& signer) const {
        auto mainnet = is_mainnet();
        if (!mainnet) return mainnet;
        if (*mainnet != signer.network().is_mainnet()) {
            return std::unexpected(Error{Error::ServerNetwork{}});
        }
        return mainnet;
    }
    // The keys the user's signer must give for an account: 87'/C'/0' (C = 1776 for a
    // main-network service key, else 1), or the kit's ELIP-153 user and view paths of account 0
    // (a failure of the client or a path is Zorv).
    std::expected<std::vector<bitcoin::DerivationPath>, Error> signer_paths() const;
    // The kit's co-signing client for this service, its calls made as `agent` says (the proxy
    // in effect and the time-outs). The kit refuses a URL or a key text that does not read.
    std::expected<zorv_purse::amp2::Amp2, zorv_purse::error::Error> client(
        zorv_purse::amp2::Agent agent) const;

    // "Server { keyorigin_xpub: \"...\", url: \"...\", descriptor_kind: Bip87Slip77 }".
    std::string debug() const;
    friend bool operator==(const Server&, const Server&) = default;
};

// The regtest setting: read from `get` when first asked for, at most once even when several
// threads ask at the same time, then the same for every caller. A value that is refused is
// logged at error level and gives no setting.
class RegtestSetting {
public:
    explicit RegtestSetting(environment::Getter get) : get_(std::move(get)) {}
    const std::optional<Server>& get() const;

private:
    environment::Getter get_;
    mutable std::once_flag once_;
    mutable std::optional<Server> server_;
};

// The process's regtest setting, from its own environment.
const std::optional<Server>& regtest_server();

}  // namespace velmarin_wallet::amp2
