// The kill-torture harness. A child loops over the five kinds of write the wallet makes (wallet
// saves, in-place updates, file-store writes, scan-update persists, settings writes), telling
// the parent before and after each call; the parent kills it at a random moment, opens
// everything again with the program's own readers and checks that each state is exactly the
// last one written or the one being written, that nothing stray is left and that every file is
// private. A second series runs the child under a file-size limit, as on a full disk.
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "platform/base/src/log.h"
#include "tools/torture/src/check.h"
#include "tools/torture/src/workload.h"
#include "velmarin_wallet/src/settings_db.h"
#include "zorv_common/src/file_store.h"
#include "zorv_purse/src/updates_persister.h"

namespace torture {
namespace {

namespace fs = std::filesystem;

// The plain rounds run first and the limited ones after them, so the defaults make 1300 rounds in
// all. The seed here is only a placeholder: parse() takes one from the clock unless --seed is
// given.
struct Options {
    std::size_t kills = 1000;
    std::size_t limited_kills = 300;
    unsigned max_delay_ms = 300;
    std::uint64_t seed = 0;
    // A fresh directory every this many kills keeps the merged update from growing without end.
    std::size_t epoch = 50;
    fs::path dir;
    bool keep = false;
};

constexpr std::string_view kUsage =
    "usage: velmarin_torture [--kills N] [--limited-kills N] [--max-delay-ms MS] [--seed S]\n"
    "                        [--epoch N] [--dir PATH] [--keep]\n";

// Returns nothing for an unknown option, a missing value or a number that does not parse; main()
// then prints the usage. Missing values and bad numbers both arrive as exceptions, from value() on
// an empty optional and from std::stoull, and share one handler.
std::optional<Options> parse(int argc, char** argv) {
    Options o;
    o.seed =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read the value as an
        // option.
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        try {
            if (arg == "--keep") {
                o.keep = true;
            } else if (arg == "--kills") {
                o.kills = std::stoull(value().value());
            } else if (arg == "--limited-kills") {
                o.limited_kills = std::stoull(value().value());
            } else if (arg == "--max-delay-ms") {
                o.max_delay_ms = static_cast<unsigned>(std::stoul(value().value()));
            } else if (arg == "--seed") {
                o.seed = std::stoull(value().value());
            } else if (arg == "--epoch") {
                // At least 1, because Harness::run() divides by it.
                o.epoch = std::max<std::size_t>(1, std::stoull(value().value()));
            } else if (arg == "--dir") {
                o.dir = value().value();
            } else {
                return std::nullopt;
            }
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return o;
}

// What the child tells: opened, before a call, after it succeeded, after it failed.
enum class Tag : char { Opened = 'O', Before = 'B', After = 'A', Failed = 'F' };
struct Marker {
    Tag tag;
    Kind kind;
    std::uint64_t n;
};
// One record per write(2), far below PIPE_BUF, so a kill never leaves half of one.
constexpr std::size_t kMarkerSize = 10;

// Byte 0 is the tag, byte 1 the kind and bytes 2 to 9 the number in the machine's own byte order,
// which is enough between a process and its fork.
void send_marker(int fd, Tag tag, Kind kind, std::uint64_t n) {
    char record[kMarkerSize];
    record[0] = static_cast<char>(tag);
    record[1] = static_cast<char>(kind);
    std::memcpy(record + 2, &n, 8);
    (void)!::write(fd, record, sizeof record);
}

// Reads until end of file, which comes only when every write end is closed: the parent must have
// closed its own copy and the child must be gone. Records written before the kill stay in the pipe
// and are still read here.
std::vector<Marker> read_markers(int fd) {
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
    std::vector<Marker> out;
    for (std::size_t at = 0; at + kMarkerSize <= bytes.size(); at += kMarkerSize) {
        Marker m{static_cast<Tag>(bytes[at]), static_cast<Kind>(bytes[at + 1]), 0};
        // Copied rather than cast, because the number starts at an offset that need not be
        // aligned.
        std::memcpy(&m.n, bytes.data() + at + 2, 8);
        out.push_back(m);
    }
    return out;
}

// Where each kind stands when a child starts: the number of its last write on disk.
struct Start {
    std::uint64_t wallet_op = 0;
    std::uint64_t wallet_save = 0;
    std::uint64_t file = 0;
    std::uint64_t scan = 0;
    std::uint64_t settings = 0;
};

// The settings writer answers on its own thread; the child waits for each answer in turn.
class Answers {
public:
    // The callback keeps a pointer to this object, so the object must outlive the settings
    // database that calls it. In run_child() it is declared first and therefore destroyed last.
    velmarin_wallet::settings_db::Callback callback() {
        return [this](velmarin_wallet::settings_db::ReqId, velmarin_wallet::settings_db::Result r) {
            std::lock_guard lock(mutex_);
            results_.push_back(r.has_value());
            ready_.notify_one();
        };
    }
    // Blocks until an answer is there and takes the oldest. Answers carry no number here, so they
    // match their writes only because the child never has more than one outstanding.
    bool next() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !results_.empty(); });
        const bool ok = results_.front();
        results_.pop_front();
        return ok;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<bool> results_;
};

// The child's exit codes: it cannot open one of the files, or a scan broke the sequence.
constexpr int kOpenFailed = 10;
// Codes 10 to 13 name the wallet, the file store, the account and the settings, in the order they
// are opened. one_round() treats the range from kOpenFailed up to this value as failed opens, so
// new codes must respect it.
constexpr int kSequenceBroken = 14;

// Opens everything, then writes in an endless loop until the parent's SIGKILL. It returns only
// when something goes wrong, with a code that one_round() reads from the exit status.
int run_child(const Paths& paths, const Start& start, int fd, std::optional<rlim_t> limit) {
    base::log::set_sink(nullptr);
    if (limit) {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the
        // process, so it shows up as a failed call. The limit covers regular files only, so the
        // markers still get through the pipe.
        const rlimit rl{*limit, *limit};
        if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) return 9;
    }
    auto opened = velmarin_wallet::kvdb::KvDb::open(paths.wallet);
    if (!opened) return kOpenFailed;
    velmarin_wallet::kvdb::KvDb db = std::move(opened->db);
    auto files = zorv_common::store::FileStore::create(paths.files);
    if (!files) return kOpenFailed + 1;
    auto purse = account_builder(paths).build();
    if (!purse) return kOpenFailed + 2;
    Answers answers;
    auto settings =
        velmarin_wallet::settings_db::SettingsDb::start(paths.settings, answers.callback());
    if (!settings) return kOpenFailed + 3;
    // The kind and number are fillers: progress() passes over this tag, and only landing() looks
    // at it.
    send_marker(fd, Tag::Opened, Kind::Save, 0);

