// The receive page through the model on the real executor: fresh addresses of a software wallet
// from the account managers synced against the fake Electrum servers, an AMP0 address issued by
// the fake AMP0 service after the session's login (and one that the account does not derive,
// refused), and the Jade check of an address against the fake Jade over TCP.
#include <gtest/gtest.h>

#include "platform/bitcoin/src/block_header.h"
#include "testing/fakes/fake_electrum/src/bitcoin_builder.h"
#include "testing/fakes/fake_electrum/src/liquid_builder.h"
#include "testing/fakes/fake_electrum/src/server.h"
#include "velmarin_desktop/tests/amp0_service.h"
#include "velmarin_desktop/tests/executor_fixture.h"
#include "velmarin_desktop/tests/jade_tcp_fixture.h"
#include "velmarin_desktop/tests/sync_fixture.h"
#include "velmarin_wallet/tests/jade_sign_fixture.h"

namespace velmarin_desktop::model {
namespace {

using namespace testing;
namespace msg = ui::msg;
namespace wf = velmarin_wallet::wallet_file;
namespace electrum_server = velmarin_wallet::electrum_server;
namespace step = get_address::step;
using ui::get_address_msg::SelectAccount;
using ui::get_address_msg::SelectBtcAccount;
using zorv_purse::descriptor::Chain;

constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// The receive page of the active wallet, asked for the address of `account`; the shown step
// once the answer is in, or none when an error showed instead.
const step::Shown* receive(ExecutorModel& x, const ui::UiGetAddress& choice) {
    // Closing the page first drops the step of an earlier call, which would otherwise end the wait
    // with an old address. Callers need an empty error list, since an error left from before ends
    // the wait at once. The returned pointer leads into the page's step, so it is good only until
    // the next call closes that page.
    auto& h = *x.harness;
    h.ui(msg::GetAddress{ui::page_msg::Close{}});
    h.ui(msg::Main{ui::main_msg::GetAddress{}});
    h.ui(msg::GetAddress{choice});
    x.pump_until([&] {
        return !h.model().errors.empty() ||
               !std::holds_alternative<step::Loading>(h.model().get_address->step);
    });
    return std::get_if<step::Shown>(&h.model().get_address->step);
}

// Index 0 is paid on both chains, so the next unused address is the one at index 1 on each.
TEST(ReceiveEndToEnd, ASoftwareWalletShowsTheNextUnusedAddressOfEachChain) {
    const auto content =
        build::WalletContent(Network::Testnet).liquid(Account::P2wpkh).bitcoin(BtcAccount::P2wpkh);
    const auto& descriptor = content.content().accounts.at(Account::P2wpkh);
    const auto lbtc = velmarin_wallet::network::parameters(Network::Testnet).policy_asset;
    fake_electrum::LiquidBuilder liquid_chain{lbtc};
    // The Bitcoin side of Network::Testnet is Signet here: the chain starts from its genesis
    // header, and the expected address below is encoded for it.
    fake_electrum::BitcoinBuilder bitcoin_chain{
        bitcoin::genesis_block_header(bitcoin::Network::Signet)};
    const auto paid = descriptor.derive_script_and_blinding_key(Chain::External,
                                                                *bitcoin::ChildNumber::normal(0));
    ASSERT_TRUE(paid) << paid.error().what();
    // The output carries the blinding key derived with the script, because a Liquid payment hides
    // its amount and asset from a wallet that can't unblind it.
    liquid_chain.pay({{paid->first, lbtc, 70'000, paid->second}});
    liquid_chain.mine();
    bitcoin_chain.pay({{btc_receive_script(content, BtcAccount::P2wpkh, 0), 50'000}});
    bitcoin_chain.mine();
    fake_electrum::Server liquid_server(liquid_chain.chain());
    fake_electrum::Server bitcoin_server(bitcoin_chain.chain());

    ExecutorModel x;
    x.with_liquid_manager();
    x.with_bitcoin_manager();
    x.start();
    // The fake servers' ports must be in the settings before the wallet file is opened, since
    // opening it is what sets its accounts syncing.
    auto& servers = x.harness->model().settings.electrum_servers;
    servers.set(Network::Testnet, electrum_server::Chain::Liquid,
                electrum_server::Address{"127.0.0.1", liquid_server.port(), false});
    servers.set(Network::Testnet, electrum_server::Chain::Bitcoin,
                electrum_server::Address{"127.0.0.1", bitcoin_server.port(), false});
    const DbId id = x.open_file("receive.vmk", content.rows());
    const auto& wallet = x.harness->model().wallets.at(id);
    // Both accounts must have synced and have no list outstanding. An address asked for earlier
    // could be chosen before the payment to index 0 is known, and the test would then see index 0.
    x.pump_until([&] {
        const auto& l = wallet.accounts.at(Account::P2wpkh);
        const auto& b = wallet.btc_accounts.at(BtcAccount::P2wpkh);
        return l.synced && l.pending_lists == 0 && b.synced && b.pending_lists == 0;
    });

    const auto* liquid = receive(x, SelectAccount{ui::Account::P2wpkh});
    ASSERT_NE(liquid, nullptr) << x.harness->model().errors.front();
    EXPECT_EQ(liquid->index, 1u);
    EXPECT_FALSE(liquid->is_bitcoin);
    EXPECT_EQ(liquid->address,
              descriptor.address(1, elements::Network::LiquidTestnet).value().to_string());
    // A software wallet's page has no device check, hence the empty state and the false flag.
    EXPECT_EQ(x.harness->model().view().back(),
              (ui::UiPage{ui::page::ShowAddress{liquid->address, std::nullopt, false}}));

    // The same page flow for the other chain: the expected address is built from the script at
    // index 1, apart from the model's own answer.
    const auto* btc = receive(x, SelectBtcAccount{ui::BtcAccount::P2wpkh});
    ASSERT_NE(btc, nullptr) << x.harness->model().errors.front();
    EXPECT_EQ(btc->index, 1u);
    EXPECT_TRUE(btc->is_bitcoin);
    EXPECT_EQ(btc->address,
              bitcoin::Address::from_script(btc_receive_script(content, BtcAccount::P2wpkh, 1),
                                            bitcoin::Network::Signet)
                  .value()
                  .to_string());
    EXPECT_TRUE(x.harness->model().errors.empty());
}

// The regtest AMP0 service is read from the environment once per process.
TEST(ReceiveEndToEnd, AnAmp0AddressComesFromTheServiceAndOneTheAccountDoesNotDeriveIsRefused) {
    in_child([] {
        Amp0Service service;
        // Registration comes first because the wallet file below is made from the service's login
        // record and descriptor.
        service.register_wallet();
        ExecutorModel x;
        x.with_liquid_manager();
        x.with_ws_manager();
        x.start();
        const auto& descriptor = service.descriptor();
        // The file holds a watch-only wallet with the Amp0 account alone, so the login and the
        // address check must get by with the stored record and the descriptor.
        wf::NewWallet stored{service.login_record(),
                             wf::WatchOnly{},
                             {{Account::Amp0, descriptor}},
                             {},
                             Network::Regtest};
        auto rows = wf::save(stored);
        ASSERT_TRUE(rows) << rows.error().what();
        const DbId id = x.open_file("amp0.vmk", *rows);
        auto& h = *x.harness;
        // The login runs after the file is opened, and an address request made before it ends
        // would be refused.
        x.pump_until([&] { return h.model().wallets.at(id).amp0->connected; });
        ASSERT_TRUE(h.model().errors.empty()) << h.model().errors.front();

        const auto* shown = receive(x, SelectAccount{ui::Account::Amp0});
        ASSERT_NE(shown, nullptr) << h.model().errors.front();
        // The index of an AMP0 address is the pointer that the service issued, not one counted by
        // the wallet, so it is compared with the service's own list.
        EXPECT_EQ(shown->index, service.issued().back());
        EXPECT_EQ(shown->account, get_address::AnyAccount{Account::Amp0});
        // Derives the script again from the descriptor at the issued index. Agreement shows that
        // the address belongs to the account and wasn't just passed on from the service.
        const auto derived = descriptor.derive_script_and_blinding_key(
            Chain::External, *bitcoin::ChildNumber::normal(shown->index));
        ASSERT_TRUE(derived) << derived.error().what();
        const auto address = elements::Address::parse(shown->address);
        ASSERT_TRUE(address) << shown->address;
        EXPECT_EQ(address->script_pubkey(), derived->first);

        // The service hands out the script of another pointer: the session's check refuses it.
        const auto issued = service.issued().size();
        service.service.set_address_fault(fake_amp0::AddressFault::WrongScript);
        EXPECT_EQ(receive(x, SelectAccount{ui::Account::Amp0}), nullptr);
        // The service did issue one more address, so the refusal comes from checking the reply and
        // not from a request that was never sent.
        EXPECT_EQ(service.issued().size(), issued + 1);
        ASSERT_EQ(h.model().errors.size(), 1u);
        EXPECT_TRUE(h.model().errors[0].starts_with("AMP0 address request failed: "))
            << h.model().errors[0];
        // After the refusal the page is back at the choice of account, so no address stays on
        // show.
        EXPECT_EQ(h.model().get_address->step, get_address::Step{step::ChooseAccount{}});
    });
}

// A Jade wallet showing addresses of its single-key and AMP2 accounts; the fake device shows
// what it is told to.
struct JadeReceive : ::testing::Test, ExecutorModel {
    // Both the device and the wallet's signer record come from this object, so the wallet opened
    // in SetUp belongs to the fake Jade that answers it.
    JadeOnTcp device{kPhrase};
    // The id given to put() in SetUp must match this one, because the wallet is looked up by it.
    DbId wallet{1};
    zorv_purse::descriptor::PurseDescriptor amp2 =
        zorv_purse::descriptor::PurseDescriptor::from_str(
            "ct(slip77(9c8e4f05c7711a98c838be228bcb84924d4570ca53f35fa1c793e58841d47023)," +
            jade_sign_fixture::amp2_text("<0;1>") + ")")
            .value();

    void SetUp() override {
        // The device is attached before the executor starts, so that it is part of the setup the
        // model starts with.
        device.attach(*this);
        start();
        put(harness->model(), 1, "/w/jade.vmk");
        auto& open = harness->model().wallets.at(wallet);
        open.network = Network::Testnet;
        open.signer = device.record();
        // The member named wallet doesn't get in the way of the namespace: a name before "::" is
        // looked up only among namespaces and types.
        open.accounts.emplace(Account::Amp2, wallet::AccountData(amp2));
    }
    // The page shows the account's address at `index`; the device shows `on_device` and the
    // page's check ends.
    get_address::VerifyState verify(Account account, std::uint32_t index,
                                    const std::string& on_device) {
        auto& model = harness->model();
        // The account must already be in the wallet, as at() throws otherwise. The address is
        // derived straight from the descriptor, so no account manager is needed.
        const auto address = model.wallets.at(wallet)
                                 .accounts.at(account)
                                 .descriptor.address(index, elements::Network::LiquidTestnet)
                                 .value()
                                 .to_string();
        // Puts the page by hand into the state it has after a finished address request: an id, and
        // the address shown with an idle check.
        model.get_address = get_address::Model::open(wallet);
        model.get_address->request = get_address::RequestId::next();
        model.get_address->step =
            step::Shown{address, get_address::verify_state::Idle{}, false, account, index};
        // "same" is a marker and not an address: the device then repeats the address on the page.
        // Any other text is returned as it stands.
        device.jade.on("get_receive_address",
                       {.result = cbor::text(on_device == "same" ? address : on_device)});
        harness->ui(msg::GetAddress{ui::page_msg::Verify{}});
        // The signing state is cleared when the check ends, whether it succeeded or not, so the
        // wait covers both outcomes. The page must still show the address then, or std::get
        // throws.
        pump_until([&] { return !model.jade_sign; });
        return std::get<step::Shown>(model.get_address->step).verify;
    }
    std::vector<std::string> methods() {
        std::vector<std::string> out;
        for (const auto& r : device.jade.requests()) out.push_back(r.method);
        return out;
    }
};

TEST_F(JadeReceive, TheCheckEndsVerifiedWhenTheDeviceShowsTheSameAddressAndNamesAnotherOne) {
    EXPECT_EQ(verify(Account::P2wpkh, 3, "same"),
              get_address::VerifyState{get_address::verify_state::Verified{}});
    EXPECT_EQ(methods().back(), "get_receive_address");
    // A mismatch names the device's address in the text and ends only the check; it is not added
    // to the model's errors, which stay empty below.
    EXPECT_EQ(verify(Account::P2wpkh, 3, "tlq1qq-not-this-one"),
              get_address::VerifyState{get_address::verify_state::Failed{
                  "the Jade made another address (tlq1qq-not-this-one): do not use this one"}});
    EXPECT_TRUE(device.jade.faults().empty());
    EXPECT_TRUE(harness->model().errors.empty());
}

TEST_F(JadeReceive, AnAmp2AddressIsRegisteredOnTheDeviceFirst) {
    EXPECT_EQ(verify(Account::Amp2, 0, "same"),
              get_address::VerifyState{get_address::verify_state::Verified{}});
    const auto asked = methods();
    const auto registered = std::ranges::find(asked, "register_multisig");
    ASSERT_NE(registered, asked.end());
    // The search starts at the registration, so the first address request after it is also the
    // last request of all. This proves the order and that the address was asked for once.
    EXPECT_EQ(std::ranges::find(registered, asked.end(), "get_receive_address") + 1, asked.end());
    std::vector<std::string> names;
    device.jade.with_signer([&](fake_jade::Signer& s) { names = s.registered(); });
    ASSERT_EQ(names.size(), 1u);
    // With a start position of 0, rfind can match only at the beginning, so this tests the prefix.
    EXPECT_EQ(names[0].rfind("amp2_", 0), 0u);
    const auto requests = device.jade.requests();
    const auto& last = requests.back();
    // The address request must name the very multisig that was registered, or the device would be
    // asked about a wallet it doesn't have.
    EXPECT_EQ(fake_jade::text_of(fake_jade::find(*last.params, "multisig_name")), names[0]);
}

}  // namespace
}  // namespace velmarin_desktop::model
