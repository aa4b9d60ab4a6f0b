/*
 * Accepts a descriptor as a two-chain wallet or refuses it with a reason. Checks on the whole
 * descriptor come first: dialect, secrets, then network and wildcard of its extended keys. Only
 * then is it split into single paths, each of which is test-derived down to its first script. The
 * text overload parses and hands over to the same checks, so both report failures as NotAWallet.
 */
#include "platform/descriptor/src/wallet_chains.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/descriptor/src/form_keys.h"

namespace descriptor {
namespace {

Error refuse(std::string text) {
    return Error(Error::Kind::NotAWallet, std::move(text));
}

std::string_view kind_name(bitcoin::NetworkKind kind) {
    return kind == bitcoin::NetworkKind::Main ? "the main network" : "the test networks";
}

// Returns the first problem found among the extended keys, or nothing. Keys of other kinds are
// passed over, so a descriptor made only of them ends with the missing-wildcard refusal.
std::optional<Error> check_keys(const Descriptor& wallet, bitcoin::Network network) {
    bool wildcard = false;
    std::optional<Error> failure;
    for_each_key(wallet.form, [&](const Key& key) {
        const auto* extended = std::get_if<ExtendedKey>(&key.material);
        // The visit cannot be stopped early, so once a failure is set the remaining keys are
        // skipped and the first reason is kept.
        if (failure || extended == nullptr) return;
        if (extended->xpub.network() != bitcoin::network_kind(network)) {
            failure = refuse(fmt::format("the key {} is a key of {}, not of {}", key.to_string(),
                                         kind_name(extended->xpub.network()),
                                         bitcoin::to_string(network)));
        } else if (extended->wildcard && extended->wildcard->hardened) {
            failure = refuse(fmt::format(
                "the key {} ends in a hardened wildcard, which cannot be derived from a public "
                "key",
                key.to_string()));
        }
        // One key with a wildcard is enough; the others may be fixed.
        wildcard = wildcard || extended->wildcard.has_value();
    });
    if (!failure && !wildcard) failure = refuse("the descriptor has no wildcard");
    return failure;
}

// Every extended key of a single-path descriptor taken down its steps once, so that a hardened
// step below a public key is found here and not at the first address.
std::optional<Error> check_derivable(const Descriptor& chain) {
    std::optional<Error> failure;
    for_each_key(chain.form, [&](const Key& key) {
        const auto* extended = std::get_if<ExtendedKey>(&key.material);
        if (failure || extended == nullptr) return;
        std::vector<bitcoin::ChildNumber> steps;
        for (const PathElement& element : extended->path) {
            // A single-path descriptor has one choice left in each step, so front() is the whole
            // choice. The wildcard is held apart from the path and is first derived by
            // at_index(0).
            steps.push_back(element.choices.front().child);
        }
        auto derived = extended->xpub.derive(bitcoin::DerivationPath(std::move(steps)));
        if (!derived) {
            failure = refuse(
                fmt::format("the key {} has a step that cannot be derived from a public key: {}",
                            key.to_string(), derived.error().what()));
        }
    });
    return failure;
}

}  // namespace

std::expected<std::array<Descriptor, 2>, Error> wallet_chains(const Descriptor& wallet,
                                                              bitcoin::Network network) {
    if (wallet.dialect != Dialect::Bitcoin) {
        return std::unexpected(refuse("a Liquid descriptor makes no Bitcoin wallet"));
    }
    // Comes before the checks whose refusals print key texts, so those messages are built only for
    // descriptors without private keys.
    if (wallet.has_secrets()) return std::unexpected(refuse("the descriptor holds a private key"));
    if (auto failure = check_keys(wallet, network)) return std::unexpected(std::move(*failure));
    auto paths = wallet.into_single_descriptors();
    if (!paths) return std::unexpected(refuse("invalid descriptor: " + paths.error().what()));
    if (paths->size() != 2) {
        return std::unexpected(refuse(
            fmt::format("the descriptor has {} path{}; a wallet needs two, one to receive and one "
                        "for change",
                        paths->size(), paths->size() == 1 ? "" : "s")));
    }
    // The script of each chain at index 0, kept for the comparison after the loop.
    std::array<bitcoin::Script, 2> first;
    for (std::size_t i = 0; i < 2; ++i) {
        // Runs before at_index so that a hardened step is reported with the key that has it.
        if (auto failure = check_derivable((*paths)[i])) {
            return std::unexpected(std::move(*failure));
        }
        auto definite = (*paths)[i].at_index(0);
        if (!definite) {
            return std::unexpected(refuse("invalid descriptor: " + definite.error().what()));
        }
        auto script = definite->script_pubkey();
        if (!script) return std::unexpected(refuse("invalid descriptor: " + script.error().what()));
        first[i] = std::move(*script);
    }
    if (first[0] == first[1]) {
        return std::unexpected(refuse("the descriptor's receive and change paths are the same"));
    }
    return std::array<Descriptor, 2>{std::move((*paths)[0]), std::move((*paths)[1])};
}

std::expected<std::array<Descriptor, 2>, Error> wallet_chains(std::string_view text,
                                                              bitcoin::Network network) {
    auto parsed = Descriptor::parse(text);
    if (!parsed) return std::unexpected(refuse("invalid descriptor: " + parsed.error().what()));
    return wallet_chains(*parsed, network);
}

}  // namespace descriptor
