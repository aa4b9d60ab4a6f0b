/*
 * Answers the procedure calls of a wallet session from state held in memory under one mutex, in
 * Service::Impl. on_call picks its branch by the full procedure name. The two logins tie a
 * connection to an index in the wallet list, and the subaccount, address and credential procedures
 * refuse a connection without that tie. A challenge has to be fetched before login.authenticate on
 * the same connection, and a subaccount has to exist before vault.fund can issue a script for it.
 * Service wraps this state: serve connects it to a router, and the remaining methods let a test
 * seed it, read it or bend its answers.
 */
#include "testing/fakes/fake_amp0/src/service.h"

#include <fmt/format.h>

#include "platform/base/src/hex.h"
#include "platform/bitcoin/src/signed_message.h"
#include "platform/crypto/src/hash.h"
#include "platform/elements/src/address.h"
#include "platform/secp/src/ecdsa.h"

namespace fake_amp0 {

namespace {

namespace mp = codec::msgpack;

// Lies below 2^31, so it is valid as a normal child number and the login key can be derived from a
// public key alone.
constexpr std::uint32_t kLoginKey = 1195487518;

Value str(std::string text) {
    return mp::Str{std::move(text)};
}
Value uint(std::uint64_t value) {
    return mp::UInt{value};
}

// A missing argument and one of another type both give nothing, so a caller needs a single test
// for the two.
std::optional<std::string> as_str(const std::vector<Value>& args, std::size_t i) {
    if (i >= args.size()) return std::nullopt;
    if (const auto* s = args[i].get_if<mp::Str>()) return s->bytes;
    return std::nullopt;
}

std::optional<std::uint64_t> as_uint(const std::vector<Value>& args, std::size_t i) {
    if (i >= args.size()) return std::nullopt;
    if (const auto* u = args[i].get_if<mp::UInt>()) return u->value;
    return std::nullopt;
}

// The error URI is the same for every refusal made here. Callers tell them apart by the second
// argument, the reason.
Reply refuse(std::string reason) {
    return Reply::error("com.fake.error", std::vector<Value>{str("error"), str(std::move(reason))});
}

Reply result(Value value) {
    return Reply::result({std::move(value)});
}

// Uses the master public key itself, with no derivation step. login.authenticate compares this
// text with the address the challenge was asked for, so both sides must encode it for the same
// network.
std::string login_address(const bitcoin::Xpub& master, elements::Network network) {
    const auto script =
        bitcoin::p2pkh_script(crypto::hash160(master.public_key().serialize().span()));
    return elements::Address::from_script(script, std::nullopt, network)->to_string();
}

Value subaccount_value(const SubaccountRecord& s) {
    mp::Map map{{str("pointer"), uint(s.pointer)},
                {str("receiving_id"), str(s.receiving_id)},
                {str("type"), str(s.type)}};
    // An unset required_ca leaves the key out of the map, while a value of 0 is sent as 0, so a
    // client can tell the two apart.
    if (s.required_ca) map.emplace_back(str("required_ca"), uint(*s.required_ca));
    return map;
}

// Both logins, by signature and by watch-only credentials, reply with this, so a client reads one
// shape.
Value authenticate_value(const WalletRecord& w) {
    mp::Array subaccounts;
    for (const auto& s : w.subaccounts) subaccounts.push_back(subaccount_value(s));
    return mp::Map{{str("gait_path"), str(w.gait_path)},
                   {str("receiving_id"), str(w.receiving_id)},
                   {str("subaccounts"), std::move(subaccounts)}};
}

}  // namespace

struct Service::Impl {
    Impl(bitcoin::Xpriv m, std::string n, std::string d, elements::Network net)
        : master(std::move(m)), ns(std::move(n)), domain(std::move(d)), network(net) {}

    // Not changed after construction, which is why address_key can derive from it without taking
    // the mutex.
    bitcoin::Xpriv master;
    std::string ns;
    std::string domain;
    elements::Network network;
    mutable std::mutex mutex;
    // Entries are only appended, never removed or reordered, because logged_in refers to them by
    // index.
    std::vector<WalletRecord> wallets;
    // Per connection: the address a challenge was asked for and its text, and the wallet
    // logged in.
    std::map<std::size_t, std::pair<std::string, std::string>> challenges;
    std::map<std::size_t, std::size_t> logged_in;
    AddressFault fault = AddressFault::None;
    // Shared by challenges, wallet ids and subaccount ids, so a number is not used twice between
    // them. A challenge followed by a registration gives a text ending in 1 and then the id GA2.
    std::uint64_t counter = 0;
    Cosigner cosigner;
    std::size_t cosign_requests = 0;

    std::string name(std::string_view suffix) const { return ns + "." + std::string(suffix); }

