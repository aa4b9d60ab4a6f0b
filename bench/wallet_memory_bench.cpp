// What one Liquid account costs in memory, opened the way the program opens it: through the
// Liquid account manager, on its encrypted file store, for histories of 1,000 and 10,000
// transactions. For each: the heap and RSS the account adds once started and once its first
// transaction listing is cached, the highest heap and RSS while it starts, and how long the
// wallet takes to build from its store. Then the whole process with the 10,000-transaction
// account open. Exits 1 when an account costs more than 4 kB of heap per transaction, its start
// passes 1.5 times its resting heap, a tenfold history costs more than 11 times the memory or
// build time, or the process with the account open passes 120 MiB.
//
// The heap is what this process's own allocations hold, counted at every new and delete (the
// libraries' C allocations are small and left out); RSS and its high-water mark come from the
// kernel, the mark reset before each start.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "bench/purse_history.h"
#include "bench/support.h"
#include "platform/net/src/runtime.h"
#include "velmarin_wallet/src/zorv_mng/manager.h"

namespace {

std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void note_allocated(void* p) {
    if (p == nullptr) return;
    const auto now = g_live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                     static_cast<std::int64_t>(malloc_usable_size(p));
    auto peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void note_freed(void* p) {
    if (p != nullptr) g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
}

void* counted(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    note_allocated(p);
    return p;
}

void* counted_aligned(std::size_t size, std::align_val_t align) {
    void* p = nullptr;
    if (posix_memalign(&p, std::max(sizeof(void*), static_cast<std::size_t>(align)),
                       size == 0 ? 1 : size) != 0) {
        throw std::bad_alloc();
    }
    note_allocated(p);
    return p;
}

void release(void* p) {
    note_freed(p);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
    return counted(size);
}
void* operator new[](std::size_t size) {
    return counted(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t align) {
    return counted_aligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return counted_aligned(size, align);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}

namespace {

using namespace purse_history;
namespace zm = velmarin_wallet::zorv_mng;

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kMaxHeapPerTx = 4000;  // bytes
constexpr double kMaxPeakRatio = 1.5;
constexpr double kMaxGrowth = 11;
constexpr double kMaxProcessMiB = 120;
constexpr int kBuildRounds = 3;

// A field of /proc/self/status in bytes.
std::int64_t status_bytes(std::string_view field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::stoll(line.substr(field.size() + 1)) * 1024;
        }
    }
    return 0;
}

// The kernel counts the high-water mark again from the present RSS.
void reset_rss_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// What the process holds once freed memory went back to the system.
struct Sample {
    std::int64_t heap = 0;
    std::int64_t rss = 0;
};

Sample settled() {
    malloc_trim(0);
    return {g_live.load(), status_bytes("VmRSS")};
}

using Answers = bench::Answers<zm::ReqId, zm::Result>;

struct Figures {
    std::uint32_t transactions = 0;
    double build_ms = 1e18;
    std::int64_t started_heap = 0, started_rss = 0;
    std::int64_t listed_heap = 0, listed_rss = 0;
    std::int64_t peak_heap = 0, peak_rss = 0;
    std::int64_t process_rss = 0;
};

struct Manager {
    net::Runtime runtime;
    Answers answers;
    zm::ReqId next = 1;
    std::optional<zm::ZorvMng> mng;

    Manager() {
        mng.emplace(runtime, std::make_shared<zm::Callback>(answers.callback()),
                    [] { return std::optional<zm::ProxyAddress>(); });
    }
    ~Manager() {
        mng.reset();
        runtime.shutdown();
    }
    zm::Result call(zm::Request request) {
        const zm::ReqId id = next++;
        mng->send(id, std::move(request));
        return answers.wait(id);
    }
};

bool measure(Manager& manager, const std::filesystem::path& dir, Figures& f) {
    for (int round = 0; round < kBuildRounds; ++round) {
        const auto start = Clock::now();
        auto built = account_builder(dir).build();
        f.build_ms = std::min(f.build_ms, ms_since(start));
        if (!built) return false;
    }

    const Sample before = settled();
    g_peak.store(before.heap);
    reset_rss_peak();
    auto started = manager.call(
        zm::request::StartAccount{std::make_unique<zm::StartAccountRequest>(zm::StartAccountRequest{
            *zorv_purse::descriptor::PurseDescriptor::from_str(kDescriptor),
            zorv_common::network::Network::default_regtest(), dir, std::nullopt})});
    f.peak_heap = g_peak.load() - before.heap;
    f.peak_rss = status_bytes("VmHWM") - before.rss;
    if (!started) {
        std::fprintf(stderr, "%s\n", started.error().what().c_str());
        return false;
    }
    const auto account = std::get<zm::response::StartAccount>(*started).account_id;
    started = zm::Result(std::unexpected(zorv_purse::error::Error(zorv_purse::error::Generic{})));
    const Sample after_start = settled();
    f.started_heap = after_start.heap - before.heap;
    f.started_rss = after_start.rss - before.rss;

    {
        // The answer is a copy that the caller drops; what stays is the manager's own list.
        auto listed = manager.call(zm::request::ListTxs{std::nullopt, account});
        if (!listed) return false;
    }
    const Sample after_list = settled();
    f.listed_heap = after_list.heap - before.heap;
    f.listed_rss = after_list.rss - before.rss;
    f.process_rss = after_list.rss;

    manager.call(zm::request::StopAccount{account});
    // The last job lets go of the wallet just after it answers.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return true;
}

double per_tx(std::int64_t bytes, std::uint32_t count) {
    return static_cast<double>(bytes) / count;
}

void print(const Figures& f) {
    const auto n = f.transactions;
    std::printf("account of %u transactions (build from the store alone %.1f ms):\n", n,
                f.build_ms);
    std::printf("  started      heap %7.1f MiB (%6.0f B/tx)  RSS %7.1f MiB\n",
                f.started_heap / kMiB, per_tx(f.started_heap, n), f.started_rss / kMiB);
    std::printf("  listed       heap %7.1f MiB (%6.0f B/tx)  RSS %7.1f MiB\n", f.listed_heap / kMiB,
                per_tx(f.listed_heap, n), f.listed_rss / kMiB);
    std::printf("  start peak   heap %7.1f MiB (%.2f x started)  RSS %7.1f MiB\n",
                f.peak_heap / kMiB, static_cast<double>(f.peak_heap) / f.started_heap,
                f.peak_rss / kMiB);
}

}  // namespace

int main() {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("velmarin-wallet-memory-bench-" + std::to_string(::getpid()));
    std::optional<Manager> manager;
    manager.emplace();
    std::vector<Figures> figures;
    for (const std::uint32_t count : {1'000u, 10'000u}) {
        if (!fill_account_store(dir, count)) {
            std::fprintf(stderr, "could not make the account's store\n");
            return 1;
        }
        Figures f;
        f.transactions = count;
        if (!measure(*manager, dir, f)) return 1;
        print(f);
        figures.push_back(f);
    }
    manager.reset();
    std::filesystem::remove_all(dir);

    const Figures& small = figures.front();
    const Figures& large = figures.back();
    const double heap_growth = static_cast<double>(large.listed_heap) / small.listed_heap;
    const double time_growth = large.build_ms / small.build_ms;
    std::printf("growth for 10 times the history: heap %.1f times, build %.1f times\n", heap_growth,
                time_growth);
    std::printf("process with the %u-transaction account open (manager, no UI): RSS %.1f MiB\n",
                large.transactions, large.process_rss / kMiB);

    bool ok = true;
    const auto check = [&](bool holds, const char* what) {
        if (!holds) std::fprintf(stderr, "over the limit: %s\n", what);
        ok = ok && holds;
    };
    check(per_tx(large.started_heap, large.transactions) <= kMaxHeapPerTx,
          "heap per transaction after start");
    check(per_tx(large.listed_heap, large.transactions) <= kMaxHeapPerTx,
          "heap per transaction after the first listing");
    check(large.peak_heap <= kMaxPeakRatio * large.started_heap, "start peak");
    check(heap_growth <= kMaxGrowth, "heap growth");
    check(time_growth <= kMaxGrowth, "build time growth");
    check(large.process_rss / kMiB <= kMaxProcessMiB, "process RSS");
    return ok ? 0 : 1;
}
