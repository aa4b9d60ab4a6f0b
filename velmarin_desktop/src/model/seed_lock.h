// The PIN lock of a software wallet's seed, as the model drives it: checking a new PIN, locking
// and unlocking through PIN-server jobs, counting wrong PINs, and writing every change of the
// seed state into the wallet's file before the open wallet takes it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/base/src/bytes.h"
#include "platform/base/src/secret.h"
#include "platform/bitcoin/src/mnemonic.h"
#include "velmarin_desktop/src/model/fwd.h"
#include "velmarin_wallet/src/pin.h"
#include "velmarin_wallet/src/wallet_file.h"

namespace velmarin_desktop::model::seed_lock {

// A locked seed whose wrong-PIN count has reached this is lost for signing.
inline constexpr std::uint32_t kWrongPinLimit = 3;
inline constexpr std::size_t kMinPinLength = 6;
inline constexpr std::size_t kMaxPinLength = 8;

namespace error {
struct WrongPin {
    std::uint32_t attempts_left = 0;
    friend bool operator==(const WrongPin&, const WrongPin&) = default;
};
struct SeedLost {
    friend bool operator==(const SeedLost&, const SeedLost&) = default;
};
struct ServerUnreachable {
    std::string text;
    friend bool operator==(const ServerUnreachable&, const ServerUnreachable&) = default;
};
struct Other {
    std::string text;
    friend bool operator==(const Other&, const Other&) = default;
};
}  // namespace error

struct Error
    : std::variant<error::WrongPin, error::SeedLost, error::ServerUnreachable, error::Other> {
    using variant::variant;
    // The text shown to the user, in the current language.
    std::string what() const;
};

using LockResult = std::expected<velmarin_wallet::wallet_file::LockedSeed, Error>;
using PhraseResult = std::expected<bitcoin::Mnemonic, Error>;
using DoneResult = std::expected<void, Error>;

// None when `pin` is 6 to 8 ASCII digits and `confirm` equals it byte for byte; otherwise the
// translated reason, the length rule first.
std::optional<std::string> check_new_pin(std::string_view pin, std::string_view confirm);

// Locks `entropy` under `pin` through a PIN-server job; the locked seed starts with count 0.
void encrypt(Model& model, base::Secret<std::string> pin, base::Secret<base::Bytes> entropy,
             Continuation<LockResult> then, Effects& effects);

// Locks the open wallet's plain phrase under `pin` and stores the locked seed.
void lock(Model& model, WalletId wallet, base::Secret<std::string> pin,
          Continuation<DoneResult> then, Effects& effects);

// The phrase of the wallet's locked seed, read with `pin`. A refusal counts a wrong PIN from the
// wallet's count at the time the answer arrives, so that reads in flight together all count;
// at the limit the seed is lost and the PIN server is not asked again.
void read(Model& model, WalletId wallet, base::Secret<std::string> pin,
          Continuation<PhraseResult> then, Effects& effects);

// Reads the phrase with `pin` and stores it in the clear, which removes the PIN.
void unlock(Model& model, WalletId wallet, base::Secret<std::string> pin,
            Continuation<DoneResult> then, Effects& effects);

// Writes the seed record of `signer` into the wallet's file and, once that succeeded, makes it
// the open wallet's seed state. A Jade or watch-only state has no record: "no seed to store".
void store_seed(Model& model, WalletId wallet, velmarin_wallet::wallet_file::Signer signer,
                Continuation<DoneResult> then, Effects& effects);

// Sets the wrong-PIN count of a wallet that is still open and locked, at once in memory and then
// in its file; a failed write is only logged.
void count_wrong_pins(Model& model, WalletId wallet, std::uint32_t count, Effects& effects);

// The error of a wallet that is no longer open.
Error closed();

// A PIN-job failure other than a refusal: a transport failure is ServerUnreachable, bad data is
// "invalid PIN data: {}".
Error server_error(const velmarin_wallet::pin::Error& error);

}  // namespace velmarin_desktop::model::seed_lock
