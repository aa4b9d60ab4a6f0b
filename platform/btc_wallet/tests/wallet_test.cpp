// Wallets from account descriptors: the standard vectors' addresses on both chains, the texts
// that make no wallet, loading checks, and the address rules of the two chains.
#include "platform/btc_wallet/src/wallet.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/btc_wallet/tests/fixture.h"
#include "testing/support/vector_loader/src/vector_loader.h"

namespace {

using bitcoin::Network;
using btc_wallet::Keychain;
using btc_wallet::Wallet;
using fixture::Form;

// One expected address with all that is needed to derive it: the descriptor form and network make
// the wallet, the keychain and index pick the address.
struct VectorAddress {
    Form form;
    Network network;
    Keychain keychain;
    std::uint32_t index;
    std::string address;
};

// The addresses the BIP-84, BIP-49 and BIP-86 vectors list for the phrase's first account.
std::vector<VectorAddress> vector_addresses() {
    std::vector<VectorAddress> out;
    const struct {
        Form form;
        const char* file;
    } files[] = {{Form::Wpkh, "bips/bip-0084/test-vectors.json"},
                 {Form::ShWpkh, "bips/bip-0049/test-vectors.json"},
                 {Form::Tr, "bips/bip-0086/test-vectors.json"}};
    for (const auto& f : files) {
        const auto vectors = vector_loader::load(f.file);
        for (const auto& entry : vectors["entries"]) {
            const auto& values = entry["values"];
            // An entry is skipped only when it has no address. One with an address but no path
            // goes on and takes the default path below.
            if (!values.contains("address") || !entry.contains("path")) {
                // BIP-49 lists its one address in an entry of its own, after the key's path.
                if (!values.contains("address")) continue;
            }
            std::string address = values["address"];
            // Some address texts carry a prefix ending in "= ". Only what follows the last one is
            // kept; a text without it stays whole.
            if (auto eq = address.rfind("= "); eq != std::string::npos)
                address = address.substr(eq + 2);
            // The default path stands for the first external testnet address, so an entry without
            // a path still yields a network, a chain and an index.
            std::string path =
                entry.contains("path") ? std::string(entry["path"]) : "m/49'/1'/0'/0/0";
            // Either sign is enough: the entry names testnet, or its path has a step 1', as the
            // default path does in "m/49'/1'/0'/0/0".
            const Network network =
                entry.value("network", "") == "testnet" || path.find("/1'/") != std::string::npos
                    ? Network::Testnet
                    : Network::Bitcoin;
            // The last two steps of the path are the chain and the index. For "m/84'/0'/0'/1/0"
            // the text between the last two slashes is "1", which gives Internal, and the text
            // after the last slash gives index 0.
            const auto slash = path.rfind('/');
            const auto chain =
                path.substr(path.rfind('/', slash - 1) + 1, slash - path.rfind('/', slash - 1) - 1);
            out.push_back({f.form, network, chain == "0" ? Keychain::External : Keychain::Internal,
                           static_cast<std::uint32_t>(std::stoul(path.substr(slash + 1))),
                           address});
        }
    }
    return out;
}

TEST(Wallet, DerivesTheAddressesOfTheStandardVectors) {
    const auto cases = vector_addresses();
    // The exact count makes the test fail if entries are skipped while reading the vectors, where
    // the loop alone would pass on fewer addresses or none.
    ASSERT_EQ(cases.size(), 7u);  // three of BIP-84 and of BIP-86, one of BIP-49
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto wallet = Wallet::create(fixture::account_descriptor(c.form, c.network), c.network);
        ASSERT_TRUE(wallet) << wallet.error().what();
        const auto info = wallet->peek_address(c.keychain, c.index);
        ASSERT_TRUE(info) << info.error().what();
        EXPECT_EQ(info->address.to_string(), c.address);
    }
}

