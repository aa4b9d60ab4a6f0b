// The watch-only step fed with files read from disk through the core, on the real executor and
// key-value manager: export files of every kind and typed texts saved as files, each giving its
// accounts, problems and notes in order, and the wallet saved from an export opened again after
// a restart with the same accounts and its AMP0 login.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/src/file.h"
#include "velmarin_desktop/src/model/add_wallet.h"
#include "velmarin_desktop/tests/executor_fixture.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace aw = add_wallet;
namespace msg = ui::add_wallet_msg;
namespace wf = velmarin_wallet::wallet_file;
using velmarin_wallet::network::Network;

// The root comes from a build definition, so the fixtures are found without relying on the
// directory the test is started from.
std::filesystem::path source(const std::string& relative) {
    return std::filesystem::path(VELMARIN_SOURCE_DIR) / relative;
}
// The small files of this step's own tests.
std::filesystem::path mine(const std::string& name) {
    return source("velmarin_desktop/tests/fixtures/watch_only/" + name);
}
// The export files that the exporter's own tests keep, written as the export writes them.
std::filesystem::path exported(const std::string& name) {
    return source("velmarin_wallet/tests/golden/" + name);
}

// Reads and parses a file without going through the model, which gives the restart test an
// expected wallet that the wizard had no hand in. A function that returns a value can't use
// ASSERT, so a failed read is recorded by EXPECT and an empty result returned; the caller's check
// of `parsed.wallet` then stops the test.
velmarin_wallet::watch_only::Parsed parse_file(const std::filesystem::path& path) {
    const auto bytes = base::read_file(path);
    EXPECT_TRUE(bytes.has_value()) << path;
    if (!bytes) return {};
    return velmarin_wallet::watch_only::parse(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// Each test starts with the executor running and the wizard already on the watch-only step. The
// order in the constructor matters: begin() sends messages through the harness, so start() has to
// come first.
struct WatchOnlyFiles : ::testing::Test, ExecutorModel {
    WatchOnlyFiles() {
        start();
        begin();
    }
    Model& m() { return harness->model(); }
    // Also called in the middle of a test, because a successful save closes the wizard and the
    // next file needs a new one.
    void begin() {
        harness->ui(ui::msg::Main{ui::main_msg::AddWallet{}});
        send(msg::WatchOnly{});
    }
    void send(ui::UiAddWallet message) { harness->ui(ui::msg::AddWallet{std::move(message)}); }
    // Usable only while the wizard is open on the watch-only step: the optional is not checked,
    // and std::get throws in another state. The step is looked up anew at each call, so a wait can
    // poll it while messages change the model.
    aw::WatchOnlyStep& step() {
        return *std::get<aw::state::WatchOnly>(m().add_wallet->state).step;
    }
    // The view is a stack of pages and the last one is on top. std::get throws if that is some
    // other page, which fails the test.
    ui::page::WatchOnly page() {
        return std::get<ui::page::WatchOnly>(m().add_wallet->view().back());
    }
    // Chooses `file` in the open dialog and waits for the core's read of it.
    ui::page::WatchOnly read(const std::filesystem::path& file) {
        // The dialog's answer is sent by hand right after the request for it, with the path the
        // user would have picked.
        send(msg::WatchOnlyOpenFile{});
        harness->ui(ui::msg::OpenFile{ui::FileKind::Descriptors,
                                      ui::open_file_result::Success{file.string()}});
        // A failed read clears `busy` as well, so this wait ends for good and bad files alike and
        // the returned page tells them apart.
        pump_until([&] { return !step().busy; });
        return page();
    }
    // Saves the step's wallet as `name` in the wallets directory and waits for it to open.
    std::string save_as(const std::string& name) {
        send(msg::WatchOnlySave{});
        const std::string path = (harness->dirs().wallets_dir / name).string();
        // Counted before the dialog is answered: wallets saved earlier in the same test stay open,
        // so it is the growth of the map that shows the new one, not its being non-empty.
        const std::size_t wallets = m().wallets.size();
        harness->ui(ui::msg::SaveFile{ui::FileKind::Wallet, ui::open_file_result::Success{path}});
        // An error ends the wait too, so a failed save is reported by the caller's check of
        // `errors` at once. This needs `errors` to be empty on entry; an old entry would end the
        // wait before the wallet opens.
        pump_until([&] { return m().wallets.size() > wallets || !m().errors.empty(); });
        return path;
    }
};

TEST_F(WatchOnlyFiles, EachFileGivesItsAccountsProblemsAndNotesInOrder) {
    using ui::Account;
    using ui::BtcAccount;
    const auto oversized = harness->dirs().user_dir / "oversized.json";
    // An export padded with white space to one byte over what the core reads.
    auto export_bytes = base::read_file(exported("watch_only_mainnet.json"));
    ASSERT_TRUE(export_bytes) << export_bytes.error().what();
    base::Bytes padded = *std::move(export_bytes);
    // 1 << 20 is 1048576, so the file has 1048577 bytes, the number the expected problem text
    // quotes. White space after a JSON value is allowed, so the size is the one thing wrong with
    // this file.
    padded.resize((1u << 20) + 1, ' ');
    ASSERT_TRUE(base::write_file_atomic(oversized, padded));

    struct Case {
        std::string name;
        std::filesystem::path file;
        ui::page::WatchOnly shown;
    };
    // Builds the expected page. The network decides two fields: with one the page is savable, with
    // std::nullopt it is not. An empty file name leaves the optional unset, as after a failed read
    // with no file open. Fields not set here keep their defaults and are compared as well.
    const auto page_of = [](std::string file_name, std::vector<ui::AnyAccount> accounts,
                            std::vector<std::string> problems, std::vector<std::string> notes,
                            std::optional<Network> network) {
        ui::page::WatchOnly p;
        p.accounts = std::move(accounts);
        p.problems = std::move(problems);
        p.notes = std::move(notes);
        if (!file_name.empty()) p.file_name = std::move(file_name);
        p.savable = network.has_value();
        p.network = network;
        return p;
    };
    // Accounts are listed with the Liquid ones before the Bitcoin ones, whatever the source. A
    // problem blocks saving even when usable accounts are left, as in problems_and_notes.json,
    // which shows two accounts and no network. A note does not: amp0_without_login.json has two
    // notes and can still be saved on Testnet.
    const std::vector<Case> cases = {
        {"a version 1 export with AMP0", exported("watch_only_testnet_amp0.json"),
         page_of("watch_only_testnet_amp0.json",
                 {Account::P2wpkh, Account::P2shWpkh, Account::Amp0, Account::Amp2,
                  BtcAccount::P2wpkh, BtcAccount::P2shWpkh, BtcAccount::P2tr},
                 {}, {}, Network::Testnet)},
        {"a version 1 export without AMP0", exported("watch_only_mainnet.json"),
         page_of("watch_only_mainnet.json",
                 {Account::P2wpkh, Account::P2shWpkh, BtcAccount::P2wpkh, BtcAccount::P2shWpkh,
                  BtcAccount::P2tr},
                 {}, {}, Network::Mainnet)},
        {"an AMP0 account without its login, then an unknown account",
         mine("amp0_without_login.json"),
         page_of("amp0_without_login.json", {Account::P2wpkh}, {},
                 {"The AMP0 account is left out: the file does not have its login",
                  "The account p2future is left out: this version of the app does not know it"},
                 Network::Testnet)},
        {"unusable accounts of both chains: the Liquid ones first", mine("problems_and_notes.json"),
         page_of("problems_and_notes.json", {Account::P2wpkh, BtcAccount::P2tr},
                 {"The file can't be used: liquid account p2sh-p2wpkh: a private key",
                  "The file can't be used: bitcoin account p2wpkh: a descriptor of another "
                  "account or network"},
                 {"The account p2future is left out: this version of the app does not know it"},
                 std::nullopt)},
        {"a newer format version", mine("newer_version.json"),
         page_of("newer_version.json", {},
                 {"The file was written by a newer version of Velmarin (format 2): update the "
                  "app to read it"},
                 {}, std::nullopt)},
        {"typed lines, the second with a private key", mine("typed_private_key.txt"),
         page_of("typed_private_key.txt", {BtcAccount::P2wpkh},
                 {"Line 2 has a private key in it: a watch-only wallet takes public descriptors "
                  "only"},
                 {}, std::nullopt)},
        // The purse library derives the view key of an "elip151" line, as the standard says.
        {"an elip151 line beside a Bitcoin line", mine("typed_elip151.txt"),
         page_of("typed_elip151.txt", {Account::P2wpkh, BtcAccount::P2tr}, {}, {},
                 Network::Testnet)},
        {"bytes that are not UTF-8", mine("not_utf8.txt"),
         page_of("", {}, {"Reading not_utf8.txt failed: invalid UTF-8 at byte 5"}, {},
                 std::nullopt)},
        {"one byte over 1 MiB", oversized,
         page_of("", {}, {"Reading oversized.json failed: the file is too large (1048577 bytes)"},
                 {}, std::nullopt)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed read leaves the file that was open before it in place, so without this the
        // cases that expect no accounts and no file name would show those of the case before.
        send(msg::WatchOnlyClearFile{});
        const auto shown = read(c.file);
        // These three are compared on their own first, so that a mismatch points at the field; the
        // comparison of the whole page below would only say that something differs.
        EXPECT_EQ(shown.problems, c.shown.problems);
        EXPECT_EQ(shown.notes, c.shown.notes);
        EXPECT_EQ(shown.file_name, c.shown.file_name);
        // The rest of the page: the accounts, savable, busy and the network.
        EXPECT_EQ(shown, c.shown);
    }

    // Bad JSON: the reader's own reason follows the fixed text, and nothing can be saved.
    send(msg::WatchOnlyClearFile{});
    const auto bad = read(mine("bad_json.json"));
    ASSERT_EQ(bad.problems.size(), 1u) << ::testing::PrintToString(bad.problems);
    const std::string prefix = "The file can't be used: ";
    // The words after the prefix belong to the JSON reader and are not fixed here. The test asks
    // only that there are some, so the user is given a reason.
    EXPECT_TRUE(bad.problems[0].starts_with(prefix) && bad.problems[0].size() > prefix.size())
        << bad.problems[0];
    EXPECT_TRUE(bad.accounts.empty());
    EXPECT_FALSE(bad.savable);
    EXPECT_EQ(bad.file_name, std::optional<std::string>("bad_json.json"));
}

TEST_F(WatchOnlyFiles, AFailedReadKeepsTheOpenExportAndItsWalletAhead) {
    // The returned page is not needed; this puts a good export in place for the failed read to
    // leave alone.
    read(exported("watch_only_mainnet.json"));
    const auto shown = read(mine("not_utf8.txt"));
    // Only the problem text comes from the second file. The name, the accounts and the permission
    // to save still belong to the export, whose five accounts are two Liquid and three Bitcoin
    // ones.
    EXPECT_EQ(shown.problems,
              std::vector<std::string>{"Reading not_utf8.txt failed: invalid UTF-8 at byte 5"});
    EXPECT_EQ(shown.file_name, std::optional<std::string>("watch_only_mainnet.json"));
    EXPECT_EQ(shown.accounts.size(), 5u);
    EXPECT_TRUE(shown.savable);
}

// Saves three wallets in one session, opens them in a second one and compares each with a fresh
// parse of its source file. What is lost or changed on the way through the wizard, the wallet file
// or the opening shows up as a difference.
TEST_F(WatchOnlyFiles, AWalletSavedFromAnExportOpensAgainAfterARestartWithTheSameAccounts) {
    struct Case {
        std::filesystem::path file;
        std::string saved_as;
    };
    const std::vector<Case> cases = {
        {exported("watch_only_testnet_amp0.json"), "with-amp0.vmk"},
        {exported("watch_only_mainnet.json"), "without-amp0.vmk"},
        // Stored with the derived view key in place of the keyword.
        {mine("typed_elip151.txt"), "elip151.vmk"},
    };
    std::vector<std::string> paths;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The fixture has opened the wizard for the first case; each save closes it, so the later
        // cases open it again.
        if (!m().add_wallet) begin();
        ASSERT_TRUE(read(c.file).savable);
        paths.push_back(save_as(c.saved_as));
        ASSERT_TRUE(m().errors.empty()) << ::testing::PrintToString(m().errors);
        // The wizard goes away only when the wallet was saved and opened, and the next turn of the
        // loop relies on that.
        EXPECT_FALSE(m().add_wallet.has_value());
    }
    ASSERT_EQ(m().wallets.size(), cases.size());

    // The new session is given the paths to open. From here on the accounts must come from the
    // wallet files, so references taken from the model before this line must not be used after it.
    restart(paths);
    ASSERT_EQ(m().wallets.size(), cases.size()) << ::testing::PrintToString(m().errors);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].file);
        const auto parsed = parse_file(cases[i].file);
        ASSERT_TRUE(parsed.wallet.has_value());
        // Matched by path, since the map's keys and their order say nothing about which case a
        // wallet came from.
        const auto found = std::ranges::find(m().wallets, paths[i],
                                             [](const auto& entry) { return entry.second.path; });
        ASSERT_NE(found, m().wallets.end());
        const wallet::Wallet& reopened = found->second;
        EXPECT_TRUE(std::holds_alternative<wf::WatchOnly>(reopened.signer));
        EXPECT_EQ(reopened.network, parsed.wallet->network);

        // The reopened accounts hold more than a descriptor, so both sides are reduced to maps
        // from the kind to the descriptor's text. Comparing whole maps also catches an account
        // that is missing or one too many.
        std::map<velmarin_wallet::account::Account, std::string> liquid;
        for (const auto& [kind, account] : reopened.accounts) {
            liquid.emplace(kind, account.descriptor.to_string());
            // The comparison with the parsed file is not enough for this: if parsing and saving
            // both kept the keyword, the two maps would still be equal.
            EXPECT_EQ(liquid.at(kind).find("elip151"), std::string::npos) << liquid.at(kind);
        }
        std::map<velmarin_wallet::account::Account, std::string> liquid_expected;
        for (const auto& [kind, descriptor] : parsed.wallet->liquid) {
            liquid_expected.emplace(kind, descriptor.to_string());
        }
        EXPECT_EQ(liquid, liquid_expected);
        std::map<velmarin_wallet::account::BtcAccount, std::string> bitcoin;
        for (const auto& [kind, account] : reopened.btc_accounts) {
            // Bitcoin descriptors are held as text already, so they are copied as they are and
            // need no to_string().
            bitcoin.emplace(kind, account.descriptor);
        }
        EXPECT_EQ(bitcoin, parsed.wallet->bitcoin);

        // Whether the wallet has an AMP0 account is read from the file's AMP0 record.
        const auto& login = parsed.wallet->amp0;
        // ASSERT rather than EXPECT, because the block below dereferences both optionals once the
        // file is known to have a login.
        ASSERT_EQ(reopened.amp0_login.has_value(), login.has_value());
        EXPECT_EQ(reopened.amp0.has_value(), login.has_value());
        // Of the three cases only the first has a login. For the other two the checks above have
        // already shown that no login and no AMP0 record appeared from nowhere.
        if (login) {
            EXPECT_TRUE(reopened.accounts.contains(velmarin_wallet::account::Account::Amp0));
            EXPECT_EQ(reopened.amp0_login->amp_id, login->amp_id);
            EXPECT_EQ(reopened.amp0_login->watch_only_user, login->username);
            EXPECT_EQ(reopened.amp0_login->watch_only_password.expose(), login->password.expose());
            EXPECT_EQ(reopened.amp0_login->subaccount, login->subaccount);
            // The AMP ID is kept in two places, the login and the AMP0 record, and both must agree
            // with the file.
            EXPECT_EQ(reopened.amp0->amp_id, login->amp_id);
        }
    }
}

}  // namespace
}  // namespace velmarin_desktop::model
