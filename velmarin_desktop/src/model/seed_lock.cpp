/*
 * Switches a wallet's signer between a plain phrase and a locked seed through chains of
 * asynchronous requests, each step handing its continuation to the next. Locking runs encrypt and
 * then store_seed; unlocking runs read and then store_seed; read alone yields the phrase and
 * leaves the wallet locked. The shared state is the signer of the open wallet, which answers look
 * up again by id because the wallet may have closed meanwhile. The order of writing differs:
 * store_seed changes the file first and memory after it, count_wrong_pins memory first.
 */
#include "velmarin_desktop/src/model/seed_lock.h"

#include <algorithm>
#include <utility>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/assert.h"
#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "velmarin_desktop/src/model/model.h"

namespace velmarin_desktop::model::seed_lock {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model::seed_lock";

namespace wallet_file = velmarin_wallet::wallet_file;
namespace kv_man = velmarin_wallet::kv_man;

// Null both for a wallet that is not open and for one whose signer is not a locked seed. The
// pointer leads into the signer itself, so it must not be kept across a change of the signer.
wallet_file::LockedSeed* locked_seed(Model& model, WalletId id) {
    const auto found = model.wallets.find(id);
    if (found == model.wallets.end()) return nullptr;
    return std::get_if<wallet_file::LockedSeed>(&found->second.signer);
}

// The answer to a refused PIN when `count` wrong PINs have now been entered in a row.
Error wrong_pin_error(std::uint32_t count) {
    // With the limit of 3, a count of 1 leaves two attempts, 2 leaves one, and 3 is SeedLost.
    // Testing with >= also keeps the unsigned subtraction from wrapping: reads in flight together
    // can push the count past the limit.
    if (count >= kWrongPinLimit) return error::SeedLost{};
    return error::WrongPin{kWrongPinLimit - count};
}

}  // namespace

std::string Error::what() const {
    // The cast hands std::visit the variant base itself instead of the derived Error.
    return std::visit(base::Overloaded{
                          [](const error::WrongPin& e) {
                              return e.attempts_left == 1 ? texts::pin::wrong_pin::one()
                                                          : texts::pin::wrong_pin::other(
                                                                {.attempts_left = e.attempts_left});
                          },
                          [](const error::SeedLost&) { return texts::pin::error::seed_lost(); },
                          [](const error::ServerUnreachable& e) {
                              return texts::pin::error::server_unreachable({.err = e.text});
                          },
                          [](const error::Other& e) { return e.text; },
                      },
                      static_cast<const variant&>(*this));
}

Error closed() {
    return error::Other{texts::common::wallet_closed()};
}

Error server_error(const velmarin_wallet::pin::Error& failure) {
    namespace pin = velmarin_wallet::pin;
    // Everything but an unreachable server becomes "invalid PIN data", a refused PIN too, so
    // callers test for WrongPin before they come here.
    if (const auto* unreachable = std::get_if<pin::ServerUnreachable>(&failure.kind)) {
        return error::ServerUnreachable{unreachable->message};
    }
    return error::Other{"invalid PIN data: " + failure.what()};
}

std::optional<std::string> check_new_pin(std::string_view pin, std::string_view confirm) {
    // Comparing with '0' and '9' admits ASCII digits only, whatever the locale. An empty PIN
    // passes this test and is caught by the length below.
    const bool digits = std::ranges::all_of(pin, [](char c) { return c >= '0' && c <= '9'; });
    // Both failures share one text: "12345" is too short and "12345a" has a letter, and each gets
    // the length message.
    if (pin.size() < kMinPinLength || pin.size() > kMaxPinLength || !digits) {
        return texts::pin::error::length({.min = kMinPinLength, .max = kMaxPinLength});
    }
    if (confirm != pin) return texts::pin::error::mismatch();
    return std::nullopt;
}

