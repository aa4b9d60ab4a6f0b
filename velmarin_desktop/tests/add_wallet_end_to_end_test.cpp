// The add-wallet wizard on the real executor, key-value manager and settings database, against
// the fake PIN server on loopback: a new wallet made, saved, opened and opened again after a
// restart.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/base/src/file.h"
#include "platform/base/src/hex.h"
#include "testing/fakes/fake_pin_server/src/server.h"
#include "testing/support/temp_dir/src/temp_dir.h"
#include "velmarin_desktop/src/model/add_wallet.h"
#include "velmarin_desktop/tests/executor_fixture.h"
#include "velmarin_wallet/src/kvdb.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace aw = add_wallet;
namespace msg = ui::add_wallet_msg;
namespace wf = velmarin_wallet::wallet_file;
using velmarin_wallet::network::Network;

constexpr const char* kPin = "482913";

// Runs each test against its own PIN server. ExecutorModel supplies the harness, environment,
// context and pumping, and the helpers below drive the wizard only through UI messages, as the
// real interface would.
struct AddWalletEndToEnd : ::testing::Test, ExecutorModel {
    fake_pin_server::Server server;

    // The order matters: the variable must be set before from_env() reads it, and the client must
    // be in the context before start() brings the model up. The value is the server's base URL, a
    // comma and its public key in hex.
    AddWalletEndToEnd() {
        env.set("VELMARIN_PIN_SERVER",
                server.base_url() + "," + base::to_hex(server.public_key().serialize()));
        context.pin_server = std::make_shared<const velmarin_wallet::pin::PinServer>(
            velmarin_wallet::pin::PinServer::from_env());
        start();
    }
    Model& m() { return harness->model(); }
    void send(ui::UiAddWallet message) { harness->ui(ui::msg::AddWallet{std::move(message)}); }
    // Makes a new phrase, imports it and stops at the PIN step; the phrase.
    std::string new_phrase() {
        harness->ui(ui::msg::Main{ui::main_msg::AddWallet{}});
        send(msg::CreateNew{});
        // Copied out before Import is sent, because that message moves the wizard on from the
        // Phrase state. std::get throws if CreateNew did not lead there.
        std::string phrase = std::get<aw::state::Phrase>(m().add_wallet->state).phrase.expose();
        send(msg::Import{Network::Testnet, ui::Secret(phrase), aw::default_accounts()});
        EXPECT_TRUE(m().errors.empty()) << ::testing::PrintToString(m().errors);
        return phrase;
    }
    // Answers the save dialog with `name` in the wallets directory and waits for the wallet.
    std::string save_as(const std::string& name) {
        const std::string path = (harness->dirs().wallets_dir / name).string();
        // Counted before the dialog is answered, so the wait can recognise one more wallet even
        // when others are open already.
        const std::size_t wallets = m().wallets.size();
        // An error left from an earlier step would end the wait below at once.
        m().errors.clear();
        harness->ui(ui::msg::SaveFile{ui::FileKind::Wallet, ui::open_file_result::Success{path}});
        // Stops on success or on failure, so the caller has to check which of the two happened.
        pump_until([&] { return m().wallets.size() > wallets || !m().errors.empty(); });
        return path;
    }
    // Tests the optional first, since the wizard may be closed while this is polled.
    bool in_save() {
        return m().add_wallet && std::holds_alternative<aw::state::Save>(m().add_wallet->state);
    }
};

unsigned mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    // Drops the file type bits and keeps the permissions: a regular file with st_mode 0100600
    // gives 0600.
    return st.st_mode & 0777;
}

TEST_F(AddWalletEndToEnd, ANewLockedWalletIsSavedOpenedAndUnlockedAfterARestart) {
    const std::string phrase = new_phrase();
    send(msg::SetPin{ui::Secret(kPin), ui::Secret(kPin)});
    // Setting a PIN involves the PIN server, so the Save state is waited for. After SkipPin the
    // other test expects it straight away.
    pump_until([&] { return in_save(); });
    const std::string path = save_as("mine.vmk");
    ASSERT_TRUE(m().errors.empty()) << ::testing::PrintToString(m().errors);
    EXPECT_FALSE(m().add_wallet.has_value());
    ASSERT_EQ(m().wallets.size(), 1u);
    EXPECT_EQ(m().active_wallet()->path, path);
    EXPECT_TRUE(std::holds_alternative<wf::LockedSeed>(m().active_wallet()->signer));
    EXPECT_EQ(m().settings.open_wallets, std::vector<std::string>{path});
    EXPECT_EQ(mode_of(path), 0600u);

    // A model started again from the stored settings opens the file locked, and the unlock
    // prompt gives back the phrase.
    restart({path});
    // Fatal on failure, because begin() is dereferenced next.
    ASSERT_EQ(m().wallets.size(), 1u) << ::testing::PrintToString(m().errors);
    const WalletId id = m().wallets.begin()->first;
    EXPECT_TRUE(std::holds_alternative<wf::LockedSeed>(m().wallets.begin()->second.signer));

    // Written by the callback through a reference, so it must stay alive until the pumping below
    // is over.
    std::optional<std::string> seen;
    harness->run([&](Model& model, Effects& e) {
        unlock::with_keys(
            model, id, "check",
            [&seen, id](Model& mm, Effects&, unlock::KeysResult result) {
                // A failed unlock leaves `seen` empty, and the comparison at the end then fails.
                if (!result) return;
                auto words = mm.wallets.at(id).mnemonic();
                if (words) seen = words->get().phrase().expose();
            },
            e);
    });
    harness->ui(ui::msg::EnterPin{ui::enter_pin_msg::Submit{ui::Secret(kPin)}});
    // The second condition ends the wait when the prompt closes without a phrase, for example
    // after a refused PIN.
    pump_until([&] { return seen.has_value() || !m().pin_prompt; });
    EXPECT_EQ(seen, std::optional<std::string>(phrase));
}