    // The pointer goes into the vector and dies with the next wallet appended, so use it only
    // while the mutex is held. Null means that the connection has not logged in.
    WalletRecord* wallet_of(std::size_t connection) {
        auto it = logged_in.find(connection);
        return it == logged_in.end() ? nullptr : &wallets[it->second];
    }

    // Derives along 3, the gait path read as big-endian 16-bit numbers, the subaccount and, if
    // given, the pointer. The gait path "00010203" gives 3/1/515/subaccount/pointer, as 2 * 256 +
    // 3 = 515. Text that is not hex counts as an empty gait path. All steps are normal ones, so
    // whoever holds the service's extended public key can derive the same public keys.
    bitcoin::Xpriv key_along(const std::string& gait_path, std::uint32_t subaccount,
                             std::optional<std::uint32_t> pointer) const {
        std::vector<std::uint32_t> path{3};
        const auto bytes = base::from_hex(gait_path).value_or(base::Bytes());
        // Comparing i + 1 with the size keeps an empty path from wrapping below zero, and leaves
        // out a last byte that has no partner.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            path.push_back(bytes[i] * 256u + bytes[i + 1]);
        path.push_back(subaccount);
        if (pointer) path.push_back(*pointer);
        bitcoin::Xpriv key = master.clone();
        // The 16-bit steps always fit a normal child number. The subaccount and pointer must be
        // below 2^31 by the caller's doing.
        for (auto step : path) key = *key.derive_child(*bitcoin::ChildNumber::normal(step));
        return key;
    }

