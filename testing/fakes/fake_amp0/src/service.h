// The AMP0 service behind the fake router: logins by challenge and signature checked against
// the registered master key, registrations with their gait path, subaccounts, addresses issued
// with the 2-of-2 witness script (the service's key first), confidential-address uploads,
// watch-only credentials, and transaction events on the wallet topic. Its keys are those of a
// test master key, as the service derives them along 3, the gait path and the subaccount.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/bitcoin/src/extended_key.h"
#include "platform/bitcoin/src/script.h"
#include "platform/elements/src/network.h"
#include "platform/secp/src/keys.h"
#include "testing/fakes/fake_amp0/src/cosigner.h"
#include "testing/fakes/fake_amp0/src/router.h"

namespace fake_amp0 {

struct SubaccountRecord {
    std::uint32_t pointer = 0;
    std::string type;
    std::optional<std::uint32_t> required_ca;
    std::string receiving_id;
    std::optional<bitcoin::Xpub> user_xpub;  // the account key (m/3'/pointer') of an AMP one
    std::uint32_t next_pointer = 1;          // of its addresses
    std::vector<std::pair<std::uint32_t, bitcoin::Script>> issued;
};

struct WalletRecord {
    bitcoin::Xpub master;  // from the registration's key and chain code
    std::string gait_path;
    std::string receiving_id;
    std::vector<SubaccountRecord> subaccounts;
    std::optional<std::pair<std::string, std::string>> watch_only;  // user name, password
    std::vector<std::string> uploaded;                              // confidential addresses
};

enum class AddressFault {
    None,
    WrongScript,      // the user's key of another pointer in the script
    OtherSubaccount,  // the record names subaccount + 1
};

class Service {
public:
    // `service_master`: the test master key whose public form the session is given.
    // `procedure_namespace`: the prefix of every procedure name. `login_domain`: the head of the
    // login text the signature is checked over.
    Service(bitcoin::Xpriv service_master, std::string procedure_namespace,
            std::string login_domain,
            elements::Network network = elements::Network::ElementsRegtest);
    ~Service();

    // The answer to a call of one of the service's procedures; procedures it does not know are
    // refused as a router refuses them.
    Reply answer(const Call& call);
    // Answers the router's calls through `answer`, and POST "/delayed_signature" on its
    // listener through the co-signer.
    void serve(Router& router);
    // What the delayed-signature endpoint signs with: its keys and the spent outputs it knows.
    void set_cosigner(Cosigner cosigner);
    // The delayed-signature requests received so far.
    std::size_t cosign_requests() const;

    // A wallet known before the test's login, with its subaccounts.
    void add_wallet(WalletRecord wallet);
    std::vector<WalletRecord> wallets() const;
    void set_address_fault(AddressFault fault);
    // The service's secret key for the address `pointer` of `subaccount` of a wallet.
    secp::SecretKey address_key(const std::string& gait_path, std::uint32_t subaccount,
                                std::uint32_t pointer) const;
    // An EVENT on the wallet's topic: {"subaccounts": [...], "txhash": txid}.
    std::size_t publish_tx(Router& router, const std::string& wallet_receiving_id,
                           std::vector<std::uint32_t> subaccounts, const std::string& txid) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fake_amp0
