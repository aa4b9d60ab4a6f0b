// The whole state of the application, changed only by `update` on the run task, one message at
// a time. It performs no I/O and reads no clock: every side effect leaves as an Effect, and the
// time of each message comes with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "platform/codec/src/json/raw_value.h"
#include "velmarin_desktop/src/dirs.h"
#include "velmarin_desktop/src/model/add_wallet.h"
#include "velmarin_desktop/src/model/addresses.h"
#include "velmarin_desktop/src/model/asset_details.h"
#include "velmarin_desktop/src/model/asset_registry/registries.h"
#include "velmarin_desktop/src/model/effect.h"
#include "velmarin_desktop/src/model/fwd.h"
#include "velmarin_desktop/src/model/get_address.h"
#include "velmarin_desktop/src/model/icons.h"
#include "velmarin_desktop/src/model/instant_swap/model.h"
#include "velmarin_desktop/src/model/jade_sign.h"
#include "velmarin_desktop/src/model/markets.h"
#include "velmarin_desktop/src/model/ostrelle_dialog/model.h"
#include "velmarin_desktop/src/model/peg/model.h"
#include "velmarin_desktop/src/model/peg_status.h"
#include "velmarin_desktop/src/model/portfolio.h"
#include "velmarin_desktop/src/model/send_tx.h"
#include "velmarin_desktop/src/model/settings.h"
#include "velmarin_desktop/src/model/settings_dialog.h"
#include "velmarin_desktop/src/model/transactions.h"
#include "velmarin_desktop/src/model/tx_list.h"
#include "velmarin_desktop/src/model/unlock.h"
#include "velmarin_desktop/src/model/wallet.h"
#include "velmarin_desktop/src/runtime_msg.h"
#include "velmarin_wallet/src/amp0/cosign.h"
#include "velmarin_wallet/src/amp0/session.h"
#include "velmarin_wallet/src/electrum_server.h"
#include "velmarin_wallet/src/server.h"
#include "velmarin_wallet/src/server_urls.h"

namespace velmarin_desktop::model {

using JsonResult = std::expected<codec::json::RawValue, std::string>;
using ProxyAddress = velmarin_types::proxy_address::ProxyAddress;
using TimerId = velmarin_wallet::timer_mng::TimerId;

// Ids of the trading-server and AMP0 address requests.
using ServerReqId = velmarin_wallet::server::ReqId;
using Amp0AddressReqId = velmarin_wallet::amp0::ReqId;

// What flows that spend from a wallet get back: the finished transaction, or the error text.
using LiquidTxResult = std::expected<elements::Transaction, std::string>;
using BtcTxResult = std::expected<bitcoin::Transaction, std::string>;
using BroadcastResult = std::expected<std::string, std::string>;  // the txid as explorers show it
using LiquidTxCallback = Continuation<LiquidTxResult>;
using BtcTxCallback = Continuation<BtcTxResult>;
using BroadcastCallback = Continuation<BroadcastResult>;

using unlock::PinPrompt;

// Key of the swap-address waiters: wallet, account, and whether a change address is wanted.
using SwapAddressKey = std::tuple<WalletId, velmarin_wallet::account::Account, bool>;
// What a waiter for a swap address gets: the address, or the error text.
using SwapAddressResult = std::expected<elements::Address, std::string>;
// What an address request of an account brought: the address and its index, or the error text.
using ArrivedSwapAddress = std::expected<std::pair<elements::Address, std::uint32_t>, std::string>;

// What a market request of the instant swap gets: the market answer, or the error's text
// ("unexpected server response" for an answer of another kind).
using MarketResult = std::expected<velmarin_api::mkt::Response, std::string>;

// The HTTP counter's start: every id the model takes has the top bit set.
inline constexpr HttpReqId kFirstHttpCounter = HttpReqId{1} << 63;

struct Model {
    std::optional<std::size_t> selected_wallet;  // a position among `wallets`
    dirs::Dirs dirs;
    std::chrono::nanoseconds elapsed{};  // since the run task started, for this message
    std::chrono::system_clock::time_point wall_clock{};
    std::optional<std::chrono::nanoseconds> ostrelle_refreshed_at;
    std::optional<ProxyAddress> proxy;  // the effective proxy
    std::mt19937_64 rng{0};             // only for the jitter of retry back-offs
    settings::Settings settings;
    std::optional<std::string> system_language;

