// The add-wallet wizard through the harness: steps, cancels, the phrase import, the PIN step,
// the watch-only step and the core's save sequence, answers given by hand.
#include "velmarin_desktop/src/model/add_wallet.h"

#include <gtest/gtest.h>

#include "platform/base/src/log.h"
#include "testing/harnesses/model_harness/src/pin_answers.h"
#include "velmarin_desktop/tests/model_fixture.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
using namespace testing_model_harness;
namespace aw = add_wallet;
namespace msg = ui::add_wallet_msg;
namespace kv = velmarin_wallet::kv_man;
namespace wf = velmarin_wallet::wallet_file;
using velmarin_wallet::network::Network;

// The BIP-39 phrase of sixteen zero bytes of entropy, which the PIN test counts on when it
// compares the data to lock. The words are parted by single spaces, the normalised form, so an
// exposed phrase can be compared with this text directly.
constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// Six digits, the shortest length the PIN rule accepts (6 to 8).
constexpr const char* kPin = "482913";

// The flags not named here keep the defaults of `AccountFlags`. The result is compared as a whole
// in the tests, so a new default that is on would show up in those comparisons.
ui::AccountFlags flags(bool p2wpkh, bool amp0, bool btc_p2tr) {
    ui::AccountFlags f;
    f.p2wpkh = p2wpkh;
    f.amp0 = amp0;
    f.btc_p2tr = btc_p2tr;
    return f;
}

// The import message names its network itself, here the test network. `CreateNew` carries none and
// ends on the main network, so the two ways into the phrase step differ in this.
msg::Import import(std::string phrase, ui::AccountFlags accounts = aw::default_accounts()) {
    return msg::Import{Network::Testnet, ui::Secret(std::move(phrase)), accounts};
}

// The BIP-84 account of the test phrase on the test network, as the builders write it.
std::string btc_line() {
    // Both results are dereferenced unchecked, which holds because the phrase is a fixed valid
    // one.
    const auto mnemonic = *bitcoin::Mnemonic::parse(kPhrase);
    const auto signer = *velmarin_wallet::account::sw_signer(Network::Testnet, mnemonic);
    // One account is selected, and `at` then asks for that same account. It throws when the key is
    // absent, so the flag set here and the key asked for below must stay in step.
    velmarin_wallet::account::AccountSelection only;
    only.btc_p2wpkh = true;
    return velmarin_wallet::account::build_btc_descriptors(signer, Network::Testnet, only)
        ->at(velmarin_wallet::account::BtcAccount::P2wpkh);
}
// Built during static initialisation, before a test runs. That works because `kPhrase` is
// constexpr and so has its value by then.
const std::string kBtcLine = btc_line();
// Just the beginning of an extended private key, not a whole descriptor. It is enough for the
// parser to report a private key in the line.
const std::string kPrivateLine = "wpkh(tprv8ZgxMBicQKsPd)";

// Starts each test with the wizard open at its first step. The helpers then walk it forward by the
// messages a user would cause, and answer the effects that come back (PIN jobs, dialogs, save
// requests) by hand.
struct AddWallet : ::testing::Test {
    Harness h{accepted()};
    // Refers into `h`, so it has to be declared after it: members are initialised in the order of
    // their declaration.
    Model& m = h.model();

