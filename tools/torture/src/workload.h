// The five kinds of write the harness repeats, with the values each one writes, so that the
// writer and the checker make the same values from the same numbers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/base/src/bytes.h"
#include "velmarin_wallet/src/kvdb.h"
#include "zorv_purse/src/purse.h"
#include "zorv_purse/src/purse_builder.h"

namespace torture {

// Each kind of state lives in a directory of its own, so that stray files show per kind.
struct Paths {
    std::filesystem::path wallet_dir;
    std::filesystem::path wallet;
    std::filesystem::path files;
    std::filesystem::path account;
    std::filesystem::path settings_dir;
    std::filesystem::path settings;
};
Paths paths_under(const std::filesystem::path& root);

enum class Kind { Save, Update, File, Scan, Settings };
inline constexpr Kind kKinds[] = {Kind::Save, Kind::Update, Kind::File, Kind::Scan, Kind::Settings};
inline constexpr std::size_t kKindCount = std::size(kKinds);
// "wallet save", "in-place update", "file-store write", "scan persist", "settings write".
std::string_view to_string(Kind kind);

// The merge threshold of the account's stored updates: small, so that merges come often.
inline constexpr std::size_t kMergeThreshold = 8;
// The key of the file store's one value.
inline constexpr std::string_view kFileKey = "blob";

// Wallet operation n is a whole save when n is a multiple of 4, else an in-place update of its
// counter row to n. The counter row always holds the last operation's number.
bool is_save(std::uint64_t op);
std::uint64_t last_save_before(std::uint64_t op);
// The rows a save at `op` writes: the counter, the number of the save, a seed's entropy that
// follows from it, and filler rows enough for the save to take a while.
velmarin_wallet::kvdb::Rows wallet_rows(std::uint64_t op);
inline constexpr std::string_view kCounterKey = "counter";
base::Bytes number_bytes(std::uint64_t n);
std::optional<std::uint64_t> number_of(const base::Bytes& bytes);

// The file store's n-th value: n in its first 8 bytes and a byte pattern of n in all the rest,
// so that a value mixed from two writes is seen. Large, so that a write takes a while.
base::Bytes file_value(std::uint64_t n);
// The n the value was written for, or nothing when it is not exactly file_value(n).
std::optional<std::uint64_t> file_number(const base::Bytes& value);

// The wallet's account set up as the program sets one up: updates in a file store, encrypted.
zorv_purse::purse::PurseBuilder account_builder(const Paths& paths);
// A wallet of the same descriptor that keeps nothing, for the states the updates lead to.
zorv_purse::purse::PurseBuilder reference_builder();
// The k-th scan update (k from 1) on the wallet's present state: the tip moves to
// kTipBase + k; two of three also bring a transaction and a new script, the third only moves
// the tip, so that tip-only folds happen too.
zorv_purse::update::Update scan_update(const zorv_purse::purse::Purse& purse, std::uint64_t k);
inline constexpr std::uint32_t kTipBase = 1000;
// The k of the last update a wallet has applied, from its tip; 0 for none.
std::uint64_t scan_number(const zorv_purse::purse::Purse& purse);

// The one settings entry's key; its value is the write's number.
base::Bytes settings_key();

}  // namespace torture
