// Blocking HTTP calls against the fake HTTP server on loopback: the time per call of sequential
// GETs of a 30 KB icon (raw bytes) and of a 5 KB JSON record, through the application's call and
// through the network layer's alone on the same requests in the same run, and the peak heap of
// one call that brings a 4 MiB body.
//
// Usage: http_bench [calls]   (calls per kind and path; default 1000)
#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support.h"
#include "platform/base/src/assert.h"
#include "platform/net/src/http.h"
#include "testing/fakes/fake_http/src/server.h"
#include "velmarin_wallet/src/http.h"

// Heap accounting of the calling thread: every allocation of the process passes through here,
// curl's and OpenSSL's included, and each thread keeps its own count so that the fake server's
// copies of the body on its own threads do not count.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

using bench::median;
struct HeapCount {
    long long in_use = 0;
    long long peak = 0;
};
__attribute__((tls_model("initial-exec"))) thread_local HeapCount heap;

void grew(void* pointer, long long before) {
    if (pointer == nullptr) return;
    heap.in_use += static_cast<long long>(malloc_usable_size(pointer)) - before;
    if (heap.in_use > heap.peak) heap.peak = heap.in_use;
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) {
    void* p = __libc_malloc(size);
    grew(p, 0);
    return p;
}
void* calloc(std::size_t count, std::size_t size) {
    void* p = __libc_calloc(count, size);
    grew(p, 0);
    return p;
}
void* realloc(void* pointer, std::size_t size) {
    const long long before = pointer ? static_cast<long long>(malloc_usable_size(pointer)) : 0;
    void* p = __libc_realloc(pointer, size);
    if (p) {
        grew(p, before);
    } else if (size == 0) {
        heap.in_use -= before;
    }
    return p;
}
void free(void* pointer) {
    if (pointer) heap.in_use -= static_cast<long long>(malloc_usable_size(pointer));
    __libc_free(pointer);
}
void* memalign(std::size_t alignment, std::size_t size) {
    void* p = __libc_memalign(alignment, size);
    grew(p, 0);
    return p;
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    void* p = memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
}

namespace {

using Clock = std::chrono::steady_clock;
namespace http = velmarin_wallet::http;

constexpr std::size_t kIconSize = 30'000;

// A registry-like record of about 5 KB.
std::string record_of_5kb() {
    std::string record =
        R"({"asset_id":"6f0279e9ed041c3d710a9f57d0c02928416460c4b722ae3457a11eec381c526d",)"
        R"("name":"Bench Asset","ticker":"BNCH","precision":8,"entity":{"domain":"bench.invalid"},"contract":{"entries":[)";
    for (int k = 0; record.size() < 4'950; ++k) {
        record += fmt::format(R"({}{{"k":{},"v":"{:064x}"}})", k ? "," : "", k, k * 7919);
    }
    return record + "]}}";
}

// The same call as the application's, made with the network layer alone.
net::http::Request raw_call(const std::string& url) {
    return net::http::Request{.url = url,
                              .connect_timeout = http::kConnectTimeout,
                              .timeout = std::chrono::seconds(30),
                              .max_body_size = http::kMaxBodySize,
                              .max_redirects = http::kMaxRedirects};
}

http::HttpRequest app_call(const std::string& url, bool expect_bytes) {
    http::HttpRequest request;
    request.url = url;
    request.timeout = std::chrono::seconds(30);
    request.expect_bytes = expect_bytes;
    return request;
}

struct Timing {
    double app_us = 0;  // median time per call over the blocks
    double raw_us = 0;
    double added = 0;  // median over the blocks of what the application's call adds
};

// Alternates blocks of calls of each kind, so that load changes on the machine meet both alike,
// and takes medians over the blocks, so that a block that met a burst of load does not decide.
Timing measure(const std::string& url, bool expect_bytes, std::size_t body_size, int calls) {
    const auto app = app_call(url, expect_bytes);
    const auto raw = raw_call(url);
    constexpr int kBlock = 20;
    std::vector<double> app_us, raw_us, added;
    const auto per_call = [](Clock::duration d, int n) {
        return std::chrono::duration<double, std::micro>(d).count() / n;
    };
    for (int done = 0; done < calls; done += kBlock) {
        const int n = std::min(kBlock, calls - done);
        auto start = Clock::now();
        for (int k = 0; k < n; ++k) {
            auto r = net::http::execute(raw);
            VM_ASSERT(r && r->body.size() == body_size, "must not fail");
        }
        raw_us.push_back(per_call(Clock::now() - start, n));
        start = Clock::now();
        for (int k = 0; k < n; ++k) {
            auto r = http::execute(app);
            VM_ASSERT(r.has_value(), "must not fail");
        }
        app_us.push_back(per_call(Clock::now() - start, n));
        added.push_back(app_us.back() / raw_us.back() - 1);
    }
    return {median(app_us), median(raw_us), median(added)};
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 1000;
    const std::string icon(kIconSize, '\x89');
    const std::string record = record_of_5kb();
    const std::string big(http::kMaxBodySize, 'x');
    fake_http::Server server;
    server.handle([&](const fake_http::Request& r) {
        if (r.target == "/icon.png") return fake_http::Response{200, {}, icon};
        if (r.target == "/record.json") return fake_http::Response{200, {}, record};
        return fake_http::Response{200, {}, big};
    });

    // Warm-up: the first calls pay for curl's and OpenSSL's one-time set-up.
    measure(server.url("/icon.png"), true, icon.size(), 50);
    measure(server.url("/record.json"), false, record.size(), 50);

    fmt::print(
        "{} sequential GETs per path and kind, fake HTTP server on loopback (medians of "
        "alternating blocks of 20)\n",
        calls);
    const struct {
        const char* name;
        std::string path;
        bool expect_bytes;
        std::size_t size;
    } paths[] = {{"icon, 30 KB, bytes", "/icon.png", true, icon.size()},
                 {"record, 5 KB, JSON", "/record.json", false, record.size()}};
    for (const auto& p : paths) {
        const Timing t = measure(server.url(p.path), p.expect_bytes, p.size, calls);
        fmt::print(
            "  {:<20} http::execute {:7.1f} us/call, net::http::execute {:7.1f} us/call, "
            "added {:+.1f}%\n",
            p.name, t.app_us, t.raw_us, 100.0 * t.added);
    }

    const auto request = app_call(server.url("/big.bin"), true);
    const long long before = heap.in_use;
    heap.peak = heap.in_use;
    std::size_t got = 0;
    {
        auto result = http::execute(request);
        VM_ASSERT(result.has_value(), "must not fail");
        got = std::get<http::HttpResponse::Bytes>(result->kind).bytes.size();
    }
    const double peak = static_cast<double>(heap.peak - before);
    fmt::print(
        "one 4 MiB Bytes call ({} bytes): peak heap of the calling thread {:.2f} MiB, "
        "{:.2f} times the body\n",
        got, peak / (1024.0 * 1024.0), peak / static_cast<double>(got));
    return 0;
}