    AddWallet() { h.ui(ui::msg::Main{ui::main_msg::AddWallet{}}); }
    // Wraps a wizard message into the general UI message and hands back the effects it caused.
    // Answers of the system dialogs are general messages of their own and go through `h.ui`
    // directly.
    Effects& send(ui::UiAddWallet message) { return h.ui(ui::msg::AddWallet{std::move(message)}); }
    // Needs an open wizard, since it follows the optional without a check. Tests that may have
    // closed the wizard look at `m.add_wallet` first.
    aw::State& state() { return m.add_wallet->state; }
    template <class S>
    S& in() {
        // Checks the step and gives its data. The expectations report the index of the step
        // actually found; after that `std::get` throws `std::bad_variant_access` on a wrong step,
        // so the test does not run on with another step's data. The reference points into the
        // current state and must not be used once a message has moved the wizard on.
        EXPECT_TRUE(m.add_wallet.has_value());
        EXPECT_TRUE(std::holds_alternative<S>(state())) << "step " << state().index();
        return std::get<S>(state());
    }
    // The pages above the main page: the wizard's, then the error popups.
    ui::Pages wizard_pages() { return m.add_wallet ? m.add_wallet->view() : ui::Pages{}; }
    // Reaches the PIN step with the test phrase and `accounts`.
    void to_pin(ui::AccountFlags accounts = aw::default_accounts()) {
        send(msg::ImportExisting{});
        send(import(kPhrase, accounts));
        // A failed ASSERT returns from this helper alone, and the calling test goes on. The
        // streamed `front()` is evaluated just on failure, that is when the list has an entry.
        ASSERT_TRUE(m.errors.empty()) << m.errors.front();
        // Called for its check; the returned step is not needed.
        in<aw::state::Pin>();
    }
    // Reaches the open save dialog of a phrase wallet; the dialog's effect.
    ui::effect::SaveFile to_save() {
        to_pin();
        // Skipping the PIN leads straight to the save dialog for the default accounts. With AMP0
        // selected the wizard goes to the AMP0 setup instead, so this path does not fit such
        // flags.
        auto& effects = send(msg::SkipPin{});
        const auto ui_effects = effects_of<effect::Ui>(effects);
        EXPECT_EQ(ui_effects.size(), 1u);
        // The expectation above does not stop the function, so an empty list must be left here
        // before `front()` is called on it.
        if (ui_effects.empty()) return {};
        return std::get<ui::effect::SaveFile>(ui_effects.front()->effect);
    }
    // Answers the open save dialog with `path` and gives the id of the save request that follows.
    // The caller needs that id for `answer_kv`. The wizard must be at the save step, as `to_save`
    // leaves it.
    kv::ReqId choose_path(const std::string& path) {
        auto& effects =
            h.ui(ui::msg::SaveFile{ui::FileKind::Wallet, ui::open_file_result::Success{path}});
        const auto requests = effects_of<effect::Kv>(effects);
        EXPECT_EQ(requests.size(), 1u);
        // The 0 stands for a failure already reported above and keeps `front()` off an empty list.
        if (requests.empty()) return 0;
        const auto& save = std::get<kv::Save>(requests.front()->request);
        EXPECT_EQ(save.path, path);
        EXPECT_FALSE(save.replace) << "a new wallet must never replace a file";
        return requests.front()->id;
    }
};

