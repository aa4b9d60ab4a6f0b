// A scripted Jade protocol manager for model tests: it records what the link asks of it
// and answers with the effects the test scripts (Opened, replies, Closed), with no framing.
#pragma once

#include <deque>
#include <expected>
#include <string>
#include <vector>

#include "velmarin_wallet/src/jade/manager.h"

namespace testing_model_harness {

class ScriptedJade {
public:
    // The manager's interface as the link uses it. `open` and `close` answer with a device
    // command each, as the real manager does; `request` records the request and answers with
    // the effects queued by `then_emit`, if any.
    void open(const std::string& name, velmarin_wallet::jade::Effects& effects);
    void close(velmarin_wallet::jade::Effects& effects);
    void request(velmarin_wallet::jade::ReqId id, velmarin_wallet::jade::protocol::Request request,
                 velmarin_wallet::jade::Effects& effects);

    // Effects the next `request` or `close` appends after its own.
    void then_emit(velmarin_wallet::jade::Effects effects);

    std::vector<std::string> opened;  // device names
    std::vector<velmarin_wallet::jade::ReqId> requested;
    std::vector<std::string> methods;  // of the requests, in order
    int closes = 0;

private:
    std::deque<velmarin_wallet::jade::Effects> scripted_;
};

// The manager's answer to request `id`.
velmarin_wallet::jade::Effect jade_reply(
    velmarin_wallet::jade::ReqId id,
    std::expected<velmarin_wallet::jade::protocol::Response, velmarin_wallet::jade::Error> result);

}  // namespace testing_model_harness
