// The full and the watch-only login, and the session set-up that ends both.
#include <fmt/format.h>

#include <algorithm>

#include "platform/base/src/hex.h"
#include "platform/base/src/log.h"
#include "platform/base/src/overloaded.h"
#include "velmarin_wallet/src/amp0/login_message.h"
#include "velmarin_wallet/src/amp0/service.h"
#include "velmarin_wallet/src/amp0/service_key.h"
#include "velmarin_wallet/src/amp0/session.h"

namespace velmarin_wallet::amp0 {

namespace {

constexpr std::string_view kLogTarget = "velmarin_wallet::amp0";
constexpr std::string_view kUserAgent = "[v2,sw,csv,csv_opt] velmarin_wallet";
constexpr std::string_view kAmpType = "2of2_no_recovery";
// A new subaccount asks for this many confidential addresses up front.
constexpr std::uint32_t kNewSubaccountAddresses = 20;
// Subaccount keys are hardened children: a pointer must leave room for the hardened bit.
constexpr std::uint64_t kPointerLimit = 0x80000000;

namespace mp = codec::msgpack;

Error protocol(std::string text) {
    return Error{error::Protocol{std::move(text)}};
}
Error backend(std::string text) {
    return Error{error::Backend{std::move(text)}};
}

mp::Value str(std::string_view text) {
    return mp::Str{std::string(text)};
}

// The first positional argument when it is the boolean false: the service's "no".
bool answered_false(const wamp::message::Args& args) {
    if (args.empty()) return false;
    const bool* value = args.front().get_if<bool>();
    return value && !*value;
}

}  // namespace

void Amp0::begin_login(Effects& effects) {
    if (login_entry_) {
        (*login_entry_)(*this, effects);
        return;
    }
    if (std::holds_alternative<login::Full>(params_.login)) {
        get_challenge(effects);
    } else {
        watch_only_login(effects);
    }
}

// --- Full login ------------------------------------------------------------------------------

void Amp0::get_challenge(Effects& effects) {
    const auto* full = std::get_if<login::Full>(&params_.login);
    if (!full) {
        fail(protocol("a watch-only session has no signer"), effects);
        return;
    }
    call(
        procedure("login.get_trezor_challenge"),
        {str(login_address(full->signer_data.master_xpub, params_.network)), true},
        [](Amp0& self, CallResult result, Effects& more) {
            if (!result) return self.fail(result.error(), more);
            auto challenge = parse_args1<std::string>(std::move(*result));
            if (!challenge) return self.fail(challenge.error(), more);
            self.ask_signer(
                signer_request::SignChallenge{std::move(*challenge)},
                [](Amp0& me, SignerResponse response, Effects& e) {
                    const auto* answer = std::get_if<signer_response::SignChallenge>(&response);
                    if (!answer) return me.fail(protocol("unexpected signer response"), e);
                    if (!answer->signature) {
                        return me.fail(Error{error::Signer{answer->signature.error()}}, e);
                    }
                    me.authenticate(*answer->signature, e);
                },
                more);
        },
        effects);
}

void Amp0::authenticate(std::string signature, Effects& effects) {
    call(
        procedure("login.authenticate"),
        {str(signature), true, str("GA"), str(""), str(kUserAgent)},
        [](Amp0& self, CallResult result, Effects& more) {
            if (!result) return self.fail(result.error(), more);
            if (answered_false(*result)) {
                if (self.registered_) {
                    return self.fail(protocol("login failed after registration"), more);
                }
                VM_INFO("the wallet is not registered yet");
                return self.register_wallet(more);
            }
            auto authenticated = parse_args1<models::AuthenticateResult>(std::move(*result));
            if (!authenticated) return self.fail(authenticated.error(), more);
            self.on_authenticated(std::move(*authenticated), more);
        },
        effects);
}

void Amp0::register_wallet(Effects& effects) {
    const auto& data = std::get<login::Full>(params_.login).signer_data;
    call(
        procedure("login.register"),
        {str(base::to_hex(data.master_xpub.public_key().serialize().span())),
         str(base::to_hex(data.master_xpub.chain_code().span())), str(kUserAgent),
         str(gait_path(data.gait_path_xpub))},
        [](Amp0& self, CallResult result, Effects& more) {
            if (!result) return self.fail(result.error(), more);
            auto registered = parse_args1<bool>(std::move(*result));
            if (!registered) return self.fail(registered.error(), more);
            if (!*registered) return self.fail(backend("registration failed"), more);
            VM_INFO("the wallet is registered");
            self.set_registered();
            self.get_challenge(more);
        },
        effects);
}

void Amp0::on_authenticated(models::AuthenticateResult result, Effects& effects) {
    const auto& subaccounts = result.subaccounts;
    const auto found = std::find_if(subaccounts.begin(), subaccounts.end(),
                                    [](const models::Subaccount& s) { return s.type == kAmpType; });
    std::uint64_t pointer = 1;
    if (found != subaccounts.end()) {
        pointer = found->pointer;
    } else if (!subaccounts.empty()) {
        pointer = std::uint64_t{std::max_element(subaccounts.begin(), subaccounts.end(),
                                                 [](const auto& a, const auto& b) {
                                                     return a.pointer < b.pointer;
                                                 })
                                    ->pointer} +
                  1;
    }
    // Such a pointer would reach the signer as pointer + 2^31, wrapped: a wrong key, no error.
    if (pointer >= kPointerLimit) {
        fail(protocol(fmt::format("subaccount pointer {} is out of range", pointer)), effects);
        return;
    }
    const auto chosen = static_cast<std::uint32_t>(pointer);
    std::optional<models::Subaccount> existing;
    if (found != subaccounts.end()) existing = *found;
    ask_signer(
        signer_request::AccountXpub{chosen},
        [chosen, existing = std::move(existing), result = std::move(result)](
            Amp0& self, SignerResponse response, Effects& more) mutable {
            auto* answer = std::get_if<signer_response::AccountXpub>(&response);
            if (!answer) return self.fail(protocol("unexpected signer response"), more);
            if (!answer->xpub) return self.fail(Error{error::Signer{answer->xpub.error()}}, more);
            if (!existing) {
                return self.create_subaccount(chosen, std::move(*answer->xpub), std::move(result),
                                              more);
            }
            auto descriptor = self.full_login_descriptor(result.gait_path, chosen, *answer->xpub);
            if (!descriptor) return self.fail(descriptor.error(), more);
            self.setup_session(std::move(result.receiving_id), chosen, existing->receiving_id,
                               existing->required_ca.value_or(0), std::move(*descriptor), more);
        },
        effects);
}

void Amp0::create_subaccount(std::uint32_t pointer, bitcoin::Xpub account_xpub,
                             models::AuthenticateResult result, Effects& effects) {
    const std::string xpub_text = account_xpub.to_string();
    call(
        procedure("txs.create_subaccount_v2"),
        {mp::UInt{pointer}, str("AMP"), str(kAmpType), mp::Array{str(xpub_text)},
         mp::Array{str("")}},
        [pointer, account_xpub = std::move(account_xpub), result = std::move(result)](
            Amp0& self, CallResult answer, Effects& more) mutable {
            if (!answer) return self.fail(answer.error(), more);
            auto amp_id = parse_args1<std::string>(std::move(*answer));
            if (!amp_id) return self.fail(amp_id.error(), more);
            VM_INFO("AMP subaccount {} created: {}", pointer, *amp_id);
            auto descriptor = self.full_login_descriptor(result.gait_path, pointer, account_xpub);
            if (!descriptor) return self.fail(descriptor.error(), more);
            self.setup_session(std::move(result.receiving_id), pointer, std::move(*amp_id),
                               kNewSubaccountAddresses, std::move(*descriptor), more);
        },
        effects);
}

std::expected<PurseDescriptor, Error> Amp0::full_login_descriptor(
    const std::string& gait_path, std::uint32_t pointer, const bitcoin::Xpub& account_xpub) const {
    const auto* full = std::get_if<login::Full>(&params_.login);
    if (!full) return std::unexpected(protocol("a watch-only session has no signer"));
    auto service = derive_service_xpub(params_.network, gait_path, pointer);
    if (!service) return std::unexpected(service.error());
    const auto& data = full->signer_data;
    const std::string text = account_descriptor_text(
        data.master_blinding_key, *service, data.master_xpub.fingerprint(), pointer, account_xpub);
    auto descriptor = PurseDescriptor::from_str(text);
    if (!descriptor) {
        return std::unexpected(
            invalid_descriptor(text, descriptor.error().what(), data.master_blinding_key));
    }
    return std::move(*descriptor);
}

// --- Watch-only login ------------------------------------------------------------------------

void Amp0::watch_only_login(Effects& effects) {
    const auto& watch = std::get<login::WatchOnly>(params_.login);
    const WatchOnlyLoginArgs args{watch.credentials.username, watch.credentials.password.clone()};
    call(
        procedure("login.watch_only_v2"), {str("custom"), mp::to_value(args), str(kUserAgent)},
        [](Amp0& self, CallResult result, Effects& more) {
            if (!result) return self.fail(result.error(), more);
            if (answered_false(*result)) {
                return self.fail(backend("watch-only login failed, no wallet found"), more);
            }
            auto authenticated = parse_args1<models::AuthenticateResult>(std::move(*result));
            if (!authenticated) return self.fail(authenticated.error(), more);
            const auto& stored = std::get<login::WatchOnly>(self.params_.login);
            const std::uint32_t pointer = stored.subaccount;
            const auto& subaccounts = authenticated->subaccounts;
            const auto found = std::find_if(
                subaccounts.begin(), subaccounts.end(),
                [pointer](const models::Subaccount& s) { return s.pointer == pointer; });
            if (found == subaccounts.end()) {
                return self.fail(protocol(fmt::format("the AMP subaccount {} is missing", pointer)),
                                 more);
            }
            if (found->type != kAmpType) {
                return self.fail(protocol(fmt::format("subaccount {} is not an AMP account: {}",
                                                      pointer, found->type)),
                                 more);
            }
            auto service =
                derive_service_xpub(self.params_.network, authenticated->gait_path, pointer);
            if (!service) return self.fail(service.error(), more);
            // A textual check: the service's key and the account path as the login writes them.
            const std::string text = stored.descriptor.to_string();
            const bool names_service =
                text.find(fmt::format("multi(2,{}/*,[", service->to_string())) != std::string::npos;
            const bool names_pointer =
                text.find(fmt::format("/3h/{}h]", pointer)) != std::string::npos ||
                text.find(fmt::format("/3'/{}']", pointer)) != std::string::npos;
            if (!names_service || !names_pointer) {
                return self.fail(
                    protocol(fmt::format(
                        "the stored descriptor is not the AMP subaccount {} of this wallet",
                        pointer)),
                    more);
            }
            self.setup_session(std::move(authenticated->receiving_id), pointer, found->receiving_id,
                               0, stored.descriptor, more);
        },
        effects);
}

// --- Session set-up --------------------------------------------------------------------------

void Amp0::setup_session(std::string wallet_id, std::uint32_t pointer, std::string amp_id,
                         std::uint32_t upload_count, PurseDescriptor descriptor, Effects& effects) {
    set_account(std::move(descriptor), std::move(amp_id), pointer);
    subscribe(procedure("txs.wallet_" + wallet_id), effects);
    call(
        procedure("addressbook.get_my_addresses"), {mp::UInt{pointer}},
        [upload_count](Amp0& self, CallResult result, Effects& more) {
            if (!result) return self.fail(result.error(), more);
            auto previous = parse_args1<std::vector<models::PreviousAddress>>(std::move(*result));
            if (!previous) return self.fail(previous.error(), more);
            if (!previous->empty()) {
                // The highest pointer; of equal ones, the last.
                const models::PreviousAddress* last = &previous->front();
                for (const auto& entry : *previous) {
                    if (entry.pointer >= last->pointer) last = &entry;
                }
                auto address = self.checked_address(last->pointer, last->script);
                if (!address) return self.fail(address.error(), more);
                self.raise_last_index(last->pointer);
                VM_DEBUG("last issued address {}, pointer {}", address->to_string(), last->pointer);
            }
            self.upload_ca(upload_count, {}, more);
        },
        effects);
}

void Amp0::upload_ca(std::uint32_t count, std::vector<std::string> addresses, Effects& effects) {
    if (count > 0) {
        fund(
            [count, addresses = std::move(addresses)](
                Amp0& self, std::expected<AddressInfo, Error> result, Effects& more) mutable {
                if (!result) return self.fail(result.error(), more);
                addresses.push_back(result->address.to_string());
                self.upload_ca(count - 1, std::move(addresses), more);
            },
            effects);
        return;
    }
    if (addresses.empty()) {
        set_watch_only(effects);
        return;
    }
    mp::Array list;
    list.reserve(addresses.size());
    for (auto& address : addresses) list.push_back(mp::Str{std::move(address)});
    call(
        procedure("txs.upload_authorized_assets_confidential_address"),
        {mp::UInt{subaccount_}, std::move(list)},
        [uploaded = addresses.size()](Amp0& self, CallResult result, Effects& more) {
            if (!result) return self.fail(result.error(), more);
            auto done = parse_args1<bool>(std::move(*result));
            if (!done) return self.fail(done.error(), more);
            if (!*done) return self.fail(backend("uploading confidential addresses failed"), more);
            VM_DEBUG("{} confidential addresses uploaded", uploaded);
            self.set_watch_only(more);
        },
        effects);
}

void Amp0::set_watch_only(Effects& effects) {
    const auto* full = std::get_if<login::Full>(&params_.login);
    if (!full || !full->credentials) {
        finish_login(effects);
        return;
    }
    call(
        procedure("addressbook.sync_custom"),
        {str(full->credentials->username), str(full->credentials->password.expose())},
        [](Amp0& self, CallResult result, Effects& more) {
            if (!result) return self.fail(result.error(), more);
            auto done = parse_args1<bool>(std::move(*result));
            if (!done) return self.fail(done.error(), more);
            if (!*done)
                return self.fail(backend("setting the watch-only credentials failed"), more);
            VM_INFO("the watch-only credentials are set");
            self.finish_login(more);
        },
        effects);
}

}  // namespace velmarin_wallet::amp0