    std::map<TimerId, Continuation<>> timers;
    std::map<velmarin_wallet::kv_man::ReqId, Continuation<velmarin_wallet::kv_man::Result>>
        kv_requests;
    std::uint64_t next_kv_id = 0;
    std::map<velmarin_wallet::zorv_mng::ReqId, Continuation<velmarin_wallet::zorv_mng::Result>>
        zorv_requests;
    std::uint64_t next_zorv_id = 0;
    std::map<velmarin_wallet::bdk_mng::ReqId, Continuation<velmarin_wallet::bdk_mng::Result>>
        bdk_requests;
    std::uint64_t next_bdk_id = 0;
    std::map<HttpReqId, Continuation<velmarin_wallet::http::HttpResult>> http_requests;
    HttpReqId next_http_id = kFirstHttpCounter;
    std::map<FileReqId, Continuation<runtime::UserFileResult>> file_requests;
    std::uint64_t next_file_id = 0;
    std::map<PinReqId, Continuation<runtime::PinResult>> pin_requests;
    PinReqId next_pin_id = 0;
    std::map<ServerReqId, Continuation<velmarin_wallet::server::Result>> server_requests;
    std::uint64_t next_server_id = 0;
    std::map<Amp0AddressReqId, Continuation<velmarin_wallet::amp0::Event>> amp0_address_requests;
    std::uint64_t next_amp0_address_id = 0;
    // The paths of the open requests still unanswered, in the order sent: the open-wallets
    // setting keeps them, so that a failed or interrupted open never drops a wallet from it.
    std::vector<std::string> opening_wallets;
    // Who waits for the address request in flight of each key, in order of arrival.
    std::map<SwapAddressKey, std::vector<Continuation<SwapAddressResult>>> swap_address_waiters;

    std::optional<std::string> ostrelle_error;
    velmarin_wallet::server_urls::ServerUrls server_urls;
    std::optional<tx_list::Details> tx_details;
    std::optional<add_wallet::Model> add_wallet;
    std::optional<get_address::Model> get_address;
    std::optional<send_tx::Model> send_tx;
    std::optional<instant_swap::Model> instant_swap;
    std::optional<peg::Model> peg;
    std::optional<peg_status::Model> peg_status;
    std::optional<ostrelle_dialog::Model> ostrelle;
    std::optional<markets::Page> markets;
    std::optional<addresses::Page> addresses;
    std::optional<transactions::Page> transactions;
    std::optional<asset_details::State> asset_details;
    std::optional<country_restrictions::CountryNotice> country_notice;
    std::vector<std::string> errors;  // oldest first
    Wallets wallets;
    asset_registry::Registries registries;
    icons::Data icons;
    std::optional<settings_dialog::Page> settings_dialog;
    std::optional<PinPrompt> pin_prompt;
    std::optional<jade_sign::Session> jade_sign;
    std::uint64_t electrum_check_id = 0;
    std::map<velmarin_wallet::network::Network, portfolio::Prices> prices;
    // The base asset of the last market whose country check ran through; never reset, so the
    // notice of an asset comes again only after another asset was checked.
    std::optional<ui::AssetId> country_check_asset;

    // The model built from the settings database's rows, with the effects that must run first:
    // the built-in icons' images, then an open request for every wallet that was open.
    static std::pair<std::unique_ptr<Model>, Effects> make(
        dirs::Dirs dirs, std::span<const velmarin_wallet::settings_db::Item> settings_rows,
        velmarin_wallet::server_urls::ServerUrls server_urls,
        std::optional<std::string> system_language);

