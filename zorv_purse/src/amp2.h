// The client of the AMP2 co-signing service. An AMP2 wallet is a 2-of-2 multisignature wallet of
// the user's key and a key of the service: the client writes its descriptor, registers it with
// the service, and has the service add its signature to the user's PSETs, which it then checks.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/src/expected.h"
#include "platform/bitcoin/src/derivation_path.h"
#include "platform/bitcoin/src/extended_key.h"
#include "platform/codec/src/json/codec.h"
#include "platform/elements/src/pset.h"
#include "platform/net/src/http.h"
#include "platform/net/src/socks5.h"
#include "zorv_common/src/signer.h"
#include "zorv_purse/src/descriptor.h"
#include "zorv_purse/src/error.h"

namespace zorv_purse::amp2 {

using error::Error;

// The purpose step of the ELIP-153 paths, always hardened: the bytes "AMP2" read big-endian.
inline constexpr std::uint32_t kPurpose = 0x414D5032;
// The service answers an error with a text; this many characters of it are kept.
inline constexpr std::size_t kMaxErrorBodyCharacters = 500;

// How the client's HTTP calls are made. The service learns nothing of the user's address when
// the application routes its traffic through a SOCKS5 proxy, and a service that goes silent
// costs a worker a bounded time: the same limits as the PIN server's calls.
struct Agent {
    // Every call goes through this SOCKS5 proxy, which also resolves the service's name.
    std::optional<net::socks5::Proxy> proxy{};
    std::chrono::milliseconds connect_timeout{30'000};
    std::chrono::milliseconds timeout{60'000};  // each call as a whole
};

// The bodies exchanged with the service: each request is an object with one member; of each
// reply only the named member is read, and it must be a string.
struct RegisterRequest {
    std::string descriptor;  // the wallet's descriptor text
};
struct RegisterResponse {
    std::string wid;  // the wallet id the service gives
};
struct CosignRequest {
    std::string pset;  // base64
};
struct CosignResponseInner {
    std::string pset;  // base64, with the service's signatures
};

constexpr auto json_record(const RegisterRequest*) {
    return codec::json::record<RegisterRequest>(
        "RegisterRequest", codec::json::field("descriptor", &RegisterRequest::descriptor));
}
constexpr auto json_record(const RegisterResponse*) {
    return codec::json::record<RegisterResponse>("RegisterResponse",
                                                 codec::json::field("wid", &RegisterResponse::wid));
}
constexpr auto json_record(const CosignRequest*) {
    return codec::json::record<CosignRequest>("CosignRequest",
                                              codec::json::field("pset", &CosignRequest::pset));
}
constexpr auto json_record(const CosignResponseInner*) {
    return codec::json::record<CosignResponseInner>(
        "CosignResponseInner", codec::json::field("pset", &CosignResponseInner::pset));
}

// The confidential descriptor of an AMP2 wallet.
class Amp2Descriptor {
public:
    explicit Amp2Descriptor(descriptor::PurseDescriptor inner) : inner_(std::move(inner)) {}
    descriptor::PurseDescriptor descriptor() const { return inner_; }

private:
    descriptor::PurseDescriptor inner_;
};

// The client of one service: its key, where it is and how to reach it. Never changes once made,
// so any thread may use it; each call blocks its thread for the whole HTTP exchange.
class Amp2 {
public:
    // `server_key` is "[fingerprint/path]xpub" (the path may be empty); `base_url` must parse as
    // an absolute URL and is kept as given, without a trailing "/", since the call paths are
    // appended to it. Url for a URL that does not parse, InvalidKeyOriginXpubError for a key
    // text that does not, MissingKeyorigin for a key without "[...]".
    static std::expected<Amp2, Error> make(std::string_view server_key, std::string_view base_url,
                                           Agent agent);

    // 1095585842'/coin'/account', with coin 1776 for a main-network server key and 1 otherwise.
    // BitcoinBIP32Error for an account of 2^31 or more.
    std::expected<bitcoin::DerivationPath, Error> elip153_user_path(std::uint32_t account) const;
    // The user path followed by F', F being the fingerprint of the server key itself (not the
    // one its origin names), big-endian with the top bit cleared. Errors as elip153_user_path.
    std::expected<bitcoin::DerivationPath, Error> elip153_view_path(std::uint32_t account) const;
    // Three unhardened steps read from SHA-256 of the user key's compressed public key: its
    // first 12 bytes as three big-endian numbers with the top bit cleared.
    static bitcoin::DerivationPath elip153_server_path(const bitcoin::Xpub& user);

    // The ELIP-153 descriptor of the user key at `user_origin` and of the view key `view`:
    // "ct(" SHA-256 of the view public key in hex ",elwsh(multi(2,[server origin and server
    // path]derived server key/<0;1>/*,[user origin]user key/<0;1>/*)))", the server key first.
    // BitcoinBIP32Error when the server key cannot be derived, or the descriptor parser's error.
    std::expected<Amp2Descriptor, Error> elip153(const bitcoin::KeySource& user_origin,
                                                 const bitcoin::Xpub& user,
                                                 const bitcoin::Xpub& view) const;

    // The ELIP-153 descriptor of `signer`'s keys for `account`: the user key at the user path,
    // with the master key's fingerprint as its origin, and the view key at the view path. The
    // paths' errors come first; a signer's failure is Generic with the signer error's debug text
    // (for the xpub-only signer, the path it does not hold).
    template <class E>
    std::expected<Amp2Descriptor, Error> elip153_from_signer(
        const zorv_common::signer::Signer<E>& signer, std::uint32_t account) const {
        const auto user_path = VM_TRY(elip153_user_path(account));
        const auto view_path = VM_TRY(elip153_view_path(account));
        const auto signer_failure = [](const E& failure) {
            return Error(error::Generic{failure.debug()});
        };
        const auto master =
            VM_TRY_MAP(signer.derive_xpub(bitcoin::DerivationPath{}), signer_failure);
        const auto user = VM_TRY_MAP(signer.derive_xpub(user_path), signer_failure);
        const auto view = VM_TRY_MAP(signer.derive_xpub(view_path), signer_failure);
        return elip153(bitcoin::KeySource{master.fingerprint(), user_path}, user, view);
    }

    // "ct(" `blinding_key` ",elwsh(multi(2,[server origin]server key/<0;1>/*,[user origin]user
    // key/<0;1>/*)))", the server key as given (its origin without "/" when its path is empty).
    // `blinding_key` is the descriptor's key text, such as "slip77(" 64 hex digits ")". The
    // descriptor parser's error when the text does not read.
    std::expected<Amp2Descriptor, Error> descriptor(const bitcoin::KeySource& user_origin,
                                                    const bitcoin::Xpub& user,
                                                    std::string_view blinding_key) const;
    // The same from the user key's text "[fingerprint/path]xpub", with the key errors of make.
    std::expected<Amp2Descriptor, Error> descriptor_from_str(std::string_view user_key,
                                                             std::string_view blinding_key) const;

    // Registers the wallet of `descriptor` with the service and returns the wallet id it gives.
    // HttpClient when there is no answer or it does not read; Amp2HttpError for a status
    // outside 200 to 299.
    std::expected<std::string, Error> blocking_register(
        descriptor::PurseDescriptor descriptor) const;
    // Has the service co-sign `pset` and returns the PSET it gives back, once checked to be
    // `pset` with valid signatures of the service's key added and nothing else changed. The
    // errors of blocking_register, then ElementsPsetParse for a PSET that does not read,
    // PsetValidationError when the check fails, Amp2NoSigsAdded when nothing was added.
    std::expected<elements::Pset, Error> blocking_cosign(const elements::Pset& pset) const;

    const bitcoin::Fingerprint& server_fingerprint() const { return server_fingerprint_; }
    const bitcoin::DerivationPath& server_origin_path() const { return server_origin_path_; }
    const bitcoin::Xpub& server_xpub() const { return server_xpub_; }
    // Whether the server key is a main-network key.
    bool is_mainnet() const { return mainnet_; }
    const std::string& base_url() const { return base_url_; }
    const Agent& agent() const { return agent_; }

private:
    Amp2(bitcoin::Fingerprint fingerprint, bitcoin::DerivationPath origin_path, bitcoin::Xpub xpub,
         std::string base_url, Agent agent)
        : server_fingerprint_(fingerprint),
          server_origin_path_(std::move(origin_path)),
          server_xpub_(std::move(xpub)),
          mainnet_(server_xpub_.network() == bitcoin::NetworkKind::Main),
          base_url_(std::move(base_url)),
          agent_(std::move(agent)) {}

    // POSTs `json` to the base URL followed by `path`; returns the answer's body when its
    // status is a success.
    std::expected<std::string, Error> post(std::string_view path, const std::string& json) const;

    bitcoin::Fingerprint server_fingerprint_;
    bitcoin::DerivationPath server_origin_path_;
    bitcoin::Xpub server_xpub_;
    bool mainnet_ = false;
    std::string base_url_;
    Agent agent_;
};

// The answer to a request for `url` when its status is in 200 to 299; otherwise Amp2HttpError
// with the URL, the status and the answer's text: decoded as UTF-8 (ill-formed bytes replaced),
// trimmed of white space at both ends, cut to its first 500 characters, absent when empty.
std::expected<net::http::Response, Error> error_for_status_blocking(std::string url,
                                                                    net::http::Response response);

}  // namespace zorv_purse::amp2
