// Hashes of the ids that the wallet keys its maps by. Txids are already uniform bytes, so their
// first eight serve.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/bitcoin/src/script.h"
#include "platform/bitcoin/src/transaction.h"

namespace btc_wallet {

struct TxidHash {
    std::size_t operator()(const bitcoin::Txid& txid) const {
        std::size_t out = 0;
        std::memcpy(&out, txid.data(), sizeof(out));
        return out;
    }
};

struct OutPointHash {
    std::size_t operator()(const bitcoin::OutPoint& outpoint) const {
        return TxidHash{}(outpoint.txid) ^ (std::size_t{outpoint.vout} * 0x9e3779b97f4a7c15ull);
    }
};

// A script's bytes as a key of hashed maps.
inline std::string script_key(const bitcoin::Script& script) {
    return std::string(script.bytes.begin(), script.bytes.end());
}

// The same bytes as a view, for looking a script up without copying it.
inline std::string_view script_view(const bitcoin::Script& script) {
    return {reinterpret_cast<const char*>(script.bytes.data()), script.bytes.size()};
}

// Hashes texts and views of them alike, so that maps keyed by script bytes take views.
struct ScriptKeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view bytes) const {
        return std::hash<std::string_view>{}(bytes);
    }
};

}  // namespace btc_wallet