    // Replaces the generator by one seeded from `seed`.
    void seed_rng(std::uint64_t seed);

    // Stamps the message's times, then handles it.
    Effects update_at(runtime::Msg message, std::chrono::nanoseconds elapsed,
                      std::chrono::system_clock::time_point wall_clock);
    // Routes one message (anything but Stop and TermSignal) to its handler.
    Effects update(runtime::Msg message);
    // The page stack, bottom first.
    ui::Pages view() const;

    // Puts an error popup on top; every error the user sees comes this way.
    void show_error(std::string text);

    // The wallet at the selected position, or the first one; none without open wallets.
    std::optional<WalletId> active_wallet_id() const;
    const wallet::Wallet* active_wallet() const;

    // Requests: each takes a fresh id, keeps the continuation under it and appends its effect.
    TimerId send_timer(velmarin_wallet::timer_mng::Duration duration, Continuation<> then,
                       Effects& effects);
    void send_kv_request(velmarin_wallet::kv_man::Request request,
                         Continuation<velmarin_wallet::kv_man::Result> then, Effects& effects);
    void send_zorv_request(velmarin_wallet::zorv_mng::Request request,
                           Continuation<velmarin_wallet::zorv_mng::Result> then, Effects& effects);
    void send_bdk_request(velmarin_wallet::bdk_mng::Request request,
                          Continuation<velmarin_wallet::bdk_mng::Result> then, Effects& effects);
    HttpReqId send_http_request(velmarin_wallet::http::HttpRequest request,
                                Continuation<JsonResult> then, Effects& effects);
    void send_file_request(UserFileRequest request, Continuation<runtime::UserFileResult> then,
                           Effects& effects);
    void send_pin_request(bool encrypt, base::Secret<std::string> pin,
                          base::Secret<base::Bytes> data, Continuation<runtime::PinResult> then,
                          Effects& effects);

    // The asset registry's driver. The pages ask for the assets they show (a single id, a list or
    // a set behave alike); records and icons then come from the cache, the built-in data and the
    // registry service.
    void registry_want(velmarin_wallet::network::Network network, const ui::AssetId& id,
                       Effects& effects);
    void registry_want(velmarin_wallet::network::Network network, std::span<const ui::AssetId> ids,
                       Effects& effects);
    void registry_want(velmarin_wallet::network::Network network, const std::set<ui::AssetId>& ids,
                       Effects& effects);
    // Sends the network's queued requests and handles its queued events.
    void registry_pump(velmarin_wallet::network::Network network, Effects& effects);
    // The image id under which the UI shows the asset's icon; a flagged asset keeps its
    // placeholder.
    ui::ImageId asset_icon(velmarin_wallet::network::Network network, const ui::AssetId& id,
                           Effects& effects);
    void registry_icon_arrived(velmarin_wallet::network::Network network,
                               const velmarin_wallet::asset_registry::IconHash& hash,
                               const base::Bytes& bytes, Effects& effects);
    // Refreshes the network's open wallets once after records changed.
    void registry_assets_changed(velmarin_wallet::network::Network network, Effects& effects);

    // The receive page's outcome, as its dispatch handles it.
    void process_get_address(get_address::Outcome outcome, Effects& effects);

    // Carries out the outcomes of the instance `which`, in order; then, when the instance was
    // there and is now gone or not accepting, gives back a Jade held for its wallet.
    void process_instant_swap(instant_swap::Which which, instant_swap::Outcomes outcomes,
                              Effects& effects);
    // Sends a market request over the instance's wallet's server link; nothing is sent, and
    // `then` is dropped, without the instance.
    void send_market_request(instant_swap::Which which, velmarin_api::mkt::Request request,
                             Continuation<MarketResult> then, Effects& effects);
    // The Liquid manager's answer to the swap's sign request (or finish request): taker_sign
    // with a signed PSET, the Jade with an unsigned one.
    void swap_pset_signed(instant_swap::Which which, velmarin_api::mkt::QuoteId quote_id,
                          velmarin_wallet::zorv_mng::Result result, Effects& effects);
    // The instant swap's share of a wallet's server events, for the popup and then the order
    // form, each when it belongs to the wallet: a quote of a subscription, a rebuilt market list
    // (the popup picks its assets again) and a new login.
    void instant_swap_quote(WalletId wallet, const velmarin_api::mkt::QuoteNotif& notif,
                            Effects& effects);
    void instant_swap_markets_changed(WalletId wallet, Effects& effects);
    void instant_swap_server_connected(WalletId wallet, Effects& effects);
    // Swap in the popup, Accept in the order review: the keys are unlocked (the PIN prompt, or
    // the Jade found and unlocked), then the quote is accepted.
    void start_accept(instant_swap::Which which, Effects& effects);

