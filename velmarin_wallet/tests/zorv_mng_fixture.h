// A Liquid account manager on its own runtime, the answers it gives, and a regtest chain served
// by the fake Electrum server that pays the accounts of two software signers confidentially.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/elements/src/network.h"
#include "platform/net/src/runtime.h"
#include "testing/fakes/fake_electrum/src/liquid_builder.h"
#include "testing/fakes/fake_electrum/src/server.h"
#include "testing/support/temp_dir/src/temp_dir.h"
#include "velmarin_wallet/src/network.h"
#include "velmarin_wallet/src/zorv_mng/manager.h"
#include "velmarin_wallet/tests/answer_log.h"
#include "zorv_common/src/descriptor.h"
#include "zorv_signer/src/software.h"

namespace zorv_mng_fixture {

namespace zm = velmarin_wallet::zorv_mng;
using zorv_purse::descriptor::Chain;
using zorv_signer::software::SwSigner;

// Both phrases are published BIP39 test vectors. Being fixed, they give the same keys and
// addresses in each run, so a test can work out an expected address by itself.
inline constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "about";
inline constexpr std::string_view kOtherPhrase =
    "legal winner thank year wave sausage worth useful legal winner thank yellow";

// The kit's network of the application's regtest wallets.
inline zorv_common::network::Network regtest() {
    return velmarin_wallet::network::zorv_network(velmarin_wallet::network::Network::Regtest);
}
// Taken from the same network as the accounts, so the builder, the payments and the expected
// balances agree on one asset id.
inline elements::AssetId policy_asset() {
    return regtest().policy_asset();
}
// Another asset for the tests that need two.
inline elements::AssetId other_asset() {
    elements::AssetId asset;
    asset.bytes.fill(0x5a);
    return asset;
}

// Each call makes a new signer, but the same phrase gives the same keys, so the results of
// separate calls are interchangeable.
inline SwSigner signer(std::string_view phrase = kPhrase) {
    auto made = SwSigner::new_with_network(phrase, regtest());
    EXPECT_TRUE(made) << made.error().what();
    return std::move(*made);
}

// Writes the signer's descriptor as text and parses it back. The result has a receive and a change
// chain, which the tests address as External and Internal.
inline zorv_purse::descriptor::PurseDescriptor descriptor_of(
    std::string_view phrase = kPhrase, zorv_common::descriptor::SinglesigScript script =
                                           zorv_common::descriptor::SinglesigScript::Wpkh) {
    const auto text = zorv_common::descriptor::singlesig_desc(signer(phrase), script);
    EXPECT_TRUE(text) << text.error();
    auto parsed = zorv_purse::descriptor::PurseDescriptor::from_str(*text);
    EXPECT_TRUE(parsed) << parsed.error().what();
    return std::move(*parsed);
}

inline zorv_purse::descriptor::PurseDescriptor parse(std::string_view text) {
    auto parsed = zorv_purse::descriptor::PurseDescriptor::from_str(text);
    EXPECT_TRUE(parsed) << parsed.error().what();
    return std::move(*parsed);
}

// The output paying `descriptor`'s address at (chain, index), blinded to its key.
inline fake_electrum::LiquidOutput pay_to(const zorv_purse::descriptor::PurseDescriptor& descriptor,
                                          Chain chain, std::uint32_t index, std::uint64_t value,
                                          const elements::AssetId& asset = policy_asset()) {
    // Script and blinding key are derived as a pair for one index, so the account that finds the
    // output can also unblind it. The index must be an unhardened one, below 2^31.
    auto derived =
        descriptor.derive_script_and_blinding_key(chain, *bitcoin::ChildNumber::normal(index));
    EXPECT_TRUE(derived);
    return {derived->first, asset, value, derived->second};
}

inline elements::Address address_of(const zorv_purse::descriptor::PurseDescriptor& descriptor,
                                    std::uint32_t index) {
    auto address = descriptor.address(index, elements::Network::ElementsRegtest);
    EXPECT_TRUE(address) << address.error().what();
    return *address;
}

// Every answer, by request id, in the order the answers came.
class Answers : public velmarin_wallet::testing::AnswersById<zm::ReqId, zm::Result> {
public:
    // The function given to the base makes a failure with the text "no answer". Such a result is
    // an error like any other, so ok() throws on it.
    Answers()
        : AnswersById([] {
              return zm::Result(
                  std::unexpected(zm::Error(zorv_purse::error::Generic{"no answer"})));
          }) {}
};

// The manager with a fake Electrum server of a regtest chain.
class Manager : public ::testing::Test {
protected:
    // builder_ has to exist before server_, which starts with its chain. The proxy is passed as a
    // function that reads proxy_ when called, so a test may set it after the manager is built.
    Manager()
        : server_(builder_.chain()),
          mng_(
              std::in_place, runtime_, std::make_shared<zm::Callback>(answers_.callback()),
              [this] { return proxy_; },
              zm::Options{.path_wait = std::chrono::milliseconds(400),
                          .path_poll = std::chrono::milliseconds(20)}) {}

