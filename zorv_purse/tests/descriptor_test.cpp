/*
 * Checks how confidential descriptors and plain script lists are read, refused, printed and
 * derived into scripts and addresses. Most tests build a text from the shared key strings with
 * ct(), hand it to PurseDescriptor::from_str, and compare either the position of the error variant
 * or the values derived from the result. Where a derived script needs an outside reference, the
 * ::descriptor engine parses the equivalent text with its steps filled in. The encryption key and
 * the hash of a one-script list are pinned to fixed values, so a change in how they are computed
 * shows up here. The tests share nothing but constant strings and can run in any order.
 */
#include "zorv_purse/src/descriptor.h"

#include <gtest/gtest.h>

#include "platform/base/src/hex.h"
#include "platform/descriptor/src/checksum.h"
#include "zorv_purse/tests/error_position.h"

namespace zorv_purse::descriptor {
namespace {

namespace e = error;

// The extended public key most cases use. It comes without origin or path, so that each case can
// add its own steps around it.
const std::string X =
    "xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3uxBxgKvRgbubRhqSKXnGG"
    "b1aoaqLrpMBDrVxga8";
// A second extended public key, for scripts with several keys and for showing that another key
// gives another result.
const std::string Y =
    "xpub69H7F5d8KSRgmmdJg2KhpAK8SR3DjMwAdkxj3ZuxV27CprR9LgpeyGmXUbC6wb7ERfvrnKZjXoUmmDznezpbZb7ap"
    "6r1D3tgFxHmwMkQTPH";
const std::string S = "slip77(b2396b3ee20509cdb64fe24180a14a72dbd671728eaa49bac69d2bdecb5f5a04)";
// An extended private key in the blinding position makes a view key. A public one such as X is
// refused there as a bare key.
const std::string kViewXprv =
    "xprv9s21ZrQH143K28NgQ7bHCF61hy9VzwquBZvpzTwXLsbmQLRJ6iV9k2hUBRt5qzmBaSpeMj5LdcsHaXJvM7iFEivPr"
    "yRcL8irN7Na9p65UUb";
// A compressed public key with no path. It serves as a bare blinding key, which is refused, and as
// a single script key, which has neither wildcard nor network.
const std::string kBare = "02dce16018bbbb8e36de7b394df5b5166e9adb7498be7d881a85a09aeecf76b623";

// The text gets no checksum, and the parser accepts it without one.
std::string ct(const std::string& key, const std::string& inner) {
    return "ct(" + key + "," + inner + ")";
}

// The variant an outcome names: the error's position, or -1 for an accepted descriptor.
int outcome(const std::expected<PurseDescriptor, Error>& result) {
    // Variant positions count from 0, so -1 cannot be mistaken for an error.
    return result ? -1 : static_cast<int>(result.error().kind.index());
}

using error::testing::kAccepted;

using error::testing::position;

TEST(PurseDescriptorTest, AcceptsAndRefusesWithTheVariantOfTheFirstFailedCheck) {
    struct Case {
        std::string text;
        int expected;
    };
    // The hardened steps here stand in the key origin, which records where the key came from. The
    // refusal of hardened derivation looks at the steps after the key, so this prefix is accepted.
    const std::string origin = "[73c5da0a/84h/1776h/0h]";
    // The multipath step has to be exactly <0;1> with the wildcard right behind it: a third path,
    // the reverse order or a further step 5 is refused, and so is a key without paths beside one
    // that has them. Keys with different numbers of paths, <0;1> beside <0;1;2>, fail earlier, in
    // the parser, and so give the ElementsMiniscript variant. Several texts break more than one
    // rule, which fixes the order of the checks as well as their outcome.
    const Case cases[] = {
        {ct(S, "elwpkh(" + origin + X + "/<0;1>/*)"), kAccepted},
        {ct(S, "elwpkh(" + X + "/<0;1;2>/*)"), position<e::UnsupportedMultipathDescriptor>()},
        {ct(S, "elwpkh(" + X + "/<1;0>/*)"), position<e::UnsupportedMultipathDescriptor>()},
        {ct(S, "elwpkh(" + X + "/<0;1>/5/*)"), position<e::UnsupportedMultipathDescriptor>()},
        {ct(S, "elwsh(multi(2," + X + "/<0;1>/*," + kBare + "))"),
         position<e::UnsupportedMultipathDescriptor>()},
        {ct(S, "elwpkh(" + X + "/<0;1>/*h)"),
         position<e::UnsupportedDescriptorHardenedDerivation>()},
        {ct(S, "elwpkh(" + X + "/5h/<0;1>/*)"),
         position<e::UnsupportedDescriptorHardenedDerivation>()},
        {ct(S, "elwpkh([73c5da0a/84'/1776'/0']" + X + "/<0;1>/*)"), kAccepted},
        {ct(S, "elwsh(multi(2," + X + "/<0;1>/*," + Y + "/<0;1;2>/*))"),
         position<e::ElementsMiniscript>()},
        // The blinding key is checked first, whatever else is wrong.
        {ct(kBare, "elpkh(" + X + "/5h/*)"), position<e::BlindingBareUnsupported>()},
        {ct(kBare, "elwpkh(" + X + "/<0;1>/*)"), position<e::BlindingBareUnsupported>()},
        {ct(X, "elwpkh(" + Y + "/<0;1>/*)"), position<e::BlindingBareUnsupported>()},
        {ct(kViewXprv + "/*", "elwpkh(" + X + "/*)"),
         position<e::BlindingViewWildcardUnsupported>()},
        {ct(kViewXprv + "/0/*h", "elwpkh(" + X + "/*)"),
         position<e::BlindingViewWildcardUnsupported>()},
        {ct(kViewXprv + "/<0;1>", "elwpkh(" + X + "/*)"),
         position<e::BlindingViewMultiUnsupported>()},
        {ct(kViewXprv + "/7h/3", "elwpkh(" + X + "/<0;1>/*)"), kAccepted},
        {ct("c25deb86fa11e49d651d7eae27c220ef930fbd86ea023eebfa73e54875647963",
            "elwpkh(" + X + "/<0;1>/*)"),
         kAccepted},
        {ct("[01020304/1h]c25deb86fa11e49d651d7eae27c220ef930fbd86ea023eebfa73e54875647963",
            "elwpkh(" + X + "/<0;1>/*)"),
         kAccepted},
        // Script kinds.
        {ct(S, "elpkh(" + X + "/<0;1>/*)"), position<e::UnsupportedDescriptorPreSegwit>()},
        {ct(S, "elsh(sortedmulti(1," + X + "/<0;1>/*," + Y + "/<0;1>/*))"),
         position<e::UnsupportedDescriptorPreSegwit>()},
        {ct(S, "elsh(pkh(" + X + "/<0;1>/*))"), position<e::UnsupportedDescriptorPreSegwit>()},
        {ct(S, "elmulti(1," + X + "/<0;1>/*)"), position<e::UnsupportedDescriptorPreSegwit>()},
        {ct(S, "elsh(multi(1," + X + "/<0;1>/*," + Y + "/<0;1>/*))"), kAccepted},
        {ct(S, "elsh(wpkh(" + X + "/<0;1>/*))"), kAccepted},
        {ct(S, "elwsh(sortedmulti(1," + X + "/<0;1>/*," + Y + "/<0;1>/*))"), kAccepted},
        {ct(S, "elsh(wsh(sortedmulti(1," + X + "/<0;1>/*," + Y + "/<0;1>/*)))"), kAccepted},
        {ct(S, "elsh(wsh(multi(1," + X + "/<0;1>/*," + Y + "/<0;1>/*)))"), kAccepted},
        {ct(S, "eltr(" + X + "/<0;1>/*)"), kAccepted},
        {ct(S, "eltr(" + X + "/<0;1>/*,pk(" + Y + "/<0;1>/*))"), position<e::ElementsMiniscript>()},
        {ct(S, "elwsh(pk(" + X + "/<0;1>/*))"), position<e::ElementsMiniscript>()},
        {ct(S, "elwpkh(" + X + "/0/5)"), kAccepted},
        // Texts that are no confidential descriptor of the kit.
        {ct(S, "wpkh(" + X + "/<0;1>/*)"), position<e::ElementsMiniscript>()},
        {ct("L3jXxwef3fpB7hcrFozcWgHeJCPSAFiZ1Ji2YJMPxceaGvy3PC1q", "elwpkh(" + X + "/*)"),
         position<e::ElementsMiniscript>()},
        {"ct(" + S + ")", position<e::ElementsMiniscript>()},
        {"", position<e::ElementsMiniscript>()},
        {"ct(" + S + ",elwpkh(" + X + "/*)", position<e::ElementsMiniscript>()},
        // elip151 refuses a hardened derivation before deriving anything.
        {ct("elip151", "elwpkh(" + X + "/5h/*)"),
         position<e::UnsupportedDescriptorHardenedDerivation>()},
        {ct("elip151", "elwpkh(" + X + "/<0;1>/*h)"),
         position<e::UnsupportedDescriptorHardenedDerivation>()},
        {ct("elip151", "elwpkh(" + X + ")"), position<e::ElementsMiniscript>()},
        {ct("elip151", "elwsh(multi(2," + X + "/<0;1>/*," + Y + "/<0;1;2>/*))"),
         position<e::ElementsMiniscript>()},
        // Derived, elip151's key goes through the checks of any view key.
        {ct("elip151", "elwpkh([73c5da0a/84h/1776h/0h]" + X + "/<0;1>/*)"), kAccepted},
        {ct("elip151", "elsh(wpkh(" + X + "/<0;1>/*))"), kAccepted},
        {ct("elip151", "eltr(" + X + "/<0;1>/*)"), kAccepted},
        {ct("elip151", "elwpkh(" + X + "/0/*)"), kAccepted},
        {ct("elip151", "elwpkh(" + X + "/<0;1;2>/*)"),
         position<e::UnsupportedMultipathDescriptor>()},
        {ct("elip151", "elpkh(" + X + "/<0;1>/*)"), position<e::UnsupportedDescriptorPreSegwit>()},
        {ct("elip151", "wpkh(" + X + "/<0;1>/*)"), position<e::ElementsMiniscript>()},
        {ct("elip151()", "elwpkh(" + X + "/<0;1>/*)"), position<e::ElementsMiniscript>()},
    };
    // The trace and the message show the text and the error, because a bare pair of variant
    // positions would say little when a row fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = PurseDescriptor::from_str(c.text);
        EXPECT_EQ(outcome(parsed), c.expected) << (parsed ? "accepted" : parsed.error().what());
    }
}

TEST(PurseDescriptorTest, PrintsWithItsChecksumAndReadsItBack) {
    const std::string text = ct(S, "elwpkh([73c5da0a/84h/1776h/0h]" + X + "/<0;1>/*)");
    const auto parsed = PurseDescriptor::from_str(text);
    ASSERT_TRUE(parsed);
    // The input had no checksum, so printing must add it, and reading the printed text back must
    // give an equal descriptor.
    EXPECT_EQ(parsed->to_string(), ::descriptor::with_checksum(text));
    const auto again = PurseDescriptor::from_str(parsed->to_string());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *parsed);