    // The instant swap's addresses. `swap_model` is the popup's or the order form's instance,
    // when open. `instant_swap_addresses` obtains the receive, then the change address of
    // `sources` and hands them (or the error) to the instance, if it is still there for the
    // same wallet. `swap_address` obtains one address for the instance's wallet; `then` gets it
    // now or when an answer comes, and is dropped uncalled when the instance is gone.
    instant_swap::Model* swap_model(instant_swap::Which which);
    void instant_swap_addresses(instant_swap::Which which, instant_swap::AddressSources sources,
                                Effects& effects);
    void swap_address(instant_swap::Which which, const instant_swap::AddressSource& source,
                      bool is_change, Continuation<SwapAddressResult> then, Effects& effects);
    // Adds a waiter for the address of (wallet, account, is_change); true when it is the first,
    // which then sends the one request.
    bool wait_swap_address(WalletId wallet, velmarin_wallet::account::Account account,
                           bool is_change, Continuation<SwapAddressResult> then);
    // The answer of that request: kept on success, then given to every waiter, in order.
    void swap_address_arrived(WalletId wallet, velmarin_wallet::account::Account account,
                              bool is_change, ArrivedSwapAddress result, Effects& effects);
    // Keeps the index (or, without one, drops the entry) in memory and in the wallet file.
    void keep_swap_address(WalletId wallet, velmarin_wallet::account::Account account,
                           bool is_change, std::optional<std::uint32_t> index, Effects& effects);
    // A swap of the wallet completed with these addresses: the kept entries that give them are
    // dropped, and neither instance of the wallet reuses them.
    void swap_addresses_used(WalletId wallet, const instant_swap::Addresses& addresses,
                             Effects& effects);
    // One subscription per wallet: the order form of `wallet` stops quoting while the popup of
    // the same wallet is open, and starts again when it closes.
    void pause_order(WalletId wallet, bool paused, Effects& effects);
    // The peg dialog's outcome, every one within a `Many` in list order, so that the records of
    // a funded order are written before its broadcast is asked for. Every answer finds the
    // dialog again and is dropped once it is closed.
    void process_peg(peg::Outcome outcome, Effects& effects);
    // Writes the order record to the wallet's file; an open wallet keeps it in its list too
    // (replacing the record of the same order, else asking for a new order's status while its
    // server link is up) and rebuilds its history.
    void store_peg(velmarin_wallet::wallet_file::Peg record, WalletId wallet, Effects& effects);
    // A receive address of the wallet on `chain`, from the account that takes payouts there;
    // `then` gets its text or the error text exactly once, at once for a refusal.
    void request_payout_address(WalletId wallet, ui::Chain chain,
                                Continuation<std::expected<std::string, std::string>> then,
                                Effects& effects);
    // The funding transaction's broadcast: the txid ends the dialog in its sent notice, an error
    // puts the order back to Send and is shown.
    void peg_broadcast(BroadcastResult result);
    // The peg status popup: carries out what it asks for, and opens it on the order, held by the
    // shown wallet or else by the first open wallet that holds it; an id that is no order id,
    // or that no open wallet holds, opens nothing.
    void process_peg_status(peg_status::Outcome outcome, Effects& effects);
    void open_peg_status(std::string order_id, Effects& effects);
    void process_add_wallet(add_wallet::Outcomes outcomes, Effects& effects);
    void wallet_save_failed(std::string text, Effects& effects);
    // The Jade signing session (jade_sign.cpp). `jade_sign_open` hands it a work: refused at
    // once ("the wallet has no Jade", "jade.error.busy"), or taken over by an idle session of
    // the wallet, or a new session that scans for the device. `jade_release` ends an idle
    // session; `jade_sign_ui` is the popup's Cancel.
    void jade_sign_open(WalletId wallet, jade_sign::Work work, Effects& effects);
    void jade_release(WalletId wallet, Effects& effects);
    void jade_sign_ui(ui::UiJadeSign message, Effects& effects);
    // A device event of the session's link, or a timer that no continuation claimed (the
    // request time-outs of the link's Jade). Dropped without a session or a link.
    using JadeInput = velmarin_wallet::jade::Input;
    void jade_sign_update(JadeInput input, Effects& effects);
    // The port scan's answer; used only while the session waits for one and has no link.
    void jade_sign_scanned(const runtime::JadeDevicesResult& result, Effects& effects);
    // The steps of the session, in the order a work passes them.
    void jade_sign_try_next(std::optional<std::string> hint, Effects& effects);
    void jade_sign_rescan_later(std::optional<std::string> hint, Effects& effects);
    void jade_sign_events(jade_link::LinkEvents<jade_sign::DeviceReply> events, Effects& effects);
    void jade_sign_request(velmarin_wallet::jade::protocol::Request request,
                           jade_sign::DeviceReply then, Effects& effects);
    void jade_sign_version(jade_link::JadeResult reply, Effects& effects);
    void jade_sign_unlock(jade_link::JadeResult reply, Effects& effects);
    void jade_sign_root_key(jade_link::JadeResult reply, Effects& effects);
    void jade_sign_proceed(Effects& effects);
    void jade_sign_registered(jade_link::JadeResult reply, Effects& effects);
    void jade_sign_start(Effects& effects);
    void jade_sign_step(jade_link::JadeResult reply, Effects& effects);
    void jade_verify_start(Effects& effects);
    void jade_sign_finish(std::string error, Effects& effects);
    // Takes the session out, closes its device and drops its timer and PIN-server call, then
    // answers its work (which may hand a new one at once).
    void jade_sign_close(jade_sign::Result result, Effects& effects);
    // The Liquid signing work of a created PSET, with the asset data the device shows.
    jade_sign::Work jade_liquid_work(WalletId wallet, elements::Pset pset,
                                     velmarin_wallet::zorv_mng::PsetSecrets secrets, bool swap,
                                     Continuation<jade_sign::PsetResult> reply);
    // The issuance data of the PSET's explicit output assets that the registry holds unflagged
    // and that derive their ids, in ascending order of the ids' bytes.
    std::vector<velmarin_wallet::jade::protocol::AssetInfo> jade_asset_info(
        WalletId wallet, const elements::Pset& pset);
    // Shows the receive address `address` (index `index` of the account) on the wallet's Jade;
    // the receive page gets the result under `request`. A Liquid account the wallet does not
    // hold is answered at once, without a session.
    void jade_verify_address(WalletId wallet, get_address::AnyAccount account, std::uint32_t index,
                             std::string address, get_address::RequestId request, Effects& effects);

