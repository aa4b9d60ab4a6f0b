// Opening a wallet file: the check of the SQLite header's ids, then SQLite's own reading, on
// whatever bytes the file holds.
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

#include "fuzz/harness/target.h"
#include "platform/base/src/file.h"
#include "velmarin_wallet/src/kvdb.h"

namespace {

namespace fs = std::filesystem;
using velmarin_wallet::kvdb::KvDb;

// SQLite sets up each connection's page cache with one allocation of 20 pages of the size the
// file's header names (up to 64 KiB each, so about 1.3 MB at most): a bound of SQLite's own, not
// a length the file can raise. Taken one page at a time, as here, each allocation is held to the
// harness's bound like every other; what SQLite reads from the file is the same either way. This
// must be said before SQLite starts, so it is said while the program starts.
[[maybe_unused]] const bool page_cache_by_page =
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0) == SQLITE_OK;

void run(fuzz::Input input) {
    const fs::path file = fuzz::work_dir() / "wallet.db";
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        ::unlink((file.string() + suffix).c_str());
    fuzz::write_input(file, input);
    const auto opened = KvDb::open(file);
    if (opened) return;
    // A file that is refused is left exactly as it was: it may be another program's database.
    const auto after = base::read_file(file);
    FUZZ_CHECK(after && *after == base::Bytes(input.begin(), input.end()),
               "a refused file was changed");
}

void seeds(fuzz::Seeds& out) {
    const fs::path file = fuzz::work_dir() / "seed.db";
    velmarin_wallet::kvdb::Rows rows{{base::Bytes{0x00}, base::Bytes{0x01}},
                                     {base::Bytes{0x03, 0x00}, base::Bytes(40, 0x61)}};
    {
        auto saved = KvDb::save(file, std::move(rows));
        FUZZ_CHECK(saved.has_value(), "the seed file could not be saved");
        std::move(*saved).close();
    }
    auto bytes = base::read_file(file);
    ::unlink(file.c_str());
    FUZZ_CHECK(bytes && bytes->size() >= 100, "the seed file is too short");
    out.add("wallet", *bytes);
    // The same file with another application id and another schema version.
    base::Bytes other_app = *bytes;
    other_app[68] ^= 0xff;
    out.add("other-application", other_app);
    base::Bytes other_version = *bytes;
    other_version[63] = 2;
    out.add("other-version", other_version);
    out.add("empty", std::string_view());
    out.add("not-sqlite", std::string_view("SQLite format 2\0 and more", 26));
}

}  // namespace

VELMARIN_FUZZ_TARGET(sqlite_header, run, seeds);
