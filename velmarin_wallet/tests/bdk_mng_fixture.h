// A Bitcoin account manager on its own runtime, the answers it gives, and a regtest chain (from
// the network's real genesis block) served by the fake Electrum server, paying the three
// accounts of the BIP-39 vector phrase.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/bitcoin/src/address.h"
#include "platform/bitcoin/src/block_header.h"
#include "platform/bitcoin/src/mnemonic.h"
#include "platform/btc_wallet/src/keychain.h"
#include "platform/net/src/runtime.h"
#include "testing/fakes/fake_electrum/src/bitcoin_builder.h"
#include "testing/fakes/fake_electrum/src/server.h"
#include "testing/support/temp_dir/src/temp_dir.h"
#include "velmarin_wallet/src/account.h"
#include "velmarin_wallet/src/bdk_mng/manager.h"
#include "velmarin_wallet/src/network.h"
#include "velmarin_wallet/tests/answer_log.h"

namespace bdk_mng_fixture {

namespace bm = velmarin_wallet::bdk_mng;
using btc_wallet::Keychain;
using velmarin_wallet::account::BtcAccount;

// Default phrase of the helpers below, so the descriptors of different account kinds all come from
// one master key unless a caller passes another phrase.
inline constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "about";
inline constexpr std::string_view kOtherPhrase =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";

// The parse result is dereferenced without a check, so the phrase has to be a valid mnemonic. The
// key comes back wrapped, and callers reach it through expose().
inline base::Secret<bitcoin::Xpriv> master_key(
    std::string_view phrase = kPhrase,
    velmarin_wallet::network::Network network = velmarin_wallet::network::Network::Regtest) {
    return velmarin_wallet::account::btc_master_key(network, *bitcoin::Mnemonic::parse(phrase));
}

// The account's two-path descriptor as the wallets model makes it.
inline std::string descriptor_of(
    BtcAccount kind, std::string_view phrase = kPhrase,
    velmarin_wallet::network::Network network = velmarin_wallet::network::Network::Regtest) {
    // The fingerprint is the master key's, while the xpub is derived at the account path. The same
    // path value goes into both the derivation and the descriptor, because the stated origin has
    // to match the key that follows it.
    const auto master = master_key(phrase, network);
    const auto path = velmarin_wallet::account::account_path(kind, network);
    return velmarin_wallet::account::descriptor(kind, master.expose().fingerprint(), path,
                                                master.expose().derive(path)->to_xpub());
}

// Script at one index of one chain, worked out from the descriptor without asking the manager. The
// numeric value of the keychain picks the chain from the parsed pair, so the enumerators must keep
// the order of the descriptor's two paths. Parsing is always for regtest.
inline bitcoin::Script script_of(const std::string& descriptor, Keychain keychain,
                                 std::uint32_t index) {
    auto chains = btc_wallet::parse_wallet_descriptor(descriptor, bitcoin::Network::Regtest);
    EXPECT_TRUE(chains) << chains.error().what();
    return *(*chains)[static_cast<std::size_t>(keychain)].script_at(index);
}

// Gives the tests an expected address that does not depend on the manager's answers, by encoding
// the derived script for regtest.
inline bitcoin::Address address_of(const std::string& descriptor, Keychain keychain,
                                   std::uint32_t index) {
    return *bitcoin::Address::from_script(script_of(descriptor, keychain, index),
                                          bitcoin::Network::Regtest);
}

// An output for the chain builder that the account of this descriptor will recognise as its own at
// that chain and index; the value is in satoshis.
inline fake_electrum::BitcoinOutput pay_to(const std::string& descriptor, Keychain keychain,
                                           std::uint32_t index, std::uint64_t value) {
    return {script_of(descriptor, keychain, index), value};
}

// Collects results by request id. The function passed to the base makes an error result reading
// "no answer", a text that ok() would carry into its exception.
class Answers : public velmarin_wallet::testing::AnswersById<bm::ReqId, bm::Result> {
public:
    Answers()
        : AnswersById([] { return bm::Result(std::unexpected(bm::Error::other("no answer"))); }) {}
};

// The manager with a fake Electrum server of a regtest chain.
class Manager : public ::testing::Test {
protected:
    // The initialisers depend on the member order below: the server copies its first chain from
    // builder_, and the manager takes runtime_ and the callback of answers_. The 400 ms wait for a
    // busy store file, polled every 20 ms, is short enough for a test to sit through until it
    // gives up.
    Manager()
        : server_(builder_.chain()),
          mng_(std::in_place, runtime_, std::make_shared<bm::Callback>(answers_.callback()),
               bm::Options{.path_wait = std::chrono::milliseconds(400),
                           .path_poll = std::chrono::milliseconds(20)}) {}

