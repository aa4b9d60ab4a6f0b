/*
 * Runs the AMP2 client against an in-process fake service and checks what cosigning and descriptor
 * building give back. The fixture builds a wallet descriptor from a software signer, registers it
 * with the service, and has the user sign a two-input PSET. The cosigning tests start from that
 * half-signed PSET, or a copy of it, and look either at the signatures the service adds or at the
 * error its answer leads to. The last test leaves the PSET aside and compares descriptors built
 * from two kinds of signer.
 */
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/bitcoin/src/script.h"
#include "platform/descriptor/src/spend_info.h"
#include "testing/fakes/fake_amp2/src/service.h"
#include "zorv_common/src/pset.h"
#include "zorv_purse/src/amp2.h"
#include "zorv_purse/tests/error_position.h"
#include "zorv_signer/src/software.h"

namespace zorv_purse::amp2 {
namespace {

using error::testing::position;
namespace e = error;
using zorv_signer::software::SwSigner;

// The descriptor test expects the master fingerprint 73c5da0a, which follows from this phrase;
// another phrase needs another fingerprint there.
constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "about";

// The result is checked with EXPECT because gtest's ASSERT macros return without a value and so
// can't be used in a function that returns one.
SwSigner user_signer() {
    auto made = SwSigner::new_with_network(kPhrase, {zorv_common::network::Testnet{}});
    EXPECT_TRUE(made) << made.error().what();
    return std::move(*made);
}

// Works for a type whose `bytes` member has `fill`. A repeated byte makes ids that are easy to
// tell apart and the same on every run.
template <class T>
T filled(std::uint8_t byte) {
    T out;
    out.bytes.fill(byte);
    return out;
}

// An input spending 40000 units paid to `wallet` at `index` of `chain`, with the scripts and key
// origins that the wallet fills in.
elements::PsetInput spending(const descriptor::PurseDescriptor& wallet, descriptor::Chain chain,
                             std::uint32_t index, std::uint8_t txid_byte) {
    auto definite = wallet.definite_descriptor(chain, index);
    EXPECT_TRUE(definite) << definite.error().what();
    auto info = ::descriptor::spend_info(*definite);
    EXPECT_TRUE(info) << info.error().what();
    elements::PsetInput input;
    // Both coins use output index 1, so the differing txid byte is what keeps the two inputs from
    // spending the same outpoint.
    input.previous_txid = filled<elements::Txid>(txid_byte);
    input.output_index = 1;
    input.sequence = 0xfffffffd;
    input.witness_utxo = elements::TxOut{
        filled<elements::AssetId>(0x25), std::uint64_t{40'000}, {}, info->script_pubkey, {}};
    // The script and key origins come from the same derived descriptor as the script_pubkey above,
    // so all three agree on chain and index. Without the origins the service adds no signature, as
    // a later test shows by clearing them.
    input.witness_script = info->witness_script;
    input.bip32_derivation = info->bip32_derivation;
    return input;
}

// Two coins of the AMP2 wallet, one on each chain, sent away less a fee.
elements::Pset spend_of(const descriptor::PurseDescriptor& wallet) {
    elements::Pset pset;
    pset.inputs = {spending(wallet, descriptor::Chain::External, 0, 0x01),
                   spending(wallet, descriptor::Chain::Internal, 3, 0x02)};
    elements::PsetOutput paid;
    // The amounts balance: two coins of 40000 make 80000, and 79700 paid plus the fee of 300 uses
    // all of it. A change to one figure needs a matching change to the others.
    paid.amount = 79'700;
    paid.asset = filled<elements::AssetId>(0x25);
    paid.script = bitcoin::p2wpkh_script(filled<crypto::Hash20>(0x42));
    elements::PsetOutput fee;
    fee.amount = 300;
    fee.asset = filled<elements::AssetId>(0x25);
    // In Elements a fee is an explicit output, recognised by its empty script.
    fee.script = bitcoin::Script();
    pset.outputs = {paid, fee};
    return pset;
}

// A signer that only hands out the extended keys it was given, as a hardware or watch-only
// wallet's signer does.
struct MissingKey {
    bitcoin::DerivationPath path;
    std::string debug() const { return "MissingKey(" + path.to_string() + ")"; }
    std::string what() const { return debug(); }
};

// Stands in for a signer whose keys were exported beforehand. Lookups match the exact path:
// nothing is derived from a stored parent, so holding the master key does not help with a deeper
// path, and the error names the path that was asked for.
class KeysOnlySigner final : public zorv_common::signer::Signer<MissingKey> {
public:
    explicit KeysOnlySigner(zorv_common::network::Network network) : network_(std::move(network)) {}
    void add(const bitcoin::DerivationPath& path, bitcoin::Xpub key) {
        keys_.insert_or_assign(path, std::move(key));
    }
    // Reports zero signatures and leaves the PSET as it was, which is a success and not an error.
    std::expected<std::uint32_t, MissingKey> sign(elements::Pset&) const override { return 0; }
    std::expected<bitcoin::Xpub, MissingKey> derive_xpub(
        const bitcoin::DerivationPath& path) const override {
        auto it = keys_.find(path);
        if (it == keys_.end()) return std::unexpected(MissingKey{path});
        return it->second;
    }
    std::expected<bitcoin::MasterBlindingKey, MissingKey> slip77_master_blinding_key()
        const override {
        return std::unexpected(MissingKey{});
    }
    const zorv_common::network::Network& network() const override { return network_; }

private:
    zorv_common::network::Network network_;
    std::map<bitcoin::DerivationPath, bitcoin::Xpub> keys_;
};

// SetUp runs afresh for each test, so faults set on one test's service never reach another.
// `service` is declared before `amp2` and therefore outlives it, members being destroyed in
// reverse order.
class Cosign : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = Amp2::make(service.server_key(), service.base_url(), Agent{});
        ASSERT_TRUE(made) << made.error().what();
        amp2.emplace(std::move(*made));
        auto built = amp2->elip153_from_signer(user, 0);
        ASSERT_TRUE(built) << built.error().what();
        wallet.emplace(built->descriptor());
        // This registration is the first request the service records, which is why the cosign call
        // is found at index 1 of its request list.
        ASSERT_TRUE(amp2->blocking_register(*wallet));
        signed_by_user = spend_of(*wallet);
        auto count = user.sign(signed_by_user);
        ASSERT_TRUE(count) << count.error().what();
        // One user key signs each of the two inputs, giving 2.
        ASSERT_EQ(*count, 2u);
    }

    fake_amp2::Service service;
    SwSigner user = user_signer();
    std::optional<Amp2> amp2;
    std::optional<descriptor::PurseDescriptor> wallet;
    elements::Pset signed_by_user;
};

TEST_F(Cosign, ReturnsThePsetWithTheServiceSignaturesAdded) {
    auto cosigned = amp2->blocking_cosign(signed_by_user);
    ASSERT_TRUE(cosigned) << cosigned.error().what();

    // Both keys have signed each input now, and the PSET passes the outside-signer check
    // against the one the user signed.
    for (const auto& input : cosigned->inputs) EXPECT_EQ(input.partial_sigs.size(), 2u);
    auto added =
        zorv_common::pset::verify_added_sigs(signed_by_user, *cosigned, service.fingerprint());
    ASSERT_TRUE(added) << added.error().what();
    // Counts only what was added to the user's PSET: one service signature on each of two inputs,
    // not the four now present.
    EXPECT_EQ(*added, 2u);
    EXPECT_EQ(service.signed_counts(), std::vector<std::size_t>{2});

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);  // the registration, then this call
    EXPECT_EQ(requests[1].target, "/wallets/sign");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
    // Comparing parsed JSON ignores spacing but still fails on an extra field, so the body must
    // hold `pset` alone.
    EXPECT_EQ(nlohmann::json::parse(requests[1].body),
              nlohmann::json({{"pset", elements::to_base64(signed_by_user)}}));
}

TEST_F(Cosign, RefusesWhatTheServiceShouldNotHaveAnswered) {
    const std::string url = service.base_url() + "/wallets/sign";
    struct Case {
        const char* name;
        fake_amp2::Faults faults;
        // The position of the expected error type among the alternatives of `Error::kind`,
        // compared with `kind.index()`.
        int expected;
        std::string text;  // empty: not looked at
    };
    // The long HTTP 500 body shows that trimming comes before shortening. It is 250 spaces, 600
    // letters and 250 spaces; trimmed first and then cut to 500 it gives 500 letters, whereas
    // cutting first would leave only 250. With an empty body the message ends after the status,
    // without a colon.
    const Case cases[] = {
        {"unchanged",
         {.unchanged_pset = true},
         position<e::Amp2NoSigsAdded>(),
         "AMP2 cosign didn't add any signatures"},
        {"changed output",
         {.change_output = true},
         position<e::PsetValidationError>(),
         "PSET validation failed: PSET data differs between original and returned"},
        {"other key",
         {.wrong_key = true},
         position<e::PsetValidationError>(),
         "PSET validation failed: added signature is invalid"},
        {"no PSET", {.pset_text = "cHNldP8="}, position<e::ElementsPsetParse>(), ""},
        {"not base64", {.pset_text = "not a pset"}, position<e::ElementsPsetParse>(), ""},
        {"status 500",
         {.answer =
              fake_http::Response{
                  500, {}, std::string(250, ' ') + std::string(600, 'o') + std::string(250, ' ')}},
         position<e::Amp2HttpError>(),
         "AMP2 server at " + url + " returned HTTP 500: " + std::string(500, 'o')},
        {"status 500, no body",
         {.answer = fake_http::Response{500, {}, ""}},
         position<e::Amp2HttpError>(),
         "AMP2 server at " + url + " returned HTTP 500"},
        {"empty body", {.answer = fake_http::Response{200, {}, ""}}, position<e::HttpClient>(), ""},
        {"not JSON",
         {.answer = fake_http::Response{200, {}, "<html>ok</html>"}},
         position<e::HttpClient>(),
         ""},
        {"PSET not a string",
         {.answer = fake_http::Response{200, {}, R"({"pset":[]})"}},
         position<e::HttpClient>(),
         ""},
    };
    for (const auto& c : cases) {
        service.set_faults(c.faults);
        const elements::Pset sent = signed_by_user;
        auto cosigned = amp2->blocking_cosign(sent);
        // ASSERT stops here on an unexpected success, since `error()` may only be read when there
        // is no value.
        ASSERT_FALSE(cosigned) << c.name;
        EXPECT_EQ(cosigned.error().kind.index(), c.expected)
            << c.name << ": " << cosigned.error().what();
        if (!c.text.empty()) {
            EXPECT_EQ(cosigned.error().what(), c.text) << c.name;
        }
        // A refused answer must leave the caller's PSET as it was, so it can be sent again.
        EXPECT_EQ(sent, signed_by_user) << c.name;
    }
}

// The user's signatures stay in place; only the key origins go. The service has no faults set
// here, yet the outcome is the same error as for a PSET returned unchanged.
TEST_F(Cosign, APsetWithNothingOfTheServiceGetsNoSignature) {
    elements::Pset foreign = signed_by_user;
    for (auto& input : foreign.inputs) input.bip32_derivation.clear();
    auto cosigned = amp2->blocking_cosign(foreign);
    ASSERT_FALSE(cosigned);
    EXPECT_EQ(cosigned.error().kind.index(), position<e::Amp2NoSigsAdded>());
}

// The descriptor of a hardware or watch-only wallet, built from the extended keys it handed
// over, is the one the software signer of the same phrase gives.
TEST_F(Cosign, AKeysOnlySignerGivesTheSameDescriptorAndNamesAPathItLacks) {
    const auto user_path = *amp2->elip153_user_path(0);
    const auto view_path = *amp2->elip153_view_path(0);
    // Given the software signer's network so that the two descriptors can differ only through the
    // keys.
    KeysOnlySigner watch_only(user.network());
    for (const auto& path : {bitcoin::DerivationPath{}, user_path}) {
        watch_only.add(path, *user.derive_xpub(path));
    }

    auto missing = amp2->elip153_from_signer(watch_only, 0);
    ASSERT_FALSE(missing);
    // The master and user keys are present by now, so the view path is the one lookup that can
    // fail, and the signer's own text is carried inside a Generic error.
    EXPECT_EQ(missing.error(), e::Error(e::Generic{"MissingKey(" + view_path.to_string() + ")"}));

    watch_only.add(view_path, *user.derive_xpub(view_path));
    auto built = amp2->elip153_from_signer(watch_only, 0);
    ASSERT_TRUE(built) << built.error().what();
    EXPECT_EQ(built->descriptor(), *wallet);
    // The user key carries the phrase's master fingerprint and the AMP2 account path.
    EXPECT_NE(wallet->to_string().find("[73c5da0a/1095585842'/1'/0']"), std::string::npos)
        << wallet->to_string();

    // The account is checked before any key is asked for.
    auto refused = amp2->elip153_from_signer(watch_only, 0x80000000);
    ASSERT_FALSE(refused);
    // 0x80000000 is one past the largest BIP32 child number, 0x7fffffff, because the top bit marks
    // hardened steps. The signer holds every needed key at this point, so the refusal comes from
    // the account number.
    EXPECT_EQ(refused.error().kind.index(), position<e::BitcoinBIP32Error>());
}

}  // namespace
}  // namespace zorv_purse::amp2