    // The send page's outcome, as the send chain handles it: requests of the managers and the
    // payjoin service whose answers go back into the page.
    void process_send_tx(send_tx::Outcome outcome, Effects& effects);
    // The end of the send chain: the page shows the txid, and its memo, unless blank, is stored
    // with the transaction. Only while the page waits for its broadcast.
    void send_tx_sent(std::string txid, Effects& effects);
    // Learns which assets the payjoin service takes as fee, when the wallet's link comes up; a
    // failure leaves only L-BTC.
    void load_payjoin_assets(WalletId wallet, Effects& effects);
    // Asks the payjoin service for an offer to pay a send's network fee in `fee_asset`; the offer
    // goes to the wallet's send page and runs out after 300 s.
    void start_payjoin(WalletId wallet, elements::AssetId fee_asset, Effects& effects);
    // Posts the co-signing request to the AMP0 service; while the service has not seen the spent
    // coins yet, asks again 3 s later, `attempts` more times. `then` gets the co-signed
    // transaction or "amp0.error.cosign_failed".
    void amp0_cosign_request(velmarin_wallet::amp0::cosign::Request request, std::uint32_t attempts,
                             LiquidTxCallback then, Effects& effects);

    // The USDt transfer dialog's requests (ostrelle.cpp). Runs the dialog's outcome; all are
    // dropped while no dialog is open.
    void process_ostrelle(ostrelle_dialog::Outcome outcome, Effects& effects);
    // Asks the service for its rates when a mainnet wallet is open and the last request was
    // made 600 s ago or more, or failed; every open mainnet wallet gets a copy of the answer.
    void refresh_ostrelle(Effects& effects);
    // Writes the pipe to the wallet's file and adds it to the wallet's pipes at once.
    void store_pipe(WalletId wallet, velmarin_wallet::ostrelle::Pipe pipe, Effects& effects);
    // A receive address of the account, then a deposit pipe from `chain` to it.
    void request_tether_deposit(ostrelle_dialog::RequestId request_id,
                                velmarin_wallet::zorv_mng::AccountId account_id,
                                velmarin_wallet::ostrelle::Chain chain, Effects& effects);
    // An address of the account to refund to, then a send pipe from Liquid to `address`.
    void request_tether_send_pipe(std::string address, ostrelle_dialog::RequestId request_id,
                                  velmarin_wallet::zorv_mng::AccountId account_id,
                                  velmarin_wallet::ostrelle::Chain chain, Effects& effects);

