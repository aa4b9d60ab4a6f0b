// Wallets into and out of the model: opening files, saving new ones, closing and reopening.
#include <algorithm>
#include <iterator>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/assert.h"
#include "platform/base/src/log.h"
#include "velmarin_desktop/src/model/model.h"

namespace velmarin_desktop::model {

namespace {

constexpr std::string_view kTarget = "velmarin_desktop::model";
namespace kv = velmarin_wallet::kv_man;

// Nothing waits for this answer. By then the wallet has left the model or was never added to it,
// so a failure is only logged.
void close_wallet_db(Model& model, WalletId id, Effects& effects) {
    model.send_kv_request(
        kv::Close{id},
        [](Model&, Effects&, kv::Result result) {
            if (!result) {
                VM_LOG_TO(kTarget, base::log::Level::Error, "closing a wallet file failed: {}",
                          result.error().what());
            }
        },
        effects);
}

// Drops the pending timer of an account; its expiry then finds no continuation.
void drop_timer(Model& model, const std::optional<TimerId>& timer) {
    if (timer) model.timers.erase(*timer);
}

}  // namespace

// A wallet opened this way becomes the selected one; reopen_wallets calls send_open_request itself
// to choose that for each path.
void Model::open_wallet(std::string path, Effects& effects) {
    send_open_request(std::move(path), true, effects);
}

void Model::send_open_request(std::string path, bool select, Effects& effects) {
    // Recorded before the request goes out, so that write_open_wallets keeps the path in the
    // setting while the answer is pending. A path requested twice stands here twice, and each
    // answer removes one entry.
    opening_wallets.push_back(path);
    send_kv_request(
        kv::Open{path},
        [path, select](Model& m, Effects& e, kv::Result result) mutable {
            m.wallet_opened(std::move(path), select, std::move(result), e);
        },
        effects);
}

// Takes the answer of send_open_request. A failed file open shows an error and stops; a file that
// opens but yields no wallet is closed again; otherwise the wallet joins the model.
void Model::wallet_opened(std::string path, bool select, kv::Result result, Effects& effects) {
    // The pending entry goes before the result is looked at, so a failed open does not leave its
    // path in the list.
    if (auto pending = std::ranges::find(opening_wallets, path); pending != opening_wallets.end()) {
        opening_wallets.erase(pending);
    }
    if (!result) {
        show_error(texts::model::error::open_wallet_file(
            {.file_path = path, .err = result.error().what()}));
        return;
    }
    auto* opened = std::get_if<kv::Opened>(&*result);
    VM_ASSERT(opened != nullptr, "unexpected response");
    auto wallet = wallet::open(path, opened->db, opened->rows, server_urls, proxy);
    // The rows are wiped before the outcome is checked, so that the failure path and the success
    // path both leave none behind. This has to come after wallet::open, which reads them.
    velmarin_wallet::kvdb::wipe(opened->rows);
    if (!wallet) {
        show_error(texts::model::error::open_wallet({.file_path = path, .err = wallet.error()}));
        // The file itself did open, and without a wallet in the model no later close_wallet would
        // reach it.
        close_wallet_db(*this, opened->db, effects);
        return;
    }
    wallet::add_wallet(*this, std::move(*wallet), select, effects);
}

void Model::save_wallet(std::string path, kv::Rows rows, Effects& effects) {
    // One set of rows goes to the file and the other waits in the continuation, where wallet_saved
    // builds the wallet from it. The copy is made up front because the arguments of one call have
    // no fixed order of evaluation: copying `rows` in one argument while moving it in the other
    // could copy an emptied list.
    kv::Rows copy = rows;
    send_kv_request(
        kv::Save{path, std::move(copy), false},
        [path, rows = std::move(rows)](Model& m, Effects& e, kv::Result result) mutable {
            m.wallet_saved(std::move(path), std::move(rows), std::move(result), e);
        },
        effects);
}

// Takes the answer of save_wallet and owns the kept rows, which it wipes on the failure path as
// well as after building the wallet.
void Model::wallet_saved(std::string path, kv::Rows rows, kv::Result result, Effects& effects) {
    if (!result) {
        velmarin_wallet::kvdb::wipe(rows);
        // A file that is already open gets its own text; other failures carry the error's
        // description.
        std::string text = std::holds_alternative<kv::AlreadyOpen>(result.error().kind)
                               ? texts::model::error::wallet_already_open({.file_name = path})
                               : texts::model::error::save_wallet(
                                     {.file_path = path, .err = result.error().what()});
        wallet_save_failed(std::move(text), effects);
        return;
    }
    auto* saved = std::get_if<kv::Saved>(&*result);
    VM_ASSERT(saved != nullptr, "unexpected response");
    // The add-wallet state ends only once the file is saved; a failed save has gone to
    // wallet_save_failed above with that state still in place. It is shut down before the reset
    // because shutdown needs the object. An error from wallet::open below therefore comes after it
    // is gone.
    if (add_wallet) {
        add_wallet->shutdown(effects);
        add_wallet.reset();
    }
    auto wallet = wallet::open(path, saved->db, rows, server_urls, proxy);
    velmarin_wallet::kvdb::wipe(rows);
    if (!wallet) {
        show_error(texts::model::error::save_wallet({.file_path = path, .err = wallet.error()}));
        close_wallet_db(*this, saved->db, effects);
        return;
    }
    wallet::add_wallet(*this, std::move(*wallet), true, effects);
}

void Model::close_wallet(std::uint32_t position, Effects& effects) {
    close_wallet_at(position, true, effects);
}

// Takes the wallet out of the model first, then ends what refers to it, and only then closes its
// file and repairs the selection. With `rewrite_setting` false the saved list of open wallets is
// left alone, as reopen_wallets needs.
void Model::close_wallet_at(std::size_t position, bool rewrite_setting, Effects& effects) {
    namespace zorv = velmarin_wallet::zorv_mng;
    namespace bdk = velmarin_wallet::bdk_mng;
    if (position >= wallets.size()) return;
    const auto found = std::next(wallets.begin(), static_cast<std::ptrdiff_t>(position));
    const WalletId id = found->first;
    // Read before the removal: `selected_wallet` is a position, and taking out an earlier wallet
    // shifts the ones behind it.
    const auto active_before = active_wallet_id();

    // Extracting keeps the wallet alive in `node` while lookups by its id already fail. The
    // reference below is valid until `node` is destroyed at the end of the function.
    auto node = wallets.extract(found);
    wallet::Wallet& wallet = node.mapped();
    VM_LOG_TO(kTarget, base::log::Level::Info, "closing wallet {}", wallet.path);

    std::erase_if(swap_address_waiters,
                  [id](const auto& entry) { return std::get<0>(entry.first) == id; });
    // A signing in progress is ended with an error result rather than just dropped.
    if (jade_sign && jade_sign->wallet_id == id) {
        jade_sign_close(std::unexpected(texts::common::wallet_closed()), effects);
    }

    // The pages of this wallet are dropped directly. markets::close would have nothing to
    // unsubscribe here, since markets::unsubscribe returns when the wallet is not in the model.
    if (instant_swap && instant_swap->wallet_id == id) instant_swap.reset();
    if (ostrelle && ostrelle->wallet_id == id) ostrelle.reset();
    if (markets && markets->wallet == id) markets.reset();
    if (addresses && addresses->wallet_id == id) addresses.reset();
    if (transactions && transactions->wallet_id == id) transactions.reset();
    if (asset_details && asset_details->wallet == id) asset_details.reset();
    // A notice of the wallet shows no page while it is closed; it stays until it is answered.

    const auto ignore_zorv = [](Model&, Effects&, zorv::Result) {};
    for (auto& [kind, account] : wallet.accounts) {
        drop_timer(*this, account.update_timer);
        drop_timer(*this, account.electrum_retry_timer);
        drop_timer(*this, account.fast_sync_timer);
        // Both ids are optional, so stop requests go out only for the parts that have one. Their
        // answers are ignored, as no wallet is left to update.
        if (account.account_id) {
            send_zorv_request(zorv::request::StopAccount{*account.account_id}, ignore_zorv,
                              effects);
        }
        if (account.electrum_id) {
            send_zorv_request(zorv::request::StopElectrum{*account.electrum_id}, ignore_zorv,
                              effects);
        }
    }
    const auto ignore_bdk = [](Model&, Effects&, bdk::Result) {};
    for (auto& [kind, account] : wallet.btc_accounts) {
        drop_timer(*this, account.update_timer);
        drop_timer(*this, account.electrum_retry_timer);
        drop_timer(*this, account.fast_sync_timer);
        if (account.account_id) {
            send_bdk_request(bdk::request::StopAccount{*account.account_id}, ignore_bdk, effects);
        }
        if (account.electrum_id) {
            send_bdk_request(bdk::request::StopElectrum{*account.electrum_id}, ignore_bdk, effects);
        }
    }

    // The sessions' answers to their pending requests run now, with the wallet already gone
    // from the model: their continuations see a closed wallet.
    if (wallet.amp0) {
        velmarin_wallet::amp0::Effects stopped;
        wallet.amp0->client.stop(stopped);
        process_amp0_effects(id, std::move(stopped), effects);
    }
    velmarin_wallet::server::Effects stopped;
    wallet.server.stop(stopped);
    process_server_effects(id, std::move(stopped), effects);

    close_wallet_db(*this, id, effects);
    // The wallet has left the map by now, so its path drops out of the setting unless an open of
    // the same path is still pending.
    if (rewrite_setting) write_open_wallets(effects);

    if (wallets.empty()) {
        selected_wallet.reset();
    } else if (active_before && *active_before != id) {
        // The active wallet stays selected at its new position. With A, B, C open and C active at
        // 2, closing A at 0 moves the selection to 1.
        selected_wallet =
            static_cast<std::size_t>(std::distance(wallets.begin(), wallets.find(*active_before)));
    } else {
        // The active wallet was the one closed, or none was active: the wallet that moved into the
        // position is taken, or the last one. Closing C at 2 of A, B, C gives min(2, 1) = 1, which
        // is B.
        selected_wallet = std::min(position, wallets.size() - 1);
    }
    // `node` goes here, and the wallet's secrets with it.
}

// Closes all wallets and requests their files again. The paths and the selected path are copied
// first, because closing removes the records and changes the selection.
void Model::reopen_wallets(Effects& effects) {
    std::vector<std::string> paths;
    paths.reserve(wallets.size());
    for (const auto& [id, wallet] : wallets) paths.push_back(wallet.path);
    std::optional<std::string> selected;
    if (selected_wallet && *selected_wallet < paths.size()) selected = paths[*selected_wallet];
    // The setting is left as it is: the opens below keep every path in it until they are
    // answered.
    while (!wallets.empty()) close_wallet_at(0, false, effects);
    for (auto& path : paths) {
        // Compared before the path is moved from on the next line.
        const bool select = selected == path;
        send_open_request(std::move(path), select, effects);
    }
}

// Saves the open wallets followed by the pending opens, each pending path only if it is not listed
// yet: a and b open with b and c pending gives a, b, c.
void Model::write_open_wallets(Effects& effects) {
    std::vector<std::string> paths;
    paths.reserve(wallets.size() + opening_wallets.size());
    for (const auto& [id, wallet] : wallets) paths.push_back(wallet.path);
    for (const auto& path : opening_wallets) {
        if (std::ranges::find(paths, path) == paths.end()) paths.push_back(path);
    }
    settings.update_wallets(effects, std::move(paths));
}

}  // namespace velmarin_desktop::model