TEST(Wallet, RefusesTextsThatMakeNoWallet) {
    const std::string good = fixture::account_descriptor(Form::Wpkh, Network::Bitcoin);
    // Works on a copy and changes the first occurrence only. The searched text must occur in the
    // good descriptor, since replace throws when find returns npos.
    const auto replace = [&](std::string_view from, std::string_view to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        std::string name;
        std::string text;
        Network network;
        std::string expected;  // the start of the error text
    };
    // The cases built with replace each alter one part of a valid descriptor, so every refusal has
    // a single cause. The case of the other network keeps the text and changes only the network
    // asked for.
    const Case cases[] = {
        {"one path", replace("<0;1>", "0"), Network::Bitcoin, "the descriptor has 1 path;"},
        {"three paths", replace("<0;1>", "<0;1;2>"), Network::Bitcoin,
         "the descriptor has 3 paths;"},
        {"equal paths", replace("<0;1>", "<0;0>"), Network::Bitcoin,
         "invalid descriptor: an index repeated within a multipath step"},
        {"hardened step after the key", replace("<0;1>/*", "<0;1>/5'/*"), Network::Bitcoin,
         "has a step that cannot be derived from a public key"},
        {"hardened wildcard", replace("/*", "/*'"), Network::Bitcoin,
         "ends in a hardened wildcard"},
        {"the other network", good, Network::Regtest,
         "is a key of the main network, not of regtest"},
        {"no wildcard", replace("/*", ""), Network::Bitcoin, "the descriptor has no wildcard"},
        {"not a descriptor", "wpkh(", Network::Bitcoin, "invalid descriptor: "},
        {"a private key",
         "wpkh("
         "xprv9s21ZrQH143K3GJpoapnV8SFfukcVBSfeCficPSGfubmSFDxo1kuHnLisriDvSnRRuL2Qrg5ggqHKNVpxR86Q"
         "EC8w35uxmGoggxtQTPvfUu/<0;1>/*)",
         Network::Bitcoin, "the descriptor holds a private key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = btc_wallet::check_descriptor(c.text, c.network);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().kind, btc_wallet::Error::Kind::InvalidDescriptor);
        // Searches the whole message, so a case may give a fragment from its middle, such as "ends
        // in a hardened wildcard".
        EXPECT_NE(checked.error().what().find(c.expected), std::string::npos)
            << checked.error().what();
        // Creating a wallet must refuse whatever the check refuses, so that no caller gets a
        // wallet by leaving out the check.
        EXPECT_FALSE(Wallet::create(c.text, c.network));
    }
    // The unaltered text passes, which shows that the refusals above come from the alterations and
    // not from the fixture.
    EXPECT_TRUE(btc_wallet::check_descriptor(good, Network::Bitcoin));
    EXPECT_TRUE(btc_wallet::check_descriptor(fixture::account_descriptor(Form::Tr, Network::Signet),
                                             Network::Signet));
}

TEST(Wallet, LoadsOnlyItsOwnDescriptorAndNetwork) {
    const std::string text = fixture::account_descriptor(Form::Wpkh, Network::Testnet);
    auto created = Wallet::create(text, Network::Testnet);
    ASSERT_TRUE(created);
    ASSERT_TRUE(created->reveal_addresses_to(Keychain::External, 4));
    // Taken after the reveal, so this one change set holds both the wallet's creation and the
    // revealed index 4, and is enough to load from.
    const btc_wallet::ChangeSet stored = created->take_staged();

    auto loaded = Wallet::load(stored, text, Network::Testnet);
    ASSERT_TRUE(loaded) << loaded.error().what();
    EXPECT_EQ(loaded->last_revealed_index(Keychain::External), 4u);
    // Loading is not a change, so there is nothing new to save.
    EXPECT_TRUE(loaded->staged().is_empty());

    struct Case {
        std::string name;
        btc_wallet::ChangeSet stored;
        std::string text;
        Network network;
        btc_wallet::Error::Kind expected;
    };
    // Only the descriptor is removed and the rest stays valid, so the error must come from the
    // missing descriptor and not from an empty change set, which is the first case.
    btc_wallet::ChangeSet no_descriptor = stored;
    no_descriptor.descriptor.reset();
    // Each later case differs from a loadable one in a single respect. Form and account both count
    // as part of the descriptor, while the network has an error kind of its own.
    const Case cases[] = {
        {"nothing stored", {}, text, Network::Testnet, btc_wallet::Error::Kind::Unreadable},
        {"no descriptor", no_descriptor, text, Network::Testnet,
         btc_wallet::Error::Kind::Unreadable},
        {"another descriptor", stored, fixture::account_descriptor(Form::Tr, Network::Testnet),
         Network::Testnet, btc_wallet::Error::Kind::OtherDescriptor},
        {"another account", stored, fixture::account_descriptor(Form::Wpkh, Network::Testnet, 1),
         Network::Testnet, btc_wallet::Error::Kind::OtherDescriptor},
        {"another network", stored, text, Network::Signet, btc_wallet::Error::Kind::OtherNetwork},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto refused = Wallet::load(c.stored, c.text, c.network);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, c.expected) << refused.error().what();
    }
    // Another chain's first block is another network too.
    auto other_chain = Wallet::load(stored, text, Network::Testnet, bitcoin::BlockHash());
    // Descriptor and network both match here, so the first block's hash alone causes the refusal.
    ASSERT_FALSE(other_chain);
    EXPECT_EQ(other_chain.error().kind, btc_wallet::Error::Kind::OtherNetwork);
}