    // The wallet lifecycle.
    void open_wallet(std::string path, Effects& effects);
    // Sends the open request of `path`; the wallet is selected once open when `select` is set.
    void send_open_request(std::string path, bool select, Effects& effects);
    void wallet_opened(std::string path, bool select, velmarin_wallet::kv_man::Result result,
                       Effects& effects);
    // Saves a new wallet's records to a new file and opens the wallet in it.
    void save_wallet(std::string path, velmarin_wallet::kv_man::Rows rows, Effects& effects);
    void wallet_saved(std::string path, velmarin_wallet::kv_man::Rows rows,
                      velmarin_wallet::kv_man::Result result, Effects& effects);
    void close_wallet(std::uint32_t position, Effects& effects);
    void reopen_wallets(Effects& effects);
    // Rewrites the open-wallets setting: the open wallets in id order, then the paths still
    // being opened. Every rewrite of that setting goes through here.
    void write_open_wallets(Effects& effects);

    // Proxy, launch links, Electrum servers and watch-only wallets.
    void app_link(const std::string& url);
    void apply_proxy(Effects& effects);
    // As apply_proxy, with the effective proxy already derived (and its host name looked up).
    void use_proxy(std::optional<ProxyAddress> effective, Effects& effects);
    void set_electrum_servers(velmarin_wallet::electrum_server::Servers servers, Effects& effects);
    std::optional<std::string> watch_only_reason() const;

    // Transaction completion and wallet records.
    void liquid_tx_created(WalletId wallet, velmarin_wallet::zorv_mng::Result result,
                           LiquidTxCallback then, Effects& effects);
    void btc_tx_created(WalletId wallet, velmarin_wallet::bdk_mng::Result result,
                        BtcTxCallback then, Effects& effects);
    void broadcast_liquid_tx(WalletId wallet, elements::Transaction tx, BroadcastCallback then,
                             Effects& effects);
    void broadcast_btc_tx(WalletId wallet, bitcoin::Transaction tx, BroadcastCallback then,
                          Effects& effects);
    void store_tx_secrets(WalletId wallet, const bitcoin::Txid& txid,
                          std::vector<elements::TxOutSecrets> secrets, Effects& effects);
    void store_tx_memo(WalletId wallet, const std::string& txid, std::string memo,
                       Effects& effects);

