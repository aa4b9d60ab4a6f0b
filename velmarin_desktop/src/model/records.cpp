// The shared tail of every send: from a manager's answer to a finished transaction, its
// broadcast, and the output-secrets and memo records of the wallet file.
#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/assert.h"
#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "platform/elements/src/transaction.h"
#include "velmarin_desktop/src/model/model.h"
#include "velmarin_desktop/src/text.h"
#include "velmarin_wallet/src/wallet_file.h"

namespace velmarin_desktop::model {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model";
namespace kv = velmarin_wallet::kv_man;
namespace zorv = velmarin_wallet::zorv_mng;
namespace bdk = velmarin_wallet::bdk_mng;

// The Liquid finish on the wallet's Jade: the signed PSET goes back into the prepared
// transaction, which the manager then finalises.
void finish_liquid(Model& model, WalletId wallet, zorv::Box<zorv::UnsignedTx> tx,
                   LiquidTxCallback then, Effects& effects) {
    // The signing job gets copies, because tx itself moves into the callback below and waits there
    // for the signature. Both copies must be taken before that move.
    elements::Pset pset = tx->pset;
    zorv::PsetSecrets secrets = tx->secrets;
    auto work = model.jade_liquid_work(
        wallet, std::move(pset), std::move(secrets), false,
        [wallet, tx = std::move(tx), then = std::move(then)](
            Model& m, Effects& e, jade_sign::PsetResult signed_pset) mutable {
            // A refused or failed signature ends the send here with the signer's own error text;
            // the prepared transaction is dropped with the callback.
            if (!signed_pset) {
                then(m, e, std::unexpected(std::move(signed_pset.error())));
                return;
            }
            // Only the PSET is replaced; the rest of the prepared transaction goes back to the
            // manager as it was.
            tx->pset = std::move(*signed_pset);
            m.send_zorv_request(
                zorv::request::FinishTx{std::move(tx)},
                [wallet, then = std::move(then)](Model& m2, Effects& e2,
                                                 zorv::Result result) mutable {
                    // The manager's second answer takes the same path as its first, so the
                    // finished transaction has its secrets stored and reaches the caller through
                    // the same code.
                    m2.liquid_tx_created(wallet, std::move(result), std::move(then), e2);
                },
                e);
        });
    model.jade_sign_open(wallet, std::move(work), effects);
}

// Builds the co-sign request of a PSET the user signed and hands it to the service.
void cosign(Model& model, WalletId wallet_id, zorv::created_tx::Amp0 created, LiquidTxCallback then,
            Effects& effects) {
    // The wallet is looked up by id because it may have closed since the transaction was
    // requested.
    const auto found = model.wallets.find(wallet_id);
    if (found == model.wallets.end() || !found->second.amp0) {
        then(model, effects, std::unexpected(std::string("the wallet has no AMP0 account")));
        return;
    }
    auto request = velmarin_wallet::amp0::cosign::request(found->second.network, created.pset,
                                                          std::move(created.blinding_nonces));
    // The request can't always be built from the PSET; the caller then gets the reason and nothing
    // is sent to the service.
    if (!request) {
        then(model, effects,
             std::unexpected(texts::amp0::error::cosign_failed({.err = request.error().what()})));
        return;
    }
    model.amp0_cosign_request(
        std::move(*request), 10,
        [wallet_id, secrets = std::move(created.outputs), then = std::move(then)](
            Model& m, Effects& e, LiquidTxResult result) mutable {
            // Secrets are kept only for a transaction that was really co-signed. They are stored
            // under the id of the returned transaction, which has to be computed before the result
            // is moved to the caller.
            if (result) {
                m.store_tx_secrets(wallet_id, elements::txid(*result), std::move(secrets), e);
            }
            then(m, e, std::move(result));
        },
        effects);
}

}  // namespace

// Handles each answer to a Liquid creation or finish request. A final transaction goes straight to
// the caller, an Amp0 one takes the co-sign round, and an unsigned one goes to the Jade and comes
// back here after FinishTx. Each path either calls then or passes it on, so the caller hears of a
// failure as well as of a success.
void Model::liquid_tx_created(WalletId wallet, zorv::Result result, LiquidTxCallback then,
                              Effects& effects) {
    if (!result) {
        then(*this, effects,
             std::unexpected(texts::model::error::tx_creation({.err = result.error().what()})));
        return;
    }
    // Points into result, and the branches below move parts out of it, so result must live until
    // the visit ends. A response of another kind is a programming error, not a failed send.
    auto* created = std::get_if<zorv::response::CreateTx>(&*result);
    VM_ASSERT(created != nullptr, "unexpected response");
    std::visit(base::Overloaded{
                   [&](zorv::created_tx::Final& final_tx) {
                       // The id is computed and the secrets stored before the transaction is moved
                       // away, so the caller's continuation already finds them in an open wallet.
                       store_tx_secrets(wallet, elements::txid(final_tx.tx),
                                        std::move(final_tx.outputs), effects);
                       then(*this, effects, std::move(final_tx.tx));
                   },
                   [&](zorv::created_tx::Amp0& amp0) {
                       cosign(*this, wallet, std::move(amp0), std::move(then), effects);
                   },
                   [&](zorv::created_tx::Unsigned& unsigned_tx) {
                       finish_liquid(*this, wallet, std::move(unsigned_tx.tx), std::move(then),
                                     effects);
                   },
               },
               created->tx);
}

