// Stand-in until the Bitcoin account manager is built: its ids, the requests and answers that the
// application core sends and reads, and a manager that takes requests and answers none.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/bytes.h"
#include "platform/bitcoin/psbt.h"
#include "platform/bitcoin/transaction.h"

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

template <class T>
using Box = std::unique_ptr<T>;

// A transaction that needs outside signatures, with what finishing it takes.
struct UnsignedTx {
    bitcoin::Psbt psbt;
    std::vector<AccountId> account_ids;
};

namespace created_tx {
struct Final {
    bitcoin::Transaction tx;
};
struct Unsigned {
    Box<UnsignedTx> tx;
};
}  // namespace created_tx
using CreatedTx = std::variant<created_tx::Final, created_tx::Unsigned>;

// What a send spends and pays; the flows fill it.
struct CreateTxRequest {
    std::uint64_t network_fee = 0;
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
    Box<CreateTxRequest> request;
};
struct FinishTx {
    Box<UnsignedTx> tx;
};
struct Broadcast {
    ElectrumClientId electrum_id;
    bitcoin::Transaction tx;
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
struct CreateTx {
    CreatedTx tx;
};
struct Broadcast {
    bitcoin::Txid txid;
};
}  // namespace response
using Response = std::variant<response::Done, response::Address, response::CreateTx,
                              response::Broadcast>;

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
