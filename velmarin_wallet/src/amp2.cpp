/*
 * Finds the AMP2 co-signing service of a network and turns its description into a client, the
 * derivation paths a signer must serve, and texts for errors. A Server is plain data: is_mainnet
 * and client read the key text again on each call, so a Server filled in by hand can still fail
 * there. The regtest service goes from the environment through parse_regtest into a
 * RegtestSetting, which keeps the outcome for the life of the process. A refused regtest value is
 * logged and then counts as no service.
 */
#include "velmarin_wallet/src/amp2.h"

#include <fmt/format.h>

#include "generated/deployment.h"
#include "platform/base/src/log.h"
#include "platform/codec/src/display.h"
#include "platform/codec/src/utf8.h"
#include "zorv_common/src/keyorigin_xpub.h"

namespace velmarin_wallet::amp2 {

namespace {

constexpr std::string_view kLogTarget = "velmarin_wallet::amp2";

// The built-in testnet service is a deployment value, set by the build (both or neither).
constexpr std::string_view kTestnetKey = deployment::kAmp2TestnetKey;
constexpr std::string_view kTestnetUrl = deployment::kAmp2TestnetUrl;

std::string_view without_trailing_slashes(std::string_view url) {
    while (url.ends_with('/')) url.remove_suffix(1);
    return url;
}

}  // namespace

// Whatever is not Elip153 is named "Bip87Slip77", so a third kind needs its own branch here.
std::string_view to_string(DescriptorKind kind) {
    return kind == DescriptorKind::Elip153 ? "Elip153" : "Bip87Slip77";
}

std::string Error::what() const {
    struct Visitor {
        std::string operator()(const ServerKey& e) const {
            return "invalid AMP2 server key: " + e.text;
        }
        std::string operator()(const ServerNetwork&) const {
            return "the AMP2 server key is for another network";
        }
        std::string operator()(const Signer& e) const { return "signer error: " + e.text; }
        std::string operator()(const Bip32& e) const {
            return "derivation error: " + e.error.what();
        }
        std::string operator()(const Zorv& e) const { return e.error.what(); }
    };
    // std::visit wants an overload for every alternative, so a new error kind does not compile
    // until both visitors give it a text.
    return std::visit(Visitor{}, kind);
}

std::string Error::debug() const {
    struct Visitor {
        std::string operator()(const ServerKey& e) const {
            return "ServerKey(" + codec::quoted(e.text) + ")";
        }
        std::string operator()(const ServerNetwork&) const { return "ServerNetwork"; }
        std::string operator()(const Signer& e) const {
            return "Signer(" + codec::quoted(e.text) + ")";
        }
        std::string operator()(const Bip32& e) const {
            return "Bip32(" + codec::quoted(e.error.what()) + ")";
        }
        std::string operator()(const Zorv& e) const { return "Zorv(" + e.error.debug() + ")"; }
    };
    return std::visit(Visitor{}, kind);
}

Server Server::testnet() {
    return Server{std::string(kTestnetKey), std::string(without_trailing_slashes(kTestnetUrl)),
                  DescriptorKind::Bip87Slip77};
}

// On regtest the caller gets a copy of the process-wide setting, empty when the variable is unset
// or was refused.
std::optional<Server> Server::for_network(network::Network network) {
    switch (network) {
        case network::Network::Mainnet:
            return std::nullopt;
        case network::Network::Testnet:
            return testnet();
        case network::Network::Regtest:
            break;
    }
    return regtest_server();
}

std::expected<Server, std::string> Server::parse_regtest(std::string_view text) {
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::unexpected("expected URL,KEYORIGIN_XPUB");
    // The scheme is checked before the slashes go, so that "http://" itself passes this rule and
    // is left for the client to refuse.
    const std::string_view url = codec::trim_white_space(text.substr(0, comma));
    const std::string_view stripped = without_trailing_slashes(url);
    if (!url.starts_with("http://") && !url.starts_with("https://")) {
        return std::unexpected(fmt::format("expected an http(s) URL, got {}", stripped));
    }
    // The regtest service takes its descriptor form from the testnet one, so changing the form
    // there changes it here too.
    Server server{std::string(codec::trim_white_space(text.substr(comma + 1))),
                  std::string(stripped), testnet().descriptor_kind};
    // The result is a bool inside an expected: the first test asks whether the key could be read,
    // the second what it says.
    auto mainnet = server.is_mainnet();
    if (!mainnet) return std::unexpected(mainnet.error().what());
    if (*mainnet) return std::unexpected("the server key is a mainnet key");
    // Made only to prove that the kit takes both; no call goes out.
    auto client = server.client(zorv_purse::amp2::Agent{});
    if (!client) return std::unexpected(client.error().what());
    return server;
}

std::expected<bool, Error> Server::is_mainnet() const {
    auto key = zorv_common::keyorigin_xpub::keyorigin_xpub_from_str(keyorigin_xpub);
    if (!key) return std::unexpected(Error{Error::ServerKey{key.error().what()}});
    return key->xpub.network() == bitcoin::NetworkKind::Main;
}

std::expected<std::vector<bitcoin::DerivationPath>, Error> Server::signer_paths() const {
    // Runs before the branch, so an unreadable key is reported as ServerKey for both descriptor
    // kinds, although only the first uses the flag.
    const bool mainnet = VM_TRY(is_mainnet());
    if (descriptor_kind == DescriptorKind::Bip87Slip77) {
        return std::vector{
            zorv_common::signer::account_path(zorv_common::signer::AccountPurpose::Bip87, mainnet)};
    }
    const auto zorv = [](zorv_purse::error::Error e) { return Error{Error::Zorv{std::move(e)}}; };
    const auto amp2 = VM_TRY_MAP(client(zorv_purse::amp2::Agent{}), zorv);
    auto user = VM_TRY_MAP(amp2.elip153_user_path(0), zorv);
    auto view = VM_TRY_MAP(amp2.elip153_view_path(0), zorv);
    // The user path comes first and the view path second.
    return std::vector{std::move(user), std::move(view)};
}

std::expected<zorv_purse::amp2::Amp2, zorv_purse::error::Error> Server::client(
    zorv_purse::amp2::Agent agent) const {
    return zorv_purse::amp2::Amp2::make(keyorigin_xpub, url, std::move(agent));
}

std::string Server::debug() const {
    return fmt::format("Server {{ keyorigin_xpub: {}, url: {}, descriptor_kind: {} }}",
                       codec::quoted(keyorigin_xpub), codec::quoted(url),
                       to_string(descriptor_kind));
}

const std::optional<Server>& RegtestSetting::get() const {
    // An early return still completes the call, so an unset or refused variable is not read again.
    // The write to server_ happens inside call_once, which is why the reference can be read
    // afterwards without a lock.
    std::call_once(once_, [this] {
        const auto value = environment::text(get_, kRegtestVariable);
        if (!value) return;
        auto server = Server::parse_regtest(*value);
        if (!server) {
            VM_ERROR("ignore {}: {}", kRegtestVariable, server.error());
            return;
        }
        server_ = std::move(*server);
    });
    return server_;
}

const std::optional<Server>& regtest_server() {
    // Being static, the setting outlives the call, which the returned reference depends on.
    static const RegtestSetting setting(environment::process);
    return setting.get();
}

}  // namespace velmarin_wallet::amp2