// The Bitcoin counterpart of liquid_tx_created. It has two outcomes, final or to be signed, and no
// output secrets to record.
void Model::btc_tx_created(WalletId wallet, bdk::Result result, BtcTxCallback then,
                           Effects& effects) {
    if (!result) {
        then(*this, effects,
             std::unexpected(texts::model::error::tx_creation({.err = result.error().what()})));
        return;
    }
    auto* created = std::get_if<bdk::response::CreateTx>(&*result);
    VM_ASSERT(created != nullptr, "unexpected response");
    if (auto* final_tx = std::get_if<bdk::created_tx::Final>(&created->tx)) {
        then(*this, effects, std::move(final_tx->tx));
        return;
    }
    auto tx = std::move(std::get<bdk::created_tx::Unsigned>(created->tx).tx);
    // A copy for the signer; tx moves into the reply below and receives the signed PSBT there.
    bitcoin::Psbt psbt = tx->psbt;
    jade_sign::Work::SignPsbt work{
        .psbt = std::move(psbt),
        .job = std::nullopt,
        .reply =
            [wallet, tx = std::move(tx), then = std::move(then)](
                Model& m, Effects& e, jade_sign::PsbtResult signed_psbt) mutable {
                if (!signed_psbt) {
                    then(m, e, std::unexpected(std::move(signed_psbt.error())));
                    return;
                }
                tx->psbt = std::move(*signed_psbt);
                m.send_bdk_request(
                    bdk::request::FinishTx{std::move(tx)},
                    [wallet, then = std::move(then)](Model& m2, Effects& e2,
                                                     bdk::Result result) mutable {
                        // Back to the start with the finished transaction, which this time should
                        // arrive as final and go to the caller.
                        m2.btc_tx_created(wallet, std::move(result), std::move(then), e2);
                    },
                    e);
            },
    };
    jade_sign_open(wallet, jade_sign::Work{std::move(work)}, effects);
}

namespace {

// The Electrum client of the first account that has one; none before the wallet connects.
template <class Accounts>
auto first_electrum(const Accounts& accounts) {
    // An empty id of the accounts' own id type. It also keeps both return statements at one type,
    // which the deduced return type requires.
    std::remove_cvref_t<decltype(accounts.begin()->second.electrum_id)> found;
    for (const auto& [kind, account] : accounts) {
        if (account.electrum_id) return account.electrum_id;
    }
    return found;
}

// The broadcast's answer, either chain: the id as explorers show it after a fast sync.
template <class Sent, class Result>
void broadcast_answered(Model& model, Effects& effects, WalletId id, Result result,
                        BroadcastCallback then, void (*fast_sync)(Model&, WalletId, Effects&)) {
    // On failure no sync starts, as the wallet has nothing new to fetch.
    if (!result) {
        then(model, effects,
             std::unexpected(texts::model::error::broadcast({.err = result.error().what()})));
        return;
    }
    const auto* sent = std::get_if<Sent>(&*result);
    VM_ASSERT(sent != nullptr, "unexpected response");
    std::string txid = sent->txid.to_string();
    // The sync is started before the caller is told, so a continuation that closes or changes the
    // wallet runs after it. The id was turned into text first and no longer depends on the answer.
    fast_sync(model, id, effects);
    then(model, effects, std::move(txid));
}

// Worded like a broadcast refused by the server, so callers handle both in the same way.
BroadcastResult not_connected() {
    return std::unexpected(texts::model::error::broadcast({.err = "not connected"}));
}

}  // namespace

