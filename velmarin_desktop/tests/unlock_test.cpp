// Key access through the PIN prompt: with_keys by seed state, Submit and Cancel, and the phrase
// slot around the action.
#include "velmarin_desktop/src/model/unlock.h"

#include <gtest/gtest.h>

#include "platform/base/src/log.h"
#include "testing/harnesses/model_harness/src/pin_answers.h"
#include "velmarin_desktop/tests/model_fixture.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
using namespace testing_model_harness;
namespace wf = velmarin_wallet::wallet_file;
using unlock::KeysResult;

// Drives the PIN prompt of the model through the harness and checks what the waiting action is
// given. with_keys on a locked wallet opens m.pin_prompt; submitted() sends the PIN and returns
// the id of the started check, and h.answer_pin brings the result back under that id. Recorded
// actions append their result as text to the fixture's outcomes, which shows both what they got
// and how often they ran. An id has to be taken from submitted() before a Cancel or a second
// prompt if a late answer is to be played.
constexpr const char* kPin = "482913";
// 16 bytes of entropy make a 12-word phrase. The same bytes go into pin_bytes() as the answer to a
// right PIN, so the unlocked phrase can be compared with phrase().
const base::Bytes kEntropy(16, 0);

bitcoin::Mnemonic phrase() {
    return bitcoin::Mnemonic::from_entropy(kEntropy).value();
}

// A result that is neither ok nor Cancelled is read as Failed; std::get throws for another
// alternative, so a new kind of error can't pass as text.
std::string outcome(const KeysResult& result) {
    if (result) return "ok";
    if (std::holds_alternative<unlock::keys_error::Cancelled>(result.error())) return "cancelled";
    return std::get<unlock::keys_error::Failed>(result.error()).text;
}

// Wallets 1 (phrase), 2 (locked), 3 (Jade), 4 (watch-only), 5 (locked, seed lost).
struct Unlock : ::testing::Test {
    Harness h{accepted()};
    // Refers into h, so it has to stay declared after it: members are initialized in the order of
    // declaration.
    Model& m = h.model();
    std::vector<std::string> outcomes;  // of every action called, in order
    Unlock() {
        for (std::uint64_t id = 1; id <= 5; ++id) put(m, id, "/w/w" + std::to_string(id) + ".vmk");
        m.wallets.at(DbId{1}).signer = phrase();
        // The second member is the count of wrong PINs. At 0 there are three attempts left; wallet
        // 5 below starts at 3, the limit, and is refused without a prompt.
        m.wallets.at(DbId{2}).signer = wf::LockedSeed{base::Secret<base::Bytes>({7, 7}), 0};
        m.wallets.at(DbId{3}).signer = jade_signer();
        m.wallets.at(DbId{4}).signer = wf::WatchOnly{};
        m.wallets.at(DbId{5}).signer = wf::LockedSeed{base::Secret<base::Bytes>({7, 7}), 3};
    }
    // The lambda keeps the fixture's this, as the action may run long after with_keys returned,
    // when the PIN answer comes.
    unlock::Action record() {
        return [this](Model&, Effects&, KeysResult r) { outcomes.push_back(outcome(r)); };
    }
    Effects& with_keys(std::uint64_t wallet, unlock::Action action) {
        return h.run([&](Model& model, Effects& e) {
            unlock::with_keys(model, DbId{wallet}, "sign the transaction", std::move(action), e);
        });
    }
    Effects& submit() {
        return h.ui(ui::msg::EnterPin{ui::enter_pin_msg::Submit{ui::Secret(kPin)}});
    }
    // Uses EXPECT because the ASSERT macros return without a value, which this function can't do.
    // The 0 avoids indexing an empty list after a failure.
    PinReqId submitted() {
        const auto jobs = pin_jobs(submit());
        EXPECT_EQ(jobs.size(), 1u);
        return jobs.empty() ? 0 : jobs[0]->job.id;
    }
    // std::get throws if wallet 2 no longer holds a LockedSeed, so reading the count also checks
    // that the seed stayed locked.
    std::uint32_t count() const {
        return std::get<wf::LockedSeed>(m.wallets.at(DbId{2}).signer).wrong_pins;
    }
};