    // A wrong checksum is refused.
    std::string wrong = parsed->to_string();
    // Both q and p belong to the checksum alphabet, so the altered text is well formed and fails
    // on the checksum's value alone. The condition makes sure that the last character really
    // changes.
    wrong.back() = wrong.back() == 'q' ? 'p' : 'q';
    EXPECT_EQ(outcome(PurseDescriptor::from_str(wrong)), position<e::ElementsMiniscript>());

    // Every key form prints as it was given, marks of hardened steps included.
    for (const std::string& key :
         {S,
          std::string(
              "[01020304/1']c25deb86fa11e49d651d7eae27c220ef930fbd86ea023eebfa73e54875647963"),
          "[01020304/1h]" + kViewXprv + "/7'/3"}) {
        // The script part stays fixed while the blinding key varies, so a difference in the
        // printed text must come from how the key is written: 1' stays 1' and 1h stays 1h.
        const std::string given = ct(key, "elwpkh(" + X + "/<0;1>/*)");
        const auto with_key = PurseDescriptor::from_str(given);
        ASSERT_TRUE(with_key) << given;
        EXPECT_EQ(with_key->to_string(), ::descriptor::with_checksum(given));
    }
}

// The keyword reads as a view key derived from the output scripts alone: it prints as that key,
// and what does not change the scripts (a key origin) does not change the key.
TEST(PurseDescriptorTest, Elip151ReadsAsTheViewKeyOfItsScripts) {
    // One key has an origin and the other has none, so the test can swap the origin later without
    // touching the scripts.
    const std::string inner =
        "elwsh(multi(1,[73c5da0a/48h/1776h/0h/2h]" + X + "/<0;1>/*," + Y + "/<0;1>/*))";
    const auto keyword = PurseDescriptor::from_str(ct("elip151", inner));
    ASSERT_TRUE(keyword) << keyword.error().what();
    // The view key is computed from the inner descriptor alone, without its ct() wrapper.
    const auto view = elip151_view_key(*::descriptor::Descriptor::parse(inner));
    ASSERT_TRUE(view);
    // The same descriptor with the derived key spelled out in hex where the keyword stood.
    // Printing, equality and addresses must not tell the two apart.
    const std::string written = ct(base::to_hex(view->expose().span()), inner);
    EXPECT_EQ(keyword->to_string(), ::descriptor::with_checksum(written));
    EXPECT_EQ(*keyword, *PurseDescriptor::from_str(written));
    EXPECT_EQ(keyword->address(3, elements::Network::Liquid),
              PurseDescriptor::from_str(written)->address(3, elements::Network::Liquid));

    // Parses with the engine directly, so the checks of PurseDescriptor do not apply. That is what
    // lets the test below use <1;0>, which from_str refuses.
    const auto key_of = [](const std::string& text) {
        const auto view = elip151_view_key(*::descriptor::Descriptor::parse(text));
        return base::to_hex(view->expose().span());
    };
    const std::string plain = key_of(inner);
    // Only the origin differs from the first text, in both fingerprint and path, and the key stays
    // the same.
    EXPECT_EQ(key_of("elwsh(multi(1,[01020304/1h]" + X + "/<0;1>/*," + Y + "/<0;1>/*))"), plain);
    // Other scripts, another key: other keys, the chains alone, the chains in the other order.
    for (const std::string& other : {"elwsh(multi(1," + Y + "/<0;1>/*," + X + "/<0;1>/*))",
                                     "elwsh(multi(1," + X + "/0/*," + Y + "/0/*))",
                                     "elwsh(multi(1," + X + "/<1;0>/*," + Y + "/<1;0>/*))",
                                     "elsh(wsh(multi(1," + X + "/<0;1>/*," + Y + "/<0;1>/*)))"}) {
        // Swapping the keys, replacing <0;1> by a single path, reversing the two paths or wrapping
        // the script in elsh each alters the derived scripts, so each has to alter the view key.
        EXPECT_NE(key_of(other), plain) << other;
    }
}