    // Server-session and AMP0 routing.
    void server_update(WalletId wallet, velmarin_wallet::server::Input input, Effects& effects);
    void process_server_effects(WalletId wallet, velmarin_wallet::server::Effects server_effects,
                                Effects& effects);
    void send_server_request(WalletId wallet, velmarin_api::Request request,
                             Continuation<velmarin_wallet::server::Result> then, Effects& effects);
    void amp0_update(WalletId wallet, velmarin_wallet::amp0::Input input, Effects& effects);
    void process_amp0_effects(WalletId wallet, velmarin_wallet::amp0::Effects amp0_effects,
                              Effects& effects);
    // The immediate error text, when the request could not be sent at all.
    std::optional<std::string> send_amp0_address_request(
        WalletId wallet, Continuation<velmarin_wallet::amp0::Event> then, Effects& effects);
    // Fetches `count` AMP0 change addresses one after another into the request, then sends it.
    void amp0_change_addresses(WalletId wallet, velmarin_wallet::zorv_mng::CreateTxRequest request,
                               std::uint32_t count, LiquidTxCallback then, Effects& effects);

private:
    // The steps of a swap's acceptance after the sign request: taker_sign with the signed PSET;
    // a signing failure ending the accept with "signing failed: %{err}"; the Jade found and
    // unlocked before the quote is taken, and the unsigned PSET signed on it.
    void swap_taker_sign(instant_swap::Which which, velmarin_api::mkt::QuoteId quote_id,
                         elements::Pset pset, Effects& effects);
    void swap_signing_failed(instant_swap::Which which, const std::string& error, Effects& effects);
    void accept_with_jade(instant_swap::Which which, WalletId wallet, Effects& effects);
    void sign_swap_on_jade(instant_swap::Which which, velmarin_api::mkt::QuoteId quote_id,
                           velmarin_wallet::zorv_mng::response::UnsignedPset unsigned_pset,
                           Effects& effects);
    // Takes a fresh HTTP id, keeps the continuation under it and appends the job.
    HttpReqId send_http_job(velmarin_wallet::http::HttpRequest request,
                            Continuation<velmarin_wallet::http::HttpResult> then, Effects& effects);
    asset_registry::NetworkRegistry& registry_of(velmarin_wallet::network::Network network);
    void registry_answer(velmarin_wallet::network::Network network,
                         velmarin_wallet::asset_registry::ReqId id, bool save,
                         velmarin_wallet::http::HttpResult result, Effects& effects);
    void update_ui(ui::UiMsg message, Effects& effects);
    void update_main(ui::UiMsgMain message, Effects& effects);
    void update_ws(velmarin_wallet::ws_mng::WsId id, velmarin_wallet::ws_mng::Event event,
                   Effects& effects);
    void update_device(velmarin_wallet::device::DeviceId id, velmarin_wallet::device::Event event,
                       Effects& effects);
    void update_jade_devices(runtime::JadeDevicesResult result, Effects& effects);
    void on_timer(TimerId id, Effects& effects);
    void on_http(HttpReqId id, velmarin_wallet::http::HttpResult result, Effects& effects);
    void on_settings_written(velmarin_wallet::settings_db::Result result);
    void unlock_then_send(WalletId wallet, std::string purpose, int page, Effects& effects);
    void reopen_contents(WalletId wallet, Effects& effects);
    void close_wallet_at(std::size_t position, bool rewrite_setting, Effects& effects);
};

// The proxy in force: the setting's when it is enabled and parses, else SOCKS_SERVER's.
std::optional<ProxyAddress> effective_proxy(const settings::Settings& settings);
// As above, with host names looked up by `resolve` (the system resolver above, which blocks).
std::optional<ProxyAddress> effective_proxy(const settings::Settings& settings,
                                            const velmarin_types::proxy_address::Resolver& resolve);

}  // namespace velmarin_desktop::model