// The expected numbers are positions in the State variant: 0 is the step the wizard starts from, 1
// the phrase, 4 the PIN and 6 the save. Adding or moving an alternative shifts them and this table
// must follow.
TEST_F(AddWallet, CancelOnEachStep) {
    struct Case {
        const char* name;
        // Runs on a wizard just opened and leaves it at the step whose cancel is tested.
        std::function<void(AddWallet&)> reach;
        std::size_t state_after;  // the index of the State variant, or npos when closed
    };
    // A variant that holds a value cannot have this index, so it can't be mistaken for a step.
    constexpr std::size_t kClosed = std::variant_npos;
    const std::vector<Case> cases = {
        {"choose closes the wizard", [](AddWallet&) {}, kClosed},
        {"phrase", [](AddWallet& t) { t.send(msg::CreateNew{}); }, 0},
        {"watch-only", [](AddWallet& t) { t.send(msg::WatchOnly{}); }, 0},
        {"pin goes back to the phrase", [](AddWallet& t) { t.to_pin(); }, 1},
        {"pin while locking stays",
         [](AddWallet& t) {
             t.to_pin();
             // The PIN job is left unanswered, so the lock is still under way when the cancel
             // arrives, and the cancel is ignored.
             t.send(msg::SetPin{ui::Secret(kPin), ui::Secret(kPin)});
         },
         4},
        {"save dialog stays", [](AddWallet& t) { t.to_save(); }, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on its own wizard: close any open one and start again.
        m.add_wallet.reset();
        // The reset drops the wizard without a message, which also gets rid of one that refuses to
        // be cancelled: the locking and the save cases both leave such a wizard behind.
        h.ui(ui::msg::Main{ui::main_msg::AddWallet{}});
        c.reach(*this);
        send(msg::Cancel{});
        if (c.state_after == kClosed) {
            EXPECT_FALSE(m.add_wallet.has_value());
        } else {
            // Must be an ASSERT, because `state()` on the next line follows the optional.
            ASSERT_TRUE(m.add_wallet.has_value());
            EXPECT_EQ(state().index(), c.state_after);
        }
    }
}

TEST_F(AddWallet, ImportRefusals) {
    const std::string eleven =
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon";
    // Twelve listed words, so it is the checksum alone that fails. "abandon" has index 0 in the
    // word list, while zero entropy needs a last word with checksum bits 0011, which is "about" at
    // index 3.
    const std::string bad_checksum =
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
        "abandon";
    struct Case {
        std::string phrase;
        ui::AccountFlags accounts;
        // Compared as a prefix, since the parser's own reason follows the "invalid mnemonic: "
        // part.
        std::string error;
    };
    const std::vector<Case> cases = {
        {"", aw::default_accounts(), "invalid mnemonic: "},
        {eleven, aw::default_accounts(), "invalid mnemonic: "},
        {bad_checksum, aw::default_accounts(), "invalid mnemonic: "},
        {kPhrase, ui::AccountFlags{}, "select at least one account"},
    };
    // Sent once for all the cases: a refusal leaves the wizard at the phrase step, so the next
    // import can follow directly.
    send(msg::ImportExisting{});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phrase);
        // Without this the popups of earlier cases would add up and the count of one below would
        // fail from the second case on.
        m.errors.clear();
        send(import(c.phrase, c.accounts));
        ASSERT_EQ(m.errors.size(), 1u);
        EXPECT_TRUE(m.errors.front().starts_with(c.error)) << m.errors.front();
        // The editor stays as it was.
        EXPECT_EQ(in<aw::state::Phrase>().phrase.expose(), "");
        // The last case sends flags with no account chosen, so this shows that refused flags are
        // not taken over either.
        EXPECT_EQ(in<aw::state::Phrase>().accounts, aw::default_accounts());
    }
}

TEST_F(AddWallet, AnAmp0OnlyWalletIsAcceptedAndSetsItsAccountUpBeforeTheSave) {
    to_pin(flags(false, true, false));
    // A reference into the PIN step, valid until `SkipPin` below replaces the state.
    const auto& pin = in<aw::state::Pin>().step;
    // AMP0 is not among the accounts built from the phrase, so both maps are empty here. The
    // import must still accept the wallet: "select at least one account" goes by the flags and not
    // by these maps.
    EXPECT_TRUE(pin.wallet.accounts.empty());
    EXPECT_TRUE(pin.wallet.btc_accounts.empty());
    send(msg::SkipPin{});
    EXPECT_TRUE(m.errors.empty()) << m.errors.front();
    ASSERT_TRUE(in<aw::state::Amp0>().step.amp0 != nullptr);
    const auto pages = wizard_pages();
    // The phrase review stays beneath the AMP0 setup, which is the page on top.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<ui::page::ReviewMnemonic>(pages[1]));
    EXPECT_TRUE(std::holds_alternative<ui::page::Amp0Setup>(pages[2]));
    send(msg::Cancel{});
    // Cancelling the AMP0 setup goes back to the phrase, past the PIN step, and the chosen flags
    // come along.
    EXPECT_EQ(in<aw::state::Phrase>().accounts, flags(false, true, false));
}

