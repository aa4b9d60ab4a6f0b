// The settings dialog's wallet section: the PIN entry by seed state, setting and removing the
// PIN, the recovery phrase, restoring a lost seed, and the descriptor export.
#include <sys/stat.h>

#include <functional>

#include "testing/harnesses/model_harness/src/builders.h"
#include "testing/harnesses/model_harness/src/pin_answers.h"
#include "testing/support/temp_dir/src/temp_dir.h"
#include "velmarin_desktop/src/runtime.h"
#include "velmarin_desktop/tests/settings_dialog_fixture.h"
#include "velmarin_wallet/src/watch_only.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
using namespace testing_model_harness;
using build::WalletContent;
using velmarin_wallet::account::Account;
using velmarin_wallet::account::BtcAccount;
using velmarin_wallet::network::Network;
namespace wf = velmarin_wallet::wallet_file;
namespace kv = velmarin_wallet::kv_man;
using SK = ui::SettingsKind;

// Passed to wallet::open for each wallet that add() opens. Names under .invalid are reserved and
// never resolve, so neither main nor test URL can lead to a real server.
const velmarin_wallet::server_urls::ServerUrls kUrls{"wss://main.invalid/", "wss://test.invalid/",
                                                     "ws://127.0.0.1:9/api"};
// Arbitrary bytes for a locked seed, and for the answer to a job that sets a PIN. The tests look
// at which signer a wallet holds afterwards, not at these bytes.
const base::Bytes kBlob = {0xb1, 0x0b};

// Adds wallets to the dialog harness and finds the ids needed to answer its requests. Setting or
// removing a PIN takes two answers: the PIN job is answered with answer_pin, which makes the model
// send a wallet-file write, and that is answered with answer_kv. Restoring a seed takes the file
// write alone.
struct Keys : DialogTest {
    // Opens `content` as wallet `id` of the model.
    void add(const WalletContent& content, std::uint64_t id, std::string path) {
        // Opened from rows as a wallet file would be, so the signer and the accounts come from
        // `content` and not from fields set by hand.
        auto opened = wallet::open(std::move(path), DbId{id}, content.rows(), kUrls, std::nullopt);
        // ASSERT leaves add() but not the test that called it. After a failed open the wallet is
        // missing, and signer() throws from at().
        ASSERT_TRUE(opened.has_value()) << opened.error();
        // emplace keeps an entry that is already there, so a test that opens several wallets gives
        // each its own id.
        m.wallets.emplace(DbId{id}, std::move(*opened));
    }
    // A reference, so a test can put another signer in place and change the seed state without a
    // PIN job or a file write.
    wf::Signer& signer(std::uint64_t id) { return m.wallets.at(DbId{id}).signer; }
    // Empty in two cases: the menu shows no wallet, or its wallet has no PIN state, as with a Jade
    // or a watch-only one.
    std::optional<ui::PinState> pin_state() {
        // shown() returns by value; the copy must outlive the pointer that get_if takes into it.
        const auto page = shown();
        const auto* menu = std::get_if<sp::Menu>(&page);
        EXPECT_NE(menu, nullptr);
        return menu && menu->wallet ? menu->wallet->pin : std::nullopt;
    }
    // For a write that follows directly from a message, as in a restore. When the write comes from
    // the answer to a PIN job, last_kv() finds it instead. With no request the check fails and 0
    // is returned, so the test goes on with an id that matches nothing it sent.
    kv::ReqId kv_id(const Effects& effects) {
        const auto requests = effects_of<effect::Kv>(effects);
        EXPECT_EQ(requests.size(), 1u);
        return requests.empty() ? 0 : requests.front()->id;
    }
    PinReqId pin_id(const Effects& effects) {
        const auto jobs = pin_jobs(effects);
        EXPECT_EQ(jobs.size(), 1u);
        return jobs.empty() ? 0 : jobs.front()->job.id;
    }
    // The wallet-file request sent last.
    kv::ReqId last_kv() const {
        // Searches everything the harness has collected, newest first, so it also finds a write
        // whose effects the test did not keep. Call it right after the step that writes, before
        // another request can take its place.
        for (auto it = h.all_effects().rbegin(); it != h.all_effects().rend(); ++it) {
            if (const auto* request = std::get_if<effect::Kv>(*it)) return request->id;
        }
        ADD_FAILURE() << "no wallet-file request";
        return 0;
    }
    Effects& set_pin(const char* pin, const char* confirm) {
        return send(sm::SetPin{ui::Secret(pin), ui::Secret(confirm)});
    }
};

