// The JSON forms of the Electrum methods' parameters and answers. Readers fail with a text that
// says what the server sent wrong.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/src/bytes.h"
#include "platform/bitcoin/src/transaction.h"
#include "platform/electrum/src/replies.h"
#include "platform/electrum/src/script_hash.h"

namespace electrum::wire {

template <class T>
using Read = std::expected<T, std::string>;

// Parameters, as JSON arrays.
std::string no_params();
std::string height_params(std::uint32_t height);
std::string txid_params(const bitcoin::Txid& txid);
std::string script_hash_params(const ScriptHash& script_hash);
std::string hex_params(base::ByteSpan bytes);
std::string blocks_params(std::uint32_t blocks);
std::string version_params(std::string_view client_name, std::string_view protocol_version);

// Answers.
Read<ServerVersion> server_version(std::string_view json);  // [software, protocol]
Read<HeaderNotification> header(std::string_view json);     // {"height": h, "hex": "..."}
Read<base::Bytes> hex_bytes(std::string_view json);         // "..."
Read<bitcoin::Txid> txid(std::string_view json);            // the display form
Read<std::vector<HistoryEntry>> history(std::string_view json);
Read<std::optional<ScriptStatus>> status(std::string_view json);  // "..." or null
Read<double> fee_rate(std::string_view json);                     // any number

// Notification parameters.
Read<HeaderNotification> header_notification(std::string_view params);           // [header]
Read<ScriptHashNotification> script_hash_notification(std::string_view params);  // [sh, status]

}  // namespace electrum::wire