TEST(PurseDescriptorTest, ChainsDeriveTheirStepThenTheIndex) {
    const auto parsed =
        PurseDescriptor::from_str(ct(S, "elwpkh([73c5da0a/84h/1776h/0h]" + X + "/<0;1>/*)"));
    ASSERT_TRUE(parsed);
    for (const auto& [chain, step] : {std::pair{Chain::External, "0"}, {Chain::Internal, "1"}}) {
        // For External this is X/0/5 and for Internal X/1/5. The origin is left out because it
        // plays no part in the script, and with no wildcard left the engine needs no index.
        const auto expected = ::descriptor::Descriptor::parse("elwpkh(" + X + "/" + step + "/5)");
        EXPECT_EQ(*parsed->script_pubkey(chain, 5), *expected->script_pubkey());
        EXPECT_EQ(*parsed->definite_descriptor(chain, 5)->script_pubkey(),
                  *expected->script_pubkey());
        // Taking one chain out of the multipath descriptor leaves a single path, so the result can
        // name its chain while the whole descriptor cannot.
        const auto inner = parsed->inner_descriptor_if_available(chain);
        EXPECT_EQ(inner->chain(), chain);
    }
    EXPECT_TRUE(parsed->has_wildcard());
    EXPECT_TRUE(parsed->is_mainnet());
    EXPECT_EQ(parsed->chain(), std::nullopt);  // a multipath first key says no one chain
    // One descriptor for each of the two paths in <0;1>.
    EXPECT_EQ(parsed->as_single_descriptors()->size(), 2u);

    // The receive address is the External chain's; the blinding key comes with the script.
    const auto address = parsed->address(5, elements::Network::Liquid);
    ASSERT_TRUE(address);
    const auto [script, blinding] =
        *parsed->derive_script_and_blinding_key(Chain::External, bitcoin::ChildNumber::from_u32(5));
    EXPECT_EQ(address->script_pubkey(), script);
    EXPECT_EQ(address->blinding_key(), blinding);
    // The definite descriptor has the index built in, so its address call takes the network alone
    // and must still agree with the address at index 5.
    EXPECT_EQ(
        parsed->ct_definite_descriptor(Chain::External, 5)->address(elements::Network::Liquid),
        address);
}