TEST_F(Keys, ThePinEntryOpensThePageOfTheSeedState) {
    open();
    // Without an active wallet there is no seed state to choose a page by, so the dialog stays on
    // the menu.
    send(sm::OpenPin{});
    EXPECT_EQ(kind(), SK::Menu);  // no active wallet
    add(WalletContent(Network::Testnet).liquid(Account::P2wpkh), 1, "/w/wallet.vmk");
    const auto locked = [](std::uint32_t count) {
        return wf::Signer{wf::LockedSeed{base::Secret<base::Bytes>(kBlob), count}};
    };
    // The number in a locked seed counts wrong PINs. Counts 0 and 2 still ask for the PIN, while 3
    // means the seed is lost and leads to the restore page; 7 shows that the limit is "3 or more",
    // not "exactly 3". Signers without a seed in the file open no page.
    const struct {
        std::function<wf::Signer()> signer;
        SK page;
    } cases[] = {
        {[] { return wf::Signer{build::phrase()}; }, SK::SetPin},
        {[&] { return locked(0); }, SK::DisablePin},
        {[&] { return locked(2); }, SK::DisablePin},
        {[&] { return locked(3); }, SK::RestoreSeed},
        {[&] { return locked(7); }, SK::RestoreSeed},
        {[] { return wf::Signer{jade_signer()}; }, SK::Menu},
        {[] { return wf::Signer{wf::WatchOnly{}}; }, SK::Menu},
    };
    for (const auto& c : cases) {
        signer(1) = c.signer();
        // Starts each case on the menu, so an expected Menu means that the entry opened nothing,
        // not that a page was left over from the case before.
        send(sm::Back{});
        send(sm::OpenPin{});
        EXPECT_EQ(kind(), c.page) << signer(1).index();
    }
}

TEST_F(Keys, ANewPinIsCheckedBeforeTheWalletAndThenLocksTheSeed) {
    open();
    // The form comes first, also without a wallet.
    EXPECT_TRUE(pin_jobs(set_pin("12345", "12345")).empty());
    // Five digits are one too few. The error appears on the SetPin page although the message was
    // sent from the menu.
    EXPECT_EQ(shown_as<sp::SetPin>().error, "the PIN must be 6 to 8 digits");
    // Both entries pass the length check and differ in the last digit, so the mismatch is the one
    // thing left to report.
    set_pin("123456", "123457");
    EXPECT_EQ(shown_as<sp::SetPin>().error, "the PINs don't match");
    set_pin("123456", "123456");
    // The form is fine now, but there is no wallet to lock: no error, just the menu.
    EXPECT_EQ(kind(), SK::Menu);

    add(WalletContent(Network::Testnet).liquid(Account::P2wpkh), 1, "/w/wallet.vmk");
    send(sm::OpenPin{});
    const PinReqId job = pin_id(set_pin("123456", "123456"));
    // The page stays up with the wallet's name and no error, and is busy until the job and the
    // write are answered.
    EXPECT_EQ(shown_as<sp::SetPin>(), (sp::SetPin{"wallet.vmk", std::nullopt, true}));
    EXPECT_TRUE(set_pin("654321", "654321").empty());  // busy: dropped
    EXPECT_TRUE(send(sm::DisablePin{ui::Secret("1")}).empty());
    // This answer brings the encrypted seed. The model then sends the file write that last_kv()
    // picks up below.
    h.answer_pin(job, pin_bytes(kBlob));
    EXPECT_EQ(kind(), SK::SetPin);  // until the file holds the locked seed
    // The confirmed write is what ends the page and turns the menu's PIN state to On.
    h.answer_kv(last_kv(), kv::Updated{});
    EXPECT_EQ(pin_state(), ui::PinState::On);
}