TEST(Wallet, HandsOutAddressesByTheirUse) {
    fake_electrum::BitcoinBuilder builder;
    Wallet wallet = fixture::make_wallet(builder);
    // A new wallet: nothing revealed, index 0 is the next one to show.
    EXPECT_EQ(wallet.first_unused_or_next_unrevealed(Keychain::External).index, 0u);
    // The first call reveals index 0. The second returns it again, because an address stays on
    // offer until an output pays it; calling repeatedly does not use up indexes.
    EXPECT_EQ(wallet.next_unused_address(Keychain::Internal)->index, 0u);
    EXPECT_EQ(wallet.next_unused_address(Keychain::Internal)->index, 0u);  // still unused
    EXPECT_EQ(wallet.last_revealed_index(Keychain::Internal), 0u);
    // A reveal has to be staged, otherwise a reopened wallet would forget that the address was
    // handed out.
    EXPECT_EQ(wallet.staged().last_revealed.at(Keychain::Internal), 0u);
    EXPECT_FALSE(wallet.highest_index_with_output(Keychain::External));

    // Index 0 and 2 get paid; 3 within the look-ahead, unrevealed, also gets paid.
    ASSERT_TRUE(wallet.reveal_addresses_to(Keychain::External, 2));
    btc_wallet::Update update;
    bitcoin::Transaction tx;
    tx.inputs.push_back({{bitcoin::Txid(), 7}, {}, 0xffffffff, {}});
    // Index 1 is left out on purpose: it becomes the lowest revealed address without an output,
    // and the wallet must offer it next.
    for (std::uint32_t index : {0u, 2u, 3u}) {
        tx.outputs.push_back({1000, fixture::script_of(wallet, Keychain::External, index)});
    }
    update.txs.push_back(tx);
    // The update gives neither a block nor an unconfirmed listing for the transaction, only the
    // transaction itself.
    ASSERT_TRUE(wallet.apply_update(update, 10));
    // Seen by no server, so not canonical, yet its outputs count as used.
    EXPECT_TRUE(wallet.transactions().empty());
    // Index 3 is found although only 0 to 2 are revealed, because scripts within the look-ahead
    // are recognized too.
    EXPECT_EQ(wallet.highest_index_with_output(Keychain::External), 3u);
    EXPECT_EQ(wallet.first_unused_or_next_unrevealed(Keychain::External).index, 1u);
    EXPECT_EQ(wallet.next_unused_address(Keychain::External)->index, 1u);
    EXPECT_EQ(wallet.last_revealed_index(Keychain::External), 2u);  // nothing more revealed

    // Once every revealed one is used, the next is revealed; looking reveals nothing.
    bitcoin::Transaction second = tx;
    // Spending a different output keeps this payment from conflicting with the first, so both stay
    // valid together.
    second.inputs[0].prevout.vout = 8;
    second.outputs = {{1000, fixture::script_of(wallet, Keychain::External, 1)}};
    update.txs = {second};
    ASSERT_TRUE(wallet.apply_update(update, 10));
    // Indexes 0, 1 and 2 are used now, so the answer is the one after the last revealed, 3, even
    // though 3 was already paid. Asking does not reveal it, as the next line checks.
    EXPECT_EQ(wallet.first_unused_or_next_unrevealed(Keychain::External).index, 3u);
    EXPECT_EQ(wallet.last_revealed_index(Keychain::External), 2u);
    // Unlike the look above, this call reveals index 3 and moves the last revealed index with it.
    EXPECT_EQ(wallet.next_unused_address(Keychain::External)->index, 3u);
    EXPECT_EQ(wallet.last_revealed_index(Keychain::External), 3u);
    // Index 3 is now revealed and already has an output, so it is not offered twice as index 0
    // was; the call goes on and reveals 4.
    EXPECT_EQ(wallet.next_unused_address(Keychain::External)->index, 4u);
}