TEST(PurseDescriptorTest, IndexesAtOrPastTwoToThe31AreConversionErrors) {
    const auto parsed = PurseDescriptor::from_str(ct(S, "elwpkh(" + X + "/<0;1>/*)"));
    // 0x80000000 is 2^31, the first number that stands for a hardened child and so the first that
    // a wildcard cannot take.
    EXPECT_EQ(
        static_cast<int>(parsed->script_pubkey(Chain::External, 0x80000000).error().kind.index()),
        position<e::DescConversion>());
    // A ChildNumber can hold a hardened value, so this call has to refuse it by itself, with the
    // same variant as the call taking a plain integer.
    EXPECT_EQ(static_cast<int>(parsed
                                   ->derive_script_and_blinding_key(
                                       Chain::Internal, bitcoin::ChildNumber::from_u32(0x80000001))
                                   .error()
                                   .kind.index()),
              position<e::DescConversion>());
    // 2^31 - 1 is the last index that still derives.
    EXPECT_TRUE(parsed->script_pubkey(Chain::External, 0x7fffffff));
}

TEST(PurseDescriptorTest, ADescriptorWithoutWildcardIsTheSameAtEveryIndex) {
    const auto parsed = PurseDescriptor::from_str(ct(S, "elwpkh(" + X + "/1/7)"));
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->has_wildcard());
    // Both steps are fixed, so the index has nothing to fill in, and 0 and 1000 give the same
    // address.
    EXPECT_EQ(parsed->address(0, elements::Network::Liquid),
              parsed->address(1000, elements::Network::Liquid));
    // The chain is still found, from the 1 that stands before the final step 7.
    EXPECT_EQ(parsed->chain(), Chain::Internal);
}