TEST_F(Keys, ClosingWhileAPinIsSetSetsItAndShowsNothingLater) {
    add(WalletContent(Network::Testnet).liquid(Account::P2wpkh), 1, "/w/wallet.vmk");
    open();
    send(sm::OpenPin{});
    const PinReqId job = pin_id(set_pin("123456", "123456"));
    // Closing drops the page but not the job: both answers below still reach the wallet.
    send(sm::Close{});
    h.answer_pin(job, pin_bytes(kBlob));
    h.answer_kv(last_kv(), kv::Updated{});
    EXPECT_TRUE(std::holds_alternative<wf::LockedSeed>(signer(1)));
    // The late answers must not bring the dialog back.
    EXPECT_FALSE(m.settings_dialog.has_value());
    open();
    // The menu reads the state from the wallet, so a dialog opened afterwards knows about the PIN
    // although no page saw it being set.
    EXPECT_EQ(pin_state(), ui::PinState::On);
    EXPECT_TRUE(m.errors.empty());
}

TEST_F(Keys, WrongPinsOnRemovalCountDownToALostSeed) {
    // Starts with no wrong PINs, so the three refusals below take the count from 0 to 3 and use up
    // all attempts.
    add(WalletContent(Network::Testnet).locked(0).liquid(Account::P2wpkh), 1, "/w/wallet.vmk");
    open();
    send(sm::OpenPin{});
    const char* errors[] = {"wrong PIN, 2 attempts left", "wrong PIN, one attempt left",
                            "the PIN was wrong too many times, the wallet can't sign anymore: "
                            "restore it with its recovery phrase"};
    for (const char* error : errors) {
        // Each round needs a job of its own, which also shows that the page accepts a new PIN
        // after a refusal.
        const PinReqId job = pin_id(send(sm::DisablePin{ui::Secret("000000")}));
        EXPECT_TRUE(shown_as<sp::DisablePin>().busy);
        h.answer_pin(job, pin_refused());
        // Even the last refusal leaves the page open and idle, so the user can read why the wallet
        // can't sign before going back.
        EXPECT_EQ(shown_as<sp::DisablePin>(), (sp::DisablePin{"wallet.vmk", error, false}));
    }
    send(sm::Back{});
    EXPECT_EQ(pin_state(), ui::PinState::Lost);
    // The same menu entry that opened the DisablePin page now opens RestoreSeed, because it goes
    // by the count.
    send(sm::OpenPin{});
    EXPECT_EQ(kind(), SK::RestoreSeed);
}

TEST_F(Keys, TheRightPinRemovesThePin) {
    add(WalletContent(Network::Testnet).locked(1).liquid(Account::P2wpkh), 1, "/w/wallet.vmk");
    open();
    send(sm::OpenPin{});
    // One earlier wrong PIN does not stop the right one. The answer has to be the entropy of a
    // real phrase, since the decrypted bytes become the wallet's phrase again; kBlob would be too
    // short for that.
    h.answer_pin(pin_id(send(sm::DisablePin{ui::Secret("123456")})),
                 pin_bytes(build::phrase().entropy().expose()));
    h.answer_kv(last_kv(), kv::Updated{});
    EXPECT_EQ(pin_state(), ui::PinState::Off);
}

