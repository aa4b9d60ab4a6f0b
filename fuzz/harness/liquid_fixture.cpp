#include "fuzz/harness/liquid_fixture.h"

namespace fuzz {

namespace {

elements::AssetId filled_asset(std::uint8_t byte) {
    elements::AssetId id;
    id.bytes.fill(byte);
    return id;
}

bitcoin::Script p2wpkh(std::uint8_t byte) {
    base::Bytes script{0x00, 0x14};
    script.resize(22, byte);
    return bitcoin::Script(std::move(script));
}

LiquidFixture make() {
    const elements::AssetId policy = filled_asset(0x6d);
    const elements::AssetId other = filled_asset(0x42);
    LiquidFixture f{fake_electrum::LiquidBuilder(policy, 1),
                    {},
                    0,
                    *secp::SecretKey::parse(base::Bytes(32, 0x07))};
    const secp::PublicKey blinding = f.blinding_key.public_key();
    f.txids.push_back(f.builder.pay({{p2wpkh(1), policy, 1200}, {p2wpkh(2), other, 34, blinding}}));
    f.txids.push_back(f.builder.pay({{p2wpkh(3), policy, 56'000, blinding}}));
    f.builder.mine();
    f.txids.push_back(f.builder.spend(
        {{f.txids[1], 0}}, {{p2wpkh(4), policy, 20'000, blinding}, {p2wpkh(5), policy, 30'000}}));
    f.tip_height = f.builder.mine();
    return f;
}

}  // namespace

const LiquidFixture& liquid_fixture() {
    static const LiquidFixture fixture = make();
    return fixture;
}

}  // namespace fuzz