TEST(PurseDescriptorTest, ChainOfASinglePathDescriptorComesFromItsFirstKey) {
    // Step 0 means External, 1 means Internal and another number such as 2 means neither. When the
    // key is followed by the wildcard alone, the last step of the origin decides, as in
    // [73c5da0a/1]. In the last row the two keys disagree and the first one wins.
    const std::pair<std::string, std::optional<Chain>> cases[] = {
        {"elwpkh(" + X + "/0/*)", Chain::External},
        {"elwpkh(" + X + "/1/*)", Chain::Internal},
        {"elwpkh(" + X + "/2/*)", std::nullopt},
        {"elwpkh([73c5da0a/1]" + X + "/*)", Chain::Internal},
        {"elwpkh(" + X + "/*)", std::nullopt},
        {"elwsh(multi(1," + X + "/1/*," + Y + "/0/*))", Chain::Internal},
    };
    for (const auto& [inner, chain] : cases) {
        SCOPED_TRACE(inner);
        const auto parsed = PurseDescriptor::from_str(ct(S, inner));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->chain(), chain);
        // One path serves both chains.
        EXPECT_EQ(*parsed->inner_descriptor_if_available(Chain::External), *parsed);
        // There is no second path to choose, so asking for either chain returns the whole
        // descriptor, even where chain() names the other one.
        EXPECT_EQ(*parsed->inner_descriptor_if_available(Chain::Internal), *parsed);
    }
}

TEST(PurseDescriptorTest, MixedNetworksAreAcceptedAndNotMainnet) {
    // A fixed seed gives the same test-network key on each run. Its public form is put beside a
    // mainnet key.
    const auto tprv = bitcoin::Xpriv::from_seed(base::Bytes(32, 7), bitcoin::NetworkKind::Test);
    const std::string tpub = tprv->to_xpub().to_string();
    const auto parsed =
        PurseDescriptor::from_str(ct(S, "elwsh(multi(1," + X + "/<0;1>/*," + tpub + "/<0;1>/*))"));
    ASSERT_TRUE(parsed) << parsed.error().what();
    // A single test-network key is enough to make the answer false.
    EXPECT_FALSE(parsed->is_mainnet());
    // Single keys are not looked at.
    EXPECT_TRUE(PurseDescriptor::from_str(ct(S, "elwpkh(" + kBare + ")"))->is_mainnet());
}

