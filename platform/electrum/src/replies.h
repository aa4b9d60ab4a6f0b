// What the Electrum methods answer and what servers push, as typed values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/transaction.h"
#include "platform/electrum/src/script_hash.h"

namespace electrum {

// The software and protocol version a server reported when the connection was opened.
struct ServerVersion {
    std::string software;
    std::string protocol;
    friend bool operator==(const ServerVersion&, const ServerVersion&) = default;
};

// A chain tip: the answer to a header subscription, and what the server pushes on each new
// block. The header is raw; its format is the chain's own.
struct HeaderNotification {
    std::uint32_t height = 0;
    base::Bytes header;
    friend bool operator==(const HeaderNotification&, const HeaderNotification&) = default;
};

// A change of a subscribed script's history; no status means an empty history.
struct ScriptHashNotification {
    ScriptHash script_hash;
    std::optional<ScriptStatus> status;
    friend bool operator==(const ScriptHashNotification&, const ScriptHashNotification&) = default;
};

// One transaction of a script's history. A height of 1 or more is the confirming block; 0 is
// unconfirmed, and -1 unconfirmed with unconfirmed inputs. Servers give a fee for unconfirmed
// transactions only.
struct HistoryEntry {
    bitcoin::Txid txid;
    std::int32_t height = 0;
    std::optional<std::uint64_t> fee;
    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

}  // namespace electrum