    // Holds the mutex for the whole call, so a procedure sees and changes the state as one step.
    // Nothing called from here may lock it again, which rules out Service's own locking methods.
    Reply on_call(const Call& call) {
        std::lock_guard lock(mutex);
        const auto& a = call.args;
        if (call.procedure == name("login.get_trezor_challenge")) {
            auto address = as_str(a, 0);
            if (!address) return refuse("no address");
            // The first challenge of a fresh service is 000000005eed0001: the base plus the raised
            // counter, padded to 16 hex digits.
            std::string challenge = fmt::format("{:016x}", 0x5eed0000u + ++counter);
            // A second request on the same connection replaces the first, so only the latest
            // challenge can be answered.
            challenges[call.connection] = {*address, challenge};
            return result(str(challenge));
        }
        if (call.procedure == name("login.authenticate")) {
            auto it = challenges.find(call.connection);
            auto signature = as_str(a, 0);
            if (it == challenges.end() || !signature) return refuse("no challenge");
            // Copied out of the map, because the erase below ends the life of the entry.
            const auto [address, challenge] = it->second;
            // Removed before the signature is checked, so a failed login also uses up the
            // challenge. A call without a signature has returned above and keeps it.
            challenges.erase(it);
            for (std::size_t i = 0; i < wallets.size(); ++i) {
                // The address chooses the wallet and the first match decides. If one key is
                // registered twice, logins go to the earlier record.
                if (login_address(wallets[i].master, network) != address) continue;
                const auto login_key =
                    wallets[i].master.derive_child(*bitcoin::ChildNumber::normal(kLoginKey));
                const auto der = base::from_hex(*signature);
                // Bad hex is turned into the same kind of error as bad DER, so the single test of
                // `parsed` below covers both.
                auto parsed =
                    der ? secp::EcdsaSignature::parse_der(*der)
                        : std::expected<secp::EcdsaSignature, secp::Error>(
                              std::unexpected(secp::Error{secp::Error::Kind::InvalidSignature}));
                // The client signs exactly this text, spaces included. One space more or less
                // gives another hash, and the signature no longer verifies.
                const auto digest =
                    bitcoin::signed_message_hash(domain + "      login " + challenge);
                if (!parsed || !secp::verify_ecdsa(*parsed, digest, login_key->public_key())) {
                    return refuse("login failed");
                }
                logged_in[call.connection] = i;
                return result(authenticate_value(wallets[i]));
            }
            // An address without a wallet gives the result false, not an error, so a client can
            // tell an unregistered wallet from a bad signature.
            return result(false);
        }
        // Needs no login and does not perform one: the client still has to ask for a challenge and
        // authenticate. Of the arguments, 0, 1 and 3 are read.
        if (call.procedure == name("login.register")) {
            auto key = as_str(a, 0);
            auto chain = as_str(a, 1);
            auto gait = as_str(a, 3);
            if (!key || !chain || !gait) return refuse("bad registration");
            auto key_bytes = base::from_hex(*key);
            auto parsed = key_bytes ? secp::PublicKey::parse(*key_bytes)
                                    : std::expected<secp::PublicKey, secp::Error>(std::unexpected(
                                          secp::Error{secp::Error::Kind::InvalidPublicKey}));
            auto chain_code = base::from_hex_fixed<bitcoin::ChainCode>(*chain);
            if (!parsed || !chain_code) return refuse("bad key");
            // The caller sends only a public key and a chain code, which are all that child
            // derivation needs. The other fields are filled in as for a root key.
            WalletRecord wallet{
                bitcoin::Xpub(master.network(), 0, {}, bitcoin::ChildNumber::from_u32(0),
                              *chain_code, *parsed),
                *gait,
                fmt::format("GA{:x}", ++counter),
                {},
                std::nullopt,
                {}};
            wallets.push_back(std::move(wallet));
            return result(true);
        }
        if (call.procedure == name("login.watch_only_v2")) {
            const auto* map = a.size() > 1 ? a[1].get_if<mp::Map>() : nullptr;
            if (!map) return refuse("bad arguments");
            std::string user, password;
            for (const auto& [k, v] : *map) {
                const auto* key = k.get_if<mp::Str>();
                const auto* value = v.get_if<mp::Str>();
                // Entries whose key or value is not a string are passed over, as are string keys
                // other than the two below.
                if (!key || !value) continue;
                if (key->bytes == "username") user = value->bytes;
                if (key->bytes == "password") password = value->bytes;
            }
            for (std::size_t i = 0; i < wallets.size(); ++i) {
                // A wallet that has no credentials holds an empty optional, which never equals a
                // pair, so it cannot be matched here.
                if (wallets[i].watch_only == std::pair{user, password}) {
                    logged_in[call.connection] = i;
                    return result(authenticate_value(wallets[i]));
                }
            }
            return result(false);
        }
        // Everything below needs a login, so an unknown procedure on a connection without one is
        // refused for that reason first. No branch below appends a wallet, so the pointer stays
        // valid to the end of the call.
        WalletRecord* wallet = wallet_of(call.connection);
        if (!wallet) return refuse("not logged in");
        if (call.procedure == name("txs.create_subaccount_v2")) {
            auto pointer = as_uint(a, 0);
            const auto* xpubs = a.size() > 3 ? a[3].get_if<mp::Array>() : nullptr;
            auto type = as_str(a, 2);
            if (!pointer || !xpubs || xpubs->size() != 1 || !type) return refuse("bad arguments");
            auto xpub = bitcoin::Xpub::parse(xpubs->front().get_if<mp::Str>()->bytes);
            if (!xpub) return refuse("bad xpub");
            // Values follow the order of the record's fields. required_ca starts at 20 and becomes
            // 0 once addresses are uploaded; address pointers start at 1.
            SubaccountRecord s{static_cast<std::uint32_t>(*pointer),
                               *type,
                               20,
                               fmt::format("AMP{:x}", ++counter),
                               *xpub,
                               1,
                               {}};
            wallet->subaccounts.push_back(s);
            return result(str(s.receiving_id));
        }
        if (call.procedure == name("addressbook.get_my_addresses")) {
            auto pointer = as_uint(a, 0);
            mp::Array list;
            for (const auto& s : wallet->subaccounts) {
                // A missing or unknown pointer gives an empty list and not an error.
                if (!pointer || s.pointer != *pointer) continue;
                for (const auto& [p, script] : s.issued) {
                    list.push_back(mp::Map{{str("pointer"), uint(p)},
                                           {str("script"), str(base::to_hex(script.span()))}});
                }
            }
            return result(std::move(list));
        }
        // Issues the next address script of a subaccount; no transaction is made. A subaccount
        // without a user key is passed over, since the 2-of-2 needs both.
        if (call.procedure == name("vault.fund")) {
            auto pointer = as_uint(a, 0);
            for (auto& s : wallet->subaccounts) {
                if (!pointer || s.pointer != *pointer || !s.user_xpub) continue;
                // Moves on with every call, also under a fault, so no index is issued twice for a
                // subaccount.
                const std::uint32_t index = s.next_pointer++;
                const auto service = key_along(wallet->gait_path, s.pointer, index).to_xpub();
                // Under WrongScript the first address has the service key of index 1 and the user
                // key of index 2, while the reply still names pointer 1.
                const std::uint32_t user_index =
                    fault == AddressFault::WrongScript ? index + 1 : index;
                const auto user = s.user_xpub->derive_child(*bitcoin::ChildNumber::normal(1))
                                      ->derive_child(*bitcoin::ChildNumber::normal(user_index));
                // Multisig scripts list keys in the order given, so putting the user's key first
                // would change the script and its address.
                const auto script =
                    *bitcoin::multisig_script(2, {service.public_key(), user->public_key()});
                // Records the script that is sent, faulty or not, so get_my_addresses agrees with
                // this reply.
                s.issued.emplace_back(index, script);
                // Only the reply is changed: a script of subaccount 1 is reported as 2 but stays
                // recorded under 1.
                const std::uint32_t named =
                    fault == AddressFault::OtherSubaccount ? s.pointer + 1 : s.pointer;
                return result(mp::Map{{str("subaccount"), uint(named)},
                                      {str("pointer"), uint(index)},
                                      {str("script"), str(base::to_hex(script.span()))}});
            }
            return refuse("no such subaccount");
        }
        if (call.procedure == name("txs.upload_authorized_assets_confidential_address")) {
            const auto* list = a.size() > 1 ? a[1].get_if<mp::Array>() : nullptr;
            if (!list) return refuse("bad arguments");
            for (const auto& v : *list) {
                if (const auto* s = v.get_if<mp::Str>()) wallet->uploaded.push_back(s->bytes);
            }
            for (auto& s : wallet->subaccounts) {
                // A missing pointer compares unequal to every subaccount, so none changes,
                // although the addresses above are already stored. One upload clears the
                // requirement, however many addresses it held.
                if (as_uint(a, 0) == s.pointer) s.required_ca = 0;
            }
            return result(true);
        }
        if (call.procedure == name("addressbook.sync_custom")) {
            auto user = as_str(a, 0);
            auto password = as_str(a, 1);
            if (!user || !password) return refuse("bad arguments");
            // Replaces any earlier pair, so the old credentials stop working for this wallet.
            wallet->watch_only = {*user, *password};
            return result(true);
        }
        return Reply::error("wamp.error.no_such_procedure");
    }
};

Service::Service(bitcoin::Xpriv service_master, std::string procedure_namespace,
                 std::string login_domain, elements::Network network)
    : impl_(std::make_unique<Impl>(std::move(service_master), std::move(procedure_namespace),
                                   std::move(login_domain), network)) {}

Service::~Service() = default;

Reply Service::answer(const Call& call) {
    return impl_->on_call(call);
}

// The names must match those tested in on_call: a procedure added there is not reached through the
// router until it is listed here. The callbacks keep plain pointers to this object and its state,
// so the Service must outlive their use by the router.
void Service::serve(Router& router) {
    for (const char* suffix :
         {"login.get_trezor_challenge", "login.authenticate", "login.register",
          "login.watch_only_v2", "txs.create_subaccount_v2", "addressbook.get_my_addresses",
          "vault.fund", "txs.upload_authorized_assets_confidential_address",
          "addressbook.sync_custom"}) {
        router.on_call(impl_->name(suffix), [this](const Call& call) { return answer(call); });
    }
    router.serve_http([impl = impl_.get()](const fake_ws::HttpRequest& request) {
        if (request.method != "POST" || request.target != "/delayed_signature") {
            return fake_ws::HttpReply{404, "text/plain", "not found"};
        }
        // Covers the count and the co-signer's answer together, so answers are made one at a time.
        // Requests turned away with 404 are not counted.
        std::lock_guard lock(impl->mutex);
        ++impl->cosign_requests;
        return fake_ws::HttpReply{200, "application/json",
                                  impl->cosigner.next_answer(request.body)};
    });
}

// Replaces the co-signer as a whole; the request count runs on.
void Service::set_cosigner(Cosigner cosigner) {
    std::lock_guard lock(impl_->mutex);
    impl_->cosigner = std::move(cosigner);
}

std::size_t Service::cosign_requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->cosign_requests;
}

