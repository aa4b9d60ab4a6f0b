// The PIN lock of a seed through the harness: PIN jobs and wallet-file writes answered by hand.
#include "velmarin_desktop/src/model/seed_lock.h"

#include <gtest/gtest.h>

#include "platform/base/src/log.h"
#include "testing/harnesses/model_harness/src/pin_answers.h"
#include "velmarin_desktop/tests/model_fixture.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
using namespace testing_model_harness;
namespace wf = velmarin_wallet::wallet_file;
namespace kv = velmarin_wallet::kv_man;
using seed_lock::DoneResult;
using seed_lock::PhraseResult;

// Drives the seed lock's read, lock, unlock and store_seed on a model whose effects are inspected
// instead of executed. A test starts an operation with h.run, takes the request id out of the
// returned effects and hands the answer back through h.send, h.answer_pin or h.answer_kv. That
// runs the operation's continuation, which fills an optional, so an optional that is still empty
// means the operation is waiting. The wrong-PIN count lives in two places, the signer in memory
// and the seed record sent to the file, and the tests check both.
constexpr const char* kPin = "482913";
const base::Bytes kEntropy(16, 0);  // "abandon" eleven times, then "about"
// Opaque to the tests: it is compared byte for byte in jobs and records and never decrypted here.
const base::Bytes kBlob = {0xb1, 0x0b, 0x5e};

bitcoin::Mnemonic phrase() {
    return bitcoin::Mnemonic::from_entropy(kEntropy).value();
}
// The blob is the same for every locked seed made here, so two of them with equal counts compare
// equal as signers.
wf::LockedSeed locked_seed(std::uint32_t count) {
    return wf::LockedSeed{base::Secret<base::Bytes>(kBlob), count};
}

// The wrong-PIN count that a seed record holds.
std::uint32_t stored_count(const kv::Update& update) {
    // The key is checked as well, so that a write to some other record can't pass for a count.
    EXPECT_EQ(update.key, codec::compact::encode(wf::Key{wf::key::Seed{}}));
    auto value = codec::compact::decode<wf::SeedValue>(update.value);
    EXPECT_TRUE(value && std::holds_alternative<wf::LockedSeed>(*value));
    return std::get<wf::LockedSeed>(*value).wrong_pins;
}

// ASSERT_ macros need a function that returns void, so a wrong number of requests is reported with
// EXPECT_ and 0 is returned when there is none, rather than calling front() on an empty list.
kv::ReqId kv_id(const Effects& effects) {
    const auto requests = effects_of<effect::Kv>(effects);
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? 0 : requests.front()->id;
}

// Works as kv_id does, for PIN jobs. It takes the effects of the update that started the
// operation, so calls can be nested: pin_id(read(result)).
PinReqId pin_id(const Effects& effects) {
    const auto jobs = pin_jobs(effects);
    EXPECT_EQ(jobs.size(), 1u);
    return jobs.empty() ? 0 : jobs.front()->job.id;
}

// Wallets 1 (phrase), 2 (locked, count 0), 3 (Jade) and 4 (watch-only).
struct SeedLock : ::testing::Test {
    Harness h{accepted()};
    // Must stay below h: members are initialised in declaration order, and this reference is bound
    // to h's model.
    Model& m = h.model();
    SeedLock() {
        put(m, 1, "/w/plain.vmk");
        put(m, 2, "/w/locked.vmk");
        put(m, 3, "/w/jade.vmk");
        put(m, 4, "/w/watch.vmk");
        m.wallets.at(DbId{1}).signer = phrase();
        m.wallets.at(DbId{2}).signer = locked_seed(0);
        m.wallets.at(DbId{3}).signer = jade_signer();
        m.wallets.at(DbId{4}).signer = wf::WatchOnly{};
    }
    // Returns a reference, so tests can also set the count through it. std::get throws if wallet 2
    // no longer holds a locked seed, so don't call it after a completed unlock.
    wf::LockedSeed& locked() { return std::get<wf::LockedSeed>(m.wallets.at(DbId{2}).signer); }