TEST_F(AddWalletEndToEnd, SkipPinKeepsThePlainSeedAndAnExistingFileIsNeverReplaced) {
    const std::string existing = (harness->dirs().wallets_dir / "old.vmk").string();
    ASSERT_TRUE(base::write_file_atomic(existing, base::to_bytes("someone else's seed")));
    const std::string phrase = new_phrase();
    send(msg::SkipPin{});
    ASSERT_TRUE(in_save());
    save_as("old.vmk");
    // The refused save leaves the old file's bytes intact and puts the wizard back in the Phrase
    // state with the same phrase, so the user's new seed is not lost.
    EXPECT_EQ(m().errors, std::vector<std::string>{"can't save wallet " + existing +
                                                   ": the file exists already"});
    EXPECT_EQ(testing_temp_dir::file_bytes(existing), base::to_bytes("someone else's seed"));
    ASSERT_TRUE(m().add_wallet.has_value());
    EXPECT_EQ(std::get<aw::state::Phrase>(m().add_wallet->state).phrase.expose(), phrase);

    // Back in the Phrase state, the import and PIN steps have to be gone through again before
    // another file can be chosen.
    send(msg::Import{Network::Testnet, ui::Secret(phrase), aw::default_accounts()});
    send(msg::SkipPin{});
    const std::string path = save_as("new.vmk");
    ASSERT_EQ(m().wallets.size(), 1u) << ::testing::PrintToString(m().errors);
    const auto* wallet = m().active_wallet();
    ASSERT_TRUE(std::holds_alternative<bitcoin::Mnemonic>(wallet->signer));
    EXPECT_EQ(std::get<bitcoin::Mnemonic>(wallet->signer).phrase().expose(), phrase);
    EXPECT_EQ(wallet->accounts.size(), 2u);
    EXPECT_EQ(mode_of(path), 0600u);

    // The same path again, while it is open.
    harness->ui(ui::msg::Main{ui::main_msg::AddWallet{}});
    // Import is accepted without CreateNew before it, as when a user types in a phrase they
    // already have.
    send(msg::Import{Network::Testnet, ui::Secret(phrase), aw::default_accounts()});
    send(msg::SkipPin{});
    save_as("new.vmk");
    // The file both exists and is open here. Expecting this message rather than the "exists
    // already" one pins down which check answers first.
    EXPECT_EQ(m().errors, std::vector<std::string>{"wallet " + path + " is already open"});
    ASSERT_TRUE(m().add_wallet.has_value());
    EXPECT_TRUE(std::holds_alternative<aw::state::Phrase>(m().add_wallet->state));
}

TEST_F(AddWalletEndToEnd, AWatchOnlyExportIsReadSavedAndOpenedAndAnOversizedFileIsRefused) {
    harness->ui(ui::msg::Main{ui::main_msg::AddWallet{}});
    send(msg::WatchOnly{});
    // Asks for a file, answers the dialog, waits until the step is no longer busy and returns the
    // page on top of the view. The wizard must stay in the WatchOnly state throughout, or std::get
    // throws.
    const auto read = [&](const std::filesystem::path& file) {
        send(msg::WatchOnlyOpenFile{});
        harness->ui(ui::msg::OpenFile{ui::FileKind::Descriptors,
                                      ui::open_file_result::Success{file.string()}});
        pump_until(
            [&] { return !std::get<aw::state::WatchOnly>(m().add_wallet->state).step->busy; });
        return std::get<ui::page::WatchOnly>(m().add_wallet->view().back());
    };
    const auto big = harness->dirs().user_dir / "big.json";
    // 1 << 20 is 1048576, so one more byte gives the 1048577 in the expected message.
    ASSERT_TRUE(base::write_file_atomic(big, base::Bytes((1u << 20) + 1, ' ')));
    EXPECT_EQ(
        read(big).problems,
        std::vector<std::string>{"Reading big.json failed: the file is too large (1048577 bytes)"});

    const std::filesystem::path exported =
        std::string(VELMARIN_SOURCE_DIR) + "/velmarin_wallet/tests/golden/watch_only_mainnet.json";
    // Read in the same wizard step as the refused file, so this also shows that the earlier
    // problem is cleared.
    const auto shown = read(exported);
    EXPECT_TRUE(shown.problems.empty()) << ::testing::PrintToString(shown.problems);
    ASSERT_TRUE(shown.savable);
    // A watch-only wallet goes straight to the save dialog, with no PIN step between.
    send(msg::WatchOnlySave{});
    const std::string path = save_as("watch-only.vmk");
    ASSERT_EQ(m().wallets.size(), 1u) << ::testing::PrintToString(m().errors);
    const auto* wallet = m().active_wallet();
    EXPECT_TRUE(std::holds_alternative<wf::WatchOnly>(wallet->signer));
    EXPECT_EQ(wallet->accounts.size(), 2u);
    EXPECT_EQ(wallet->btc_accounts.size(), 3u);
    // No message in this test names a network, so Mainnet has to come from the export itself.
    EXPECT_EQ(wallet->network, Network::Mainnet);
    EXPECT_EQ(mode_of(path), 0600u);
}

}  // namespace
}  // namespace velmarin_desktop::model
