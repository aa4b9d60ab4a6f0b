// Liquid block headers, as Electrum servers send them and scan updates store the tip.
#include "platform/elements/src/block_header.h"

#include "fuzz/harness/liquid_fixture.h"
#include "fuzz/harness/target.h"

namespace {

void run(fuzz::Input input) {
    const auto header = elements::parse_block_header(input);
    if (!header) return;
    // Writing aborts on a version that already carries the form's bit, so the reader must
    // never hand one out; what reads writes back as it was.
    FUZZ_CHECK(elements::serialize(*header) == base::Bytes(input.begin(), input.end()),
               "a header does not write back as it was read");
    (void)elements::block_hash(*header);
}

bitcoin::Script script_of(std::initializer_list<std::uint8_t> bytes) {
    return bitcoin::Script(base::Bytes(bytes));
}

void seeds(fuzz::Seeds& out) {
    const auto& fixture = fuzz::liquid_fixture();
    for (std::uint32_t height = 0; height <= fixture.tip_height; ++height) {
        out.add("fixture-" + std::to_string(height),
                elements::serialize(fixture.builder.header(height)));
    }
    elements::BlockHeader legacy;
    legacy.version = 0x20000000;
    legacy.time = 1'700'000'000;
    legacy.height = 42;
    legacy.extension = elements::LegacyProof{script_of({0x51}), script_of({0x00, 0x01, 0x02})};
    out.add("legacy", elements::serialize(legacy));

    elements::BlockHeader dynafed;
    dynafed.version = 0x20000000;
    dynafed.height = 43;
    dynafed.extension =
        elements::DynafedExtension{elements::CompactParams{script_of({0x00, 0x20, 0x01}), 1000, {}},
                                   elements::FullParams{script_of({0x51}),
                                                        2000,
                                                        script_of({0x52}),
                                                        script_of({0x53}),
                                                        {base::Bytes{1, 2}, base::Bytes{}}},
                                   {base::Bytes{0xaa}, base::Bytes{}}};
    out.add("dynafed", elements::serialize(dynafed));
    out.add("empty", elements::serialize(elements::BlockHeader{}));
}

}  // namespace

VELMARIN_FUZZ_TARGET(block_header, run, seeds);