    // The continuation keeps a reference to out, which must therefore outlive the answer to the
    // PIN job.
    Effects& read(std::optional<PhraseResult>& out, std::uint64_t wallet = 2) {
        return h.run([&out, wallet](Model& model, Effects& e) {
            seed_lock::read(
                model, DbId{wallet}, base::Secret<std::string>(kPin),
                [&out](Model&, Effects&, PhraseResult r) { out = std::move(r); }, e);
        });
    }
    // lock and unlock take the same arguments, so one helper serves both. As with read, out must
    // live until the operation has answered.
    template <class Op>
    Effects& done_op(Op op, std::optional<DoneResult>& out, std::uint64_t wallet) {
        return h.run([&out, wallet, op](Model& model, Effects& e) {
            op(
                model, DbId{wallet}, base::Secret<std::string>(kPin),
                [&out](Model&, Effects&, DoneResult r) { out = std::move(r); }, e);
        });
    }
};

// Keeps a continuation that never ran apart from an error, and names a phrase without printing its
// words in a failed expectation.
std::string text_of(const std::optional<PhraseResult>& r) {
    if (!r) return "no answer";
    return *r ? "a phrase" : r->error().what();
}
std::string text_of(const std::optional<DoneResult>& r) {
    if (!r) return "no answer";
    return *r ? "done" : r->error().what();
}

// "12345" against "99999" breaks both rules and must report the length, which fixes the order of
// the two checks.
TEST(CheckNewPin, LengthFirstThenTheConfirmation) {
    struct Case {
        const char* pin;
        const char* confirm;
        std::optional<std::string> error;
    };
    const std::string length = "the PIN must be 6 to 8 digits";
    const std::string mismatch = "the PINs don't match";
    // Five and nine digits lie just outside the range. "12345a" has six characters but one is no
    // digit, and the two full-width digits take six bytes, so counting bytes alone would let them
    // through. "000000" shows that a weak PIN is not refused.
    const Case cases[] = {
        {"12345", "12345", length},
        {"123456789", "123456789", length},
        {"12345a", "12345a", length},
        {"12345", "99999", length},
        {"\xef\xbc\x91\xef\xbc\x92", "\xef\xbc\x91\xef\xbc\x92", length},  // full-width digits
        {"123456", "123457", mismatch},
        {"123456", "", mismatch},
        {"12345678", "12345678", std::nullopt},
        {"000000", "000000", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(seed_lock::check_new_pin(c.pin, c.confirm), c.error) << c.pin << " " << c.confirm;
    }
}

// The server only says that it refused; the attempts left come from the model's own count, as 3 -
// 1 = 2 after the first refusal. The count writes stay unanswered here, so each read works from
// the count in memory.
TEST_F(SeedLock, ThreeWrongPinsLoseTheSeedAndThenNoJobIsSent) {
    const std::pair<std::uint32_t, const char*> walk[] = {
        {1, "wrong PIN, 2 attempts left"},
        {2, "wrong PIN, one attempt left"},
        {3,
         "the PIN was wrong too many times, the wallet can't sign anymore: restore it with its "
         "recovery phrase"},
    };
    for (const auto& [count, text] : walk) {
        std::optional<PhraseResult> result;
        auto& sent = read(result);
        // Nothing may be reported before the server has answered.
        ASSERT_FALSE(result.has_value());
        const auto job = pin_jobs(sent);
        ASSERT_EQ(job.size(), 1u);
        // A read asks for a decryption of the stored blob, with the PIN as it was typed.
        EXPECT_FALSE(job[0]->job.encrypt);
        EXPECT_EQ(job[0]->job.data.expose(), kBlob);
        EXPECT_EQ(job[0]->job.pin.expose(), kPin);
        h.answer_pin(job[0]->job.id, pin_refused());
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(text_of(result), text);
        // Counted in memory at once, and written with the same blob.
        EXPECT_EQ(locked().wrong_pins, count);
    }
    std::optional<PhraseResult> lost;
    auto& none = read(lost);
    // With three wrong PINs counted, the read answers within its own update and the server is not
    // asked again.
    EXPECT_TRUE(pin_jobs(none).empty());
    ASSERT_TRUE(lost && !*lost);
    EXPECT_TRUE(std::holds_alternative<seed_lock::error::SeedLost>(lost->error()));
}

// The count write of each refusal goes out in the update that handles the answer.
TEST_F(SeedLock, EachRefusalWritesTheSeedRecordWithTheNewCount) {
    // The count is not reset between rounds, so the refusals add up to 1, 2 and 3. The third has
    // to be written too, or reopening the file would give the attempts back.
    for (std::uint32_t expected : {1u, 2u, 3u}) {
        std::optional<PhraseResult> result;
        const PinReqId id = pin_id(read(result));
        auto& answered = h.send(runtime::msg::Pin{id, pin_refused()});
        const auto writes = kv_updates(answered);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0]->db, DbId{2});
        EXPECT_EQ(stored_count(*writes[0]), expected);
        // The record is replaced as a whole, so the blob has to travel with the new count; a write
        // without it would destroy the seed.
        auto value = codec::compact::decode<wf::SeedValue>(writes[0]->value);
        EXPECT_EQ(std::get<wf::LockedSeed>(*value).pin_data.expose(), kBlob);
    }
}

