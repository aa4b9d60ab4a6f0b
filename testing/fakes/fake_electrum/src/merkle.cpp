/*
 * Hashes txids in pairs, level by level, on a copy of the list until one hash is left; a single
 * txid is its own root.
 */
#include "testing/fakes/fake_electrum/src/merkle.h"

#include <vector>

#include "platform/crypto/src/hash.h"

namespace fake_electrum {

base::ByteArray<32> merkle_root(std::span<const bitcoin::Txid> txids) {
    if (txids.empty()) return {};
    std::vector<base::ByteArray<32>> level(txids.begin(), txids.end());
    while (level.size() > 1) {
        // Three txids become a, b, c, c, so k + 1 below stays in range.
        if (level.size() % 2 == 1) level.push_back(level.back());
        std::vector<base::ByteArray<32>> next;
        for (std::size_t k = 0; k < level.size(); k += 2) {
            next.emplace_back(crypto::sha256d({level[k].span(), level[k + 1].span()}).bytes);
        }
        level = std::move(next);
    }
    return level.front();
}

}  // namespace fake_electrum
