// What the harness finds on disk after a kill, read with the program's own readers, which also
// do what the program does when it opens each file again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/torture/src/workload.h"

namespace torture {

struct Observed {
    // The wallet's counter row and the save its other rows came from; empty when the file
    // did not open or its rows are not exactly those of one save.
    std::optional<std::uint64_t> wallet_op;
    std::optional<std::uint64_t> wallet_save;
    // The file store's value number: absent when nothing was ever stored.
    std::optional<std::uint64_t> file;
    bool file_ok = true;
    // The account as built: the last scan update it replayed and the status it has; absent
    // when the build failed.
    std::optional<std::uint64_t> scan;
    std::uint64_t scan_status = 0;
    std::optional<std::uint64_t> settings;
    // Why something above is missing.
    std::vector<std::string> errors;
    // Files no directory should hold after an open, and files others can read.
    std::vector<std::string> stray;
    std::vector<std::string> not_private;
    // Wallet journals that SQLite left unmarked, for the next write to replace.
    std::size_t inert_journals = 0;
    // The size of the account's first stored update (the merged one), in bytes.
    std::uint64_t merged_size = 0;
};

Observed observe(const Paths& paths);

}  // namespace torture