// From 0 a right PIN changes nothing, so the file is left alone. From 2 the count goes to 0 in
// memory and in the record.
TEST_F(SeedLock, ARightPinResetsTheCountOnlyWhenItWasNotZero) {
    for (std::uint32_t count : {0u, 2u}) {
        SCOPED_TRACE(count);
        locked().wrong_pins = count;
        std::optional<PhraseResult> result;
        const PinReqId id = pin_id(read(result));
        auto& answered = h.send(runtime::msg::Pin{id, pin_bytes(kEntropy)});
        ASSERT_TRUE(result && *result) << text_of(result);
        EXPECT_EQ(**result, phrase());
        EXPECT_EQ(locked().wrong_pins, 0u);
        const auto writes = kv_updates(answered);
        if (count == 0) {
            EXPECT_TRUE(writes.empty());
        } else {
            ASSERT_EQ(writes.size(), 1u);
            // If the reset were not written, the 2 would return on reopening and a single wrong
            // PIN would then lose the seed.
            EXPECT_EQ(stored_count(*writes[0]), 0u);
        }
    }
}

// Two reads in flight (the prompt and the settings dialog): both refusals count.
TEST_F(SeedLock, TwoRefusedReadsInFlightBothCount) {
    // Both reads start while the count is 1. If each added one to the value it saw at its start,
    // the result would be 2; adding to the current value gives 3.
    locked().wrong_pins = 1;
    std::optional<PhraseResult> first;
    std::optional<PhraseResult> second;
    const PinReqId a = pin_id(read(first));
    const PinReqId b = pin_id(read(second));
    h.answer_pin(a, pin_refused());
    h.answer_pin(b, pin_refused());
    EXPECT_EQ(locked().wrong_pins, 3u);
    // The texts follow the order of the answers: the first refusal brings the count to 2, the
    // second to 3, which is the loss of the seed.
    EXPECT_EQ(text_of(first), "wrong PIN, one attempt left");
    ASSERT_TRUE(second && !*second);
    EXPECT_TRUE(std::holds_alternative<seed_lock::error::SeedLost>(second->error()));
}

// The read that started first is answered last. The right PIN takes the count from 1 to 0, so the
// late refusal makes it 1, not 2.
TEST_F(SeedLock, ARefusalAfterARightPinCountsFromTheReset) {
    locked().wrong_pins = 1;
    std::optional<PhraseResult> wrong;
    std::optional<PhraseResult> right;
    const PinReqId a = pin_id(read(wrong));
    const PinReqId b = pin_id(read(right));
    h.answer_pin(b, pin_bytes(kEntropy));
    EXPECT_EQ(locked().wrong_pins, 0u);
    h.answer_pin(a, pin_refused());
    EXPECT_EQ(locked().wrong_pins, 1u);
    EXPECT_EQ(text_of(wrong), "wrong PIN, 2 attempts left");
}

// Failures without a refusal count nothing and write nothing.
TEST_F(SeedLock, OtherFailuresLeaveTheCount) {
    struct Case {
        runtime::PinResult answer;
        const char* text;
    };
    // In the last case the server does answer with data, but three bytes are no valid entropy, so
    // the failure comes from building the phrase. The array is not const because the answers are
    // moved out of it.
    Case cases[] = {
        {pin_unreachable("connection refused"), "can't reach the PIN server: connection refused"},
        {pin_invalid_data("bad record"), "invalid PIN data: bad record"},
        {pin_bytes({1, 2, 3}), "invalid seed: "},
    };
    // Starting from 1 makes both mistakes visible: an extra count would give 2, a reset 0.
    locked().wrong_pins = 1;
    for (auto& c : cases) {
        std::optional<PhraseResult> result;
        const PinReqId id = pin_id(read(result));
        auto& answered = h.send(runtime::msg::Pin{id, std::move(c.answer)});
        EXPECT_TRUE(kv_updates(answered).empty()) << c.text;
        // rfind with position 0 matches only at the start, so this tests for a prefix.
        EXPECT_EQ(text_of(result).rfind(c.text, 0), 0u) << text_of(result);
        EXPECT_EQ(locked().wrong_pins, 1u);
    }
}