    std::uint64_t op = start.wallet_op + 1;
    std::uint64_t file = start.file + 1;
    // The scan sequence continues from the account as built here, not from Start, since each
    // update has to follow the state the purse really has.
    std::uint64_t scan = scan_number(*purse) + 1;
    std::uint64_t setting = start.settings + 1;
    const auto outcome = [&](Kind kind, std::uint64_t n, bool ok) {
        send_marker(fd, ok ? Tag::After : Tag::Failed, kind, n);
    };
    for (;;) {
        // Saves and in-place updates share one counter, and is_save() picks which of the two a
        // number is. That is why progress() later reads both kinds as one sequence.
        const Kind wallet_kind = is_save(op) ? Kind::Save : Kind::Update;
        send_marker(fd, Tag::Before, wallet_kind, op);
        bool ok = false;
        if (wallet_kind == Kind::Save) {
            auto saved = velmarin_wallet::kvdb::KvDb::save(paths.wallet, wallet_rows(op));
            ok = saved.has_value();
            // A successful save returns a new handle, which later updates must go through; after a
            // failed one the previous handle stays in use.
            if (ok) db = std::move(*saved);
        } else {
            ok = db.update(base::to_bytes(kCounterKey), number_bytes(op)).has_value();
        }
        // The marker gets the number before the increment. A failed number is used up as well, so
        // no number stands for two different writes within a run.
        outcome(wallet_kind, op++, ok);

        send_marker(fd, Tag::Before, Kind::File, file);
        outcome(Kind::File, file, (*files)->put(kFileKey, file_value(file)).has_value());
        ++file;

        send_marker(fd, Tag::Before, Kind::Scan, scan);
        // The update is made from the purse's present state, so it has to be built right before it
        // is applied.
        ok = purse->apply_update(scan_update(*purse, scan)).has_value();
        // A failed store keeps the update applied; any other failure breaks the sequence.
        if (scan_number(*purse) != scan) return kSequenceBroken;
        outcome(Kind::Scan, scan++, ok);

        send_marker(fd, Tag::Before, Kind::Settings, setting);
        settings->db.send(setting, {settings_key(), number_bytes(setting)});
        // next() waits for the writer thread's answer, so After or Failed reports the outcome of
        // the write and not merely that it was queued.
        outcome(Kind::Settings, setting++, answers.next());
    }
}

