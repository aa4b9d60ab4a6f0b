// PIN jobs as the model's tests see them: the jobs among an update's effects, and each kind of
// answer the executor can give (the key, a refusal, a transport failure, bad data).
#pragma once

#include <string>
#include <vector>

#include "velmarin_desktop/src/model/effect.h"
#include "velmarin_desktop/src/runtime_msg.h"

namespace testing_model_harness {

// The job's result: the unlocked secret, or the stored record of a lock.
velmarin_desktop::runtime::PinResult pin_bytes(base::Bytes bytes);
// The PIN server refused the PIN (a wrong PIN for an unlock).
velmarin_desktop::runtime::PinResult pin_refused();
velmarin_desktop::runtime::PinResult pin_unreachable(std::string text);
velmarin_desktop::runtime::PinResult pin_invalid_data(std::string text);

// The PIN jobs among `effects`, in order.
std::vector<const velmarin_desktop::model::effect::Pin*> pin_jobs(
    const velmarin_desktop::model::Effects& effects);
// The wallet-file updates among `effects`, in order.
std::vector<const velmarin_wallet::kv_man::Update*> kv_updates(
    const velmarin_desktop::model::Effects& effects);

}  // namespace testing_model_harness
