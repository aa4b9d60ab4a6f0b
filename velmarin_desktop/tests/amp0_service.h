// The fake AMP0 service as the regtest service on 127.0.0.1, with one wallet registered on it by a
// first full login, and the model's side of it: the watch-only session of that wallet in an open
// wallet, its connection on a real websocket manager.
//
// The regtest service is read from the environment once per process, so every test that uses
// it runs its body through `in_child`.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "platform/bitcoin/src/mnemonic.h"
#include "platform/net/src/runtime.h"
#include "testing/fakes/fake_amp0/src/router.h"
#include "testing/fakes/fake_amp0/src/service.h"
#include "velmarin_desktop/tests/model_fixture.h"
#include "velmarin_wallet/src/amp0/login_message.h"
#include "velmarin_wallet/src/amp0/service.h"
#include "velmarin_wallet/src/amp0/session.h"
#include "velmarin_wallet/src/amp0/sw_signer.h"
#include "velmarin_wallet/src/wallet_file.h"
#include "velmarin_wallet/src/ws_mng.h"

namespace velmarin_desktop::model::testing {

namespace amp0 = velmarin_wallet::amp0;

inline constexpr std::string_view kAmp0Phrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// Runs `body` in a child process of its own; the test fails when any check in the child does.
inline void in_child(const std::function<void()>& body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [&] {
        body();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

class Amp0Service {
public:
    using WsItem = std::pair<velmarin_wallet::ws_mng::WsId, velmarin_wallet::ws_mng::Event>;

    // Starts the service and names it in the environment as the regtest service.
    Amp0Service()
        : master_(*bitcoin::Xpriv::from_seed(base::Bytes(32, 0x5e), bitcoin::NetworkKind::Test)),
          service(master_.clone(), std::string(amp0::procedure_namespace()),
                  std::string(amp0::login_domain())) {
        service.serve(router);
        const std::string value = "http://127.0.0.1:" + std::to_string(router.port()) + "/," +
                                  master_.to_xpub().to_string();
        ::setenv("VELMARIN_AMP0_REGTEST", value.c_str(), 1);
    }

    // Registers the wallet of the test phrase through a first full login of a session of its
    // own.
    void register_wallet() {
        net::Runtime runtime{net::RuntimeOptions{1, 1}};
        auto [sender, receiver] = net::make_channel<WsItem>();
        velmarin_wallet::ws_mng::WsMng manager(
            runtime, [sender](velmarin_wallet::ws_mng::WsId id, velmarin_wallet::ws_mng::Event e) {
                sender.send({id, std::move(e)});
            });
        const amp0::sw_signer::SwSigner signer(*bitcoin::Mnemonic::parse(kAmp0Phrase),
                                               velmarin_wallet::network::Network::Regtest);
        const auto data = signer.signer_data();
        const auto credentials =
            amp0::watch_only_credentials::from_blinding_key(data.master_blinding_key);
        amp0::Amp0 session(amp0::Params{amp0::login::Full{credentials.clone(), data.clone()},
                                        std::nullopt, velmarin_wallet::network::Network::Regtest});
        std::optional<amp0::event::LoggedIn> logged;
        std::optional<std::string> failed;
        std::function<void(amp0::Effects&)> execute = [&](amp0::Effects& effects) {
            for (auto& effect : effects) {
                if (auto* ws = std::get_if<amp0::effect::Ws>(&effect)) {
                    manager.send(ws->ws, std::move(ws->command));
                } else if (auto* ask = std::get_if<amp0::effect::SignerRequest>(&effect)) {
                    amp0::Effects more;
                    session.update(amp0::input::Signer{signer.respond(std::move(ask->request))},
                                   more);
                    execute(more);
                } else if (auto* event = std::get_if<amp0::effect::Event>(&effect)) {
                    if (auto* in = std::get_if<amp0::event::LoggedIn>(&event->event)) logged = *in;
                    if (auto* d = std::get_if<amp0::event::Disconnected>(&event->event))
                        failed = d->error;
                }
            }
        };
        amp0::Effects started;
        session.start(started);
        execute(started);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!logged && !failed && std::chrono::steady_clock::now() < deadline) {
            if (auto item = receiver.try_receive()) {
                amp0::Effects more;
                session.update(amp0::input::Ws{item->first, std::move(item->second)}, more);
                execute(more);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        amp0::Effects stopped;
        session.stop(stopped);
        execute(stopped);
        if (!logged)
            throw std::runtime_error("the full login failed: " + failed.value_or("time-out"));
        account_.emplace(std::move(logged->descriptor), credentials.clone(), logged->subaccount,
                         std::move(logged->amp_id));
    }

    // The settings of the registered wallet's watch-only logins.
    amp0::Params watch_only() const {
        if (!account_) throw std::logic_error("no wallet registered");
        return amp0::Params{
            amp0::login::WatchOnly{account_->descriptor, account_->credentials.clone(),
                                   account_->subaccount},
            std::nullopt, velmarin_wallet::network::Network::Regtest};
    }
    // The wallet file's AMP0 login record of the registered wallet, as a new wallet stores it.
    velmarin_wallet::wallet_file::Amp0Account login_record() const {
        const Account& account = account_.value();
        return {account.amp_id, account.credentials.username, account.credentials.password.clone(),
                account.subaccount};
    }
    // The account descriptor the registered wallet's login gave.
    const amp0::PurseDescriptor& descriptor() const { return account_.value().descriptor; }

    // The pointers of the addresses issued to the registered wallet's subaccount, in order.
    std::vector<std::uint32_t> issued() const {
        std::vector<std::uint32_t> pointers;
        for (const auto& wallet : service.wallets()) {
            for (const auto& subaccount : wallet.subaccounts) {
                for (const auto& [pointer, script] : subaccount.issued) pointers.push_back(pointer);
            }
        }
        return pointers;
    }

private:
    struct Account {
        amp0::PurseDescriptor descriptor;
        amp0::Credentials credentials;
        std::uint32_t subaccount = 0;
        std::string amp_id = {};
    };
    bitcoin::Xpriv master_;
    std::optional<Account> account_;

public:
    fake_amp0::Router router;
    fake_amp0::Service service;
};

// The model's side of the service for a harness without an executor: a real websocket manager
// runs the commands of the model's effects, and its events come back to the model through the
// harness's queue; every other effect stays with the test.
class Amp0Link {
public:
    explicit Amp0Link(Harness& harness) : harness_(harness) { harness.set_queue(&queue_.second); }
    ~Amp0Link() { harness_.set_queue(nullptr); }

    // Puts the watch-only session into the open wallet `id`, starts it and waits for its login.
    void connect(DbId id, amp0::Params params) {
        auto& wallet = harness_.model().wallets.at(id);
        wallet.network = velmarin_wallet::network::Network::Regtest;
        wallet.amp0.emplace(model::wallet::Amp0State{amp0::Amp0(std::move(params)), false});
        harness_.run([&](Model& m, Effects& e) {
            amp0::Effects started;
            m.wallets.at(id).amp0->client.start(started);
            m.wallets.at(id).amp0_ws = std::get<amp0::effect::Ws>(started.at(0)).ws;
            m.process_amp0_effects(id, std::move(started), e);
        });
        pump_until([&] {
            return harness_.model().wallets.at(id).amp0->client.state() == amp0::State::Ready;
        });
    }

    // Hands the model the connection's events until `done` holds. What the model sends is
    // sent just before the next wait, so that when `done` holds the commands of the event that
    // made it hold have not gone out yet.
    void pump_until(const std::function<bool()>& done) {
        while (!done()) {
            forward();
            ASSERT_TRUE(harness_.pump(std::chrono::seconds(10)));
        }
    }

private:
    // Sends the websocket commands of the effects recorded since the last call.
    void forward() {
        const auto& all = harness_.all_effects();
        for (; seen_ < all.size(); ++seen_) {
            if (auto* ws = std::get_if<effect::Ws>(all[seen_]))
                manager_.send(ws->id, std::move(ws->command));
        }
    }

    Harness& harness_;
    net::Runtime runtime_{net::RuntimeOptions{1, 1}};
    std::pair<net::Sender<runtime::Msg>, net::Receiver<runtime::Msg>> queue_ =
        net::make_channel<runtime::Msg>();
    velmarin_wallet::ws_mng::WsMng manager_{
        runtime_, [sender = queue_.first](velmarin_wallet::ws_mng::WsId id,
                                          velmarin_wallet::ws_mng::Event event) {
            sender.send(runtime::msg::Ws{id, std::move(event)});
        }};
    std::size_t seen_ = 0;
};

}  // namespace velmarin_desktop::model::testing
