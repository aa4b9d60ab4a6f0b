/*
 * Asks the wallet manager to build transactions in which a fake payjoin service adds a coin of its
 * own to pay the network fee, and checks what the manager accepts from it. SetUp leaves the
 * account with one coin in the fee asset; order() fetches an offer over HTTP, send() turns it into
 * a CreateTx request, and the manager then calls the service to sign. The tests vary the signer,
 * the fault the service shows, the order id and the route to the service.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/fakes/fake_payjoin/src/service.h"
#include "testing/fakes/fake_socks5/src/proxy.h"
#include "velmarin_wallet/src/http.h"
#include "velmarin_wallet/src/payjoin.h"
#include "velmarin_wallet/tests/zorv_mng_fixture.h"

namespace {

using namespace zorv_mng_fixture;
namespace payjoin = velmarin_wallet::payjoin;

// The account's coin is in other_asset(), while the service's coin and the network fee are in
// policy_asset(), so the account's coin cannot cover the network fee itself.
constexpr std::uint64_t kCoin = 40'000;
constexpr std::uint64_t kServiceCoin = 50'000;
constexpr std::uint64_t kNetworkFee = 300;

class Payjoin : public Manager {
protected:
    Payjoin()
        : service_({.policy_asset = policy_asset(),
                    .accepted_assets = {other_asset()},
                    .coin_values = {kServiceCoin}}),
          descriptor_(descriptor_of()) {}

    void SetUp() override {
        builder_.pay({pay_to(descriptor_, Chain::External, 0, kCoin, other_asset())});
        builder_.mine();
        account_ = start(descriptor_);
        update(account_, electrum());
        // ListUtxos can report the coin only once update() has scanned for it; at(0) throws if the
        // scan found none, so no test body runs with an empty outpoint.
        coin_ = ok<zm::response::ListUtxos>(zm::request::ListUtxos{account_}).utxos.at(0).outpoint;
    }

    payjoin::Order order() {
        velmarin_wallet::http::HttpRequest request;
        request.url = payjoin::url(service_.base_url());
        request.method = velmarin_wallet::http::HttpMethod::Post;
        request.json = payjoin::start_request(other_asset(), payjoin::kClientName);
        auto answer = velmarin_wallet::http::json_result(velmarin_wallet::http::execute(request));
        // A failure is thrown because an ASSERT macro needs a function returning void, and this
        // one returns the offer.
        if (!answer) throw std::runtime_error(answer.error());
        auto offer =
            payjoin::start(velmarin_wallet::network::Network::Regtest, other_asset(), *answer);
        if (!offer) throw std::runtime_error(offer.error().what());
        return *offer;
    }

    // Pays 1,000 of the fee asset to the other wallet; the service's coin pays the network fee
    // and takes its fee in the fee asset, its L-BTC coming back to its change address.
    zm::CreateTxRequest send(const payjoin::Order& offer, std::string url = {}) {
        zm::CreateTxRequest request;
        request.inputs.push_back({account_, coin_});
        const std::uint64_t service_fee = 200;
        // Each asset balances by itself: the account's 40,000 splits into 1,000, the 200 service
        // fee and 38,800 change, and the service's 50,000 into 49,700 returned and 300 for the
        // network.
        request.recipients = {
            {address_of(descriptor_of(kOtherPhrase), 0), other_asset(), 1'000},
            {offer.fee_address, other_asset(), service_fee},
            {offer.change_address, policy_asset(), kServiceCoin - kNetworkFee},
        };
        request.changes.push_back({account_, other_asset(), kCoin - 1'000 - service_fee});
        request.fee = kNetworkFee;
        // The service's coin enters through offer.utxos, not through request.inputs, which holds
        // the account's coin alone.
        request.payjoin = zm::PayjoinParams{url.empty() ? payjoin::url(service_.base_url()) : url,
                                            offer.order_id, offer.utxos, std::nullopt};
        return request;
    }
    zm::Result create(zm::CreateTxRequest request) {
        return call(
            zm::request::CreateTx{std::make_unique<zm::CreateTxRequest>(std::move(request))});
    }
    std::uint16_t service_port() const {
        const auto url = service_.base_url();
        // The last colon is the one before the port, since the scheme has a colon too; a URL
        // ending in ":8080" gives 8080.
        return static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
    }
    std::optional<std::size_t> service_input(const elements::Pset& pset) const {
        const auto& coin = service_.coins().at(0).outpoint;
        for (std::size_t i = 0; i < pset.inputs.size(); ++i) {
            if (*pset.inputs[i].previous_txid == coin.txid &&
                *pset.inputs[i].output_index == coin.vout) {
                return i;
            }
        }
        return std::nullopt;
    }

    fake_payjoin::Service service_;
    zorv_purse::descriptor::PurseDescriptor descriptor_;
    zm::AccountId account_;
    elements::OutPoint coin_;
};

TEST_F(Payjoin, SpendsTheServicesCoinWithItsCheckedSignature) {
    auto created = ok<zm::response::CreateTx>(
        zm::request::CreateTx{std::make_unique<zm::CreateTxRequest>(send(order()))});
    auto* pending = std::get_if<zm::created_tx::Unsigned>(&created.tx);
    ASSERT_NE(pending, nullptr);
    const auto& pset = pending->tx->pset;
    ASSERT_EQ(pset.inputs.size(), 2u);
    const auto server = service_input(pset);
    ASSERT_TRUE(server.has_value());
    EXPECT_TRUE(pset.inputs[*server].final_script_witness.has_value());
    // As in a P2WPKH witness, the signature comes first and the public key second, so item 1 must
    // be the service's key.
    const auto key = service_.key().serialize();
    EXPECT_EQ(pset.inputs[*server].final_script_witness->at(1),
              base::Bytes(key.begin(), key.end()));
    ASSERT_EQ(pending->tx->secrets.inputs.size(), 2u);
    EXPECT_EQ(*pending->tx->secrets.inputs[*server], service_.coins()[0].secrets);
    EXPECT_TRUE(pending->tx->secrets.inputs[1 - *server].has_value());

    auto request = send(order());
    request.signer = signer();
    auto signed_tx = ok<zm::response::CreateTx>(
        zm::request::CreateTx{std::make_unique<zm::CreateTxRequest>(std::move(request))});
    auto* final_tx = std::get_if<zm::created_tx::Final>(&signed_tx.tx);
    ASSERT_NE(final_tx, nullptr) << signed_tx.tx.index();
    for (const auto& input : final_tx->tx.inputs)
        EXPECT_EQ(input.witness.script_witness.size(), 2u);
}

TEST_F(Payjoin, SaysWhyTheServiceDidNotSign) {
    const std::string prefix =
        "the Velmarin server did not sign: unexpected answer of the server: ";
    for (const auto fault :
         {fake_payjoin::Fault::ExtraInput, fake_payjoin::Fault::OtherOutpoint,
          fake_payjoin::Fault::NoWitness, fake_payjoin::Fault::ScriptSig,
          fake_payjoin::Fault::ThreeWitnessItems, fake_payjoin::Fault::UncompressedKey,
          fake_payjoin::Fault::OtherKey, fake_payjoin::Fault::SighashSingle,
          fake_payjoin::Fault::HighS, fake_payjoin::Fault::CoinUnsigned}) {
        SCOPED_TRACE(static_cast<int>(fault));
        // The order is fetched before the fault is set, so that only the signing call meets it,
        // and the fault is cleared before the assertions, so that the next order() gets a good
        // answer.
        const auto offer = order();
        service_.set_fault(fault);
        const auto result = create(send(offer));
        service_.set_fault(fake_payjoin::Fault::None);
        ASSERT_FALSE(result.has_value());
        // rfind with position 0 matches at the start only, so a result of 0 means that the text
        // begins with the prefix; the size check asks for a reason after it.
        EXPECT_EQ(result.error().what().rfind(prefix, 0), 0u) << result.error().what();
        EXPECT_GT(result.error().what().size(), prefix.size());
    }

    // A refusal of the call itself carries the HTTP error's text.
    auto unknown = send(order());
    unknown.payjoin->order_id = "no such order";
    const auto refused = create(std::move(unknown));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().what().rfind("the Velmarin server did not sign: ", 0), 0u);
    EXPECT_EQ(refused.error().what().find("unexpected answer"), std::string::npos)
        << refused.error().what();
}

TEST_F(Payjoin, MakesTheSigningCallThroughTheProxyByName) {
    // Names under .invalid never resolve in DNS, so success shows that the name itself reached the
    // proxy, which routes it to the service's real port. order() goes to the service directly,
    // which leaves one request in the proxy's list; its port is 80, the default for a plain http
    // URL.
    fake_socks5::Proxy proxy({.routes = {{{"payjoin.velmarin.invalid", 80}, service_port()}}});
    auto request = send(order(), "http://payjoin.velmarin.invalid/payjoin");
    request.payjoin->proxy = *zm::ProxyAddress::parse("127.0.0.1:" + std::to_string(proxy.port()));
    EXPECT_TRUE(create(std::move(request)).has_value());
    EXPECT_EQ(proxy.requests(),
              (std::vector<fake_socks5::Request>{
                  {fake_socks5::AddressType::Domain, "payjoin.velmarin.invalid", 80}}));
}

}  // namespace
