/*
 * Makes extended keys from a seed, derives children from private or public ones, and converts both
 * to and from a 78-byte form and its base58check text. Reading decodes the text, checks the header
 * shared by both kinds, takes the network from the version and only then reads the key. Each
 * derivation step runs HMAC-SHA512 keyed with the parent's chain code: the left half is added to
 * the parent key, and the right half becomes the child's chain code. For a normal child both kinds
 * hash the same message, so the private and the public route arrive at matching keys.
 */
#include "platform/bitcoin/src/extended_key.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "platform/base/src/expected.h"
#include "platform/codec/src/base58.h"
#include "platform/crypto/src/hash.h"
#include "platform/crypto/src/hmac.h"
#include "platform/secp/src/scalar.h"

namespace bitcoin {
namespace {

// These versions are the first four bytes of the serialisation and tell both the network and
// whether the key is private or public.
constexpr std::uint32_t kXprv = 0x0488ade4;
constexpr std::uint32_t kXpub = 0x0488b21e;
constexpr std::uint32_t kTprv = 0x04358394;
constexpr std::uint32_t kTpub = 0x043587cf;

Error invalid_key(std::string text) {
    return Error(Error::Kind::InvalidExtendedKey, "invalid extended key: " + std::move(text));
}

Error invalid_derived_key() {
    return Error(Error::Kind::InvalidDerivedKey, "the derived key is not valid; use another index");
}

Error max_depth() {
    return Error(Error::Kind::MaxDepthExceeded, "cannot derive below depth 255");
}

std::uint32_t read_be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

void write_be32(std::uint8_t* p, std::uint32_t v) {
    // The first round shifts by 24, so the top byte comes first, as read_be32 expects.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// The HMAC-SHA512 output of one step, wiped when dropped: its left half becomes key material.
struct StepHash {
    crypto::Hash64 value;
    // Runs on the early returns as well, so a step refused for an invalid key also wipes its hash.
    ~StepHash() { base::secure_wipe(value.data(), value.size()); }
    secp::Scalar left() const {
        secp::Scalar out;
        std::copy_n(value.begin(), 32, out.begin());
        return out;
    }
    ChainCode right() const {
        ChainCode out;
        std::copy_n(value.begin() + 32, 32, out.begin());
        return out;
    }
};

// The fields common to both kinds of serialisation, read and checked.
struct Header {
    // Offsets within the 78 bytes: version at 0, depth at 4, parent fingerprint at 5, child number
    // at 9 and chain code at 13. The 33 bytes of key data start at 45 and are left to the caller.
    std::uint32_t version;
    std::uint8_t depth;
    Fingerprint parent;
    ChildNumber child = ChildNumber::from_u32(0);
    ChainCode chain_code;
};

std::expected<Header, Error> read_header(base::ByteSpan data) {
    // Must come first: the fixed offsets below, and those the callers use for bytes 45 to 77, rely
    // on this length.
    if (data.size() != Xpub::kEncodedSize) return std::unexpected(invalid_key("wrong length"));
    Header h;
    h.version = read_be32(data.data());
    h.depth = data[4];
    std::copy_n(data.begin() + 5, 4, h.parent.begin());
    h.child = ChildNumber::from_u32(read_be32(data.data() + 9));
    std::copy_n(data.begin() + 13, 32, h.chain_code.begin());
    // Depth 0 is a master key, which has no parent and is nobody's child, so a fingerprint or
    // child number there contradicts the depth.
    if (h.depth == 0 && !h.parent.is_zero()) {
        return std::unexpected(invalid_key("zero depth with a parent fingerprint"));
    }
    if (h.depth == 0 && h.child.to_u32() != 0) {
        return std::unexpected(invalid_key("zero depth with a child number"));
    }
    return h;
}

// Fills bytes 0 to 44 only. The caller writes the other 33: a 00 and the private key, or the
// compressed public key.
base::ByteArray<Xpub::kEncodedSize> write_header(std::uint32_t version, std::uint8_t depth,
                                                 const Fingerprint& parent, ChildNumber child,
                                                 const ChainCode& chain_code) {
    base::ByteArray<Xpub::kEncodedSize> out;
    write_be32(out.data(), version);
    out[4] = depth;
    std::copy(parent.begin(), parent.end(), out.begin() + 5);
    write_be32(out.data() + 9, child.to_u32());
    std::copy(chain_code.begin(), chain_code.end(), out.begin() + 13);
    return out;
}

// The network of a version, which must be one of the two of the key's kind.
std::expected<NetworkKind, Error> network_of(std::uint32_t version, std::uint32_t main,
                                             std::uint32_t test, std::string_view kind) {
    // Callers pass the two versions of their own kind, so an xpub text given to the private parser
    // is refused here even though its header is well formed.
    if (version == main) return NetworkKind::Main;
    if (version == test) return NetworkKind::Test;
    return std::unexpected(invalid_key(fmt::format("not a {} key's version", kind)));
}

std::expected<base::Bytes, Error> decode_text(std::string_view text) {
    auto data = codec::base58check_decode(text);
    if (!data) return std::unexpected(invalid_key(data.error().what()));
    return *data;
}

// The data that a child's HMAC covers after the key: the child number, big-endian.
void append_child(base::Bytes& data, ChildNumber child) {
    std::array<std::uint8_t, 4> be;
    write_be32(be.data(), child.to_u32());
    base::append(data, be);
}

}  // namespace

Fingerprint fingerprint_of(const secp::PublicKey& key) {
    const auto id = crypto::hash160(key.serialize().span());
    Fingerprint out;
    std::copy_n(id.begin(), 4, out.begin());
    return out;
}

std::expected<Xpriv, Error> Xpriv::from_seed(base::ByteSpan seed, NetworkKind network) {
    // The seed is the message and the fixed text is the HMAC key; in later steps the chain code
    // takes the place of that text.
    StepHash i{crypto::hmac_sha512(base::to_bytes("Bitcoin seed"), seed)};
    base::Secret<base::ByteArray<32>> left(i.left());
    auto key = secp::SecretKey::from_secret(std::move(left));
    if (!key) return std::unexpected(invalid_derived_key());
    // Depth 0 goes with a zero fingerprint and a zero child number, the only combination that
    // read_header accepts, so the text of a master key can be parsed again.
    return Xpriv(network, 0, Fingerprint(), ChildNumber::from_u32(0), i.right(), std::move(*key));
}

std::expected<Xpriv, Error> Xpriv::parse(std::string_view text) {
    auto data = VM_TRY(decode_text(text));
    base::Secret<base::Bytes> held(std::move(data));
    const auto& bytes = held.expose();
    const Header h = VM_TRY(read_header(bytes));
    const NetworkKind network = VM_TRY(network_of(h.version, kXprv, kTprv, "private"));
    // A private key has 32 bytes in a field of 33, so byte 45 is padding that must be zero and the
    // key runs from 46 to 77.
    if (bytes[45] != 0x00) return std::unexpected(invalid_key("private key data without its 00"));
    base::Secret<base::ByteArray<32>> raw;
    std::copy_n(bytes.begin() + 46, 32, raw.expose_mut().begin());
    auto key = secp::SecretKey::from_secret(std::move(raw));
    if (!key) return std::unexpected(invalid_key("private key out of range"));
    return Xpriv(network, h.depth, h.parent, h.child, h.chain_code, std::move(*key));
}

Xpriv Xpriv::clone() const {
    return Xpriv(network_, depth_, parent_fingerprint_, child_number_, chain_code_,
                 private_key_.clone());
}

std::expected<Xpriv, Error> Xpriv::derive_child(ChildNumber child) const {
    // The depth is a single byte: 255 + 1 would wrap to 0 and give a child that claims the depth
    // of a master key.
    if (depth_ == 255) return std::unexpected(max_depth());
    const secp::PublicKey parent_public = private_key_.public_key();
    base::Secret<base::Bytes> data;
    auto& d = data.expose_mut();
    d.reserve(37);  // the whole message, so that no copy of the key is left in a freed buffer
    // A hardened child hashes the private key, which is why no public key can derive it; a normal
    // child hashes the public key. Both messages are 37 bytes long: 1 + 32 + 4 or 33 + 4.
    if (child.is_hardened()) {
        d.push_back(0x00);
        base::append(d, private_key_.expose().span());
    } else {
        base::append(d, parent_public.serialize().span());
    }
    append_child(d, child);
    StepHash i{crypto::hmac_sha512(chain_code_.span(), d)};
    auto key = private_key_.tweak_add(i.left());
    if (!key) return std::unexpected(invalid_derived_key());
    // The fingerprint stored in the child is that of this key, its parent, not of the child
    // itself.
    return Xpriv(network_, depth_ + 1, fingerprint_of(parent_public), child, i.right(),
                 std::move(*key));
}

std::expected<Xpriv, Error> Xpriv::derive(const DerivationPath& path) const {
    // Starts from a clone because the type is move-only, so an empty path gives a copy of this
    // key. Each step replaces the key before it, and the first failing step ends the walk with its
    // error.
    Xpriv key = clone();
    for (const auto& step : path.steps()) key = VM_TRY(key.derive_child(step));
    return key;
}

Xpub Xpriv::to_xpub() const {
    // Only the key changes. The chain code stays the same, which lets normal children derived from
    // the result match those derived from this key.
    return Xpub(network_, depth_, parent_fingerprint_, child_number_, chain_code_,
                private_key_.public_key());
}

Fingerprint Xpriv::fingerprint() const {
    return fingerprint_of(private_key_.public_key());
}

base::Secret<std::string> Xpriv::to_string() const {
    base::Secret<base::ByteArray<Xpub::kEncodedSize>> data(
        write_header(network_ == NetworkKind::Main ? kXprv : kTprv, depth_, parent_fingerprint_,
                     child_number_, chain_code_));
    auto& d = data.expose_mut();
    // Completes the layout that parse reads back: the padding byte at 45, then the key from 46.
    d[45] = 0x00;
    std::copy(private_key_.expose().begin(), private_key_.expose().end(), d.begin() + 46);
    return base::Secret<std::string>(codec::base58check_encode(d.span()));
}

std::expected<Xpub, Error> Xpub::decode(base::ByteSpan bytes) {
    const Header h = VM_TRY(read_header(bytes));
    const NetworkKind network = VM_TRY(network_of(h.version, kXpub, kTpub, "public"));
    // Only the two compressed prefixes pass, so a private key's leading 00 is refused here, before
    // the curve layer sees the bytes.
    if (bytes[45] != 0x02 && bytes[45] != 0x03) {
        return std::unexpected(invalid_key("public key data without its 02 or 03"));
    }
    auto key = secp::PublicKey::parse(bytes.subspan(45, 33));
    if (!key) return std::unexpected(invalid_key("public key not on the curve"));
    return Xpub(network, h.depth, h.parent, h.child, h.chain_code, *key);
}

std::expected<Xpub, Error> Xpub::parse(std::string_view text) {
    auto data = VM_TRY(decode_text(text));
    // The decoded text may have any length; decode checks it.
    return decode(data);
}

// The comparison operator orders keys by these bytes, so a change of layout here would also change
// the order of maps keyed by extended keys.
base::ByteArray<Xpub::kEncodedSize> Xpub::encode() const {
    auto out = write_header(network_ == NetworkKind::Main ? kXpub : kTpub, depth_,
                            parent_fingerprint_, child_number_, chain_code_);
    const auto& key = public_key_.serialize();
    std::copy(key.begin(), key.end(), out.begin() + 45);
    return out;
}

std::string Xpub::to_string() const {
    return codec::base58check_encode(encode().span());
}

std::expected<Xpub, Error> Xpub::derive_child(ChildNumber child) const {
    // Tested before the depth, so a hardened step at depth 255 reports HardenedFromPublic.
    if (child.is_hardened()) {
        return std::unexpected(Error(Error::Kind::HardenedFromPublic,
                                     "cannot derive a hardened child from a public key"));
    }
    if (depth_ == 255) return std::unexpected(max_depth());
    // Must stay byte for byte the message of the normal branch in Xpriv::derive_child: the 33-byte
    // key, then the child number. Otherwise the children of an xpub would no longer match those of
    // its private key.
    base::Bytes data = public_key_.serialize().to_vector();
    append_child(data, child);
    StepHash i{crypto::hmac_sha512(chain_code_.span(), data)};
    // Adds the point of the left half to the public key, the counterpart of adding the left half
    // to the private key.
    auto key = public_key_.tweak_add(i.left());
    if (!key) return std::unexpected(invalid_derived_key());
    return Xpub(network_, depth_ + 1, fingerprint(), child, i.right(), *key);
}

std::expected<Xpub, Error> Xpub::derive(const DerivationPath& path) const {
    // Works on a copy, so this key is unchanged and an empty path returns an equal one.
    Xpub key = *this;
    for (const auto& step : path.steps()) key = VM_TRY(key.derive_child(step));
    return key;
}

void wipe_secret(Xpriv& key) {
    // The chain code goes too, since together with the public key it is enough to derive all
    // normal children. The network, depth, parent fingerprint and child number are left as they
    // were.
    base::secure_wipe(key.chain_code_.data(), key.chain_code_.size());
    // A moved-from or dying key only: the bytes of a valid key become zero, which no key is.
    auto& bytes = const_cast<base::ByteArray<32>&>(key.private_key_.expose());
    base::secure_wipe(bytes.data(), bytes.size());
}

}  // namespace bitcoin
