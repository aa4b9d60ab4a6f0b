// The model's own names that its modules share: the model, its continuations and its wallets.
#pragma once

#include <functional>
#include <map>

#include "velmarin_desktop/src/model/effect.h"
#include "velmarin_wallet/src/kv_man.h"

namespace velmarin_desktop::model {

struct Model;

// A one-shot callback kept by the model until its answer comes: it gets the whole model and the
// effect list of the update in which the answer is handled.
template <class... Args>
using Continuation = std::move_only_function<void(Model&, Effects&, Args...)>;

using WalletId = velmarin_wallet::kv_man::DbId;

namespace wallet {
struct Wallet;
}
using Wallets = std::map<WalletId, wallet::Wallet>;

}  // namespace velmarin_desktop::model