// One kind's markers in a round: the last write that succeeded, the one cut short, and the
// highest number tried.
struct Progress {
    std::uint64_t committed = 0;
    // Set by a Before marker and cleared by After or Failed, so it holds a value only when the
    // kill came during a call.
    std::optional<std::uint64_t> in_flight;
    std::uint64_t attempted = 0;
    // Lets evaluate() skip saves that failed when it works out whose rows the wallet should hold.
    std::set<std::uint64_t> failed;
};

struct Summary {
    std::size_t kills = 0;
    std::size_t limited = 0;
    std::map<std::string, std::size_t> landed;
    std::map<std::string, std::size_t> lost;
    std::map<std::string, std::size_t> wrong;
    std::map<std::string, std::size_t> refused;
    std::size_t lost_updates = 0;
    std::size_t stray = 0;
    std::size_t not_private = 0;
    std::size_t left_before_open = 0;
    std::size_t merges_cut = 0;
    std::size_t child_failures = 0;
    std::size_t refused_opens = 0;
    std::size_t inert_journals = 0;
    std::uint64_t largest_merged = 0;
    std::vector<std::string> examples;

    // Only lost or wrong states, stray files, files with other modes and unexpected child exits
    // count as faults. Refused writes and opens, leftovers seen before the open, cut merges and
    // inert journals are reported but expected. A lost scan is counted twice, which does not
    // matter as only zero is tested.
    bool clean() const {
        std::size_t faults = stray + not_private + child_failures + lost_updates;
        for (const auto& [kind, n] : lost) faults += n;
        for (const auto& [kind, n] : wrong) faults += n;
        return faults == 0;
    }
    void note(std::string text) {
        // Only the first 20 notes are kept, so a fault that repeats in each round does not flood
        // the report; the counters still count them all.
        if (examples.size() < 20) examples.push_back(std::move(text));
    }
};

// Temporaries and merging copies on disk right after a kill, before anything opens them.
struct Leftovers {
    std::size_t temporaries = 0;
    std::size_t merges = 0;
};
// Must run before observe(), whose opens may clear away what is counted here. A directory that
// cannot be opened counts as empty.
Leftovers count_leftovers(const Paths& paths) {
    Leftovers n;
    std::error_code error;
    for (const fs::path& dir : {paths.wallet_dir, paths.files, paths.account}) {
        for (const auto& entry : fs::directory_iterator(dir, error)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(".")) ++n.temporaries;
            if (name == zorv_purse::update::kMergingKey) ++n.merges;
        }
    }
    return n;
}

// Runs the rounds and carries the state between them. Each round forks a child that writes, kills
// it, opens the files again and judges them against the child's markers; what was found on disk
// then becomes the starting point of the next child. The files therefore age over many kills until
// fresh() starts them anew.
class Harness {
public:
    Harness(Options options, fs::path root)
        : options_(std::move(options)),
          root_(std::move(root)),
          paths_(paths_under(root_)),
          random_(options_.seed) {}

    Summary run() {
        const std::size_t total = options_.kills + options_.limited_kills;
        for (std::size_t round = 0; round < total; ++round) {
            // The limited series always starts on new files. With 120 plain kills and an epoch of
            // 50, the state is renewed at rounds 0, 50, 100, 120 and 150.
            if (round % options_.epoch == 0 || round == options_.kills) fresh();
            const bool limited = round >= options_.kills;
            one_round(limited);
            if ((round + 1) % 100 == 0) {
                std::fprintf(stderr, "%zu of %zu kills\n", round + 1, total);
            }
        }
        return summary_;
    }

private:
    // Deletes everything below root_ and writes save 0 as the first wallet. The numbers in start_
    // and the reference purse have to go back to zero along with the files, or the next round
    // would be judged against the old ones.
    void fresh() {
        fs::remove_all(root_);
        for (const auto& dir :
             {paths_.wallet_dir, paths_.files, paths_.account, paths_.settings_dir}) {
            fs::create_directories(dir);
        }
        if (auto saved = velmarin_wallet::kvdb::KvDb::save(paths_.wallet, wallet_rows(0))) {
            std::move(*saved).close();
        }
        start_ = Start{};
        reference_.reset();
        statuses_.clear();
    }

