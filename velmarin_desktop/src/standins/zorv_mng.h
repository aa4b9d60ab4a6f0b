// Stand-in until the Liquid account manager is built: its ids, the requests and answers that the
// application core sends and reads, and a manager that takes requests and answers none.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/bytes.h"
#include "velmarin_types/proxy_address.h"
#include "zorv_purse/error.h"

namespace net {
class Runtime;
}

namespace velmarin_wallet::zorv_mng {

using ReqId = std::uint64_t;

struct AccountId {
    std::uint64_t value = 0;
    friend auto operator<=>(const AccountId&, const AccountId&) = default;
};
struct ElectrumClientId {
    std::uint64_t value = 0;
    friend auto operator<=>(const ElectrumClientId&, const ElectrumClientId&) = default;
};

struct CreateTxRequest {
    std::optional<std::vector<std::uint32_t>> amp0_change_pointers;
    std::optional<std::optional<velmarin_types::proxy_address::ProxyAddress>> payjoin_proxy;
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
struct CreateTx {
    CreateTxRequest request;
};
struct FinishTx {
    base::Bytes pset;
};
struct Broadcast {
    base::Bytes tx;
};
}  // namespace request
using Request = std::variant<request::Address, request::StopAccount, request::StopElectrum,
                             request::CreateTx, request::FinishTx, request::Broadcast>;

namespace response {
struct Address {
    std::string address;
    std::uint32_t index = 0;
};
struct Done {};
}  // namespace response
using Response = std::variant<response::Done, response::Address>;

using Error = zorv_purse::error::Error;
using Result = std::expected<Response, Error>;
using Callback = std::function<void(ReqId, Result)>;
// The proxy in effect, read by the manager's own outside calls.
using ProxyGetter = std::function<std::optional<velmarin_types::proxy_address::ProxyAddress>()>;

class ZorvMng {
public:
    ZorvMng(net::Runtime&, std::shared_ptr<Callback> callback, ProxyGetter proxy)
        : callback_(std::move(callback)), proxy_(std::move(proxy)) {}
    void send(ReqId, Request) const {}

private:
    std::shared_ptr<Callback> callback_;
    ProxyGetter proxy_;
};

}  // namespace velmarin_wallet::zorv_mng
