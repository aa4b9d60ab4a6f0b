// New addresses of the account from the service, each checked against the account's own
// descriptor before it is handed out, and the service's transaction notifications.
#include <fmt/format.h>

#include <algorithm>

#include "platform/base/src/log.h"
#include "platform/bitcoin/src/script.h"
#include "platform/crypto/src/hash.h"
#include "velmarin_wallet/src/amp0/service.h"
#include "velmarin_wallet/src/amp0/session.h"

namespace velmarin_wallet::amp0 {

namespace {

constexpr std::string_view kLogTarget = "velmarin_wallet::amp0";

namespace mp = codec::msgpack;

Error protocol(std::string text) {
    return Error{error::Protocol{std::move(text)}};
}

}  // namespace

// Each request ends in one Address event with the caller's id, sent at once when the session is
// not ready and otherwise from the continuation given to fund.
void Amp0::request_address(ReqId id, Effects& effects) {
    if (state_ != State::Ready) {
        effects.push_back(
            effect::Event{event::Address{id, std::unexpected(Error{error::NotConnected{}})}});
        return;
    }
    fund(
        [id](Amp0&, std::expected<AddressInfo, Error> result, Effects& more) {
            more.push_back(effect::Event{event::Address{id, std::move(result)}});
        },
        effects);
}

// Calls `then` once on each path: directly when there is no login, otherwise from the callback of
// the service call.
void Amp0::fund(AddressContinuation then, Effects& effects) {
    if (!logged_in_) {
        then(*this, std::unexpected(Error{error::NotConnected{}}), effects);
        return;
    }
    call(
        procedure("vault.fund"), {mp::UInt{subaccount_}, true, mp::Str{"p2wsh"}},
        [then = std::move(then)](Amp0& self, CallResult result, Effects& more) mutable {
            if (!result) return then(self, std::unexpected(std::move(result.error())), more);
            auto address = parse_args1<models::ReceiveAddress>(std::move(*result));
            if (!address) return then(self, std::unexpected(std::move(address.error())), more);
            // The callback runs later than the check at the top of fund, and the login may be gone
            // by then.
            if (!self.logged_in_) {
                return then(self, std::unexpected(Error{error::NotConnected{}}), more);
            }
            // The pointer means something only within its own subaccount, so this is settled
            // before the pointer is used for a derivation.
            if (address->subaccount != self.subaccount_) {
                return then(self, std::unexpected(protocol("address of another subaccount")), more);
            }
            auto checked = self.checked_address(address->pointer, address->script);
            if (!checked) return then(self, std::unexpected(std::move(checked.error())), more);
            // Raised only after the check has passed, so a refused answer leaves the last index as
            // it was.
            self.raise_last_index(address->pointer);
            VM_DEBUG("new address {}, pointer {}", checked->to_string(), address->pointer);
            then(self, AddressInfo{std::move(*checked), address->pointer}, more);
        },
        effects);
}

// The address returned is the one derived from the account's own descriptor; the service's script
// is only compared with it.
std::expected<elements::Address, Error> Amp0::checked_address(
    std::uint32_t pointer, const bitcoin::Script& witness_script) const {
    if (!logged_in_) return std::unexpected(Error{error::NotConnected{}});
    auto address = logged_in_->first.address(
        pointer, network::zorv_network(params_.network).elements_network());
    if (!address) {
        return std::unexpected(protocol("address derivation failed: " + address.error().what()));
    }
    // P2SH of the P2WSH program of the service's script.
    const auto redeem = bitcoin::p2wsh_script(crypto::sha256(witness_script.span()));
    // The script's SHA-256 goes into a P2WSH output script, and the HASH160 of that goes into the
    // P2SH one, so the descriptor has to yield the same nested form.
    const auto expected = bitcoin::p2sh_script(crypto::hash160(redeem.span()));
    // An output script holds no blinding key, so this compares the spending conditions alone; the
    // blinding part of the address comes from the descriptor.
    if (address->script_pubkey() != expected) {
        return std::unexpected(protocol(
            fmt::format("the backend script does not match the descriptor at index {}", pointer)));
    }
    return std::move(*address);
}

// No request waits for an event, so one that cannot be used is dropped, with a warning if it is
// unknown or malformed.
void Amp0::on_event(const wamp::message::Event& msg, Effects& effects) {
    if (!subscriptions_.contains(msg.subscription)) {
        VM_WARN("event for an unknown subscription {}", msg.subscription);
        return;
    }
    // An event without arguments is turned into the same kind of failure as an unreadable one, so
    // both take the branch below.
    auto tx_event = msg.args ? parse_args1<models::TransactionEvent>(*msg.args)
                             : std::expected<models::TransactionEvent, Error>(
                                   std::unexpected(protocol("empty event")));
    if (!tx_event) {
        VM_WARN("invalid tx event: {}", tx_event.error().what());
        return;
    }
    if (!logged_in_) return;
    const auto& touched = tx_event->subaccounts;
    // One transaction can touch several subaccounts. With subaccount_ 3, an event listing 1 and 3
    // is passed on and one listing 1 and 2 is not.
    if (std::find(touched.begin(), touched.end(), subaccount_) == touched.end()) return;
    effects.push_back(effect::Event{event::NewTx{tx_event->txhash}});
}

}  // namespace velmarin_wallet::amp0
