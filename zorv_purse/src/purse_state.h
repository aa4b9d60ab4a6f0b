// What a scan reads of a wallet: its status, descriptor, counters, script batches and the
// transactions it already holds.
#pragma once

#include <cstdint>
#include <expected>
#include <set>
#include <utility>

#include "zorv_purse/src/cache.h"
#include "zorv_purse/src/descriptor.h"
#include "zorv_purse/src/error.h"

namespace zorv_purse::purse {

class PurseState {
public:
    virtual ~PurseState() = default;

    // The hash of the wallet's present state that a scan update records and is checked against.
    virtual std::uint64_t purse_status() const = 0;
    virtual descriptor::PurseDescriptor descriptor() const = 0;
    // The first unused index of each chain: internal, then external.
    virtual std::pair<std::uint32_t, std::uint32_t> last_unused() const = 0;
    // Batch `batch` of `chain`'s derivations (twenty indexes), cached ones as they are.
    virtual std::expected<cache::Cache::Batch, error::Error> get_script_batch(
        std::uint32_t batch, descriptor::Chain chain) const = 0;
    // The txids whose transactions the wallet holds, so that a scan downloads only new ones.
    virtual std::set<elements::Txid> txs() const = 0;
};

}  // namespace zorv_purse::purse