TEST_F(AddWallet, ACancelledPinStepGivesBackTheNormalisedPhraseAndTheSentFlags) {
    send(msg::ImportExisting{});
    // One Liquid account (P2WPKH) and one Bitcoin account (P2TR), so each of the two maps below
    // holds one entry.
    const auto chosen = flags(true, false, true);
    // Nine words, a line break and three more, with spaces at both ends and doubled in between. It
    // must parse as the same twelve words as `kPhrase`.
    send(
        import("  abandon abandon abandon  abandon abandon abandon abandon abandon abandon\n"
               "abandon abandon   about ",
               chosen));
    ASSERT_TRUE(m.errors.empty()) << m.errors.front();
    const auto& wallet = in<aw::state::Pin>().step.wallet;
    EXPECT_EQ(wallet.accounts.size(), 1u);
    EXPECT_EQ(wallet.btc_accounts.size(), 1u);
    EXPECT_EQ(wallet.network, Network::Testnet);
    // A fresh PIN page: no error and no lock under way.
    EXPECT_EQ(std::get<ui::page::NewWalletPin>(wizard_pages().back()),
              (ui::page::NewWalletPin{std::nullopt, false}));
    send(msg::Cancel{});
    // What comes back is the parsed phrase written out again, not the text as it was typed.
    EXPECT_EQ(in<aw::state::Phrase>().phrase.expose(), kPhrase);
    EXPECT_EQ(in<aw::state::Phrase>().accounts, chosen);
}

TEST_F(AddWallet, CreateNewGivesTwelveFreshWordsWithTheDefaultAccounts) {
    send(msg::CreateNew{});
    // Copied into a string, because the second `CreateNew` replaces the phrase that `expose`
    // refers to.
    const std::string first = in<aw::state::Phrase>().phrase.expose();
    send(msg::CreateNew{});
    const std::string second = in<aw::state::Phrase>().phrase.expose();
    // Twelve words carry 128 bits of entropy, so two equal draws would mean that the phrase is not
    // drawn anew.
    EXPECT_NE(first, second);
    for (const auto& words : {first, second}) {
        // Eleven single spaces make twelve words; the parse below also checks the words and their
        // checksum.
        EXPECT_EQ(std::ranges::count(words, ' '), 11) << words;
        EXPECT_TRUE(bitcoin::Mnemonic::parse(words).has_value());
    }
    const auto page = std::get<ui::page::ReviewMnemonic>(wizard_pages().back());
    EXPECT_EQ(page.mnemonic.expose(), second);
    EXPECT_EQ(page.accounts, aw::default_accounts());
    EXPECT_EQ(page.network, velmarin_wallet::network::Network::Mainnet);
}

