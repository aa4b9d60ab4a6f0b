/*
 * Opens the wallet, the file store, the account and the settings in turn and reduces what each
 * holds to numbers that can be compared with those of the writes made. The readers share one
 * Observed and, on failure, add a line to its errors instead of stopping, so one broken file does
 * not hide the state of the others. The directory check runs last, because opening may still clear
 * or finish what a kill left behind, and only what remains after that counts as stray.
 */
#include "tools/torture/src/check.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "platform/base/src/file.h"
#include "velmarin_wallet/src/settings_db.h"
#include "zorv_common/src/file_store.h"
#include "zorv_purse/src/updates_persister.h"

namespace torture {

namespace {

namespace fs = std::filesystem;

// Both numbers are set together at the end or not at all, so a caller that sees a counter can rely
// on the other rows having been checked too.
void read_wallet(const Paths& paths, Observed& seen) {
    auto opened = velmarin_wallet::kvdb::KvDb::open(paths.wallet);
    if (!opened) {
        seen.errors.push_back("wallet: " + opened.error().what());
        return;
    }
    const velmarin_wallet::kvdb::Rows rows = std::move(opened->rows);
    std::move(opened->db).close();
    std::optional<std::uint64_t> op;
    std::optional<std::uint64_t> save;
    for (const auto& row : rows) {
        if (row.key == base::to_bytes(kCounterKey)) op = number_of(row.value);
        if (row.key == base::to_bytes("save")) save = number_of(row.value);
    }
    if (!op || !save) {
        seen.errors.push_back("wallet: no counter or save row");
        return;
    }
    // Every row but the counter must be exactly that save's.
    auto expected = wallet_rows(*save);
    // The counter row is found by its position, so this must come before the sort. In-place
    // updates move the counter past the save's number, which is why it takes the value read from
    // disk.
    expected[0].value = number_bytes(*op);
    // The comparison below goes row by row, so the expected rows are put in key order first.
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return a.key < b.key; });
    if (rows != expected) {
        seen.errors.push_back(fmt::format("wallet: rows are not those of save {}", *save));
        return;
    }
    seen.wallet_op = op;
    seen.wallet_save = save;
}

void read_file_store(const Paths& paths, Observed& seen) {
    auto store = zorv_common::store::FileStore::create(paths.files);
    if (!store) {
        seen.file_ok = false;
        seen.errors.push_back("file store: " + store.error().what());
        return;
    }
    auto value = (*store)->get(kFileKey);
    if (!value) {
        seen.file_ok = false;
        seen.errors.push_back("file store: " + value.error().what());
        return;
    }
    // Nothing stored yet is a valid state: file stays empty while file_ok stays true, unlike the
    // failures around it.
    if (!*value) return;
    seen.file = file_number(**value);
    if (!seen.file) {
        seen.file_ok = false;
        seen.errors.push_back("file store: a value mixed from two writes");
    }
}

void read_account(const Paths& paths, Observed& seen) {
    auto purse = account_builder(paths).build();
    if (!purse) {
        seen.errors.push_back("account: " + purse.error().what());
        return;
    }
    seen.scan = scan_number(*purse);
    seen.scan_status = purse->purse_status();
    // Building the account comes first, so this is the size of the first update as it stands after
    // the open.
    auto first = purse->persister().updates_store()->get(zorv_purse::update::update_key(0));
    if (first && *first) seen.merged_size = (*first)->size();
}

void read_settings(const Paths& paths, Observed& seen) {
    // Nothing is sent here, so the callback has no answers to handle; the items come back from
    // start() itself.
    auto started = velmarin_wallet::settings_db::SettingsDb::start(
        paths.settings, [](velmarin_wallet::settings_db::ReqId, auto) {});
    if (!started) {
        seen.errors.push_back("settings: " + started.error().what());
        return;
    }
    for (const auto& item : started->items) {
        if (item.k == settings_key()) seen.settings = number_of(item.v);
    }
    std::move(started->db).shutdown();
}

// SQLite marks a journal as one to roll back only once it is on disk, by its first bytes; until
// then the database itself is untouched and the journal is left for the next write to replace.
// One that still is marked after an open was not rolled back.
bool is_inert_journal(const fs::path& path) {
    auto bytes = base::read_file(path);
    if (!bytes) return false;
    // A journal shorter than 8 bytes is judged by the bytes it has, and an empty one counts as
    // inert.
    return std::all_of(bytes->begin(), bytes->begin() + std::min<std::size_t>(8, bytes->size()),
                       [](std::uint8_t b) { return b == 0; });
}

bool is_update_name(const std::string& name) {
    return name.size() == 12 && std::all_of(name.begin(), name.end(), ::isdigit);
}

// What each directory may hold once everything was opened again: the files themselves and
// nothing else (no temporary, no merging copy, no update past the run).
void check_files(const Paths& paths, Observed& seen) {
    const std::set<std::string> settings_files = {"settings.db", "settings.db-wal",
                                                  "settings.db-shm"};
    // Counts the updates numbered without a gap from 0. With 0, 1 and 3 on disk the run is 2, so
    // update 3 is reported as stray.
    std::size_t run = 0;
    std::error_code error;
    while (fs::exists(paths.account / zorv_purse::update::update_key(run), error)) ++run;
    const auto allowed = [&](const fs::path& dir, const std::string& name) {
        if (dir == paths.wallet_dir && name == "wallet.vmk-journal") {
            ++seen.inert_journals;
            return is_inert_journal(dir / name);
        }
        if (dir == paths.wallet_dir) return name == "wallet.vmk";
        if (dir == paths.files) return name == kFileKey;
        if (dir == paths.settings_dir) return settings_files.contains(name);
        // The name test must come first: it keeps std::stoull from throwing on other names, and
        // twelve digits always fit its result.
        return is_update_name(name) && std::stoull(name) < run;
    };
    for (const fs::path& dir : {paths.wallet_dir, paths.files, paths.account, paths.settings_dir}) {
        if (!fs::exists(dir, error)) continue;
        for (const auto& entry : fs::directory_iterator(dir, error)) {
            const std::string name = entry.path().filename().string();
            if (!allowed(dir, name)) {
                seen.stray.push_back(
                    fmt::format("{} ({} bytes)", (dir.filename() / name).string(),
                                entry.is_regular_file(error) ? entry.file_size(error) : 0));
            }
            struct stat st {};
            // The mode must be exactly 0600, so a missing owner bit or a set-user-ID bit is
            // reported as well as access for others. Stray files are checked too.
            if (::stat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                (st.st_mode & 07777) != 0600) {
                seen.not_private.push_back((dir.filename() / name).string());
            }
        }
    }
}

}  // namespace

Observed observe(const Paths& paths) {
    Observed seen;
    read_wallet(paths, seen);
    read_file_store(paths, seen);
    read_account(paths, seen);
    read_settings(paths, seen);
    check_files(paths, seen);
    return seen;
}

}  // namespace torture