// The built-in placeholder server refuses every job before any call, as an unreachable server:
// a read counts no wrong PIN and a lock changes nothing.
TEST_F(SeedLock, ThePlaceholderServerIsUnreachableAndCountsNothing) {
    // The error comes from the real PIN client, so the text checked below is the one it produces.
    // Each call makes a new error to hand over as an answer.
    const auto refusal = [] {
        return velmarin_wallet::pin::encrypt(velmarin_wallet::pin::PinServer::tervalon(),
                                             base::Secret<base::Bytes>(kEntropy),
                                             base::Secret<std::string>(kPin), std::nullopt);
    };
    ASSERT_FALSE(refusal());
    const std::string text = "can't reach the PIN server: no PIN server configured";

    std::optional<PhraseResult> read_result;
    auto& read_sent =
        h.send(runtime::msg::Pin{pin_id(read(read_result)), std::unexpected(refusal().error())});
    EXPECT_TRUE(kv_updates(read_sent).empty());
    EXPECT_EQ(text_of(read_result), text);
    EXPECT_EQ(locked().wrong_pins, 0u);

    std::optional<DoneResult> lock_result;
    // Wallet 1 holds its phrase in the clear, so the lock gets as far as sending a job before it
    // fails.
    auto& lock_sent = h.send(runtime::msg::Pin{pin_id(done_op(seed_lock::lock, lock_result, 1)),
                                               std::unexpected(refusal().error())});
    EXPECT_TRUE(kv_updates(lock_sent).empty());
    EXPECT_EQ(text_of(lock_result), text);
    EXPECT_EQ(m.wallets.at(DbId{1}).signer, wf::Signer(phrase()));
}

// Wallet 9 does not exist. A read has one text for every signer that is not locked, while a lock
// tells them apart.
TEST_F(SeedLock, ErrorsFoundBeforeAnyJobAnswerAtOnce) {
    struct Case {
        std::uint64_t wallet;
        bool lock;  // lock, else read
        const char* text;
    };
    const Case cases[] = {
        {9, false, "the wallet is closed"},
        {1, false, "the wallet is not locked"},
        {3, false, "the wallet is not locked"},
        {9, true, "the wallet is closed"},
        {2, true, "the wallet is locked already"},
        {3, true, "a Jade wallet has no seed to lock"},
        {4, true, "a watch-only wallet has no seed to lock"},
    };
    for (const Case& c : cases) {
        // A pointer, because both helpers return a reference and only the branch decides which one
        // is called.
        Effects* sent = nullptr;
        std::string text;
        if (c.lock) {
            std::optional<DoneResult> result;
            sent = &done_op(seed_lock::lock, result, c.wallet);
            text = text_of(result);
        } else {
            std::optional<PhraseResult> result;
            sent = &read(result, c.wallet);
            text = text_of(result);
        }
        EXPECT_EQ(text, c.text) << c.wallet;
        // Stricter than looking for PIN jobs: the refusal may leave no effect of any kind.
        EXPECT_TRUE(sent->empty()) << c.wallet;
    }
}

// Walks the lock through its two waits: the PIN server encrypts the entropy, then the file
// confirms the new record. Only the second answer changes the signer and runs the continuation.
TEST_F(SeedLock, LockStoresTheLockedSeedOnceWritten) {
    std::optional<DoneResult> result;
    auto& sent = done_op(seed_lock::lock, result, 1);
    const auto jobs = pin_jobs(sent);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(jobs[0]->job.encrypt);
    EXPECT_EQ(jobs[0]->job.data.expose(), kEntropy);
    auto& answered = h.send(runtime::msg::Pin{jobs[0]->job.id, pin_bytes(kBlob)});
    const auto writes = kv_updates(answered);
    ASSERT_EQ(writes.size(), 1u);
    // A new lock starts with no wrong PINs.
    EXPECT_EQ(stored_count(*writes[0]), 0u);
    // Not before the file holds it.
    EXPECT_TRUE(std::holds_alternative<bitcoin::Mnemonic>(m.wallets.at(DbId{1}).signer));
    EXPECT_FALSE(result.has_value());
    h.answer_kv(kv_id(answered), kv::Updated{});
    EXPECT_EQ(text_of(result), "done");
    EXPECT_EQ(m.wallets.at(DbId{1}).signer, wf::Signer(locked_seed(0)));
}

