/*
 * Sends the model's work out and keeps what is to happen with each answer. A send method takes a
 * new id, stores the continuation under it and appends an effect with the same id, by which the
 * answer can be matched later; the work itself is not done here. Two kinds of request get extra
 * treatment: address requests also record the new receive index in memory and in the wallet file,
 * and updates for a closed wallet are answered on the spot.
 */
#include "platform/base/src/log.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_wallet/src/wallet_file.h"

namespace velmarin_desktop::model {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model";

// The wallet-file record of a receive index that changed, or nothing when `account_id` is no
// started account of an open wallet or its remembered index is `index` already.
template <class Accounts, class Id, class Entry>
std::optional<std::pair<WalletId, velmarin_wallet::kvdb::Row>> remember_index(
    Wallets& wallets, Accounts wallet::Wallet::*accounts, const Id& account_id, std::uint32_t index,
    Entry entry) {
    // The account's id alone doesn't tell its wallet, so the accounts of each open wallet are
    // searched. Callers pass the id as a filled optional, which an account without an id can't
    // equal.
    for (auto& [id, wallet] : wallets) {
        for (auto& [kind, data] : wallet.*accounts) {
            if (data.account_id != account_id) continue;
            // Asking again for the same address causes no write. Example: with 4 remembered, an
            // answer of 4 returns nothing, while 5 is stored and yields a row for 5.
            if (data.receive_index == index) return std::nullopt;
            data.receive_index = index;
            return std::pair{id, entry(kind, index)};
        }
    }
    return std::nullopt;
}

// A failed write is only logged; the index in memory keeps its new value.
void write_index(Model& model, WalletId wallet, velmarin_wallet::kvdb::Row row, Effects& effects) {
    model.send_kv_request(
        velmarin_wallet::kv_man::Update{wallet, std::move(row.key), std::move(row.value)},
        [](Model&, Effects&, velmarin_wallet::kv_man::Result result) {
            if (!result) {
                VM_LOG_TO(kTarget, base::log::Level::Error,
                          "can't save the receive address index: {}", result.error().what());
            }
        },
        effects);
}

}  // namespace

// The caller gets the id back and can keep it to know that a timer is pending, as the portfolio's
// refresh does.
TimerId Model::send_timer(velmarin_wallet::timer_mng::Duration duration, Continuation<> then,
                          Effects& effects) {
    const TimerId id = TimerId::make();
    timers.emplace(id, std::move(then));
    effects.push_back(effect::Timer{id, duration});
    return id;
}

void Model::send_kv_request(velmarin_wallet::kv_man::Request request,
                            Continuation<velmarin_wallet::kv_man::Result> then, Effects& effects) {
    // Only updates are checked; other requests are queued as they are. On a closed wallet the
    // continuation runs before this method returns, so callers must not count on a later answer.
    if (const auto* update = std::get_if<velmarin_wallet::kv_man::Update>(&request);
        update != nullptr && !wallets.contains(update->db)) {
        VM_LOG_TO(kTarget, base::log::Level::Warn,
                  "no wallet file to write to, the wallet is closed");
        then(*this, effects,
             std::unexpected(velmarin_wallet::kv_man::Error{velmarin_wallet::kv_man::NotOpen{}}));
        return;
    }
    const auto id = ++next_kv_id;
    kv_requests.emplace(id, std::move(then));
    effects.push_back(effect::Kv{id, std::move(request)});
}

