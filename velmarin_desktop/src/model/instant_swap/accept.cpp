// Accepting a quote: freezing it with the keys at hand, the check of the PSET the server sends for
// it (exactly the quoted amounts must leave and reach the wallet), the sign request, and the end
// of an accept, sent or failed. The PSET comes from the server: nothing of it is trusted before
// the amount check has passed.
#include <set>
#include <utility>

#include "generated/velmarin_desktop/model_texts.h"
#include "platform/base/src/log.h"
#include "platform/codec/src/base64.h"
#include "platform/elements/src/pset.h"
#include "velmarin_common/src/pset/swap_amount.h"
#include "velmarin_desktop/src/model/instant_swap/inputs.h"
#include "velmarin_desktop/src/model/instant_swap/model.h"
#include "velmarin_desktop/src/model/wallet.h"
#include "velmarin_wallet/src/account.h"
#include "velmarin_wallet/src/wallet_file.h"

namespace velmarin_desktop::model::instant_swap {

namespace {

// Takes one accept from a held quote to a sign request and then to its end. accept_quote moves
// accept to Accepting and asks for the quote; the answer comes back through quote_received, which
// checks it against the frozen amounts and has sign_request build what the signer needs. The state
// stays Accepting until sent or end_accept leaves it, and both do nothing in another state. The
// steps share accept, review, quote, started and address_cache, so started and its coins must
// still be there when the answer arrives.
constexpr std::string_view kTarget = "velmarin_desktop::model::instant_swap";
namespace swap_amount = velmarin_common::pset::swap_amount;

// Returning the bare unexpected lets functions with different value types share this, since it
// converts to whichever expected they return.
std::unexpected<std::string> fail(std::string text) {
    return std::unexpected(std::move(text));
}

bool keeps_jade(const wallet::Wallet& wallet) {
    return std::holds_alternative<velmarin_wallet::wallet_file::JadeValue>(wallet.signer);
}

// "[true, false]": whether each input carries the output it spends.
std::string proof_flags(const elements::Pset& pset) {
    // A PSET without inputs gives "[]".
    std::string out = "[";
    for (std::size_t i = 0; i < pset.inputs.size(); ++i) {
        if (i > 0) out += ", ";
        out += elements::spent_output(pset, i) ? "true" : "false";
    }
    return out + "]";
}

}  // namespace

// The members change only after the last check has passed, so a refusal leaves accept, quote and
// review as they were; dropping the review is left to accept_now.
std::expected<Outcomes, std::string> Model::accept_quote(const Wallets& wallets, Instant now) {
    if (!is_idle()) return fail("unexpected state");
    const auto found = wallet(wallets);
    if (!found) return fail(found.error());
    const wallet::Wallet& w = **found;
    // Held for the accept only: dropped, and so wiped, whenever it ends.
    std::optional<bitcoin::Mnemonic> phrase;
    // A Jade wallet has no phrase to hand over here: phrase stays empty, and sign_request then
    // takes the fingerprint from the device's xpub.
    if (!keeps_jade(w)) {
        auto held = w.mnemonic();
        if (!held) return fail(std::move(held.error()));
        phrase = held->get().clone();
    }
    const quote_state::Quoted* taken = nullptr;
    // The order form accepts the quote frozen in its review, while the popup takes the current
    // one. With no review, or a quote in another state, taken stays null and is refused below.
    if (is_order_form()) {
        if (review) taken = &review->quote;
    } else {
        taken = std::get_if<quote_state::Quoted>(&quote);
    }
    // The moment of expiry already counts as expired: now equal to expires_at is refused.
    if (taken == nullptr) return fail(texts::swap::error::no_quote());
    // The only look at the clock: once accepted, the quote is the server's to honour.
    if (!(now < taken->expires_at)) return fail(texts::swap::error::quote_expired());
    const QuoteId quote_id = taken->quote_id;
    // The amounts are copied into the state, so the PSET is later compared with what was accepted
    // even if the quote has changed in the meantime.
    accept =
        accept_state::Accepting{quote_id, taken->amounts, taken->expires_at, std::move(phrase)};
    return only(outcome::GetQuote{quote_id});
}

Outcomes Model::accept_now(const Wallets& wallets, Instant now) {
    auto accepted = accept_quote(wallets, now);
    if (accepted) return std::move(*accepted);
    review.reset();
    return only(outcome::ShowError{std::move(accepted.error())});
}

// An answer that finds no accept running is dropped without an error. The lambda gathers the
// failures, so that each ends the accept in the same way and shows one message.
Outcomes Model::quote_received(const Wallets& wallets, QuoteId quote_id, QuoteResult result) {
    const auto* accepting = std::get_if<accept_state::Accepting>(&accept);
    if (accepting == nullptr) return {};

    auto checked = [&]() -> std::expected<outcome::SignPset, std::string> {
        if (!result) return fail(std::move(result.error()));
        const auto found = wallet(wallets);
        if (!found) return fail(found.error());
        if (!started) return fail("the quotes are stopped");
        if (quote_id != accepting->quote_id) return fail("unexpected quote");
        if (!address_cache) return fail("no addresses");
        const Addresses& addresses = address_cache->second;

        auto bytes = codec::base64_decode(result->pset);
        if (!bytes) return fail("invalid PSET encoding: " + bytes.error().what());
        auto pset = elements::parse_pset(*bytes);
        if (!pset) return fail("invalid PSET: " + pset.error().what());
        auto tx = elements::unsigned_transaction(*pset);
        if (!tx) return fail("invalid PSET: " + tx.error().what());
        // A missing proof is only logged; it does not stop the swap at this point.
        VM_LOG_TO(kTarget, base::log::Level::Debug,
                  "swap PSET: {} inputs, with the proofs of what they spend: {}",
                  pset->inputs.size(), proof_flags(*pset));

        // True when both comparisons agree. Base with Sell, or Quote with Buy, delivers the base
        // asset; Base with Buy gives true == false, so the quote asset is delivered and the base
        // received.
        const bool deliver_base =
            (started->asset_type == AssetType::Base) == (started->trade_dir == TradeDir::Sell);
        const AssetPair& pair = started->asset_pair;
        const AssetId& deliver = deliver_base ? pair.base : pair.quote;
        const AssetId& receive = deliver_base ? pair.quote : pair.base;
        // Stays empty when the server sends no change key, and the amount check is then run
        // without one.
        std::optional<secp::SecretKey> change_key;
        if (result->change_ephemeral_sk) change_key = result->change_ephemeral_sk->key();
        const auto swapped =
            swap_amount::get_swap_amount(*tx, started->utxos, addresses.receive, addresses.change,
                                         result->receive_ephemeral_sk.key(), change_key);
        if (!swapped) return fail("swap amount check failed: " + swapped.error().what());
        const swap_amount::SwapAmount expected{deliver, accepting->amounts.deliver_amount, receive,
                                               accepting->amounts.receive_amount};
        // A difference in the wallet's favour is refused too: with 1000 quoted to receive, a
        // transaction that pays 1001 fails.
        if (*swapped != expected) {
            return fail(
                "the swap amounts differ from the quote: " + swap_amount::debug_text(*swapped) +
                ", expected " + swap_amount::debug_text(expected));
        }
        // The PSET is moved away only here, after its last use by the check.
        auto request = sign_request(**found, std::move(*pset));
        if (!request) return fail(std::move(request.error()));
        return outcome::SignPset{std::move(*request), quote_id};
    }();
    if (!checked) {
        // This destroys the state that accepting points into, so the message below uses only the
        // error held by checked.
        end_accept();
        return only(outcome::ShowError{texts::common::swap_failed({.err = checked.error()})});
    }
    // accept is left as Accepting, since signing and sending are still to come.
    return only(std::move(*checked));
}

// The keys come from the phrase held by the running accept, or else from the wallet's Jade. For a
// Jade, signer keeps its default value and only the fingerprint tells whose keys are meant.
std::expected<velmarin_wallet::zorv_mng::SignPsetRequest, std::string> Model::sign_request(
    const wallet::Wallet& wallet, elements::Pset pset) const {
    namespace zorv = velmarin_wallet::zorv_mng;
    const auto* accepting = std::get_if<accept_state::Accepting>(&accept);
    zorv::TxSigner signer;
    bitcoin::Fingerprint fingerprint;
    if (accepting != nullptr && accepting->mnemonic) {
        auto made = velmarin_wallet::account::sw_signer(wallet.network, *accepting->mnemonic);
        if (!made) return fail(made.error().what());
        fingerprint = made->fingerprint();
        signer = std::move(*made);
    } else if (const auto* jade =
                   std::get_if<velmarin_wallet::wallet_file::JadeValue>(&wallet.signer)) {
        fingerprint = jade->xpub.fingerprint();
    } else {
        // Reached when the wallet has no Jade and no accept holds a phrase, for example when
        // called while idle.
        return fail("no keys to sign the swap with");
    }

    // The outpoints of the coins that the started quotes were based on; empty when nothing is
    // started.
    std::set<zorv::OutPoint> offered;
    if (started) {
        for (const auto& utxo : started->utxos) offered.insert({utxo.txid, utxo.vout});
    }
    auto accounts = signing_accounts(wallet);
    if (accounts.empty()) return fail(texts::swap::error::accounts_not_ready());
    // Empty both when the wallet has no AMP0 account and when that account has no id yet; neither
    // is an error here.
    std::optional<AccountId> amp0;
    if (const auto found = wallet.accounts.find(velmarin_wallet::account::Account::Amp0);
        found != wallet.accounts.end()) {
        amp0 = found->second.account_id;
    }
    return zorv::SignPsetRequest{
        .amp0_account = amp0,
        .account_ids = std::move(accounts),
        .pset = std::move(pset),
        .signer = std::move(signer),
        .offered = std::move(offered),
        .fingerprint = fingerprint,
    };
}

// Besides recording the txid, this ends the quotes, unlike end_accept, which leaves started and
// quote alone so that quoting can go on after a failure.
Outcomes Model::sent(const velmarin_api::Txid& txid) {
    if (!std::holds_alternative<accept_state::Accepting>(accept)) return {};
    accept = accept_state::Sent{txid};
    review.reset();
    Outcomes out;
    // The exchange clears started but keeps the old value long enough to see whether quotes were
    // requested; if they never were, there is nothing to stop and no outcome.
    const auto stopped = std::exchange(started, std::nullopt);
    if (stopped && stopped->requested) out.emplace_back(outcome::StopQuotes{});
    quote = quote_state::NoQuote{};
    return out;
}

void Model::end_accept() {
    // Keeps a late or repeated call from overwriting Sent, and its txid, with Idle.
    if (!std::holds_alternative<accept_state::Accepting>(accept)) return;
    accept = accept_state::Idle{};
    review.reset();
}

}  // namespace velmarin_desktop::model::instant_swap
