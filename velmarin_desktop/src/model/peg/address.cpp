/*
 * Checks Bitcoin and Liquid addresses against the network of a wallet, both for text entered in
 * the peg form and for the peg address that the server returns. Two readers parse the text and
 * report a refusal by its kind, which the callers turn into words. The form's checks only say
 * whether the text is acceptable, while Model::peg_address also hands back the parsed address.
 */
#include "velmarin_desktop/src/model/peg/address.h"

#include <utility>

#include "generated/velmarin_desktop/model_texts.h"
#include "velmarin_desktop/src/model/address_network.h"
#include "velmarin_desktop/src/model/peg/model.h"
#include "velmarin_desktop/src/model/wallet.h"

namespace velmarin_desktop::model::peg {

namespace {

using velmarin_wallet::network::Network;

// Why an address was refused, told apart so that the form and the server's peg address can
// each word it their own way.
struct Refused {
    enum class Kind { Unparsed, OtherNetwork, Unconfidential };
    Kind kind = Kind::Unparsed;
    std::string parser_message;  // Unparsed only
};

// Parsing alone does not tie an address to the wallet's network, so that is a second check with
// its own kind of refusal.
std::expected<bitcoin::Address, Refused> read_bitcoin(Network network, std::string_view text) {
    auto address = bitcoin::Address::parse(text);
    if (!address) return std::unexpected(Refused{Refused::Kind::Unparsed, address.error().what()});
    if (!address->is_valid_for(velmarin_wallet::network::btc_network(network))) {
        return std::unexpected(Refused{Refused::Kind::OtherNetwork, {}});
    }
    return std::move(*address);
}

std::expected<elements::Address, Refused> read_liquid(Network network, std::string_view text) {
    auto address = elements::Address::parse(text);
    if (!address) return std::unexpected(Refused{Refused::Kind::Unparsed, address.error().what()});
    // The network comes before confidentiality, so an unconfidential address of another network is
    // reported as being on the wrong network.
    if (!is_on_network(*address, network)) {
        return std::unexpected(Refused{Refused::Kind::OtherNetwork, {}});
    }
    if (!address->is_confidential()) {
        return std::unexpected(Refused{Refused::Kind::Unconfidential, {}});
    }
    return std::move(*address);
}

// The server's address is no user input: its refusals stay in fixed English.
std::string peg_address_text(const Refused& refused) {
    switch (refused.kind) {
        case Refused::Kind::Unparsed:
            return "invalid peg address: " + refused.parser_message;
        case Refused::Kind::OtherNetwork:
            return "the peg address is from a different network";
        case Refused::Kind::Unconfidential:
            // Leaving the switch here lets the last return also serve as the end of the function,
            // so each path returns a text.
            break;
    }
    return "the peg address is not confidential";
}

}  // namespace

std::expected<void, std::string> check_chain_address(Network network, bool bitcoin,
                                                     std::string_view text) {
    using Kind = Refused::Kind;
    if (bitcoin) {
        const auto address = read_bitcoin(network, text);
        if (address) return {};
        // read_bitcoin refuses for two reasons only, so whatever is not Unparsed is a wrong
        // network.
        if (address.error().kind == Kind::Unparsed) {
            return std::unexpected(
                texts::common::invalid_bitcoin_address({.err = address.error().parser_message}));
        }
        return std::unexpected(texts::common::address_wrong_network());
    }
    const auto address = read_liquid(network, text);
    if (address) return {};
    switch (address.error().kind) {
        case Kind::Unparsed:
            return std::unexpected(
                texts::peg::error::invalid_liquid_address({.err = address.error().parser_message}));
        case Kind::OtherNetwork:
            return std::unexpected(texts::common::address_wrong_network());
        case Kind::Unconfidential:
            break;
    }
    return std::unexpected(texts::common::only_confidential_addresses());
}

// The sender fixes both the network and the expected chain: a wallet sending from its Liquid side
// needs a Bitcoin address, and one sending bitcoin needs a confidential Liquid address.
std::expected<void, std::string> check_address(const Wallets& wallets,
                                               const ui::PegChoiceId& sender,
                                               std::string_view text) {
    // Null when the sender is another kind of choice than a wallet; there is then no network to
    // check against.
    const auto* side = std::get_if<ui::peg_choice::Wallet>(&sender);
    if (side == nullptr) return std::unexpected(texts::peg::error::pick_sending_wallet_first());
    const auto found = wallets.find(side->wallet);
    if (found == wallets.end()) return std::unexpected(texts::peg::error::sending_wallet_closed());
    // The payout arrives on the other chain.
    return check_chain_address(found->second.network, side->chain == ui::Chain::Liquid, text);
}

// Here chain is the chain of the address itself, whereas check_address is given the sender's side
// and expects the opposite one. Passing the sender's chain of a payout would parse the text as the
// wrong kind.
std::expected<PegAddress, std::string> Model::peg_address(const Wallets& wallets, WalletId wallet,
                                                          ui::Chain chain, std::string_view text) {
    const auto found = wallets.find(wallet);
    if (found == wallets.end()) return std::unexpected(texts::peg::error::sending_wallet_closed());
    const Network network = found->second.network;
    // A chain other than Bitcoin is read as Liquid and must therefore be confidential.
    if (chain == ui::Chain::Bitcoin) {
        auto address = read_bitcoin(network, text);
        if (!address) return std::unexpected(peg_address_text(address.error()));
        return PegAddress{std::move(*address)};
    }
    auto address = read_liquid(network, text);
    if (!address) return std::unexpected(peg_address_text(address.error()));
    return PegAddress{std::move(*address)};
}

}  // namespace velmarin_desktop::model::peg