void Service::add_wallet(WalletRecord wallet) {
    std::lock_guard lock(impl_->mutex);
    impl_->wallets.push_back(std::move(wallet));
}

// Returns a copy, so later calls do not show in a list already taken.
std::vector<WalletRecord> Service::wallets() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->wallets;
}

void Service::set_address_fault(AddressFault fault) {
    std::lock_guard lock(impl_->mutex);
    impl_->fault = fault;
}

// Follows the same path as the service key that vault.fund puts into the script, so the result can
// sign for that address.
secp::SecretKey Service::address_key(const std::string& gait_path, std::uint32_t subaccount,
                                     std::uint32_t pointer) const {
    return impl_->key_along(gait_path, subaccount, pointer).private_key().clone();
}

// Wallet id, subaccounts and txid are sent as given, without a look at the stored wallets, so a
// test can announce anything. Returns what the router's publish returns.
std::size_t Service::publish_tx(Router& router, const std::string& wallet_receiving_id,
                                std::vector<std::uint32_t> subaccounts,
                                const std::string& txid) const {
    mp::Array list;
    for (auto s : subaccounts) list.push_back(uint(s));
    return router.publish(
        impl_->name("txs.wallet_" + wallet_receiving_id),
        {mp::Map{{str("subaccounts"), std::move(list)}, {str("txhash"), str(txid)}}});
}

}  // namespace fake_amp0