TEST_F(Unlock, WithKeysBySeedState) {
    struct Case {
        std::uint64_t wallet;
        const char* outcome;
    };
    // Wallet 9 is not among the fixture's ids 1 to 5, which gives the closed case.
    const Case cases[] = {
        {9, "the wallet is closed"},
        {1, "ok"},
        {3, "ok"},  // the action drives the Jade itself
        {4, "a watch-only wallet has no keys to sign with"},
        {5,
         "the PIN was wrong too many times, the wallet can't sign anymore: restore it with its "
         "recovery phrase"},
    };
    for (const Case& c : cases) {
        outcomes.clear();
        // No effects and an outcome already recorded: for these wallets the action runs before
        // with_keys returns, whether it succeeds or fails.
        EXPECT_TRUE(with_keys(c.wallet, record()).empty());
        EXPECT_EQ(outcomes, std::vector<std::string>{c.outcome}) << c.wallet;
        EXPECT_FALSE(m.pin_prompt.has_value()) << c.wallet;
    }
}

TEST_F(Unlock, ALockedWalletOpensOnePromptAndASecondCallerFails) {
    with_keys(2, record());
    ASSERT_TRUE(m.pin_prompt.has_value());
    EXPECT_TRUE(outcomes.empty());
    const std::uint64_t first_id = m.pin_prompt->id;
    EXPECT_GE(first_id, 1u);
    EXPECT_EQ(m.pin_prompt->wallet_id, DbId{2});

    // The second caller is refused through its own action, at once. The open prompt keeps its id
    // and its waiting action, which is why outcomes holds a single entry here.
    with_keys(2, record());
    EXPECT_EQ(outcomes, std::vector<std::string>{"another action is waiting for the PIN"});
    EXPECT_EQ(m.pin_prompt->id, first_id);
    EXPECT_FALSE(m.pin_prompt->busy);

    // The first prompt keeps working, and the next one gets a later id.
    h.answer_pin(submitted(), pin_bytes(kEntropy));
    EXPECT_EQ(outcomes.back(), "ok");
    with_keys(2, record());
    EXPECT_GT(m.pin_prompt->id, first_id);
}

TEST_F(Unlock, SubmittingTwiceStartsOneCheck) {
    with_keys(2, record());
    const auto first = pin_jobs(submit());
    EXPECT_EQ(first.size(), 1u);
    EXPECT_TRUE(m.pin_prompt->busy);
    // The first submit made the prompt busy, and while it is busy a further submit starts no
    // check. The next line is stricter: no effect of another kind comes out either.
    EXPECT_TRUE(pin_jobs(submit()).empty());
    EXPECT_TRUE(h.ui(ui::msg::EnterPin{ui::enter_pin_msg::Submit{ui::Secret(kPin)}}).empty());
}

TEST_F(Unlock, WrongPinsKeepThePromptUntilTheSeedIsLost) {
    with_keys(2, record());
    // The count goes 0 to 1 here, leaving 2 of the 3 attempts. The second refusal leaves one, and
    // the third reaches 3 and loses the seed.
    h.answer_pin(submitted(), pin_refused());
    ASSERT_TRUE(m.pin_prompt.has_value());
    EXPECT_FALSE(m.pin_prompt->busy);
    EXPECT_EQ(m.pin_prompt->error, "wrong PIN, 2 attempts left");
    EXPECT_EQ(std::get<ui::page::EnterPin>(m.view().back()),
              (ui::page::EnterPin{m.wallets.at(DbId{2}).name(), "sign the transaction",
                                  "wrong PIN, 2 attempts left", false}));

    const PinReqId second = submitted();  // each submit clears the error while the check runs
    EXPECT_EQ(m.pin_prompt->error, std::nullopt);
    EXPECT_TRUE(std::get<ui::page::EnterPin>(m.view().back()).busy);
    h.answer_pin(second, pin_refused());
    EXPECT_EQ(m.pin_prompt->error, "wrong PIN, one attempt left");

    // Only this last refusal reaches the action; the two before it were shown in the prompt, so
    // outcomes has one entry.
    h.answer_pin(submitted(), pin_refused());
    EXPECT_FALSE(m.pin_prompt.has_value());
    EXPECT_EQ(outcomes, std::vector<std::string>{
                            "the PIN was wrong too many times, the wallet can't sign anymore: "
                            "restore it with its recovery phrase"});
    EXPECT_EQ(count(), 3u);
    // No prompt, no job for a lost seed.
    EXPECT_TRUE(with_keys(2, record()).empty());
    EXPECT_FALSE(m.pin_prompt.has_value());
}