TEST_F(Keys, RestoreActsOnlyOnALostSeedFromItsPage) {
    add(WalletContent(Network::Testnet).liquid(Account::P2wpkh).bitcoin(BtcAccount::P2wpkh), 1,
        "/w/wallet.vmk");
    open();
    // The wallet's own phrase, so a refusal below is due to the signer or the page and not to the
    // words.
    const ui::Secret own(std::string(build::kPhrase));
    const struct {
        std::function<wf::Signer()> signer;
        const char* what;
    } cases[] = {
        {[] { return wf::Signer{jade_signer()}; }, "Jade"},
        {[] { return wf::Signer{wf::WatchOnly{}}; }, "watch-only"},
        {[] {
             return wf::Signer{wf::LockedSeed{base::Secret<base::Bytes>(kBlob), 1}};
         },
         "locked, count 1"},
        {[] { return wf::Signer{build::phrase()}; }, "phrase in the clear"},
    };
    for (const auto& c : cases) {
        signer(1) = c.signer();
        // Noted before the message, because an accepted restore would turn the signer into a
        // phrase. In the last case it already is one, so there the empty effects are the real
        // check.
        const std::size_t index = signer(1).index();
        // Set directly, since the PIN entry would not open this page for any of these signers.
        m.settings_dialog = settings_dialog::page::RestoreSeed{};
        EXPECT_TRUE(send(sm::RestoreSeed{own}).empty()) << c.what;
        EXPECT_EQ(signer(1).index(), index) << c.what;
    }
    // A lost seed, but the message comes from another page.
    signer(1) = wf::LockedSeed{base::Secret<base::Bytes>(kBlob), 3};
    // Seed state and phrase would both allow the restore now; leaving the page is the one reason
    // left to drop the message.
    send(sm::Back{});
    EXPECT_TRUE(send(sm::RestoreSeed{own}).empty());
}

TEST_F(Keys, ALostSeedIsRestoredFromItsOwnPhraseAndCanBeLockedAgain) {
    add(WalletContent(Network::Testnet)
            .locked(3)
            .liquid(Account::P2wpkh)
            .bitcoin(BtcAccount::P2wpkh),
        1, "/w/wallet.vmk");
    open();
    send(sm::OpenPin{});
    ASSERT_EQ(kind(), SK::RestoreSeed);
    // Cuts the text at its last space, which leaves eleven of the twelve words.
    const std::string eleven(build::kPhrase.substr(0, build::kPhrase.rfind(' ')));
    EXPECT_TRUE(send(sm::RestoreSeed{ui::Secret(eleven)}).empty());
    const auto invalid = shown_as<sp::RestoreSeed>().error;
    ASSERT_TRUE(invalid.has_value());
    EXPECT_TRUE(invalid->starts_with("not a valid recovery phrase: ")) << *invalid;
    // A reason must follow the prefix. Its wording is left open, so a change in the parser's text
    // does not break the test.
    EXPECT_GT(invalid->size(), std::string_view("not a valid recovery phrase: ").size());

    // A valid phrase, but not this wallet's. It must be refused before anything is written.
    EXPECT_TRUE(send(sm::RestoreSeed{ui::Secret(std::string(build::kOtherPhrase))}).empty());
    EXPECT_EQ(shown_as<sp::RestoreSeed>().error, "this is the recovery phrase of another wallet");

    const Effects& stored =
        send(sm::RestoreSeed{ui::Secret(" \n " + std::string(build::kPhrase) + "\n\t ")});
    EXPECT_EQ(kind(), SK::RestoreSeed);  // while the file is written
    h.answer_kv(kv_id(stored), kv::Updated{});
    EXPECT_EQ(pin_state(), ui::PinState::Off);
    // The seed is in the clear again, which is why the PIN state is Off and the entry below opens
    // SetPin.
    ASSERT_TRUE(std::holds_alternative<bitcoin::Mnemonic>(signer(1)));

    send(sm::OpenPin{});
    // Eight digits are the longest PIN the form takes. The state below is On and not Lost, so the
    // three earlier wrong PINs no longer count against the new lock.
    h.answer_pin(pin_id(set_pin("24681357", "24681357")), pin_bytes(kBlob));
    h.answer_kv(last_kv(), kv::Updated{});
    EXPECT_EQ(pin_state(), ui::PinState::On);
}

TEST_F(Keys, AFailedRestoreWriteShowsOnThePage) {
    add(WalletContent(Network::Testnet).locked(3).liquid(Account::P2wpkh), 1, "/w/wallet.vmk");
    open();
    send(sm::OpenPin{});
    // The phrase is right, so the write is sent; it is the file that refuses it. The page must
    // stay and show the error, as the seed has not been stored.
    h.answer_kv(kv_id(send(sm::RestoreSeed{ui::Secret(std::string(build::kPhrase))})),
                std::unexpected(kv::Error{kv::NotOpen{}}));
    const auto error = shown_as<sp::RestoreSeed>().error;
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->starts_with("can't write the wallet file: ")) << *error;
}