void Model::broadcast_liquid_tx(WalletId wallet_id, elements::Transaction tx,
                                BroadcastCallback then, Effects& effects) {
    // A wallet closed since the send began has no client left to send through.
    const auto found = wallets.find(wallet_id);
    // Holds a copy of the client's id, so nothing below depends on the wallet still being in the
    // map.
    const auto electrum =
        found == wallets.end() ? std::nullopt : first_electrum(found->second.accounts);
    if (!electrum) {
        then(*this, effects, not_connected());
        return;
    }
    // The callback keeps the wallet's id and not a reference, since the wallet may close while the
    // broadcast is under way.
    send_zorv_request(
        zorv::request::Broadcast{std::move(tx), *electrum},
        [wallet_id, then = std::move(then)](Model& m, Effects& e, zorv::Result result) mutable {
            broadcast_answered<zorv::response::Broadcast>(m, e, wallet_id, std::move(result),
                                                          std::move(then), wallet::start_fast_sync);
        },
        effects);
}

// The same steps as for Liquid, but the client comes from the Bitcoin accounts and the fast sync
// is the Bitcoin one.
void Model::broadcast_btc_tx(WalletId wallet_id, bitcoin::Transaction tx, BroadcastCallback then,
                             Effects& effects) {
    const auto found = wallets.find(wallet_id);
    const auto electrum =
        found == wallets.end() ? std::nullopt : first_electrum(found->second.btc_accounts);
    if (!electrum) {
        then(*this, effects, not_connected());
        return;
    }
    send_bdk_request(
        bdk::request::Broadcast{*electrum, std::move(tx)},
        [wallet_id, then = std::move(then)](Model& m, Effects& e, bdk::Result result) mutable {
            broadcast_answered<bdk::response::Broadcast>(
                m, e, wallet_id, std::move(result), std::move(then), wallet::start_btc_fast_sync);
        },
        effects);
}

void Model::store_tx_secrets(WalletId wallet_id, const bitcoin::Txid& txid,
                             std::vector<elements::TxOutSecrets> secrets, Effects& effects) {
    // With no secrets there is nothing to recover later, so no row is written.
    if (secrets.empty()) return;
    // The row has to be built before the secrets are moved into the wallet's map further down.
    auto row = velmarin_wallet::wallet_file::tx_secrets_entry(txid, secrets);
    // For a closed wallet send_kv_request answers with an error at once, so the user sees the
    // message even though nothing was queued.
    send_kv_request(
        kv::Update{wallet_id, std::move(row.key), std::move(row.value)},
        [txid](Model& m, Effects&, kv::Result result) {
            if (!result) {
                m.show_error(texts::model::error::save_blinding_factors(
                    {.txid = txid.to_string(), .err = result.error().what()}));
            }
        },
        effects);
    // The map in memory is updated without waiting for the write. If the write fails, the secrets
    // remain usable while the wallet is open, and the message warns that they were not saved.
    if (const auto found = wallets.find(wallet_id); found != wallets.end()) {
        found->second.tx_secrets.insert_or_assign(txid, std::move(secrets));
    }
}

void Model::store_tx_memo(WalletId wallet_id, const std::string& txid, std::string memo,
                          Effects& effects) {
    // The file row needs the parsed id, while the maps in memory use its text. Parsing comes first
    // so that a bad id changes neither.
    const auto parsed = bitcoin::Txid::parse(txid);
    if (!parsed) {
        VM_LOG_TO(kTarget, base::log::Level::Error, "can't store the note of an invalid txid {}",
                  txid);
        return;
    }
    const auto found = wallets.find(wallet_id);
    if (found == wallets.end()) return;
    auto& memos = found->second.tx_memos;
    // A memo of spaces alone counts as empty, but other text is kept untrimmed.
    const bool empty = text::trim(memo).empty();
    const auto stored = memos.find(txid);
    // Skips writes that change nothing. Without a stored memo, "  " returns here; with "rent"
    // stored, "rent" returns too, while "" goes on and removes it.
    if (stored == memos.end() ? empty : stored->second == memo) return;
    if (empty) {
        // Blank text such as "  " is cut to nothing, so that the row built below holds an empty
        // memo and not the spaces.
        memo.clear();
        memos.erase(txid);
    } else {
        memos.insert_or_assign(txid, memo);
    }
    // Removal is passed on as none, not as empty text. Memory and list are changed before the
    // write is queued, and a failed write does not undo them.
    transactions::set_memo(*this, wallet_id, txid,
                           empty ? std::nullopt : std::optional<std::string>(memo));
    auto row = velmarin_wallet::wallet_file::tx_memo_entry(*parsed, memo);
    send_kv_request(
        kv::Update{wallet_id, std::move(row.key), std::move(row.value)},
        [txid](Model& m, Effects&, kv::Result result) {
            if (!result) {
                m.show_error(texts::model::error::save_tx_memo(
                    {.txid = txid, .err = result.error().what()}));
            }
        },
        effects);
}

}  // namespace velmarin_desktop::model
