// The Jade manager fed replies in 64-byte device reads, as a slow serial line delivers them:
// a 1 MiB result in 256 chunks, and single replies of 4 KiB and 64 KiB. Prints the time and how
// many bytes the value decoder read per byte received; that figure stays flat as replies grow
// because a value cut short is not decoded again with every read.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>

#include "platform/codec/src/cbor/encode.h"
#include "velmarin_wallet/src/jade/manager.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace jade = velmarin_wallet::jade;
namespace cbor = codec::cbor;

constexpr std::size_t kRead = 64;

base::Bytes reply(const std::string& id, base::Bytes result, std::uint64_t seqnum,
                  std::uint64_t seqlen) {
    cbor::Map m{{cbor::text("id"), cbor::text(id)},
                {cbor::text("result"), cbor::bytes(std::move(result))}};
    if (seqlen > 1) {
        m.emplace_back(cbor::text("seqnum"), cbor::Unsigned{seqnum});
        m.emplace_back(cbor::text("seqlen"), cbor::Unsigned{seqlen});
    }
    return cbor::encode(m);
}

struct Figures {
    double ms = 0;
    std::size_t received = 0;
    std::size_t decoded = 0;
    bool answered = false;
};

// One request whose result of `size` bytes comes in `chunks` replies.
Figures run(std::size_t size, std::size_t chunks) {
    jade::Jade manager;
    jade::Effects effects;
    manager.open("tcp:127.0.0.1:1", effects);
    const auto device = *manager.device();
    manager.update(jade::input::Device{device, velmarin_wallet::device::Opened{}}, effects);
    manager.request(jade::ReqId{1}, jade::protocol::Request{jade::protocol::TxInputParams{}},
                    effects);
    std::vector<base::Bytes> replies;
    const std::size_t piece = size / chunks;
    for (std::size_t i = 0; i < chunks; ++i) {
        replies.push_back(reply(std::to_string(i + 1),
                                base::Bytes(piece, static_cast<std::uint8_t>(i)), i + 1, chunks));
    }
    Figures f;
    const auto start = Clock::now();
    for (const auto& bytes : replies) {
        for (std::size_t at = 0; at < bytes.size(); at += kRead) {
            const auto end = std::min(bytes.size(), at + kRead);
            effects.clear();
            manager.update(
                jade::input::Device{device, velmarin_wallet::device::Data{base::Bytes(
                                                bytes.begin() + at, bytes.begin() + end)}},
                effects);
            f.received += end - at;
            for (const auto& e : effects) {
                if (const auto* r = std::get_if<jade::effect::Response>(&e))
                    f.answered = r->result.has_value();
            }
        }
    }
    f.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    f.decoded = manager.decoded_bytes();
    return f;
}

void print(const char* name, const Figures& f) {
    std::printf("%-28s %9.2f ms  %9zu bytes received  %.3f bytes decoded per byte%s\n", name, f.ms,
                f.received, static_cast<double>(f.decoded) / static_cast<double>(f.received),
                f.answered ? "" : "  (NOT ANSWERED)");
}

}  // namespace

int main() {
    print("1 MiB in 256 chunks", run(1 << 20, 256));
    print("single reply of 4 KiB", run(4 << 10, 1));
    print("single reply of 64 KiB", run(64 << 10, 1));
    return 0;
}