TEST_F(Keys, TheRecoveryPhraseShowsOnlyWhereItWasAskedFor) {
    add(WalletContent(Network::Testnet).liquid(Account::P2wpkh), 1, "/w/wallet.vmk");
    open();
    send(sm::OpenRecoveryPhrase{});
    const auto page = shown_as<sp::RecoveryPhrase>();
    // ASSERT, because front() and back() below need a list that is not empty.
    ASSERT_EQ(page.words.size(), 12u);
    EXPECT_EQ(page.words.front().expose(), "abandon");
    EXPECT_EQ(page.words.back().expose(), "about");
    EXPECT_EQ(page.wallet_name, "wallet.vmk");

    // Locked: through the PIN prompt; a cancel shows nothing, another page drops the words.
    signer(1) = wf::LockedSeed{base::Secret<base::Bytes>(kBlob), 0};
    send(sm::Back{});
    send(sm::OpenRecoveryPhrase{});
    ASSERT_TRUE(m.pin_prompt.has_value());
    EXPECT_EQ(m.pin_prompt->purpose, "show its recovery phrase");
    h.ui(ui::msg::EnterPin{ui::enter_pin_msg::Cancel{}});
    EXPECT_EQ(kind(), SK::Menu);
    EXPECT_TRUE(m.errors.empty());

    send(sm::OpenRecoveryPhrase{});
    // The user moves on while the PIN prompt is still up.
    send(sm::OpenCurrency{});
    h.answer_pin(pin_id(h.ui(ui::msg::EnterPin{ui::enter_pin_msg::Submit{ui::Secret("123456")}})),
                 pin_bytes(build::phrase().entropy().expose()));
    EXPECT_EQ(kind(), SK::Currency);
    // The right PIN came too late for the page. The seed it opened must not stay behind in the
    // wallet either.
    EXPECT_FALSE(m.wallets.at(DbId{1}).unlocked.has_value());

    // A Jade or watch-only wallet has no phrase to show: the error popup says why.
    signer(1) = jade_signer();
    // The phrase can be asked for from the menu alone; on the Currency page the message would be
    // ignored.
    send(sm::Back{});
    send(sm::OpenRecoveryPhrase{});
    signer(1) = wf::WatchOnly{};
    send(sm::OpenRecoveryPhrase{});
    // One entry for each refused request, in the order they were made. They go to the model's
    // errors, and the dialog stays on the menu.
    EXPECT_EQ(m.errors, (std::vector<std::string>{"the keys of the wallet are on its Jade",
                                                  "a watch-only wallet has no keys to sign with"}));
    EXPECT_EQ(kind(), SK::Menu);
}

// ---- Export -------------------------------------------------------------------------------

// An AMP0-shaped account: a 2-of-2 multisig inside P2SH-P2WSH.
std::string amp0_descriptor() {
    std::string text = build::kMultisigDescriptor;
    const std::string from = "elwsh(multi(";
    // Turns elwsh(multi(...)) into elsh(wsh(multi(...))). The new text opens one more bracket,
    // which the return line closes. Should the builder's descriptor no longer start this way,
    // find() gives npos and replace() throws.
    text.replace(text.find(from), from.size(), "elsh(wsh(multi(");
    return text + ")";
}