    // The status a wallet has after updates 1 to k, from a wallet that keeps nothing.
    std::uint64_t status_after(std::uint64_t k) {
        // The purse and the list move together: statuses_[i] is the status after i updates, so the
        // size of the list is also the number of the next update. With 3 entries and k = 4,
        // updates 3 and 4 are applied and the list grows to 5. Earlier answers are kept, so later
        // rounds of an epoch only add what is new.
        if (!reference_) {
            reference_.emplace(*reference_builder().build());
            statuses_.push_back(reference_->purse_status());
        }
        while (statuses_.size() <= k) {
            (void)reference_->apply_update(scan_update(*reference_, statuses_.size()));
            statuses_.push_back(reference_->purse_status());
        }
        return statuses_[k];
    }

    // Picks one of five limits from 16 KiB to 4 MiB, so that different writes run into it. A plain
    // round draws no random number here.
    std::optional<rlim_t> draw_limit(bool limited) {
        if (!limited) return std::nullopt;
        static constexpr rlim_t kLimits[] = {16 << 10, 64 << 10, 256 << 10, 1 << 20, 4 << 20};
        return kLimits[random_() % std::size(kLimits)];
    }

    void one_round(bool limited) {
        int fds[2];
        // The parent reads nothing until the child is dead, so all markers of a round must fit in
        // the pipe. The 1 MiB asked for below holds about a hundred thousand records of 10 bytes;
        // a child that filled it would block in write until killed.
        if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
        ::fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
        // Drawn before the fork: a draw in the child would advance only the child's copy of the
        // generator.
        const auto limit = draw_limit(limited);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            ::_exit(run_child(paths_, start_, fds[1], limit));
        }
        ::close(fds[1]);
        // Anything from 0 to max_delay_ms inclusive, in microseconds: 300 gives 0 to 300000. The
        // added 1 also keeps the divisor from being zero when the maximum is 0. Short delays land
        // while the child is still opening its files.
        const auto delay =
            std::chrono::microseconds(random_() % (options_.max_delay_ms * 1000 + 1));
        std::this_thread::sleep_for(delay);
        ::kill(pid, SIGKILL);
        // Waiting first means the child has made its last write before the markers and the files
        // are read. A child that ended early stays a zombie until this call, so the kill above
        // still refers to it.
        int status = 0;
        ::waitpid(pid, &status, 0);
        const std::vector<Marker> markers = read_markers(fds[0]);
        ::close(fds[0]);

