// Time per call of the hashes, the MAC and the text encodings that the wallet runs in its loops
// (address derivation, scanning, transaction ids).
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/codec/src/base58.h"
#include "platform/codec/src/segwit_address.h"
#include "platform/crypto/src/aes_gcm_siv.h"
#include "platform/crypto/src/hash.h"
#include "platform/crypto/src/hmac.h"
#include "platform/crypto/src/tagged_hash.h"

namespace {

// Every measured call adds its result here. Since the variable is volatile, each write has to
// happen, so the compiler can't drop the results as unused and leave an empty loop to time.
volatile std::size_t sink = 0;

// Each f returns a number taken from its result, a first byte or a size, to feed the sink. For
// 200,000 iterations, 20,000 untimed calls come first. The printed figure is a plain mean, so a
// burst of load during the run raises it, and it includes the lambda and the volatile addition.
template <class F>
void measure(const char* name, int iterations, F f) {
    for (int i = 0; i < iterations / 10; ++i) sink = sink + f();  // warm up
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) sink = sink + f();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const double ns = std::chrono::duration<double, std::nano>(elapsed).count() / iterations;
    std::printf("%-40s %10.0f ns\n", name, ns);
}

}  // namespace

int main() {
    // One buffer serves several inputs: the hashes below take views of its first 64 or 33 bytes,
    // so no copy is timed.
    base::Bytes data80(80, 0x5a);
    base::Bytes data100(100);
    // The cast wraps modulo 256: index 36 gives 253 and index 37 gives 260, stored as 4. The first
    // byte is 1, so the base58 input has no leading zeros, which that encoding treats apart.
    for (std::size_t i = 0; i < data100.size(); ++i)
        data100[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const base::Bytes key32(32, 0x11);
    const base::Bytes msg37(37, 0x22);
    // Built once outside the timed loop, so the measurement covers hashing with a ready tag object
    // and not its construction.
    const crypto::TaggedHash tap_leaf("TapLeaf/elements");

    measure("sha256 (64 bytes)", 200000,
            [&] { return std::size_t{crypto::sha256(base::ByteSpan(data80).first(64))[0]}; });
    measure("sha256d (80-byte header)", 200000,
            [&] { return std::size_t{crypto::sha256d(data80)[0]}; });
    measure("hash160 (33-byte key)", 200000,
            [&] { return std::size_t{crypto::hash160(base::ByteSpan(data80).first(33))[0]}; });
    measure("tagged hash (64 bytes, cached tag)", 200000,
            [&] { return std::size_t{tap_leaf.hash(base::ByteSpan(data80).first(64))[0]}; });
    measure("hmac_sha512 (BIP-32 child step)", 200000,
            [&] { return std::size_t{crypto::hmac_sha512(key32, msg37)[0]}; });

    // Encoded before the timing starts, so the decode loop measures decoding alone.
    const std::string text100 = codec::base58_encode(data100);
    measure("base58 encode (100 bytes)", 50000,
            [&] { return std::size_t{codec::base58_encode(data100).size()}; });
    measure("base58 decode (100 bytes)", 50000,
            [&] { return std::size_t{codec::base58_decode(text100)->size()}; });
    // 78 bytes is the length of a serialized BIP-32 extended key before its checksum.
    const std::string xpub = codec::base58check_encode(base::ByteSpan(data100).first(78));
    measure("base58check decode (extended key)", 50000,
            [&] { return std::size_t{codec::base58check_decode(xpub)->size()}; });

    // Version 0 with a 20-byte program is what makes this a P2WPKH output; the dereferences below
    // rely on it being encodable.
    const codec::WitnessProgram p2wpkh{0, base::Bytes(20, 0x33)};
    const std::string address = *codec::encode_segwit_address("bc", p2wpkh);
    measure("bech32 encode (P2WPKH address)", 200000,
            [&] { return std::size_t{codec::encode_segwit_address("bc", p2wpkh)->size()}; });
    measure("bech32 decode (P2WPKH address)", 200000, [&] {
        return std::size_t{codec::decode_segwit_address(address)->witness.program.size()};
    });
    codec::CompressedKeyBytes blinding_key;
    blinding_key[0] = 0x02;
    const std::string confidential =
        *codec::encode_confidential_segwit_address("lq", blinding_key, p2wpkh);
    measure("blech32 decode (confidential address)", 200000, [&] {
        return codec::decode_confidential_segwit_address(confidential)->witness.program.size();
    });

    const crypto::Aes256GcmSiv cipher(crypto::Aes256Key(std::array<std::uint8_t, 32>{7}));
    const base::Bytes blob(1024, 0x44);
    measure("AES-256-GCM-SIV encrypt (1 KiB)", 50000,
            [&] { return std::size_t{cipher.encrypt({}, blob).size()}; });
    return 0;
}
