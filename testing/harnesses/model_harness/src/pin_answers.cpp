/*
 * Wraps canned outcomes of a PIN job in the result type the runtime uses, and picks jobs and
 * wallet-file updates out of a list of effects. The three failing builders differ in the
 * pin::Error alternative they put in std::unexpected. The two pickers return pointers into the
 * caller's list, so the list must outlive them and stay unchanged while they are used.
 */
#include "testing/harnesses/model_harness/src/pin_answers.h"

namespace testing_model_harness {

namespace pin = velmarin_wallet::pin;
namespace model = velmarin_desktop::model;

velmarin_desktop::runtime::PinResult pin_bytes(base::Bytes bytes) {
    return base::Secret<base::Bytes>(std::move(bytes));
}

velmarin_desktop::runtime::PinResult pin_refused() {
    return std::unexpected(pin::Error{pin::WrongPin{}});
}

velmarin_desktop::runtime::PinResult pin_unreachable(std::string text) {
    return std::unexpected(pin::Error{pin::ServerUnreachable{std::move(text)}});
}

velmarin_desktop::runtime::PinResult pin_invalid_data(std::string text) {
    return std::unexpected(pin::Error{pin::Other{std::move(text)}});
}

std::vector<const model::effect::Pin*> pin_jobs(const model::Effects& effects) {
    std::vector<const model::effect::Pin*> jobs;
    for (const auto& item : effects) {
        if (const auto* job = std::get_if<model::effect::Pin>(&item)) jobs.push_back(job);
    }
    return jobs;
}

std::vector<const velmarin_wallet::kv_man::Update*> kv_updates(const model::Effects& effects) {
    std::vector<const velmarin_wallet::kv_man::Update*> updates;
    for (const auto& item : effects) {
        // An update lies two variants deep: the effect must hold a Kv, and that Kv's request an
        // Update. Kv effects with another request are passed over.
        if (const auto* kv = std::get_if<model::effect::Kv>(&item)) {
            if (const auto* update = std::get_if<velmarin_wallet::kv_man::Update>(&kv->request)) {
                updates.push_back(update);
            }
        }
    }
    return updates;
}

}  // namespace testing_model_harness