        ++summary_.kills;
        if (limited) ++summary_.limited;
        // A child that ended through exit stopped before the kill reached it, which the endless
        // loop does only on a failure.
        if (!WIFSIGNALED(status)) {
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            // A full disk may refuse what opening writes (a merge, the settings log's index).
            if (limited && code >= kOpenFailed && code < kSequenceBroken) {
                ++summary_.refused_opens;
            } else {
                ++summary_.child_failures;
                summary_.note(fmt::format("child ended by itself with {}", code));
            }
        }
        // Tallies where the kill fell, so the report shows whether every kind of write was
        // actually hit.
        summary_.landed[landing(markers)]++;
        const Leftovers left = count_leftovers(paths_);
        summary_.left_before_open += left.temporaries;
        summary_.merges_cut += left.merges;
        // observe() opens the files and may change them, so it comes after the leftovers were
        // counted.
        evaluate(markers, observe(paths_));
    }

    // The last marker tells it all: none means the files were still being opened, a Before names
    // the write that was cut, and After or Failed means the child was between two calls.
    static std::string landing(const std::vector<Marker>& markers) {
        if (markers.empty()) return "opening";
        const Marker& last = markers.back();
        if (last.tag == Tag::Before) return std::string(to_string(last.kind));
        if (last.tag == Tag::Opened) return "just opened";
        return "between writes";
    }

    // Replays the markers of the given kinds in order, starting from the number on disk before the
    // round. From 7, the markers Before 8, After 8, Before 9 give 8 committed, 9 in flight and 9
    // attempted. A Failed marker clears the write in flight but leaves the committed number alone.
    Progress progress(const std::vector<Marker>& markers, std::initializer_list<Kind> kinds,
                      std::uint64_t start) {
        Progress p;
        p.committed = start;
        p.attempted = start;
        for (const Marker& m : markers) {
            if (std::find(kinds.begin(), kinds.end(), m.kind) == kinds.end()) continue;
            if (m.tag == Tag::Before) {
                p.in_flight = m.n;
                p.attempted = std::max(p.attempted, m.n);
            } else if (m.tag == Tag::After) {
                p.committed = m.n;
                p.in_flight.reset();
            } else if (m.tag == Tag::Failed) {
                p.failed.insert(m.n);
                p.in_flight.reset();
            }
        }
        return p;
    }

    // Exactly the last committed value or the one in flight: older is lost, anything else wrong.
    void judge(const std::string& kind, const Progress& p, std::optional<std::uint64_t> seen) {
        // Nothing on disk counts as 0, the number each kind has in a new Start.
        const std::uint64_t value = seen.value_or(0);
        if (value == p.committed || (p.in_flight && value == *p.in_flight)) return;
        // With 8 committed and 9 in flight, 8 and 9 pass, 7 is lost and 10 is wrong. A write
        // reported as failed is no longer in flight, so finding its value on disk is wrong as
        // well.
        if (value < p.committed) {
            summary_.lost[kind]++;
            summary_.note(fmt::format("{}: {} on disk, {} committed", kind, value, p.committed));
        } else {
            summary_.wrong[kind]++;
            summary_.note(fmt::format("{}: {} on disk, {} committed", kind, value, p.committed));
        }
    }

    // Judges each kind against its own markers and start_, and moves start_ forward only at the
    // end, because the comparisons still need the old values.
    void evaluate(const std::vector<Marker>& markers, const Observed& seen) {
        for (const Marker& m : markers) {
            if (m.tag == Tag::Failed) summary_.refused[std::string(to_string(m.kind))]++;
        }
        for (const auto& error : seen.errors) summary_.note(error);

        const Progress wallet = progress(markers, {Kind::Save, Kind::Update}, start_.wallet_op);
        if (!seen.wallet_op) {
            summary_.wrong["wallet"]++;
        } else {
            judge("wallet", wallet, seen.wallet_op);
            // The save whose rows the file holds: the last one up to that counter that did
            // not fail.
            std::uint64_t save = start_.wallet_save;
            for (std::uint64_t op = start_.wallet_op + 1; op <= *seen.wallet_op; ++op) {
                // If 5 and 10 were both saves and the disk shows counter 12, save 10 is expected,
                // or save 5 when 10 failed. A save that was cut short but whose counter reached
                // the disk counts, as it is not among the failed ones.
                if (is_save(op) && !wallet.failed.contains(op)) save = op;
            }
            if (seen.wallet_save != save) {
                summary_.wrong["wallet"]++;
                summary_.note(fmt::format("wallet: rows of save {}, expected {}",
                                          seen.wallet_save.value_or(0), save));
            }
        }

        const Progress file = progress(markers, {Kind::File}, start_.file);
        // A value that cannot be read or is mixed from two writes is wrong whatever its number; a
        // store with no value goes on to judge() and counts as 0.
        if (!seen.file_ok) {
            summary_.wrong["file store"]++;
        } else {
            judge("file store", file, seen.file);
        }

        const Progress settings = progress(markers, {Kind::Settings}, start_.settings);
        judge("settings", settings, seen.settings);

        // Scan updates that failed to be stored are stored with the next one, so any state
        // from the last committed to the last tried is sound, when it is exactly that state.
        const Progress scan = progress(markers, {Kind::Scan}, start_.scan);
        if (!seen.scan) {
            summary_.wrong["scan"]++;
        } else if (*seen.scan < scan.committed) {
            summary_.lost["scan"]++;
            // Adds how many updates are missing, while lost["scan"] counts the rounds in which it
            // happened.
            summary_.lost_updates += scan.committed - *seen.scan;
            summary_.note(
                fmt::format("scan: update {} replayed, {} committed", *seen.scan, scan.committed));
        } else if (*seen.scan > scan.attempted || seen.scan_status != status_after(*seen.scan)) {
            // The number is compared with the highest one tried before status_after() is asked, so
            // an absurd number from disk is never replayed on the reference purse.
            summary_.wrong["scan"]++;
            summary_.note(fmt::format("scan: state of update {} does not match", *seen.scan));
        }
        summary_.largest_merged = std::max(summary_.largest_merged, seen.merged_size);

        summary_.stray += seen.stray.size();
        summary_.not_private += seen.not_private.size();
        summary_.inert_journals += seen.inert_journals;
        for (const auto& name : seen.stray) summary_.note("stray file " + name);
        for (const auto& name : seen.not_private) summary_.note("not 0600: " + name);

        // The next child starts from what is on disk now.
        if (seen.wallet_op) start_.wallet_op = *seen.wallet_op;
        if (seen.wallet_save) start_.wallet_save = *seen.wallet_save;
        if (seen.file) start_.file = *seen.file;
        if (seen.scan) start_.scan = *seen.scan;
        if (seen.settings) start_.settings = *seen.settings;
        // Without a readable wallet or account the next child has nothing to continue from, so the
        // files are thrown away before the epoch ends. The other two kinds simply keep their
        // earlier start number when theirs is missing.
        if (!seen.wallet_op || !seen.scan) fresh();
    }

    Options options_;
    fs::path root_;
    // Built from root_, so root_ must stay declared before it.
    Paths paths_;
    // The seed fixes the sequence of delays and limits, but not where in the child's work a kill
    // lands, which depends on timing.
    std::mt19937_64 random_;
    Start start_;
    // A purse kept in memory that gets the same updates as the one on disk; status_after() fills
    // it on first use and fresh() drops it.
    std::optional<zorv_purse::purse::Purse> reference_;
    std::vector<std::uint64_t> statuses_;
    Summary summary_;
};