TEST_F(Unlock, AnUnreachableServerKeepsThePromptWithItsText) {
    with_keys(2, record());
    h.answer_pin(submitted(), pin_unreachable("timed out"));
    ASSERT_TRUE(m.pin_prompt.has_value());
    EXPECT_EQ(m.pin_prompt->error, "can't reach the PIN server: timed out");
    // An unreachable server says nothing about the PIN, so no attempt is used up and the action
    // keeps waiting.
    EXPECT_EQ(count(), 0u);
    EXPECT_TRUE(outcomes.empty());
}

TEST_F(Unlock, TheActionHoldsThePhraseOnlyWhileItRuns) {
    EXPECT_EQ(m.wallets.at(DbId{2}).mnemonic().error(), "the wallet is locked");
    // Stays empty if the action never runs or leaves at its ASSERT, which returns from the lambda
    // alone. The check for true below then fails.
    std::optional<bool> held;
    with_keys(2, [&](Model& model, Effects&, KeysResult r) {
        ASSERT_TRUE(r);
        const auto keys = model.wallets.at(DbId{2}).mnemonic();
        held = keys.has_value() && keys->get() == phrase();
    });
    h.answer_pin(submitted(), pin_bytes(kEntropy));
    EXPECT_EQ(held, true);
    // The phrase is dropped once the action returns, while the signer is still a LockedSeed, so
    // the next action has to ask for the PIN again.
    EXPECT_FALSE(m.wallets.at(DbId{2}).unlocked.has_value());
    EXPECT_EQ(m.wallets.at(DbId{2}).mnemonic().error(), "the wallet is locked");
    EXPECT_FALSE(m.pin_prompt.has_value());
    EXPECT_TRUE(std::holds_alternative<wf::LockedSeed>(m.wallets.at(DbId{2}).signer));
    for (const auto& page : m.view())
        EXPECT_FALSE(std::holds_alternative<ui::page::EnterPin>(page));
}

TEST_F(Unlock, CancelEndsThePromptAndALateWrongPinStillCounts) {
    with_keys(2, record());
    const PinReqId job = submitted();
    h.ui(ui::msg::EnterPin{ui::enter_pin_msg::Cancel{}});
    EXPECT_EQ(outcomes, std::vector<std::string>{"cancelled"});
    EXPECT_FALSE(m.pin_prompt.has_value());
    // The check was under way when the prompt was cancelled. Its refusal still raises the stored
    // count from 0 to 1, but the action was already told "cancelled" and is not called again.
    h.answer_pin(job, pin_refused());
    EXPECT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(count(), 1u);
    EXPECT_TRUE(h.ui(ui::msg::EnterPin{ui::enter_pin_msg::Cancel{}}).empty());
}

// A late answer of a cancelled prompt leaves the next prompt alone.
TEST_F(Unlock, AnAnswerOfAnEarlierPromptIsDropped) {
    with_keys(2, record());
    const PinReqId old_job = submitted();
    h.ui(ui::msg::EnterPin{ui::enter_pin_msg::Cancel{}});
    with_keys(2, record());
    // Even a right answer belongs to the job it was asked for: the new prompt stays open, its
    // action is not called and the wallet stays locked.
    h.answer_pin(old_job, pin_bytes(kEntropy));
    ASSERT_TRUE(m.pin_prompt.has_value());
    EXPECT_EQ(outcomes, std::vector<std::string>{"cancelled"});
    EXPECT_FALSE(m.wallets.at(DbId{2}).unlocked.has_value());
}

// The one exception to "called once": the wallet closed between the read and the call.
TEST_F(Unlock, TheActionOfAWalletClosedDuringTheCheckIsDropped) {
    with_keys(2, record());
    const PinReqId job = submitted();
    // Taken straight out of the map, so the answer finds a prompt whose wallet is gone.
    m.wallets.erase(DbId{2});
    h.answer_pin(job, pin_bytes(kEntropy));
    EXPECT_TRUE(outcomes.empty());
    EXPECT_FALSE(m.pin_prompt.has_value());
}

}  // namespace
}  // namespace velmarin_desktop::model