// Holds a wallet with an AMP0 login, three Liquid accounts and two Bitcoin ones, and runs a save
// up to the write job. P2tr is added before P2wpkh, so the row order checked below can't come from
// the order of adding.
struct Export : Keys {
    // Mainnet: the AMP0 keys are mainnet keys.
    const WalletContent content = WalletContent(Network::Mainnet)
                                      .liquid(Account::P2wpkh)
                                      .liquid(Account::P2shWpkh)
                                      .bitcoin(BtcAccount::P2tr)
                                      .bitcoin(BtcAccount::P2wpkh)
                                      .amp0(1, false)
                                      .liquid(Account::Amp0, amp0_descriptor());
    // Saves from the Export page to `path`; the write job's effect.
    const effect::ReadUserFile* save_to(const std::string& path) {
        // A save has two steps: this message makes the UI ask for a file name, and the user's
        // answer then produces the write job.
        const Effects& asked = send(sm::SaveExport{});
        EXPECT_EQ(effects_of<effect::Ui>(asked).size(), 1u);
        const auto jobs = effects_of<effect::ReadUserFile>(h.ui(
            ui::msg::SaveFile{ui::FileKind::Descriptors, ui::open_file_result::Success{path}}));
        EXPECT_EQ(jobs.size(), 1u);
        return jobs.empty() ? nullptr : jobs.front();
    }
    // Reads the written bytes with the wallet's own watch-only parser, so the tests check what a
    // reader gets back and not the text of the file.
    static velmarin_wallet::watch_only::Parsed parsed(const effect::ReadUserFile& job) {
        const auto& write = std::get<user_file::Write>(job.request);
        // Holds for every export read back here, with the login or without it.
        EXPECT_TRUE(write.owner_only);
        return velmarin_wallet::watch_only::parse(std::string_view(
            reinterpret_cast<const char*>(write.bytes.data()), write.bytes.size()));
    }
};

TEST_F(Export, TheFileReadsBackToTheSameDescriptorsWithTheLoginOnlyWhenChosen) {
    add(content, 1, "/w/savings.vmk");
    open();
    send(sm::OpenExport{});
    const auto view = shown_as<sp::Export>();
    // False, not empty: the wallet has a login to offer, but it is left out until the user chooses
    // it.
    EXPECT_EQ(view.include_login, false);
    ASSERT_EQ(view.rows.size(), 5u);
    // Liquid accounts in kind order (the AMP0 one too), then Bitcoin.
    EXPECT_EQ(view.rows[0].account, ui::AnyAccount{ui::Account::P2wpkh});
    EXPECT_EQ(view.rows[2].account, ui::AnyAccount{ui::Account::Amp0});
    EXPECT_EQ(view.rows[3].account, ui::AnyAccount{ui::BtcAccount::P2wpkh});
    EXPECT_EQ(view.rows[4].account, ui::AnyAccount{ui::BtcAccount::P2tr});
    const wallet::Wallet& w = m.wallets.at(DbId{1});
    EXPECT_EQ(view.rows[0].descriptor, w.accounts.at(Account::P2wpkh).descriptor.to_string());
    EXPECT_EQ(view.rows[4].descriptor, w.btc_accounts.at(BtcAccount::P2tr).descriptor);

    // Filled in the round without the login and compared in the one with it, so `false` has to
    // come first in the loop.
    std::map<Account, zorv_purse::descriptor::PurseDescriptor> liquid;
    std::map<BtcAccount, std::string> bitcoin;
    for (const bool include : {false, true}) {
        send(sm::SetExportLogin{include});
        const auto* job = save_to("/out/savings-watch-only.json");
        ASSERT_NE(job, nullptr);
        auto back = parsed(*job);
        ASSERT_TRUE(back.wallet.has_value()) << back.debug();
        EXPECT_EQ(back.wallet->network, Network::Mainnet);
        EXPECT_EQ(back.wallet->amp0.has_value(), include);
        if (include) {
            EXPECT_EQ(back.wallet->amp0->amp_id, w.amp0_login->amp_id);
            EXPECT_EQ(back.wallet->amp0->password.expose(),
                      w.amp0_login->watch_only_password.expose());
            EXPECT_EQ(back.wallet->liquid.at(Account::Amp0).to_string(),
                      w.accounts.at(Account::Amp0).descriptor.to_string());
            // The AMP0 account was compared above and is missing from the first round. Without it
            // both files must give the same accounts.
            back.wallet->liquid.erase(Account::Amp0);
            EXPECT_EQ(back.wallet->liquid, liquid);
            EXPECT_EQ(back.wallet->bitcoin, bitcoin);
        } else {
            // A reader without the login leaves the AMP0 account out.
            EXPECT_EQ(back.wallet->liquid.size(), 2u);
            EXPECT_EQ(back.notes.size(), 1u);
            EXPECT_EQ(back.wallet->bitcoin.size(), 2u);
            liquid = back.wallet->liquid;
            bitcoin = back.wallet->bitcoin;
        }
        // A finished write has no content to return, so empty bytes mean success here.
        h.answer_file(job->id, base::Bytes{});
        EXPECT_EQ(shown_as<sp::Export>().saved_to, "/out/savings-watch-only.json");
        EXPECT_EQ(shown_as<sp::Export>().include_login, include);
        EXPECT_FALSE(shown_as<sp::Export>().busy);
    }
}

