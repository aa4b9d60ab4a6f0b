// Stored scan updates: blobs read back from the wallet's cache directory on every start.
#include <algorithm>

#include "fuzz/harness/liquid_fixture.h"
#include "fuzz/harness/target.h"
#include "zorv_purse/src/update.h"

namespace {

using zorv_purse::update::Update;

void run(fuzz::Input input) {
    const auto update = Update::deserialize(input);
    if (!update) return;
    // Every field is read back as written, so the blob's own layout comes out again, up to the
    // bytes after the version's last field that the reader ignores.
    const auto written = update->serialize();
    FUZZ_CHECK(written.has_value(), "an update that reads cannot be written");
    FUZZ_CHECK(written->size() <= input.size() &&
                   std::equal(written->begin(), written->end(), input.begin()),
               "an update does not write back as it was read");
    const auto again = Update::deserialize(*written);
    FUZZ_CHECK(again && *again == *update, "a written update reads as another");
}

Update fixture_update() {
    const auto& fixture = fuzz::liquid_fixture();
    const auto& builder = fixture.builder;
    Update u;
    u.purse_status = 0x0123456789abcdef;
    std::uint32_t child = 0;
    for (const auto& txid : fixture.txids) {
        const auto& tx = builder.transaction(txid);
        u.downloaded.txs.emplace_back(txid, tx);
        for (std::uint32_t vout = 0; vout < tx.outputs.size(); ++vout) {
            const auto& output = tx.outputs[vout];
            if (output.is_fee()) continue;
            u.downloaded.unblinded.emplace_back(elements::OutPoint{txid, vout},
                                                builder.secrets({txid, vout}));
            u.unspent.emplace_back(elements::OutPoint{txid, vout}, output.script_pubkey);
            u.derived_scripts.push_back({zorv_purse::descriptor::Chain(child % 2),
                                         bitcoin::ChildNumber::from_u32(child),
                                         output.script_pubkey, fixture.blinding_key.public_key()});
            ++child;
        }
        u.new_heights.emplace_back(
            txid, u.new_heights.size() < 2 ? std::optional<std::uint32_t>(1) : std::nullopt);
    }
    u.deleted_txids = {fixture.txids.front()};
    for (std::uint32_t height = 1; height <= fixture.tip_height; ++height) {
        u.timestamps.emplace_back(height, builder.header(height).time);
    }
    u.tip = builder.header(fixture.tip_height);
    u.last_unused_external = 3;
    u.last_unused_internal = 2;
    return u;
}

void seeds(fuzz::Seeds& out) {
    // Written by the writer the scans use, in every version, whole and as a tip-only update.
    const Update full = fixture_update();
    Update tip_only;
    tip_only.tip = full.tip;
    tip_only.timestamps = {full.timestamps.back()};
    for (std::uint8_t version = 0; version <= zorv_purse::update::kMaxVersion; ++version) {
        for (Update u : {full, tip_only, Update{}}) {
            u.version = version;
            const auto blob = u.serialize();
            if (!blob) continue;
            out.add("v" + std::to_string(version) + "-" + std::to_string(out.all().size()), *blob);
        }
    }
}

}  // namespace

VELMARIN_FUZZ_TARGET(update_blob, run, seeds);