void encrypt(Model& model, base::Secret<std::string> pin, base::Secret<base::Bytes> entropy,
             Continuation<LockResult> then, Effects& effects) {
    // The first argument gives the direction: true here, with entropy to lock, and false in
    // `read`, with locked data to open.
    model.send_pin_request(
        true, std::move(pin), std::move(entropy),
        [then = std::move(then)](Model& m, Effects& e, runtime::PinResult result) mutable {
            if (result) {
                then(m, e, wallet_file::LockedSeed{std::move(*result), 0});
            } else if (result.error().is<velmarin_wallet::pin::WrongPin>()) {
                then(m, e,
                     std::unexpected(Error{error::Other{texts::pin::error::server_refused()}}));
            } else {
                then(m, e, std::unexpected(server_error(result.error())));
            }
        },
        effects);
}

// Only a plain phrase can be locked; the other signer states are refused before any PIN job
// starts. The wallet keeps its phrase until store_seed has succeeded, so a failure on the way
// leaves it unlocked.
void lock(Model& model, WalletId wallet, base::Secret<std::string> pin,
          Continuation<DoneResult> then, Effects& effects) {
    const auto found = model.wallets.find(wallet);
    if (found == model.wallets.end()) {
        then(model, effects, std::unexpected(closed()));
        return;
    }
    // Calls `then` at once, so each use has to return straight after it.
    const auto refuse = [&](std::string text) {
        then(model, effects, std::unexpected(Error{error::Other{std::move(text)}}));
    };
    // The std::get below needs a Mnemonic and throws on anything else: a new kind of signer needs
    // a check of its own here.
    const auto& signer = found->second.signer;
    if (std::holds_alternative<wallet_file::LockedSeed>(signer)) {
        return refuse("the wallet is locked already");
    }
    if (std::holds_alternative<wallet_file::JadeValue>(signer)) {
        return refuse("a Jade wallet has no seed to lock");
    }
    if (std::holds_alternative<wallet_file::WatchOnly>(signer)) {
        return refuse("a watch-only wallet has no seed to lock");
    }
    // The entropy is a Secret of its own; the phrase stays where it is until the lock is stored.
    auto entropy = std::get<bitcoin::Mnemonic>(signer).entropy();
    encrypt(
        model, std::move(pin), std::move(entropy),
        [wallet, then = std::move(then)](Model& m, Effects& e, LockResult locked) mutable {
            if (!locked) {
                then(m, e, std::unexpected(std::move(locked.error())));
                return;
            }
            store_seed(m, wallet, std::move(*locked), std::move(then), e);
        },
        effects);
}

void read(Model& model, WalletId wallet, base::Secret<std::string> pin,
          Continuation<PhraseResult> then, Effects& effects) {
    const auto found = model.wallets.find(wallet);
    if (found == model.wallets.end()) {
        then(model, effects, std::unexpected(closed()));
        return;
    }
    const auto* locked = std::get_if<wallet_file::LockedSeed>(&found->second.signer);
    if (locked == nullptr) {
        then(model, effects, std::unexpected(Error{error::Other{"the wallet is not locked"}}));
        return;
    }
    // Copied because `locked` points into the wallet, which may change or close before the answer
    // comes.
    const std::uint32_t started_with = locked->wrong_pins;
    if (started_with >= kWrongPinLimit) {
        then(model, effects, std::unexpected(Error{error::SeedLost{}}));
        return;
    }
    // The job gets a clone of the locked data, so the wallet's own seed stays in place and reading
    // changes nothing but the count.
    model.send_pin_request(
        false, std::move(pin), locked->pin_data.clone(),
        [wallet, started_with, then = std::move(then)](Model& m, Effects& e,
                                                       runtime::PinResult result) mutable {
            // The count as it stands now: another read may have changed it meanwhile.
            const auto* now = locked_seed(m, wallet);
            // Two reads that both start at 0 and are both refused give 1 and then 2; counting from
            // `started_with` would give 1 twice. That value serves only when the locked seed is
            // gone, and then just for the error text, as count_wrong_pins finds nothing to change.
            const std::uint32_t current = now != nullptr ? now->wrong_pins : started_with;
            if (result) {
                auto phrase = bitcoin::Mnemonic::from_entropy(result->expose());
                if (!phrase) {
                    then(m, e,
                         std::unexpected(
                             Error{error::Other{"invalid seed: " + phrase.error().what()}}));
                    return;
                }
                // A count of 0 needs no write. The reset is requested before `then` runs, because
                // the continuation of `unlock` requests the write of the plain phrase, and the
                // locked row must not come after it.
                if (current != 0) count_wrong_pins(m, wallet, 0, e);
                then(m, e, std::move(*phrase));
                return;
            }
            if (result.error().is<velmarin_wallet::pin::WrongPin>()) {
                const std::uint32_t count = current + 1;
                count_wrong_pins(m, wallet, count, e);
                then(m, e, std::unexpected(wrong_pin_error(count)));
                return;
            }
            // The PIN was not judged wrong, so the count stays as it is.
            then(m, e, std::unexpected(server_error(result.error())));
        },
        effects);
}