TEST_F(Export, ASaveIsGuardedWhileBusyAndCancellingReturnsToIdle) {
    add(content, 1, "/w/savings.vmk");
    open();
    send(sm::OpenExport{});
    const Effects& asked = send(sm::SaveExport{});
    const auto dialogs = effects_of<effect::Ui>(asked);
    ASSERT_EQ(dialogs.size(), 1u);
    // The proposal is the folder for wallets and the wallet's file name with its extension
    // replaced: savings.vmk gives savings-watch-only.json.
    EXPECT_EQ(std::get<ui::effect::SaveFile>(dialogs[0]->effect),
              (ui::effect::SaveFile{h.dirs().wallets_dir.string(), "savings-watch-only.json",
                                    ui::FileKind::Descriptors}));
    // Busy from the moment the file dialog is asked for, not just during the write.
    EXPECT_TRUE(shown_as<sp::Export>().busy);
    EXPECT_TRUE(send(sm::SaveExport{}).empty());
    // The choice is frozen as well, so the file will hold what the page showed when the save was
    // started.
    send(sm::SetExportLogin{true});
    EXPECT_EQ(shown_as<sp::Export>().include_login, false);

    h.ui(ui::msg::SaveFile{ui::FileKind::Descriptors, ui::open_file_result::Cancel{}});
    // The rows are taken from the page itself and so always match. What this checks is that the
    // login choice, both messages and the busy flag are back to their idle values.
    EXPECT_EQ(shown_as<sp::Export>(), (sp::Export{"savings.vmk", shown_as<sp::Export>().rows, false,
                                                  std::nullopt, std::nullopt, false}));
    EXPECT_TRUE(m.errors.empty());

    // A failed write names the file and the reason; the user can save again.
    const auto* job = save_to("/ro/x.json");
    ASSERT_NE(job, nullptr);
    h.answer_file(job->id,
                  std::unexpected(std::string("can't open /ro/x.json: Permission denied")));
    const auto failed = shown_as<sp::Export>();
    EXPECT_EQ(failed.error, "Saving /ro/x.json failed: can't open /ro/x.json: Permission denied");
    EXPECT_FALSE(failed.saved_to.has_value());
    EXPECT_FALSE(failed.busy);
    // The file dialog opened here stays unanswered until the Success just below.
    EXPECT_EQ(send(sm::SaveExport{}).size(), 1u);

    // An answer for a page that was left is dropped; the file was written all the same.
    const auto late = effects_of<effect::ReadUserFile>(h.ui(ui::msg::SaveFile{
        ui::FileKind::Descriptors, ui::open_file_result::Success{"/out/late.json"}}));
    send(sm::Back{});
    // The page is new and idle, and the answer to the earlier job must not be shown as its own
    // result.
    send(sm::OpenExport{});
    ASSERT_EQ(late.size(), 1u);
    h.answer_file(late[0]->id, base::Bytes{});
    EXPECT_FALSE(shown_as<sp::Export>().saved_to.has_value());
}