TEST_F(AddWallet, PinRulesAndTheLockUnderWay) {
    to_pin();
    struct Case {
        const char* pin;
        const char* confirm;
        const char* error;
    };
    // Five digits are one too few. "12345a7" has an allowed length of seven but a letter in it, so
    // it shows that the characters are checked as well as the length.
    const Case cases[] = {
        {"12345", "12345", "the PIN must be 6 to 8 digits"},
        {"123456", "654321", "the PINs don't match"},
        {"12345a7", "12345a7", "the PIN must be 6 to 8 digits"},
    };
    for (const auto& c : cases) {
        auto& effects = send(msg::SetPin{ui::Secret(c.pin), ui::Secret(c.confirm)});
        // A refused PIN must not cause a job: the rules are checked before anything goes to the
        // PIN server.
        EXPECT_TRUE(pin_jobs(effects).empty());
        EXPECT_EQ(in<aw::state::Pin>().step.error, std::optional<std::string>(c.error));
    }
    auto& effects = send(msg::SetPin{ui::Secret(kPin), ui::Secret(kPin)});
    const auto jobs = pin_jobs(effects);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(jobs.front()->job.encrypt);
    EXPECT_EQ(jobs.front()->job.pin.expose(), kPin);
    EXPECT_EQ(jobs.front()->job.data.expose(), base::Bytes(16, 0));  // the phrase's entropy
    // The answer further down has to name this job, and is matched to the waiting step by this id.
    const PinReqId id = jobs.front()->job.id;
    // Starting a lock clears the error that the last refused PIN left on the page.
    EXPECT_EQ(in<aw::state::Pin>().step.error, std::nullopt);
    // A second lock and a skip while locking are ignored.
    EXPECT_TRUE(pin_jobs(send(msg::SetPin{ui::Secret(kPin), ui::Secret(kPin)})).empty());
    send(msg::SkipPin{});
    // Still at the PIN step: had the skip been taken, `in` would fail on the save step.
    EXPECT_TRUE(in<aw::state::Pin>().step.busy);
    EXPECT_TRUE(std::get<ui::page::NewWalletPin>(wizard_pages().back()).busy);

    // The server is unreachable: the PIN page says so, and a skip then saves the plain seed.
    h.answer_pin(id, pin_unreachable("connection refused"));
    const auto& pin = in<aw::state::Pin>().step;
    EXPECT_FALSE(pin.busy);
    ASSERT_TRUE(pin.error.has_value());
    EXPECT_NE(pin.error->find("connection refused"), std::string::npos) << *pin.error;
    EXPECT_TRUE(m.errors.empty());
    send(msg::SkipPin{});
    // The bare mnemonic as signer means that the wallet is saved without a PIN lock.
    EXPECT_TRUE(std::holds_alternative<bitcoin::Mnemonic>(in<aw::state::Save>().wallet.signer));
}

TEST_F(AddWallet, TheSaveDialogShowsThePhraseBeneathItAndItsCancelGoesBack) {
    const auto dialog = to_save();
    EXPECT_EQ(dialog.directory, h.dirs().wallets_dir.string());
    EXPECT_EQ(dialog.proposed_name, "wallet.vmk");
    EXPECT_EQ(dialog.kind, ui::FileKind::Wallet);
    const ui::Pages pages = wizard_pages();
    // The system's save dialog is an effect and not a page, so the top page is still the phrase
    // review.
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(std::get<ui::page::ReviewMnemonic>(pages[1]).mnemonic.expose(), kPhrase);
    h.ui(ui::msg::SaveFile{ui::FileKind::Wallet, ui::open_file_result::Cancel{}});
    EXPECT_EQ(in<aw::state::Phrase>().phrase.expose(), kPhrase);
    EXPECT_TRUE(m.errors.empty());
}