std::size_t total(const std::map<std::string, std::size_t>& counts) {
    std::size_t n = 0;
    for (const auto& [key, count] : counts) n += count;
    return n;
}

// Joins the entries in key order: {"a": 2, "b": 1} becomes "a 2, b 1", and an empty map "none".
std::string listed(const std::map<std::string, std::size_t>& counts) {
    std::string out;
    for (const auto& [key, count] : counts) {
        out += fmt::format("{}{} {}", out.empty() ? "" : ", ", key, count);
    }
    return out.empty() ? "none" : out;
}

// The seed is printed so that a run can be repeated with --seed, also when it came from the clock.
void print(const Summary& s, const Options& o) {
    fmt::print("kills: {} ({} plain, {} under a file-size limit), seed {}\n", s.kills,
               s.kills - s.limited, s.limited, o.seed);
    fmt::print("where they landed: {}\n", listed(s.landed));
    fmt::print("writes refused under the limit: {}\n", listed(s.refused));
    fmt::print("lost or out-of-order scan updates: {}\n", s.lost_updates);
    fmt::print("states older than committed: {} ({})\n", total(s.lost), listed(s.lost));
    fmt::print("wrong states: {} ({})\n", total(s.wrong), listed(s.wrong));
    fmt::print("temporary files left by kills: {}\n", s.left_before_open);
    fmt::print("merges cut short by kills: {}\n", s.merges_cut);
    fmt::print("leftover files after the next open: {}\n", s.stray);
    fmt::print("files not 0600: {}\n", s.not_private);
    fmt::print("unmarked wallet journals left for the next write: {}\n", s.inert_journals);
    fmt::print("opens refused under the limit: {}\n", s.refused_opens);
    fmt::print("children that stopped by themselves: {}\n", s.child_failures);
    fmt::print("largest merged update: {} bytes\n", s.largest_merged);
    for (const auto& example : s.examples) fmt::print("  {}\n", example);
    fmt::print("{}\n", s.clean() ? "result: clean" : "result: FAULTS FOUND");
}

}  // namespace
}  // namespace torture

// Exits with 0 when no fault was found, 1 when there were faults, and 2 for bad arguments or when
// no temporary directory could be made.
int main(int argc, char** argv) {
    auto options = torture::parse(argc, argv);
    if (!options) {
        std::fputs(torture::kUsage.data(), stderr);
        return 2;
    }
    // The program's warnings (temporaries removed, merges finished) would drown the summary.
    base::log::set_sink(nullptr);
    std::filesystem::path root = options->dir;
    if (root.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmarin-torture-XXXXXX");
        // mkdtemp replaces the X characters in place, so the string itself becomes the directory's
        // real name.
        if (::mkdtemp(pattern.data()) == nullptr) return 2;
        root = pattern;
    }
    // The harness deletes the directory it is given whenever it starts afresh. Giving it a
    // subdirectory means that only "state" is erased, not other files in a directory named with
    // --dir.
    torture::Harness harness(*options, root / "state");
    const torture::Summary summary = harness.run();
    torture::print(summary, *options);
    // Only a directory made here is removed, even after faults, so --keep is needed to look at the
    // files afterwards. One named with --dir stays in any case.
    if (!options->keep && options->dir.empty()) std::filesystem::remove_all(root);
    return summary.clean() ? 0 : 1;
}