    // Returns without waiting for the answer, so a test can have several requests in flight and
    // compare the order of their answers by id.
    bm::ReqId send(bm::Request request) {
        const bm::ReqId id = next_id_++;
        mng_->send(id, std::move(request));
        return id;
    }
    bm::Result call(bm::Request request) { return answers_.wait(send(std::move(request))); }

    // The answer of a request that must succeed, as the response record it must be; anything
    // else ends the test.
    template <class T>
    T ok(bm::Request request) {
        // The pointer from get_if points into this local result, so the record is moved out before
        // the function returns. Failures are thrown because there is no T to return.
        auto result = call(std::move(request));
        if (!result) throw std::runtime_error("the request failed: " + result.error().what());
        T* got = std::get_if<T>(&*result);
        if (got == nullptr) {
            throw std::runtime_error("another answer: " + std::to_string(result->index()));
        }
        return std::move(*got);
    }
    // The error text of a request that must fail.
    std::string fails(bm::Request request) {
        // An unexpected success is recorded as a failure and gives an empty string, so a caller's
        // comparison with an error text does not read a missing error.
        auto result = call(std::move(request));
        EXPECT_FALSE(result.has_value());
        return result ? std::string() : result.error().what();
    }

    // Only builds the request, so the caller can choose between send, ok and fails. The unique_ptr
    // inside makes a request move-only, which is why the helpers take it by value and move it on.
    bm::Request start_request(const std::string& descriptor, const std::filesystem::path& path,
                              std::optional<std::uint32_t> last_receive_index = std::nullopt,
                              bitcoin::Network network = bitcoin::Network::Regtest) {
        return bm::request::StartAccount{std::make_unique<bm::StartAccountRequest>(
            bm::StartAccountRequest{path, descriptor, last_receive_index, network})};
    }
    // The name follows the next request id and calling this does not advance it: with next_id_ at
    // 3, two calls in a row both give account-3.bdk. A request has to be sent in between to get
    // another name.
    std::filesystem::path fresh_path() {
        return dir_.path() / "bitcoin" / ("account-" + std::to_string(next_id_) + ".bdk");
    }
    // Without a path each start gets a file of its own, so several accounts of one descriptor can
    // run together without waiting for each other's store.
    bm::AccountId start(const std::string& descriptor,
                        std::optional<std::uint32_t> last_receive_index = std::nullopt,
                        std::optional<std::filesystem::path> path = std::nullopt) {
        return ok<bm::response::StartAccount>(
                   start_request(descriptor, path.value_or(fresh_path()), last_receive_index))
            .account_id;
    }
    bm::ElectrumParams electrum_params() {
        return bm::ElectrumParams{server_.url(), std::chrono::seconds(5), std::nullopt};
    }
    bm::ElectrumId electrum() {
        return ok<bm::response::StartElectrum>(bm::request::StartElectrum{electrum_params()})
            .electrum_id;
    }
    // Serves what the builder made so far.
    void serve() { server_.set_chain(builder_.chain()); }
    // Publishes the builder's chain first, so payments and blocks made since the last call are
    // visible. A test that wants the server to keep a different chain must send UpdateAccount
    // itself.
    std::optional<bm::Update> update(bm::AccountId account, bm::ElectrumId client) {
        serve();
        return ok<bm::response::UpdateAccount>(bm::request::UpdateAccount{account, client})
            .update_opt;
    }
    std::vector<bm::TxInfo> list_txs(bm::AccountId account,
                                     std::optional<bm::ListTxsFilter> filter = std::nullopt) {
        return ok<bm::response::ListTxs>(bm::request::ListTxs{account, std::move(filter)}).txs;
    }
    // Asking twice may give two different addresses, as the manager moves on through its window of
    // receive addresses.
    bm::response::Address address(bm::AccountId account) {
        return ok<bm::response::Address>(bm::request::Address{account});
    }
    void stop(bm::AccountId account) {
        ok<bm::response::StopAccount>(bm::request::StopAccount{account});
    }

    // Members are destroyed in reverse order, so the manager goes before the runtime, the answers
    // and the server it uses, and the directory goes last.
    testing_temp_dir::TempDir dir_;
    fake_electrum::BitcoinBuilder builder_{
        bitcoin::genesis_block_header(bitcoin::Network::Regtest)};
    fake_electrum::Server server_;
    Answers answers_;
    net::Runtime runtime_{{.threads = 2, .blocking_threads = 4}};
    // Optional so that a test can destroy the manager early while the runtime and the collected
    // answers live on.
    std::optional<bm::BdkMng> mng_;
    bm::ReqId next_id_ = 1;
};

}  // namespace bdk_mng_fixture
