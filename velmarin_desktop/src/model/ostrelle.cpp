// The application model's side of the USDt transfer dialog: the requests its outcomes ask for,
// the answers fed back into it, the pipes stored in the wallet files, and the service's rates
// kept fresh for every open mainnet wallet.
//
// An answer changes the dialog only while the dialog is open, still waits for that request
// (the same request id) and is in the state that waits for it; any other answer is stale. A
// stale receive address still asks for its deposit pipe and a stale deposit pipe is still
// stored, since a deposit address made once stays the wallet's; a stale send changes nothing.
#include <algorithm>
#include <chrono>
#include <utility>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/assert.h"
#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_desktop/src/text.h"
#include "velmarin_wallet/src/wallet_file.h"

namespace velmarin_desktop::model {

namespace {

namespace ostrelle = velmarin_wallet::ostrelle;
namespace zorv = velmarin_wallet::zorv_mng;
namespace kv = velmarin_wallet::kv_man;
using ostrelle_dialog::RequestId;
using Chain = ostrelle::Chain;

constexpr std::string_view kTarget = "velmarin_desktop::model";
constexpr std::chrono::seconds kRatesRefresh{600};
// The most of a service's address that a log line shows.
constexpr std::size_t kLoggedAddressChars = 128;

// The dialog, when it is open and waits for the answer of `id` in the state `S`.
template <class S>
S* waiting(Model& model, RequestId id) {
    if (!model.ostrelle || model.ostrelle->request_id != id) return nullptr;
    return std::get_if<S>(&model.ostrelle->state);
}

// An address the service sent, as a log line may show it: at most 128 characters, escaped.
std::string loggable(std::string_view address) {
    std::size_t end = 0;
    for (std::size_t chars = 0; end < address.size() && chars < kLoggedAddressChars; ++chars) {
        ++end;
        while (end < address.size() && (static_cast<unsigned char>(address[end]) & 0xC0) == 0x80) {
            ++end;
        }
    }
    std::string out = text::debug_quoted(address.substr(0, end));
    if (end < address.size()) out += "…";
    return out;
}

// The service's pipe answer, or the text for the user.
std::expected<ostrelle::PipeCreated, std::string> read_pipe(JsonResult answer) {
    if (!answer) return std::unexpected(ostrelle::explain_error(answer.error()));
    auto pipe = ostrelle::PipeCreated::parse(*answer);
    if (!pipe) return std::unexpected(pipe.error().what());
    return std::move(*pipe);
}

// The address text of an Address answer; any other answer kind is a fault of the manager.
std::expected<std::string, std::string> address_text(zorv::Result result) {
    if (!result) {
        return std::unexpected(
            texts::common::address_loading_failed({.err = result.error().what()}));
    }
    const auto* answer = std::get_if<zorv::response::Address>(&*result);
    VM_ASSERT(answer != nullptr, "unexpected response");
    return answer->address.to_string();
}

void rates_answered(Model& model, JsonResult answer) {
    std::expected<ostrelle::Info, std::string> info = std::unexpected(std::string());
    if (!answer) {
        info = std::unexpected(ostrelle::explain_error(answer.error()));
    } else if (auto parsed = ostrelle::Info::parse(*answer)) {
        info = std::move(*parsed);
    } else {
        info = std::unexpected("Ostrelle: " + parsed.error().what());
    }
    if (!info) {
        VM_LOG_TO(kTarget, base::log::Level::Warn, "Ostrelle rates failed: {}", info.error());
        model.ostrelle_refreshed_at.reset();
        model.ostrelle_error = std::move(info.error());
        return;
    }
    for (auto& [id, wallet] : model.wallets) {
        if (wallet.network == velmarin_wallet::network::Network::Mainnet) {
            wallet.ostrelle_info = *info;
        }
    }
}

// B: the deposit pipe from `chain` to the wallet's `liquid_address`.
void deposit_pipe_answered(Model& model, Effects& effects, std::string liquid_address,
                           WalletId wallet, RequestId id, Chain chain, JsonResult answer) {
    auto pipe = read_pipe(std::move(answer));
    if (pipe && ostrelle::detect_chain(pipe->deposit_address) != chain) {
        pipe = std::unexpected(
            texts::model::error::ostrelle_deposit_chain({.chain = ostrelle::display_name(chain)}));
    }
    if (!pipe) {
        if (waiting<ostrelle_dialog::state::DepositRequested>(model, id)) {
            model.ostrelle->state = ostrelle_dialog::state::Form{};
        }
        model.show_error(std::move(pipe.error()));
        return;
    }
    VM_LOG_TO(kTarget, base::log::Level::Info, "Ostrelle pipe {} {} -> Liquid",
              ostrelle::wire_name(chain), loggable(pipe->deposit_address));
    // Stored whatever became of the dialog: the address is the wallet's from now on.
    model.store_pipe(
        wallet,
        ostrelle::Pipe{chain, pipe->deposit_address, Chain::Liquid, std::move(liquid_address)},
        effects);
    if (auto* requested = waiting<ostrelle_dialog::state::DepositRequested>(model, id)) {
        model.ostrelle->state =
            ostrelle_dialog::state::Deposit{requested->chain, std::move(pipe->deposit_address)};
    }
}

// D: the send pipe from Liquid to the dialog's target.
void send_pipe_answered(Model& model, Effects& effects, RequestId id, Chain chain,
                        JsonResult answer) {
    if (!model.ostrelle) return;
    auto pipe = read_pipe(std::move(answer));
    if (!pipe) {
        if (waiting<ostrelle_dialog::state::PipeRequested>(model, id)) {
            model.ostrelle->state = ostrelle_dialog::state::Form{};
            model.show_error(std::move(pipe.error()));
        } else {
            VM_LOG_TO(kTarget, base::log::Level::Warn, "Ostrelle pipe failed: {}", pipe.error());
        }
        return;
    }
    // Nothing of the address is checked yet: the line shows it escaped and cut.
    VM_LOG_TO(kTarget, base::log::Level::Info, "Ostrelle pipe Liquid -> {} {}",
              ostrelle::wire_name(chain), loggable(pipe->deposit_address));
    auto outcome = model.ostrelle->pipe_created(model.wallets, id, std::move(*pipe));
    model.process_ostrelle(std::move(outcome), effects);
}

}  // namespace

void Model::process_ostrelle(ostrelle_dialog::Outcome outcome, Effects& effects) {
    namespace out = ostrelle_dialog::outcome;
    if (!ostrelle) return;
    std::visit(
        base::Overloaded{
            [&](out::Nothing&) {},
            [&](out::Close&) { ostrelle.reset(); },
            [&](out::ShowError& error) { show_error(std::move(error.text)); },
            [&](out::RequestDeposit& request) {
                request_tether_deposit(request.request_id, request.account_id, request.chain,
                                       effects);
            },
            [&](out::RequestPipe& request) {
                request_tether_send_pipe(std::move(request.address), request.request_id,
                                         request.account_id, request.chain, effects);
            },
            [&](out::CreateTx& create) {
                const RequestId id = create.request_id;
                const std::uint32_t count = build_tx::amp0_changes(*create.request);
                amp0_change_addresses(
                    ostrelle->wallet_id, std::move(*create.request), count,
                    [id](Model& m, Effects& e, LiquidTxResult result) {
                        if (!m.ostrelle) return;
                        if (result) {
                            auto next = m.ostrelle->tx_created(m.wallets, id, std::move(*result));
                            m.process_ostrelle(std::move(next), e);
                            return;
                        }
                        if (auto* creating = waiting<ostrelle_dialog::state::Creating>(m, id)) {
                            m.ostrelle->state =
                                ostrelle_dialog::state::Review{std::move(creating->send)};
                        }
                        m.show_error(std::move(result.error()));
                    },
                    effects);
            },
            [&](out::Broadcast& broadcast) {
                const RequestId id = broadcast.request_id;
                const WalletId wallet = ostrelle->wallet_id;
                broadcast_liquid_tx(
                    wallet, std::move(broadcast.tx),
                    [id, wallet](Model& m, Effects& e, BroadcastResult result) {
                        if (!m.ostrelle) return;
                        if (result) {
                            if (auto pipe = m.ostrelle->sent(id, std::move(*result))) {
                                m.store_pipe(wallet, std::move(*pipe), e);
                            }
                            return;
                        }
                        if (auto* sending = waiting<ostrelle_dialog::state::Broadcasting>(m, id)) {
                            m.ostrelle->state =
                                ostrelle_dialog::state::Review{std::move(sending->send)};
                        }
                        m.show_error(std::move(result.error()));
                    },
                    effects);
            },
        },
        outcome);
}

void Model::refresh_ostrelle(Effects& effects) {
    const bool mainnet = std::ranges::any_of(wallets, [](const auto& entry) {
        return entry.second.network == velmarin_wallet::network::Network::Mainnet;
    });
    if (!mainnet) return;
    if (ostrelle_refreshed_at) {
        // A clock that went back asks for nothing until it passes the kept time again.
        if (elapsed < *ostrelle_refreshed_at) return;
        const auto since =
            std::chrono::duration_cast<std::chrono::seconds>(elapsed - *ostrelle_refreshed_at);
        if (since < kRatesRefresh) return;
    }
    ostrelle_refreshed_at = elapsed;
    ostrelle_error.reset();
    send_http_request(
        ostrelle::info_request(),
        [](Model& m, Effects&, JsonResult answer) { rates_answered(m, std::move(answer)); },
        effects);
}

void Model::store_pipe(WalletId wallet, ostrelle::Pipe pipe, Effects& effects) {
    auto row = velmarin_wallet::wallet_file::pipe_entry(pipe);
    send_kv_request(
        kv::Update{wallet, std::move(row.key), std::move(row.value)},
        [](Model& m, Effects&, kv::Result result) {
            // The wallet keeps the pipe in its list either way, until it is opened again.
            if (!result) {
                m.show_error(
                    texts::model::error::save_ostrelle_address({.err = result.error().what()}));
            }
        },
        effects);
    if (const auto found = wallets.find(wallet); found != wallets.end()) {
        found->second.pipes.push_back(std::move(pipe));
    }
}

void Model::request_tether_deposit(RequestId request_id, zorv::AccountId account_id, Chain chain,
                                   Effects& effects) {
    VM_ASSERT(ostrelle.has_value(), "the dialog asks for its deposit");
    const WalletId wallet = ostrelle->wallet_id;
    send_zorv_request(
        zorv::request::Address{account_id},
        [request_id, wallet, chain](Model& m, Effects& e, zorv::Result result) {
            auto address = address_text(std::move(result));
            if (!address) {
                if (waiting<ostrelle_dialog::state::DepositRequested>(m, request_id)) {
                    m.ostrelle->state = ostrelle_dialog::state::Form{};
                }
                m.show_error(std::move(address.error()));
                return;
            }
            // Asked for even when the dialog moved on or closed: the pipe it makes is stored.
            m.send_http_request(
                ostrelle::create_pipe_request(chain, Chain::Liquid, *address, std::nullopt),
                [liquid = *address, wallet, request_id, chain](Model& m2, Effects& e2,
                                                               JsonResult answer) mutable {
                    deposit_pipe_answered(m2, e2, std::move(liquid), wallet, request_id, chain,
                                          std::move(answer));
                },
                e);
        },
        effects);
}

void Model::request_tether_send_pipe(std::string address, RequestId request_id,
                                     zorv::AccountId account_id, Chain chain, Effects& effects) {
    send_zorv_request(
        zorv::request::Address{account_id},
        [destination = std::move(address), request_id, chain](Model& m, Effects& e,
                                                              zorv::Result result) {
            if (!m.ostrelle) return;
            auto refund = address_text(std::move(result));
            if (!refund) {
                if (waiting<ostrelle_dialog::state::PipeRequested>(m, request_id)) {
                    m.ostrelle->state = ostrelle_dialog::state::Form{};
                    m.show_error(std::move(refund.error()));
                }
                return;
            }
            m.send_http_request(
                ostrelle::create_pipe_request(Chain::Liquid, chain, destination, *refund),
                [request_id, chain](Model& m2, Effects& e2, JsonResult answer) {
                    send_pipe_answered(m2, e2, request_id, chain, std::move(answer));
                },
                e);
        },
        effects);
}

}  // namespace velmarin_desktop::model