void unlock(Model& model, WalletId wallet, base::Secret<std::string> pin,
            Continuation<DoneResult> then, Effects& effects) {
    read(
        model, wallet, std::move(pin),
        [wallet, then = std::move(then)](Model& m, Effects& e, PhraseResult phrase) mutable {
            if (!phrase) {
                then(m, e, std::unexpected(std::move(phrase.error())));
                return;
            }
            store_seed(m, wallet, std::move(*phrase), std::move(then), e);
        },
        effects);
}

void store_seed(Model& model, WalletId wallet, wallet_file::Signer signer,
                Continuation<DoneResult> then, Effects& effects) {
    // Built before `signer` is moved into the continuation below.
    auto row = wallet_file::seed_entry(signer);
    if (!row) {
        then(model, effects, std::unexpected(Error{error::Other{"no seed to store"}}));
        return;
    }
    // The row of a plain phrase holds its entropy: it is wiped once the request owns a copy.
    base::Secret<base::Bytes> value(std::move(row->value));
    model.send_kv_request(
        kv_man::Update{wallet, std::move(row->key), value.expose()},
        [wallet, signer = std::move(signer), then = std::move(then)](
            Model& m, Effects& e, kv_man::Result result) mutable {
            if (!result) {
                then(m, e,
                     std::unexpected(Error{error::Other{
                         texts::pin::error::write_wallet_file({.err = result.error().what()})}}));
                return;
            }
            // The file already holds the new seed state at this point: a wallet closed during the
            // write gets the closed error although the write succeeded.
            const auto found = m.wallets.find(wallet);
            if (found == m.wallets.end()) {
                then(m, e, std::unexpected(closed()));
                return;
            }
            found->second.signer = std::move(signer);
            then(m, e, {});
        },
        effects);
}

void count_wrong_pins(Model& model, WalletId wallet, std::uint32_t count, Effects& effects) {
    auto* locked = locked_seed(model, wallet);
    if (locked == nullptr) return;
    // Set before the write is requested, so that the next refusal counts from here even if it
    // arrives before the file is written.
    locked->wrong_pins = count;
    // The row is made from a clone, since the open wallet keeps its locked seed.
    auto row = wallet_file::seed_entry(wallet_file::Signer(locked->clone()));
    VM_ASSERT(row.has_value(), "must exist");
    model.send_kv_request(
        kv_man::Update{wallet, std::move(row->key), std::move(row->value)},
        [](Model&, Effects&, kv_man::Result result) {
            if (!result) {
                VM_LOG_TO(kTarget, base::log::Level::Error, "can't record the wrong PINs: {}",
                          result.error().what());
            }
        },
        effects);
}

}  // namespace velmarin_desktop::model::seed_lock
