// The asset registry's work on the model's task, over 5,000 records: restoring a stored snapshot
// (every record verified against its issuance), wanting 5,000 new ids, and writing the snapshot.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/codec/src/json/codec.h"
#include "platform/crypto/src/hash.h"
#include "platform/elements/src/issuance.h"
#include "velmarin_wallet/src/asset_registry/registry.h"
#include "velmarin_wallet/src/asset_registry/verify.h"

namespace ar = velmarin_wallet::asset_registry;

namespace {

constexpr int kCount = 5000;

// Builds a record whose id really follows from its contract and prevout, so that restore's check
// against the issuance accepts it. For n = 10 the ticker is A10, the precision 1 (10 % 9) and the
// output index 2 (10 % 4).
ar::AssetMeta made_meta(int n) {
    const std::string text = fmt::format(
        R"({{"entity":{{"domain":"issuer{}.example"}},"issuer_pubkey":"02{:064x}","name":"Asset {}",)"
        R"("precision":{},"ticker":"A{}","version":0}})",
        n, n, n, n % 9, n);
    ar::Json contract = codec::json::read<ar::Json>(text).value();
    // The contract text is hashed here only to get a different transaction id for each n.
    const bitcoin::OutPoint prevout{bitcoin::Txid(crypto::sha256(base::to_bytes(text)).bytes),
                                    static_cast<std::uint32_t>(n % 4)};
    // The id depends on the prevout and on the contract's hash, so a change to the contract text
    // changes it too. It must be worked out before the contract is moved into the record.
    const auto id =
        elements::issued_asset_id(elements::asset_entropy(prevout, ar::contract_hash(contract)));
    ar::AssetMeta meta;
    meta.asset_id = id;
    // Name, ticker, precision and domain repeat the contract's values, so a change to one side
    // needs the same change on the other.
    meta.name = fmt::format("Asset {}", n);
    meta.ticker = fmt::format("A{}", n);
    meta.precision = ar::AssetPrecision::try_from(static_cast<std::uint8_t>(n % 9)).value();
    meta.domain = fmt::format("issuer{}.example", n);
    meta.fetched_at = ar::Time(std::chrono::seconds(1796083200));
    meta.last_modified = "Tue, 01 Dec 2026 00:00:00 GMT";
    meta.issuance.emplace();
    meta.issuance->contract = std::move(contract);
    meta.issuance->prevout = prevout;
    return meta;
}

// Times one run, not a best or a median; the work hands back its results through captured
// variables.
template <class F>
double milliseconds(F&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

int main() {
    ar::Snapshot snapshot;
    for (int n = 0; n < kCount; ++n) {
        auto meta = made_meta(n);
        snapshot.assets.emplace(meta.asset_id, std::move(meta));
    }
    const std::string text = ar::write_snapshot(snapshot).value();

    std::size_t kept = 0;
    // Parsing the text is part of the restore time. The count kept reaches 5,000 only if every
    // record came back and none was dropped.
    const double restore_ms = milliseconds([&] {
        auto stored = ar::read_snapshot(text).value();
        auto registry = ar::Registry::offline({});
        const auto dropped = registry.restore(std::move(stored), {});
        kept = registry.assets().size() - dropped.size();
    });

    // A second registry that was given no records, so the ids below, hashes of the numbers 0 to
    // 4999, are all new to it.
    auto registry = ar::Registry::for_url("https://registry.example", {}).value();
    std::vector<ar::AssetId> ids;
    for (int n = 0; n < kCount; ++n) {
        ids.push_back(ar::AssetId(crypto::sha256(base::to_bytes(std::to_string(n))).bytes));
    }
    const auto now = ar::Time(std::chrono::seconds(1797724800));
    std::size_t requests = 0;
    // The 10,000 wants must lead to 5,000 requests, so the second pass may add none. Draining the
    // queue is timed too, and no request is answered.
    const double want_ms = milliseconds([&] {
        for (const auto& id : ids) registry.want(id, now);
        // Each again, as pages ask repeatedly: the pending checks must stay cheap.
        for (const auto& id : ids) registry.want(id, now);
        while (registry.next_request()) ++requests;
    });

    std::size_t written = 0;
    const double write_ms =
        milliseconds([&] { written = ar::write_snapshot(snapshot).value().size(); });

    std::printf("asset registry, %d records\n", kCount);
    std::printf("  restore (read %zu bytes, verify each): %.1f ms, %zu kept\n", text.size(),
                restore_ms, kept);
    std::printf("  want of %d new ids (twice each): %.1f ms, %zu requests\n", kCount, want_ms,
                requests);
    std::printf("  snapshot write: %.1f ms, %zu bytes\n", write_ms, written);
    // A slow run still succeeds; only a wrong number of records or requests makes the program
    // fail.
    return kept == static_cast<std::size_t>(kCount) && requests == static_cast<std::size_t>(kCount)
               ? 0
               : 1;
}