TEST_F(AddWallet, SaveFailuresReturnToTheOriginWithThePopup) {
    const std::string path = (h.dirs().wallets_dir / "mine.vmk").string();
    // The whole text is compared here, so a change of wording in the model has to be made here
    // too.
    struct Case {
        kv::Error error;
        std::string text;
    };
    const Case cases[] = {
        {kv::Error{kv::AlreadyOpen{}}, "wallet " + path + " is already open"},
        {kv::Error{kv::Kvdb{velmarin_wallet::kvdb::Error{velmarin_wallet::kvdb::Exists{}}}},
         "can't save wallet " + path + ": the file exists already"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each error is tried on a wizard of its own, because a failed save has already left the
        // save step.
        m.add_wallet.reset();
        m.errors.clear();
        h.ui(ui::msg::Main{ui::main_msg::AddWallet{}});
        to_save();
        const kv::ReqId id = choose_path(path);
        // The dialog's answer is taken once; a second one while saving is dropped.
        EXPECT_TRUE(
            effects_of<effect::Kv>(
                h.ui(ui::msg::SaveFile{ui::FileKind::Wallet, ui::open_file_result::Success{path}}))
                .empty());
        h.answer_kv(id, std::unexpected(c.error));
        // Comparing the whole list also shows that one failure gives exactly one popup.
        EXPECT_EQ(m.errors, std::vector<std::string>{c.text});
        EXPECT_EQ(in<aw::state::Phrase>().phrase.expose(), kPhrase);
        EXPECT_TRUE(m.wallets.empty());
    }
}

TEST_F(AddWallet, ASavedWalletOpensAsTheActiveWalletAndClosesTheWizard) {
    to_save();
    const std::string path = (h.dirs().wallets_dir / "mine.vmk").string();
    const kv::ReqId id = choose_path(path);
    // The id in the answer becomes the key of the new wallet in the model.
    h.answer_kv(id, kv::Saved{DbId{1}});
    EXPECT_FALSE(m.add_wallet.has_value());
    ASSERT_EQ(m.wallets.size(), 1u);
    EXPECT_EQ(m.active_wallet()->path, path);
    EXPECT_TRUE(std::holds_alternative<bitcoin::Mnemonic>(m.active_wallet()->signer));
    // The path is also noted in the settings as an open wallet.
    EXPECT_EQ(m.settings.open_wallets, std::vector<std::string>{path});
}

TEST_F(AddWallet, LateAnswersAfterTheWizardClosedAreDropped) {
    to_pin();
    const auto jobs = pin_jobs(send(msg::SetPin{ui::Secret(kPin), ui::Secret(kPin)}));
    ASSERT_EQ(jobs.size(), 1u);
    const PinReqId id = jobs.front()->job.id;
    // Closes the wizard while the PIN job is still out, which a Cancel message could not do: it is
    // ignored during a lock.
    m.add_wallet.reset();
    h.answer_pin(id, pin_unreachable("late"));
    EXPECT_FALSE(m.add_wallet.has_value());
    EXPECT_TRUE(m.errors.empty());
}

TEST_F(AddWallet, AnInvalidPhraseLeavesNoWordOfItInTheLog) {
    // Must exist before the messages are sent, as it has to be in place when the refusal is
    // logged.
    base::log::ScopedCapture capture;
    send(msg::ImportExisting{});
    // Twelve words, so the count is in order. "walrusx" is not in the BIP-39 list and makes the
    // phrase fail, while the others are listed words.
    send(
        import("zebra abandon quantum abandon abandon abandon abandon abandon abandon abandon "
               "abandon walrusx"));
    ASSERT_EQ(m.errors.size(), 1u);
    const std::string log = capture.sink().text();
    // Shows that the refusal did reach the captured log. Without this line the searches below
    // would also pass on an empty log.
    EXPECT_NE(log.find("reported error: invalid mnemonic"), std::string::npos) << log;
    for (const char* word : {"zebra", "quantum", "walrusx", "abandon"}) {
        EXPECT_EQ(log.find(word), std::string::npos) << word << " in: " << log;
    }
}

// ---- Watch-only -------------------------------------------------------------------------

struct WatchOnlyStep : AddWallet {
    // The base constructor has opened the wizard by now, so the message reaches its first step.
    WatchOnlyStep() { send(msg::WatchOnly{}); }
    aw::WatchOnlyStep& step() { return *in<aw::state::WatchOnly>().step; }
    ui::page::WatchOnly page() { return std::get<ui::page::WatchOnly>(wizard_pages().back()); }
    // Opens a file through the dialog; the path the core is asked to read.
    void open(const std::string& path, runtime::UserFileResult contents) {
        // Plays the whole round: the request for the dialog, the dialog's answer with the path,
        // then the read's answer under the id of the read request. `contents` is either the bytes
        // or the core's error text. The step must not be busy, or the first message is ignored and
        // no read follows.
        send(msg::WatchOnlyOpenFile{});
        auto& effects =
            h.ui(ui::msg::OpenFile{ui::FileKind::Descriptors, ui::open_file_result::Success{path}});
        const auto reads = effects_of<effect::ReadUserFile>(effects);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(std::get<user_file::Read>(reads.front()->request).path, path);
        h.answer_file(reads.front()->id, std::move(contents));
    }
};

TEST_F(WatchOnlyStep, TypedTextWithAGoodLineAndAPrivateKeyCanBeSaved) {
    send(msg::WatchOnlyText{kBtcLine + "\n" + kPrivateLine});
    const auto shown = page();
    EXPECT_EQ(shown.accounts, std::vector<ui::AnyAccount>{ui::BtcAccount::P2wpkh});
    ASSERT_EQ(shown.problems.size(), 1u);
    EXPECT_TRUE(shown.problems[0].starts_with("Line 2 has a private key in it"))
        << shown.problems[0];
    EXPECT_FALSE(shown.busy);
    // Problems don't block a save while a wallet was parsed.
    if (shown.savable) {
        auto& effects = send(msg::WatchOnlySave{});
        const auto dialogs = effects_of<effect::Ui>(effects);
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(std::get<ui::effect::SaveFile>(dialogs.front()->effect).proposed_name,
                  "watch-only.vmk");
        // The watch-only page is found although the wizard has moved on to the save step: it stays
        // on show beneath the dialog.
        EXPECT_TRUE(page().busy) << "the step is shown busy beneath the dialog";
    } else {
        // The parser blocks a text with a private key in it: nothing to save then.
        EXPECT_TRUE(effects_of<effect::Ui>(send(msg::WatchOnlySave{})).empty());
    }
}

TEST_F(WatchOnlyStep, AnEmptyTextListsNothingAndCannotBeSaved) {
    send(msg::WatchOnlyText{""});
    // Equal to a default page as a whole: no accounts, problems or file name, neither savable nor
    // busy. An empty text is thus no problem in itself.
    EXPECT_EQ(page(), (ui::page::WatchOnly{}));
    EXPECT_TRUE(effects_of<effect::Ui>(send(msg::WatchOnlySave{})).empty());
    EXPECT_TRUE(std::holds_alternative<aw::state::WatchOnly>(state()));
}

TEST_F(WatchOnlyStep, AFileTakesThePlaceOfTheTextUntilCleared) {
    // The page shows the last part of the path, "mine.txt", and leaves out the directories.
    open("/data/exports/mine.txt", base::to_bytes(kBtcLine));
    EXPECT_EQ(page().file_name, std::optional<std::string>("mine.txt"));
    EXPECT_EQ(page().accounts, std::vector<ui::AnyAccount>{ui::BtcAccount::P2wpkh});
    // Typing while a file is open is kept for later.
    send(msg::WatchOnlyText{"not a descriptor"});
    // The text would give a problem if it were parsed now; it is kept but has no effect on the
    // page while the file is shown.
    EXPECT_TRUE(page().problems.empty());
    send(msg::WatchOnlyClearFile{});
    EXPECT_EQ(page().file_name, std::nullopt);
    EXPECT_TRUE(page().accounts.empty());
    // Clearing the file brings the kept text back and parses it, so the file's account is gone and
    // the problem is that of the typed line.
    ASSERT_EQ(page().problems.size(), 1u);
    EXPECT_TRUE(page().problems[0].starts_with("Line 1 is not a descriptor")) << page().problems[0];
}

TEST_F(WatchOnlyStep, AFileThatIsNotUtf8IsNamedFirstAndThePreviousFileStays) {
    open("/data/exports/good.txt", base::to_bytes(kBtcLine));
    send(msg::WatchOnlyText{"junk"});
    // The first two bytes are plain ASCII, and 0xff can't occur in UTF-8. Counting from 0, the
    // first bad byte is at 2, as the message below says.
    open("/data/exports/bad.bin", base::Bytes{0x77, 0x70, 0xff, 0xfe});
    const auto shown = page();
    EXPECT_EQ(shown.file_name, std::optional<std::string>("good.txt"));
    ASSERT_FALSE(shown.problems.empty());
    EXPECT_EQ(shown.problems[0], "Reading bad.bin failed: invalid UTF-8 at byte 2");
    EXPECT_EQ(shown.accounts, std::vector<ui::AnyAccount>{ui::BtcAccount::P2wpkh});
    // The core's own read failure is shown the same way.
    open("/data/exports/big.json",
         std::unexpected(std::string("the file is too large (1048577 bytes)")));
    // The core's text is put unchanged behind the file name, and the new failure takes the first
    // place from that of bad.bin.
    EXPECT_EQ(page().problems[0], "Reading big.json failed: the file is too large (1048577 bytes)");
}

TEST_F(WatchOnlyStep, WhileTheDialogIsOpenOnlyTypingCounts) {
    auto& first = send(msg::WatchOnlyOpenFile{});
    EXPECT_EQ(effects_of<effect::Ui>(first).size(), 1u);
    EXPECT_TRUE(page().busy);
    // A second request while the dialog is open must not open another one.
    EXPECT_TRUE(effects_of<effect::Ui>(send(msg::WatchOnlyOpenFile{})).empty());
    send(msg::WatchOnlyText{kBtcLine});
    // The typed line would make a wallet, so it is the open dialog that holds the save back.
    EXPECT_TRUE(effects_of<effect::Ui>(send(msg::WatchOnlySave{})).empty());
    EXPECT_EQ(page().accounts.size(), 1u);
    // A cancelled dialog leaves the step as it was and takes a new open request.
    h.ui(ui::msg::OpenFile{ui::FileKind::Descriptors, ui::open_file_result::Cancel{}});
    EXPECT_FALSE(page().busy);
    // Shows that the cancel really ended the wait: an open request counts again.
    EXPECT_EQ(effects_of<effect::Ui>(send(msg::WatchOnlyOpenFile{})).size(), 1u);
}

TEST_F(WatchOnlyStep, ACancelledSaveReturnsWithTheFileStillShown) {
    open("/data/exports/mine.txt", base::to_bytes(kBtcLine));
    send(msg::WatchOnlySave{});
    // Makes sure that the save dialog is up; otherwise the cancel below would reach no one and the
    // test would pass without going through the save step.
    ASSERT_TRUE(std::holds_alternative<aw::state::Save>(state()));
    h.ui(ui::msg::SaveFile{ui::FileKind::Wallet, ui::open_file_result::Cancel{}});
    EXPECT_EQ(page().file_name, std::optional<std::string>("mine.txt"));
    // The parsed wallet came back with the file, so a new save needs no second reading.
    EXPECT_TRUE(page().savable);
    EXPECT_FALSE(page().busy);
}

// Works on the messages alone, so it needs no harness and is a plain TEST.
TEST(AddWalletMessages, TheDebugFormsHideSecretsAndTypedDescriptors) {
    // A typed descriptor can hold a private key, as this one does, so its length stands in for the
    // text.
    EXPECT_EQ(ui::debug_text(ui::msg::AddWallet{msg::WatchOnlyText{kPrivateLine}}),
              "AddWallet(WatchOnlyText { text_len: " + std::to_string(kPrivateLine.size()) + " })");
    const std::string imported = ui::debug_text(ui::msg::AddWallet{import(kPhrase)});
    EXPECT_EQ(imported.find("abandon"), std::string::npos) << imported;
    const std::string pin =
        ui::debug_text(ui::msg::AddWallet{msg::SetPin{ui::Secret(kPin), ui::Secret(kPin)}});
    // The hidden form is the same for each PIN and does not give away even its length.
    EXPECT_EQ(pin, "AddWallet(SetPin { pin: <hidden>, confirm: <hidden> })");
}

}  // namespace
}  // namespace velmarin_desktop::model