TEST_F(Export, AWalletWithoutLoginOffersNoChoiceAndWritesNone) {
    add(WalletContent(Network::Testnet).liquid(Account::P2wpkh), 1, "/w/plain.vmk");
    open();
    send(sm::OpenExport{});
    // Empty means that there is no choice to show; false would mean a login that is not included.
    // Setting it on, as below, has no effect on the file.
    EXPECT_FALSE(shown_as<sp::Export>().include_login.has_value());
    send(sm::SetExportLogin{true});
    const auto* job = save_to("/out/plain.json");
    ASSERT_NE(job, nullptr);
    const auto back = parsed(*job);
    ASSERT_TRUE(back.wallet.has_value());
    EXPECT_FALSE(back.wallet->amp0.has_value());
}

TEST_F(Export, TheProposedNameIsTheStemAndTheExportedWalletTheOneItWasProposedFor) {
    // Just the last extension is removed, so two.dots.vmk keeps "two.dots". A path without a file
    // name, such as "/", falls back to "wallet".
    const struct {
        const char* path;
        const char* proposed;
    } cases[] = {
        {"/w/wallet.vmk", "wallet-watch-only.json"},
        {"/w/savings", "savings-watch-only.json"},
        {"/w/two.dots.vmk", "two.dots-watch-only.json"},
        {"/", "wallet-watch-only.json"},
    };
    std::uint64_t id = 1;
    for (const auto& c : cases) {
        m.wallets.clear();
        add(WalletContent(Network::Testnet).liquid(Account::P2wpkh), id++, c.path);
        // A new page for each case. The one before is still busy, waiting for its file dialog, and
        // would drop the save.
        m.settings_dialog = settings_dialog::page::Export{};
        const auto dialogs = effects_of<effect::Ui>(send(sm::SaveExport{}));
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(std::get<ui::effect::SaveFile>(dialogs[0]->effect).proposed_name, c.proposed)
            << c.path;
    }

    m.wallets.clear();
    add(WalletContent(Network::Testnet).liquid(Account::P2wpkh), 10, "/w/first.vmk");
    add(WalletContent(Network::Mainnet).liquid(Account::P2wpkh), 11, "/w/second.vmk");
    // An index into the open wallets, not an id: 0 is wallet 10 and 1 is wallet 11. Their networks
    // differ, so the parsed file shows which one was exported.
    m.selected_wallet = 0;
    m.settings_dialog = settings_dialog::page::Export{};
    send(sm::SaveExport{});
    m.selected_wallet = 1;  // the user switched wallets while the dialog was up
    const auto jobs = effects_of<effect::ReadUserFile>(h.ui(ui::msg::SaveFile{
        ui::FileKind::Descriptors, ui::open_file_result::Success{"/out/first.json"}}));
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(parsed(*jobs[0]).wallet->network, Network::Testnet);

    // The proposed wallet was closed meanwhile: nothing is written.
    m.selected_wallet = 0;
    // Finishes the first save. While it is pending the page is busy and the next SaveExport would
    // be dropped.
    h.answer_file(jobs[0]->id, base::Bytes{});
    send(sm::SaveExport{});
    m.wallets.erase(DbId{10});
    EXPECT_TRUE(effects_of<effect::ReadUserFile>(
                    h.ui(ui::msg::SaveFile{ui::FileKind::Descriptors,
                                           ui::open_file_result::Success{"/out/x.json"}}))
                    .empty());
    // The save ends although no job was started; otherwise the page would stay blocked.
    EXPECT_FALSE(shown_as<sp::Export>().busy);
}

TEST(ExportFile, IsMadeReadableByItsOwnerAloneAlsoWhenItExisted) {
    testing_temp_dir::TempDir dir;
    const auto path = dir.path() / "shared-watch-only.json";
    // Creates the file without the restriction, and chmod then gives it a known mode whatever the
    // umask is. The mode passed to open() counts for new files alone, so the second write must
    // also change a file that exists.
    ASSERT_TRUE(runtime::user_file(user_file::Write{path, base::Bytes{'{', '}'}, false}));
    ::chmod(path.c_str(), 0644);
    ASSERT_TRUE(runtime::user_file(user_file::Write{path, base::Bytes{'{', '}'}, true}));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask removes the file type bits from st_mode. What remains must be read and write for
    // the owner and nothing else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace velmarin_desktop::model