TEST_F(SeedLock, ARefusedLockAndAFailedWriteChangeNothing) {
    std::optional<DoneResult> refused;
    // There is no stored count to raise while a lock is being set up, so the refusal has a text of
    // its own without attempts left.
    h.answer_pin(pin_id(done_op(seed_lock::lock, refused, 1)), pin_refused());
    EXPECT_EQ(text_of(refused), "the PIN server refused the PIN");

    // The same wallet can be locked again at once, since the refusal left its phrase in place.
    std::optional<DoneResult> unwritten;
    auto& answered =
        h.send(runtime::msg::Pin{pin_id(done_op(seed_lock::lock, unwritten, 1)), pin_bytes(kBlob)});
    h.answer_kv(kv_id(answered), std::unexpected(kv::Error{kv::NotOpen{}}));
    EXPECT_EQ(text_of(unwritten).rfind("can't write the wallet file: ", 0), 0u)
        << text_of(unwritten);
    // The file still has the phrase in the clear, so memory must keep it too.
    EXPECT_TRUE(std::holds_alternative<bitcoin::Mnemonic>(m.wallets.at(DbId{1}).signer));
}

// The server's decrypted entropy is stored as a plain seed record, and the signer changes after
// the write is confirmed.
TEST_F(SeedLock, UnlockStoresThePhraseInTheClear) {
    std::optional<DoneResult> result;
    auto& answered = h.send(
        runtime::msg::Pin{pin_id(done_op(seed_lock::unlock, result, 2)), pin_bytes(kEntropy)});
    const auto writes = kv_updates(answered);
    ASSERT_EQ(writes.size(), 1u);
    auto value = codec::compact::decode<wf::SeedValue>(writes[0]->value);
    ASSERT_TRUE(value && std::holds_alternative<wf::SeedEntropy>(*value));
    EXPECT_EQ(std::get<wf::SeedEntropy>(*value).entropy.expose(), kEntropy);
    h.answer_kv(kv_id(answered), kv::Updated{});
    EXPECT_EQ(text_of(result), "done");
    EXPECT_EQ(m.wallets.at(DbId{2}).signer, wf::Signer(phrase()));

    std::optional<DoneResult> wrong;
    // Wallet 2 is in the clear by now, so wallet 1 is locked by hand to try a wrong PIN.
    m.wallets.at(DbId{1}).signer = locked_seed(0);
    h.answer_pin(pin_id(done_op(seed_lock::unlock, wrong, 1)), pin_refused());
    // A refused unlock counts like a refused read: 0 becomes 1, which leaves 2 attempts.
    EXPECT_EQ(text_of(wrong), "wrong PIN, 2 attempts left");
}

TEST_F(SeedLock, StoreSeedNeedsARecordAndAnOpenWallet) {
    // A Jade signer has no seed to put in a record, so the answer comes without any write being
    // confirmed.
    std::optional<DoneResult> jade;
    h.run([&](Model& model, Effects& e) {
        seed_lock::store_seed(
            model, DbId{1}, jade_signer(),
            [&](Model&, Effects&, DoneResult r) { jade = std::move(r); }, e);
    });
    EXPECT_EQ(text_of(jade), "no seed to store");

    std::optional<DoneResult> closed;
    auto& sent = h.run([&](Model& model, Effects& e) {
        seed_lock::store_seed(
            model, DbId{1}, phrase(),
            [&](Model&, Effects&, DoneResult r) { closed = std::move(r); }, e);
    });
    // The wallet goes away between the write and its answer. The continuation must still run, with
    // an error, and not touch the erased entry.
    m.wallets.erase(DbId{1});
    h.answer_kv(kv_id(sent), kv::Updated{});
    EXPECT_EQ(text_of(closed), "the wallet is closed");
}

TEST_F(SeedLock, AFailedCountWriteIsOnlyLogged) {
    std::optional<PhraseResult> result;
    auto& answered = h.send(runtime::msg::Pin{pin_id(read(result)), pin_refused()});
    // Starts after the refusal was handled, so that the single record expected below can only come
    // from the failed write.
    base::log::ScopedCapture capture;
    h.answer_kv(kv_id(answered), std::unexpected(kv::Error{kv::NotOpen{}}));
    const auto records = capture.sink().records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].target, "velmarin_desktop::model::seed_lock");
    EXPECT_EQ(records[0].message.rfind("can't record the wrong PINs: ", 0), 0u);
    // The failed write doesn't take the count back in memory, and the user is shown no error for
    // it.
    EXPECT_EQ(locked().wrong_pins, 1u);
    EXPECT_TRUE(m.errors.empty());
}

}  // namespace
}  // namespace velmarin_desktop::model