// An AMP0 account: the service key first, with its fingerprint and 34-step origin.
std::string amp0(std::string_view fingerprint, std::size_t steps, bool service_first = true) {
    // The leading 3 is itself one of the steps, and the loop adds the numbers from 1 to steps - 1.
    // For example, 3 steps give /3/1/2, and 34 steps give the 3 followed by 1 to 33.
    std::string origin = "[" + std::string(fingerprint) + "/3";
    for (std::size_t i = 1; i < steps; ++i) origin += "/" + std::to_string(i);
    const std::string service = origin + "]" + X + "/*";
    // The second key has an ordinary short origin, so it does not look like a service key in
    // either position.
    const std::string user = "[01020304/1h/7]" + Y + "/*";
    // Exchanging the two keys alters nothing but their order, which is what the service_first case
    // needs.
    return ct(S, "elsh(wsh(multi(2," +
                     (service_first ? service + "," + user : user + "," + service) + ")))");
}

TEST(PurseDescriptorTest, Amp0AccountsHaveNoAddressOfTheirOwn) {
    const auto account = PurseDescriptor::from_str(amp0("0557d83a", 34));
    ASSERT_TRUE(account) << account.error().what();
    EXPECT_TRUE(account->is_amp0());
    // The ordinary address call has to fail for such an account, and its message names the call to
    // use instead.
    EXPECT_EQ(account->address(0, elements::Network::Liquid).error().what(),
              "Cannot generate address for AMP0 wallets using this call, use Amp0::address()");
    // Their scripts are still derived.
    EXPECT_TRUE(account->script_pubkey(Chain::External, 0));

    // Two more fingerprints are recognised with the same 34-step origin.
    for (const auto& text : {amp0("98c379b9", 34), amp0("b5281696", 34)}) {
        EXPECT_TRUE(PurseDescriptor::from_str(text)->is_amp0());
    }
    // Each text breaks one condition and keeps the others: a fingerprint that differs in its last
    // digit, an origin one step short, and the service key in second place. These remain normal
    // descriptors and do give addresses.
    for (const auto& text :
         {amp0("0557d83b", 34), amp0("0557d83a", 33), amp0("0557d83a", 34, false)}) {
        const auto other = PurseDescriptor::from_str(text);
        ASSERT_TRUE(other) << text;
        EXPECT_FALSE(other->is_amp0()) << text;
        EXPECT_TRUE(other->address(0, elements::Network::Liquid));
    }
}

TEST(PurseDescriptorTest, ScriptListsAreReadWhenTheTextIsNoConfidentialDescriptor) {
    const std::string key = "c25deb86fa11e49d651d7eae27c220ef930fbd86ea023eebfa73e54875647963";
    const std::string wpkh = "0014b7c64c32d9c37b30e024e7d028e0fc6b0c4c5a92";
    // A version 0 witness program: 00, then 14 for a push of 20 bytes, then the 20-byte hash. Such
    // a script has an address form, unlike the lone 6a below.
    const std::string op_return = "6a";

    const auto one = PurseDescriptor::from_str(":" + wpkh);
    ASSERT_TRUE(one);
    // A list prints exactly as it was given, with no checksum added.
    EXPECT_EQ(one->to_string(), ":" + wpkh);
    // With nothing before the colon there is no blinding key, so the address is an unconfidential
    // one.
    EXPECT_FALSE(one->address(0, elements::Network::Liquid)->is_confidential());

    const auto two = PurseDescriptor::from_str(key + ":" + wpkh + ",:" + op_return);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->to_string(), key + ":" + wpkh + ",:" + op_return);
    // The scripts name no network, and for a list the answer is false.
    EXPECT_FALSE(two->is_mainnet());
    EXPECT_FALSE(two->has_wildcard());
    EXPECT_FALSE(two->is_amp0());
    EXPECT_EQ(two->chain(), Chain::External);
    // The index picks the entry and the chain is ignored: Internal with index 1 gives the second
    // script.
    EXPECT_EQ(base::to_hex(two->script_pubkey(Chain::Internal, 1)->span()), op_return);
    const auto address = two->address(0, elements::Network::Liquid);
    // The text holds the secret key, while the address carries the matching public key.
    EXPECT_EQ(address->blinding_key(), secp::SecretKey::parse(*base::from_hex(key))->public_key());
    const auto [script, blinding] =
        *two->derive_script_and_blinding_key(Chain::External, bitcoin::ChildNumber::from_u32(1));
    EXPECT_EQ(base::to_hex(script.span()), op_return);
    EXPECT_EQ(blinding, std::nullopt);

    const auto error_of = [](const auto& result) { return result.error().what(); };
    // Two entries make 0 and 1 the valid indexes, so 2 is the first one out of range.
    EXPECT_EQ(error_of(two->script_pubkey(Chain::External, 2)), "Index out of range");
    // Calls that would return a descriptor cannot be served from bare scripts and give an error
    // even at a valid index.
    EXPECT_EQ(error_of(two->definite_descriptor(Chain::External, 0)),
              "Unsupported (purse does not have CT descriptor)");
    EXPECT_EQ(error_of(two->inner_descriptor_if_available(Chain::External)),
              "Unsupported (purse does not have CT descriptor)");
    // A script with no address form.
    EXPECT_EQ(error_of(two->address(1, elements::Network::Liquid)),
              "Unsupported (purse does not have CT descriptor)");

    // Without ":" or with a bad last piece, the error is the confidential parse's.
    const auto parse_error = [](const std::string& text) {
        return PurseDescriptor::from_str(text).error();
    };
    // A text is tried as a confidential descriptor first. When reading it as a list fails too, the
    // first error is the one returned, so the caller sees what was wrong with the descriptor form.
    EXPECT_EQ(parse_error("no colon here"), parse_confidential("no colon here").error());
    // One unreadable entry spoils the whole list: the good first script is not returned on its
    // own.
    EXPECT_EQ(parse_error(":" + wpkh + ",:zz"), parse_confidential(":" + wpkh + ",:zz").error());
    EXPECT_EQ(static_cast<int>(parse_error("no colon here").kind.index()),
              position<e::ElementsMiniscript>());
}

