// Stand-in until the Bitcoin account manager is built: its ids, the requests and answers that the
// application core sends and reads, and a manager that takes requests and answers none.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "platform/base/bytes.h"

namespace net {
class Runtime;
}

namespace velmarin_wallet::bdk_mng {

using ReqId = std::uint64_t;

struct AccountId {
    std::uint64_t value = 0;
    friend auto operator<=>(const AccountId&, const AccountId&) = default;
};
struct ElectrumClientId {
    std::uint64_t value = 0;
    friend auto operator<=>(const ElectrumClientId&, const ElectrumClientId&) = default;
};

namespace request {
struct Address {
    AccountId account;
};
struct StopAccount {
    AccountId account;
};
struct StopElectrum {
    ElectrumClientId client;
};
struct FinishTx {
    base::Bytes psbt;
};
struct Broadcast {
    base::Bytes tx;
};
}  // namespace request
using Request = std::variant<request::Address, request::StopAccount, request::StopElectrum,
                             request::FinishTx, request::Broadcast>;

namespace response {
struct Address {
    std::string address;
    std::uint32_t index = 0;
};
struct Done {};
}  // namespace response
using Response = std::variant<response::Done, response::Address>;

struct Error {
    std::string text;
    const std::string& what() const { return text; }
};
using Result = std::expected<Response, Error>;
using Callback = std::function<void(ReqId, Result)>;

class BdkMng {
public:
    BdkMng(net::Runtime&, std::shared_ptr<Callback> callback) : callback_(std::move(callback)) {}
    void send(ReqId, Request) const {}

private:
    std::shared_ptr<Callback> callback_;
};

}  // namespace velmarin_wallet::bdk_mng