void Model::send_zorv_request(velmarin_wallet::zorv_mng::Request request,
                              Continuation<velmarin_wallet::zorv_mng::Result> then,
                              Effects& effects) {
    namespace zorv = velmarin_wallet::zorv_mng;
    // The account's id is copied into the wrapper because the request moves into the effect below.
    if (const auto* address = std::get_if<zorv::request::Address>(&request)) {
        // The capture takes over the caller's continuation before then is assigned the wrapper, so
        // the original isn't lost.
        then = [account = address->account_id, inner = std::move(then)](
                   Model& model, Effects& e, zorv::Result result) mutable {
            if (result) {
                if (const auto* answer = std::get_if<zorv::response::Address>(&*result)) {
                    // The index is remembered before the caller's continuation runs, which
                    // therefore sees the new value. A wallet closed in the meantime matches
                    // nothing and no row is written.
                    auto changed = remember_index(
                        model.wallets, &wallet::Wallet::accounts, std::optional(account),
                        answer->index, velmarin_wallet::wallet_file::receive_index_entry);
                    if (changed) write_index(model, changed->first, std::move(changed->second), e);
                }
            }
            // Reached on success and on failure alike, with the result unchanged.
            inner(model, e, std::move(result));
        };
    }
    const auto id = ++next_zorv_id;
    zorv_requests.emplace(id, std::move(then));
    effects.push_back(effect::Liquid{id, std::move(request)});
}

void Model::send_bdk_request(velmarin_wallet::bdk_mng::Request request,
                             Continuation<velmarin_wallet::bdk_mng::Result> then,
                             Effects& effects) {
    namespace bdk = velmarin_wallet::bdk_mng;
    // The same wrapping as for Liquid, applied to the Bitcoin accounts and their own kind of row.
    if (const auto* address = std::get_if<bdk::request::Address>(&request)) {
        then = [account = address->account_id, inner = std::move(then)](
                   Model& model, Effects& e, bdk::Result result) mutable {
            if (result) {
                if (const auto* answer = std::get_if<bdk::response::Address>(&*result)) {
                    auto changed = remember_index(
                        model.wallets, &wallet::Wallet::btc_accounts, std::optional(account),
                        answer->index, velmarin_wallet::wallet_file::btc_receive_index_entry);
                    if (changed) write_index(model, changed->first, std::move(changed->second), e);
                }
            }
            inner(model, e, std::move(result));
        };
    }
    const auto id = ++next_bdk_id;
    bdk_requests.emplace(id, std::move(then));
    effects.push_back(effect::Bitcoin{id, std::move(request)});
}

HttpReqId Model::send_http_request(velmarin_wallet::http::HttpRequest request,
                                   Continuation<JsonResult> then, Effects& effects) {
    // The reply is turned into JSON only when it arrives, so failures of the transfer also reach
    // the caller as a JsonResult.
    return send_http_job(
        std::move(request),
        [inner = std::move(then)](Model& model, Effects& e,
                                  velmarin_wallet::http::HttpResult result) mutable {
            inner(model, e, velmarin_wallet::http::json_result(std::move(result)));
        },
        effects);
}

HttpReqId Model::send_http_job(velmarin_wallet::http::HttpRequest request,
                               Continuation<velmarin_wallet::http::HttpResult> then,
                               Effects& effects) {
    // Overwrites any proxy the request came with. It is copied now, so a later change of proxy
    // doesn't affect a request already queued.
    request.proxy = proxy;
    // The OR keeps the bits of kFirstHttpCounter set in each id, even when adding one carries out
    // of them. With a constant of 8, for example, 15 would be followed by 16 | 8 = 24.
    next_http_id = (next_http_id + 1) | kFirstHttpCounter;
    const HttpReqId id = next_http_id;
    http_requests.emplace(id, std::move(then));
    effects.push_back(effect::Http{id, std::move(request)});
    return id;
}

void Model::send_file_request(UserFileRequest request, Continuation<runtime::UserFileResult> then,
                              Effects& effects) {
    const auto id = ++next_file_id;
    file_requests.emplace(id, std::move(then));
    effects.push_back(effect::ReadUserFile{std::move(request), id});
}

void Model::send_pin_request(bool encrypt, base::Secret<std::string> pin,
                             base::Secret<base::Bytes> data, Continuation<runtime::PinResult> then,
                             Effects& effects) {
    const auto id = ++next_pin_id;
    pin_requests.emplace(id, std::move(then));
    // The PIN and the data are moved into the job, leaving no second copy here, while the proxy is
    // copied as it stands now.
    effects.push_back(effect::Pin{PinJob{std::move(pin), std::move(data), proxy, id, encrypt}});
}

}  // namespace velmarin_desktop::model