TEST(PurseDescriptorTest, ScriptEntriesRefuseTheirBadParts) {
    // The entries fail on a missing colon, a key that is not hex, a key of one byte, a key of full
    // length but zero, which is no valid secp256k1 secret key, and a script with an odd number of
    // digits.
    const std::pair<std::string, int> cases[] = {
        {"0014aa", position<e::InvalidSpkFormat>()},
        {"zz:0014aa", position<e::Secp256k1>()},
        {"00:0014aa", position<e::Secp256k1>()},
        {std::string(64, '0') + ":0014aa", position<e::Secp256k1>()},
        {":0014a", position<e::ElementsHex>()},
    };
    for (const auto& [text, expected] : cases) {
        // Read directly, an entry reports its own fault, whereas PurseDescriptor::from_str would
        // answer with the error of the confidential parse.
        const auto spk = Spk::from_str(text);
        ASSERT_FALSE(spk) << text;
        EXPECT_EQ(static_cast<int>(spk.error().kind.index()), expected) << text;
    }
    EXPECT_EQ(Spk::from_str(":0014a").error().what(), "Hex Error: odd number of digits");
}

TEST(PurseDescriptorTest, TheStoreKeyAndTheHashFollowTheText) {
    // The first two are parsed separately from equal texts, so equal keys must come from the
    // content and not from a shared object. The third differs in its extended key alone.
    const auto a = *PurseDescriptor::from_str(ct(S, "elwpkh(" + X + "/<0;1>/*)"));
    const auto b = *PurseDescriptor::from_str(ct(S, "elwpkh(" + X + "/<0;1>/*)"));
    const auto c = *PurseDescriptor::from_str(ct(S, "elwpkh(" + Y + "/<0;1>/*)"));
    EXPECT_EQ(a.encryption_key_bytes(), b.encryption_key_bytes());
    EXPECT_NE(a.encryption_key_bytes(), c.encryption_key_bytes());
    // Stores written before must stay readable: the key of a fixed text never changes.
    const auto list = *PurseDescriptor::from_str(":6a");
    EXPECT_EQ(base::to_hex(list.encryption_key_bytes().span()),
              "9f48e727006b4b1d895d4308f0bee2761243851f2b92c0407c35a466b770765b");

    fx_hash::FxHasher hasher;
    list.hash_into(hasher);
    // The hasher starts from its default state, so the number depends solely on what hash_into
    // feeds it and in which order. Changing either one changes this value.
    EXPECT_EQ(hasher.finish(), 14748155404104668196ULL);
}

}  // namespace
}  // namespace zorv_purse::descriptor
