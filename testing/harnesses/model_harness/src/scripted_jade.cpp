/*
 * Stands in for the manager by noting each call in public fields and appending effects to the list
 * the caller passes. Batches from then_emit wait in a first-in, first-out queue; a request or a
 * close takes one batch, while open leaves the queue alone.
 */
#include "testing/harnesses/model_harness/src/scripted_jade.h"

namespace testing_model_harness {

namespace jade = velmarin_wallet::jade;

void ScriptedJade::open(const std::string& name, jade::Effects& effects) {
    opened.push_back(name);
    effects.push_back(jade::effect::Device{velmarin_wallet::device::DeviceId::make(),
                                           velmarin_wallet::device::Open{name}});
}

void ScriptedJade::close(jade::Effects& effects) {
    ++closes;
    effects.push_back(jade::effect::Device{velmarin_wallet::device::DeviceId::make(),
                                           velmarin_wallet::device::Close{}});
    // With batches A and B queued, close appends its Close command and then A, and the next
    // request appends B. With nothing queued, a request appends no effect at all.
    if (!scripted_.empty()) {
        for (auto& item : scripted_.front()) effects.push_back(std::move(item));
        scripted_.pop_front();
    }
}

void ScriptedJade::request(jade::ReqId id, jade::protocol::Request request,
                           jade::Effects& effects) {
    requested.push_back(id);
    methods.emplace_back(request.method());
    if (!scripted_.empty()) {
        for (auto& item : scripted_.front()) effects.push_back(std::move(item));
        scripted_.pop_front();
    }
}

void ScriptedJade::then_emit(jade::Effects effects) {
    scripted_.push_back(std::move(effects));
}

jade::Effect jade_reply(jade::ReqId id,
                        std::expected<jade::protocol::Response, jade::Error> result) {
    return jade::effect::Response{id, std::move(result)};
}

}  // namespace testing_model_harness
