// Child public keys per second on one core: the cost of an account's address scan, which
// derives one public key per receive and change index it looks at.
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "platform/bitcoin/src/extended_key.h"

int main() {
    using Clock = std::chrono::steady_clock;
    auto account = bitcoin::Xpub::parse(
        "xpub6CatWdiZiodmUeTDp8LT5or8nmbKNcuyvz7WyksVFkKB4RHwCD3XyuvPEbvqAQY3rAPshWcMLoP2fMFMKHPJ4Z"
        "eZXYVUhLv1VMrjPC7PW6V");
    if (!account) {
        std::fprintf(stderr, "cannot read the account key\n");
        return 1;
    }
    auto receive = account->derive_child(bitcoin::ChildNumber::from_u32(0));
    if (!receive) return 1;

    // The figure the address scan cares about: 10,000 keys below one chain.
    constexpr std::uint32_t kKeys = 10'000;
    const auto start = Clock::now();
    // Kept observable so that the derivations are not optimised away.
    volatile std::uint8_t sink = 0;
    for (std::uint32_t i = 0; i < kKeys; ++i) {
        auto key = receive->derive_child(bitcoin::ChildNumber::from_u32(i));
        if (!key) return 1;
        sink = sink ^ key->public_key().serialize()[1];
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("child public keys: %.0f per second on one core (%u in %.3f s)\n", kKeys / seconds,
                kKeys, seconds);
    return 0;
}