TEST(Wallet, KnowsItsScriptsUpToTheLookAheadPastTheLastRevealed) {
    fake_electrum::BitcoinBuilder builder;
    Wallet wallet = fixture::make_wallet(builder, Form::ShWpkh);
    // With nothing revealed the wallet knows indexes 0 to kLookahead - 1, so this is the last one
    // it recognizes.
    const auto last = btc_wallet::kLookahead - 1;
    EXPECT_TRUE(wallet.derivation_of(fixture::script_of(wallet, Keychain::External, last)));
    EXPECT_FALSE(wallet.derivation_of(fixture::script_of(wallet, Keychain::External, last + 1)));
    ASSERT_TRUE(wallet.reveal_addresses_to(Keychain::External, 10));
    // After revealing 10, the window reaches kLookahead indexes past it, and the answer names both
    // the chain and the index.
    EXPECT_EQ(wallet.derivation_of(
                  fixture::script_of(wallet, Keychain::External, 10 + btc_wallet::kLookahead)),
              std::pair(Keychain::External, 10 + btc_wallet::kLookahead));
    // Each chain has a window of its own: revealing on the external chain must not extend the
    // internal one.
    EXPECT_FALSE(wallet.derivation_of(fixture::script_of(wallet, Keychain::Internal, last + 1)));
    // A copy of the keychain derives the same scripts as the wallet's own.
    const btc_wallet::KeychainDescriptor copy = wallet.keychain(Keychain::Internal);
    // Index 100 is asked for before index 0, so the copy must also cope with requests that do not
    // come in ascending order.
    EXPECT_EQ(copy.script_at(100), wallet.keychain(Keychain::Internal).script_at(100));
    EXPECT_EQ(copy.script_at(0), wallet.keychain(Keychain::Internal).script_at(0));
}

}  // namespace

TEST(Wallet, KeepsScriptsDerivedOutOfOrderAndOnSeveralThreadsAtTheirOwnIndex) {
    fake_electrum::BitcoinBuilder builder;
    Wallet wallet = fixture::make_wallet(builder, Form::Wpkh);
    // A reference, not a copy, so that all threads below work on the same keychain object.
    const btc_wallet::KeychainDescriptor& chain = wallet.keychain(Keychain::Internal);
    constexpr std::uint32_t kCount = 120;
    // Each thread takes every fourth index, from the top down, as scans spread them.
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes it while threads run.
        // The keychain is captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&chain, t] {
            // Thread 0 takes 116, 112 and so on down to 40, thread 3 takes 119 down to 43;
            // together they ask for each index from 40 to 119 once. Stopping at 40 also keeps the
            // unsigned counter from wrapping below zero.
            for (std::uint32_t k = kCount - 4 + t; k >= 40; k -= 4) (void)chain.script_at(k);
        });
    }
    // Every thread must be done before the comparisons, which read what the threads derived.
    for (auto& thread : threads) thread.join();
    // An index far past the others is derived right, and a later lookup of it too.
    constexpr std::uint32_t kFar = (1u << 31) - 1;
    // The same index twice: the first round derives it, the second asks again for a script already
    // derived. kFar is 2147483647, the highest index that is not hardened.
    for (std::uint32_t index : {kFar, kFar}) {
        EXPECT_EQ(*chain.script_at(index), *chain.at(index)->script_pubkey()) << index;
    }
    // 2^31 is the first hardened index, which cannot be derived from a public key, so it is an
    // error and not a script.
    EXPECT_EQ(chain.script_at(1u << 31).error().kind, btc_wallet::Error::Kind::InvalidIndex);
    // Compares with a fresh derivation at the same index, so a script kept under a wrong index
    // shows up. Indexes 0 to 39 were not touched by the threads and are first asked for here,
    // after the higher ones.
    for (std::uint32_t index = 0; index < kCount; ++index) {
        EXPECT_EQ(*chain.script_at(index), *chain.at(index)->script_pubkey()) << index;
    }
}