    // Returns without waiting, so a test can have several requests in flight. Ids rise by one from
    // 1, which lets a test check the order of the answers. The counter has no lock: call this from
    // one thread.
    zm::ReqId send(zm::Request request) {
        const zm::ReqId id = next_id_++;
        mng_->send(id, std::move(request));
        return id;
    }
    zm::Result call(zm::Request request) { return answers_.wait(send(std::move(request))); }

    // The answer of a request that must succeed, as the response record it must be; anything
    // else ends the test.
    template <class T>
    T ok(zm::Request request) {
        // Throws because the fatal ASSERT macros work only in functions that return void.
        // GoogleTest reports the exception as a failure of the test.
        auto result = call(std::move(request));
        if (!result) throw std::runtime_error("the request failed: " + result.error().what());
        T* got = std::get_if<T>(&*result);
        if (got == nullptr) {
            throw std::runtime_error("another answer: " + std::to_string(result->index()));
        }
        return std::move(*got);
    }
    // The error text of a request that must fail.
    std::string fails(zm::Request request) {
        auto result = call(std::move(request));
        EXPECT_FALSE(result.has_value());
        // An unexpected success is recorded above and gives an empty text, so the caller's
        // comparison with an error text fails as well.
        return result ? std::string() : result.error().what();
    }

    zm::Request start_request(const zorv_purse::descriptor::PurseDescriptor& descriptor,
                              const std::filesystem::path& path,
                              std::optional<std::uint32_t> last_receive_index = std::nullopt) {
        // The descriptor is copied into the request, so the caller can start further accounts with
        // it.
        return zm::request::StartAccount{std::make_unique<zm::StartAccountRequest>(
            zm::StartAccountRequest{descriptor, regtest(), path, last_receive_index})};
    }
    zm::AccountId start(const zorv_purse::descriptor::PurseDescriptor& descriptor,
                        std::optional<std::uint32_t> last_receive_index = std::nullopt,
                        std::optional<std::filesystem::path> path = std::nullopt) {
        // next_id_ is the id the coming request will get, so each start has a directory of its
        // own: the first request of a test uses "account-1". Pass a path to start again on an
        // existing cache.
        const auto dir = path.value_or(dir_.path() / ("account-" + std::to_string(next_id_)));
        return ok<zm::response::StartAccount>(start_request(descriptor, dir, last_receive_index))
            .account_id;
    }
    zm::ElectrumParams electrum_params() {
        auto url = zorv_purse::clients::electrum_url::ElectrumUrl::from_str(server_.url());
        EXPECT_TRUE(url);
        return zm::ElectrumParams{*url, std::chrono::seconds(5), std::nullopt};
    }
    // Registers one more client on each call, so a test that updates repeatedly should keep the
    // id.
    zm::ElectrumId electrum() {
        return ok<zm::response::StartElectrum>(zm::request::StartElectrum{electrum_params()})
            .electrum_id;
    }
    // Serves what the builder made so far.
    void serve() { server_.set_chain(builder_.chain()); }
    std::optional<zm::Update> update(zm::AccountId account, zm::ElectrumId client) {
        // Serves the builder's latest chain first, so payments and blocks made since the last
        // update are visible to the account.
        serve();
        return ok<zm::response::UpdateAccount>(
                   zm::request::UpdateAccount{std::nullopt, account, client})
            .update_opt;
    }
    std::vector<zm::TxInfo> list_txs(zm::AccountId account,
                                     std::optional<zm::ListTxsFilter> filter = std::nullopt) {
        return ok<zm::response::ListTxs>(zm::request::ListTxs{std::move(filter), account}).txs;
    }

    // The order of the members matters, as they are destroyed from the last to the first: mng_
    // goes before runtime_, and both go before answers_, proxy_ and server_, which running jobs
    // may still use.
    testing_temp_dir::TempDir dir_;
    fake_electrum::LiquidBuilder builder_{policy_asset()};
    fake_electrum::Server server_;
    std::optional<zm::ProxyAddress> proxy_;
    Answers answers_;
    net::Runtime runtime_{{.threads = 2, .blocking_threads = 4}};
    // Optional so that a test can destroy the manager early and watch its loop end.
    std::optional<zm::ZorvMng> mng_;
    zm::ReqId next_id_ = 1;
};

}  // namespace zorv_mng_fixture
