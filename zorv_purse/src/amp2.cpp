/*
 * Builds AMP2 wallet descriptors from keys and carries out the two calls to the co-signing
 * service. Both ways of building a descriptor only prepare key texts and meet in amp2_descriptor,
 * where the descriptor parser judges the result. Both calls go through post, which turns transport
 * failures and bad statuses into errors before the body is read as a record. A co-signed PSET is
 * returned only after it has been compared with the one sent. Each step passes its error up at
 * once, so the first failure is the one reported.
 */
#include "zorv_purse/src/amp2.h"

#include <fmt/format.h>

#include "platform/base/src/expected.h"
#include "platform/base/src/hex.h"
#include "platform/codec/src/utf8.h"
#include "platform/crypto/src/hash.h"
#include "platform/net/src/url.h"
#include "zorv_common/src/keyorigin_xpub.h"
#include "zorv_common/src/pset.h"

namespace zorv_purse::amp2 {

namespace {

// A co-signed PSET is the one sent with signatures added, so an answer this much larger than
// its request is no answer of the service's.
constexpr std::size_t kAnswerAllowance = 4 * 1024 * 1024;

// "[fingerprint/path]xpub" as ELIP-153 descriptors write keys: "'" after hardened steps, no
// leading "m". A key of the master itself is "[fingerprint]xpub" where `bare_when_empty` says so.
std::string key_text(const bitcoin::Fingerprint& fingerprint, const bitcoin::DerivationPath& path,
                     const bitcoin::Xpub& xpub, bool bare_when_empty) {
    // With an empty path the general form would leave a stray slash, "[fingerprint/]xpub".
    if (bare_when_empty && path.empty()) {
        return fmt::format("[{}]{}", fingerprint.to_string(), xpub.to_string());
    }
    return fmt::format("[{}/{}]{}", fingerprint.to_string(),
                       path.to_string(bitcoin::HardenedMark::Apostrophe), xpub.to_string());
}

std::expected<Amp2Descriptor, Error> amp2_descriptor(std::string_view blinding_key,
                                                     const std::string& server_key,
                                                     const std::string& user_key) {
    // multi keeps its keys in the order written, so swapping server and user would give other
    // scripts and addresses. The <0;1> step makes one text cover two chains of addresses, 0 and 1.
    const std::string text = fmt::format("ct({},elwsh(multi(2,{}/<0;1>/*,{}/<0;1>/*)))",
                                         blinding_key, server_key, user_key);
    return Amp2Descriptor(VM_TRY(descriptor::PurseDescriptor::from_str(text)));
}

// A key-origin text that must carry its origin.
std::expected<std::pair<bitcoin::KeySource, bitcoin::Xpub>, Error> key_with_origin(
    std::string_view text) {
    auto key = VM_TRY(zorv_common::keyorigin_xpub::keyorigin_xpub_from_str(text));
    // The parser also takes a bare xpub, so the missing origin is refused here; the descriptor
    // text cannot be written without a fingerprint.
    if (!key.origin) return std::unexpected(error::MissingKeyorigin{});
    return std::pair{std::move(*key.origin), std::move(key.xpub)};
}

// Needs at least four bytes. Each byte is widened before the shift, since shifting a promoted int
// by 24 could reach its sign bit. Bytes ff 00 00 01 give 0xff000001 and then 0x7f000001, which is
// in range for a child number of either kind.
std::uint32_t top_bit_cleared(base::ByteSpan four_bytes) {
    return ((std::uint32_t{four_bytes[0]} << 24) | (std::uint32_t{four_bytes[1]} << 16) |
            (std::uint32_t{four_bytes[2]} << 8) | std::uint32_t{four_bytes[3]}) &
           ~bitcoin::ChildNumber::kHardenedBit;
}

std::expected<bitcoin::ChildNumber, Error> hardened(std::uint32_t index) {
    auto child = bitcoin::ChildNumber::hardened(index);
    if (!child) return std::unexpected(error::BitcoinBIP32Error(child.error().what()));
    return *child;
}

Error http_client(std::string text) {
    return error::HttpClient(std::move(text));
}

// The reply's body read as the record T; any failure is the HTTP client's.
template <class T>
std::expected<T, Error> read_answer(std::string_view body) {
    auto record = codec::json::read<T>(body);
    if (!record) {
        return std::unexpected(
            http_client("error decoding response body: " + record.error().what()));
    }
    return std::move(*record);
}

}  // namespace

std::expected<Amp2, Error> Amp2::make(std::string_view server_key, std::string_view base_url,
                                      Agent agent) {
    // The parsed URL is dropped: it serves only to refuse bad text early, and the text itself is
    // what post appends to.
    if (auto url = net::parse_url(base_url); !url) {
        return std::unexpected(error::UrlError{error::url::Url(url.error().what())});
    }
    auto [origin, xpub] = VM_TRY(key_with_origin(server_key));
    // The fingerprint kept is the one named in the origin, not that of the xpub; blocking_cosign
    // later checks added signatures against it.
    return Amp2(origin.fingerprint, std::move(origin.path), std::move(xpub), std::string(base_url),
                std::move(agent));
}

std::expected<bitcoin::DerivationPath, Error> Amp2::elip153_user_path(std::uint32_t account) const {
    const std::uint32_t coin = mainnet_ ? 1776 : 1;
    std::vector<bitcoin::ChildNumber> steps;
    // The purpose and the coin are both below 2^31, so only the account can make this fail.
    for (const std::uint32_t index : {kPurpose, coin, account})
        steps.push_back(VM_TRY(hardened(index)));
    return bitcoin::DerivationPath(std::move(steps));
}

std::expected<bitcoin::DerivationPath, Error> Amp2::elip153_view_path(std::uint32_t account) const {
    auto user = VM_TRY(elip153_user_path(account));
    // Taken from the xpub itself, so the view path differs between server keys that share an
    // origin fingerprint. A fingerprint d34db33f becomes step 0x534db33f', and with the top bit
    // cleared hardened cannot refuse it.
    const bitcoin::Fingerprint own = server_xpub_.fingerprint();
    return user.child(VM_TRY(hardened(top_bit_cleared(own.span()))));
}

bitcoin::DerivationPath Amp2::elip153_server_path(const bitcoin::Xpub& user) {
    const auto digest = crypto::sha256(user.public_key().serialize().span());
    std::vector<bitcoin::ChildNumber> steps;
    // Reads digest bytes 0 to 3, 4 to 7 and 8 to 11. The steps have to be unhardened because the
    // server key is held as an xpub, from which hardened children cannot be derived.
    for (std::size_t i = 0; i < 3; ++i) {
        steps.push_back(bitcoin::ChildNumber::from_u32(
            top_bit_cleared(base::ByteSpan(digest.span()).subspan(4 * i, 4))));
    }
    return bitcoin::DerivationPath(std::move(steps));
}

std::expected<Amp2Descriptor, Error> Amp2::elip153(const bitcoin::KeySource& user_origin,
                                                   const bitcoin::Xpub& user,
                                                   const bitcoin::Xpub& view) const {
    const bitcoin::DerivationPath server_path = elip153_server_path(user);
    auto derived = server_xpub_.derive(server_path);
    if (!derived) return std::unexpected(error::BitcoinBIP32Error(derived.error().what()));
    // The hash is 32 bytes, written as 64 hex digits in the blinding key's place. Whoever holds
    // the view public key can compute it again.
    const std::string blinding_key =
        base::to_hex(crypto::sha256(view.public_key().serialize().span()).span());
    // The server's origin path is extended by the derived steps so that the origin leads to the
    // derived key: an origin of two steps is written with five.
    return amp2_descriptor(
        blinding_key,
        key_text(server_fingerprint_, server_origin_path_.extend(server_path), *derived, false),
        key_text(user_origin.fingerprint, user_origin.path, user, false));
}

std::expected<Amp2Descriptor, Error> Amp2::descriptor(const bitcoin::KeySource& user_origin,
                                                      const bitcoin::Xpub& user,
                                                      std::string_view blinding_key) const {
    return amp2_descriptor(blinding_key,
                           key_text(server_fingerprint_, server_origin_path_, server_xpub_, true),
                           key_text(user_origin.fingerprint, user_origin.path, user, false));
}

std::expected<Amp2Descriptor, Error> Amp2::descriptor_from_str(
    std::string_view user_key, std::string_view blinding_key) const {
    auto [origin, xpub] = VM_TRY(key_with_origin(user_key));
    return descriptor(origin, xpub, blinding_key);
}

std::expected<std::string, Error> Amp2::post(std::string_view path, const std::string& json) const {
    // The paths passed in begin with "/", hence a base URL without one at its end. The size limit
    // grows with the request: 1 MiB sent allows an answer of 5 MiB.
    net::http::Request request{
        .method = net::http::Method::Post,
        .url = base_url_ + std::string(path),
        .body = net::http::Body::json(json),
        .proxy = agent_.proxy,
        .connect_timeout = agent_.connect_timeout,
        .timeout = agent_.timeout,
        .max_body_size = json.size() + kAnswerAllowance,
    };
    auto response = net::http::execute(request);
    if (!response) return std::unexpected(http_client(response.error().what()));
    // The URL is moved out only now that the request has been made; it is wanted for the error
    // text.
    auto ok = VM_TRY(error_for_status_blocking(std::move(request.url), std::move(*response)));
    return std::string(ok.text());
}

std::expected<std::string, Error> Amp2::blocking_register(
    descriptor::PurseDescriptor descriptor) const {
    const std::string body = VM_TRY(
        post("/wallets/register", codec::json::write(RegisterRequest{descriptor.to_string()})));
    return VM_TRY(read_answer<RegisterResponse>(body)).wid;
}

std::expected<elements::Pset, Error> Amp2::blocking_cosign(const elements::Pset& pset) const {
    const std::string body =
        VM_TRY(post("/wallets/sign", codec::json::write(CosignRequest{elements::to_base64(pset)})));
    const auto answer = VM_TRY(read_answer<CosignResponseInner>(body));
    auto cosigned = elements::parse_pset_base64(answer.pset);
    if (!cosigned) return std::unexpected(error::ElementsPsetParse(cosigned.error().what()));
    // The comparison is with the PSET that was sent, and the count covers new signatures only.
    const auto added =
        VM_TRY(zorv_common::pset::verify_added_sigs(pset, *cosigned, server_fingerprint_));
    // An answer equal to the request passes the check with a count of 0, so it needs an error of
    // its own.
    if (added == 0) return std::unexpected(error::Amp2NoSigsAdded{});
    return std::move(*cosigned);
}

std::expected<net::http::Response, Error> error_for_status_blocking(std::string url,
                                                                    net::http::Response response) {
    if (response.status >= 200 && response.status <= 299) return response;
    // Decoding comes first so that the cut counts characters and cannot split one, and trimming
    // comes before the cut so that leading white space uses up none of the 500. This string must
    // stay alive while `kept`, a view into it, is in use.
    const std::string text = codec::to_utf8_lossy(response.text());
    const std::string_view kept =
        codec::first_characters(codec::trim_white_space(text), kMaxErrorBodyCharacters);
    error::Amp2HttpError failure;
    failure.url = std::move(url);
    failure.status = static_cast<std::uint16_t>(response.status);
    if (!kept.empty()) failure.body = std::string(kept);
    return std::unexpected(std::move(failure));
}

}  // namespace zorv_purse::amp2
