/*
 * Turns the text of a two-path descriptor into a receive and a change chain, and derives and
 * caches their scripts by index. Parsing refuses what makes no wallet, splits the rest into
 * single-path descriptors and hands each to make, which takes the fixed derivation steps once, so
 * that an index costs only its wildcard step. script_at then answers from a table guarded by a
 * mutex, or derives through at and stores the result. Copies share that table, so a script derived
 * through one copy serves the others.
 */
#include "platform/btc_wallet/src/keychain.h"

#include <fmt/format.h>

#include <mutex>
#include <optional>
#include <vector>

#include "platform/base/src/expected.h"
#include "platform/descriptor/src/form_keys.h"

namespace btc_wallet {
namespace {

using Kind = Error::Kind;

Error invalid(std::string text) {
    return Error(Kind::InvalidDescriptor, std::move(text));
}

std::string_view kind_name(bitcoin::NetworkKind kind) {
    return kind == bitcoin::NetworkKind::Main ? "the main network" : "the test networks";
}

// The key with its derivation steps taken: the origin gains the steps, the key keeps its
// wildcard alone. Hardened steps below an extended public key fail here, once, rather than at
// every index.
std::expected<descriptor::Key, Error> chain_key(const descriptor::Key& key) {
    const auto* extended = std::get_if<descriptor::ExtendedKey>(&key.material);
    // A key that is not extended, or one with nothing between it and its wildcard, has no step to
    // take.
    if (extended == nullptr || extended->path.empty()) return key;
    std::vector<bitcoin::ChildNumber> steps;
    descriptor::Origin origin{key.master_fingerprint(),
                              key.origin ? key.origin->path : std::vector<descriptor::Step>{}};
    for (const descriptor::PathElement& element : extended->path) {
        // The keys of a single-path descriptor have no multipath step left.
        const descriptor::Step& step = element.choices.front();
        steps.push_back(step.child);
        origin.path.push_back(step);
    }
    auto derived = extended->xpub.derive(bitcoin::DerivationPath(std::move(steps)));
    if (!derived) {
        return std::unexpected(invalid(
            fmt::format("the key {} has a step that cannot be derived from a public key: {}",
                        key.to_string(), derived.error().what())));
    }
    return descriptor::Key{std::move(origin),
                           descriptor::ExtendedKey{*derived, {}, extended->wildcard}, std::nullopt};
}

std::expected<void, Error> check_keys(const descriptor::Descriptor& d, bitcoin::Network network) {
    bool wildcard = false;
    std::optional<Error> failure;
    descriptor::for_each_key(d.form, [&](const descriptor::Key& key) {
        // The walk goes on after a failure, so this keeps the first one as the error reported.
        if (failure) return;
        const auto* extended = std::get_if<descriptor::ExtendedKey>(&key.material);
        if (extended == nullptr) return;
        // Only the kind of network is compared, since an extended key does not tell one test
        // network from another.
        if (extended->xpub.network() != bitcoin::network_kind(network)) {
            failure = invalid(fmt::format("the key {} is a key of {}, not of {}", key.to_string(),
                                          kind_name(extended->xpub.network()),
                                          bitcoin::to_string(network)));
        } else if (extended->wildcard && extended->wildcard->hardened) {
            failure = invalid(fmt::format(
                "the key {} ends in a hardened wildcard, which cannot be derived from a public "
                "key",
                key.to_string()));
        }
        // One key with a wildcard is enough: in a multisig the others may be fixed.
        wildcard = wildcard || extended->wildcard.has_value();
    });
    if (failure) return std::unexpected(*failure);
    if (!wildcard) return std::unexpected(invalid("the descriptor has no wildcard"));
    return {};
}

}  // namespace

std::string_view to_string(Keychain keychain) {
    return keychain == Keychain::External ? "external" : "internal";
}

// The scripts derived so far by index, shared by every copy of a keychain. Scans derive
// batches on several threads, so an index may arrive before the ones below it; one far past
// the derived ones is not kept, so that a stray index cannot make the table huge.
struct KeychainDescriptor::Scripts {
    // Counted from the end of the table: an empty one grows for index 4095 but not for 4096, whose
    // script is still derived and returned, only not kept.
    static constexpr std::size_t kMaxAhead = 4096;
    std::mutex mutex;
    std::vector<std::optional<bitcoin::Script>> by_index;
};

// The text is made from the member, as the parameter has been moved from by then; written_ must
// therefore stay declared before text_ in the class.
KeychainDescriptor::KeychainDescriptor(descriptor::Descriptor written, descriptor::Descriptor chain,
                                       std::size_t weight)
    : written_(std::move(written)),
      chain_(std::move(chain)),
      text_(written_.to_string_without_checksum()),
      satisfaction_weight_(weight),
      scripts_(std::make_shared<Scripts>()) {}

std::expected<KeychainDescriptor, Error> KeychainDescriptor::make(descriptor::Descriptor single) {
    std::optional<Error> failure;
    descriptor::Form chain_form = descriptor::map_keys(single.form, [&](const descriptor::Key& k) {
        auto derived = chain_key(k);
        if (derived) return *derived;
        // The callback has to return some key, so a failed one goes back unchanged and the form
        // built from it is dropped below.
        if (!failure) failure = derived.error();
        return k;
    });
    if (failure) return std::unexpected(*failure);
    // Weight and dialect are read from the descriptor before it is moved into the result.
    auto weight = single.max_satisfaction_weight();
    if (!weight) return std::unexpected(invalid("descriptor weight: " + weight.error().what()));
    descriptor::Descriptor chain{single.dialect, std::move(chain_form)};
    KeychainDescriptor out(std::move(single), std::move(chain), *weight);
    // A descriptor whose first script cannot be made makes no wallet.
    VM_TRY_VOID(out.script_at(0));
    return out;
}

std::expected<descriptor::Descriptor, Error> KeychainDescriptor::at(std::uint32_t index) const {
    auto derived = chain_.at_index(index);
    if (!derived) return std::unexpected(Error(Kind::InvalidIndex, derived.error().what()));
    return std::move(*derived);
}

// The lock is not held while deriving, so threads can derive different indices at once. Two that
// miss the same index both derive it and store the same script. The result is a copy, because a
// later resize may move the table's entries.
std::expected<bitcoin::Script, Error> KeychainDescriptor::script_at(std::uint32_t index) const {
    auto& cache = scripts_->by_index;
    {
        std::lock_guard lock(scripts_->mutex);
        if (index < cache.size() && cache[index]) return *cache[index];
    }
    auto derived = at(index);
    if (!derived) return std::unexpected(derived.error());
    auto script = derived->script_pubkey();
    if (!script) return std::unexpected(Error(Kind::InvalidIndex, script.error().what()));
    std::lock_guard lock(scripts_->mutex);
    // The first test keeps the unsigned subtraction from wrapping round. Indices skipped by the
    // growth stay empty and count as not derived: storing 5 in an empty table leaves 0 to 4 unset.
    if (index >= cache.size() && index - cache.size() < Scripts::kMaxAhead) cache.resize(index + 1);
    if (index < cache.size()) cache[index] = *script;
    return std::move(*script);
}

bool KeychainDescriptor::is_taproot() const {
    return std::holds_alternative<descriptor::Tr>(written_.form);
}

std::expected<std::array<KeychainDescriptor, 2>, Error> parse_wallet_descriptor(
    std::string_view text, bitcoin::Network network) {
    auto parsed = descriptor::Descriptor::parse(text);
    if (!parsed) return std::unexpected(invalid("invalid descriptor: " + parsed.error().what()));
    if (parsed->dialect != descriptor::Dialect::Bitcoin) {
        return std::unexpected(invalid("a Liquid descriptor makes no Bitcoin wallet"));
    }
    if (parsed->has_secrets()) {
        return std::unexpected(invalid("the descriptor holds a private key"));
    }
    VM_TRY_VOID(check_keys(*parsed, network));
    auto paths = parsed->into_single_descriptors();
    if (!paths) return std::unexpected(invalid("invalid descriptor: " + paths.error().what()));
    if (paths->size() != 2) {
        return std::unexpected(invalid(
            fmt::format("the descriptor has {} path{}; a wallet needs two, one to receive and one "
                        "for change",
                        paths->size(), paths->size() == 1 ? "" : "s")));
    }
    if ((*paths)[0].to_string() == (*paths)[1].to_string()) {
        return std::unexpected(invalid("the descriptor's receive and change paths are the same"));
    }
    auto external = VM_TRY(KeychainDescriptor::make(std::move((*paths)[0])));
    auto internal = VM_TRY(KeychainDescriptor::make(std::move((*paths)[1])));
    // Different texts can still give one script, as when a sortedmulti lists the same keys in
    // another order. Both calls succeed here, since make has already derived index 0.
    if (external.script_at(0) == internal.script_at(0)) {
        return std::unexpected(invalid("the descriptor's receive and change paths are the same"));
    }
    return std::array<KeychainDescriptor, 2>{std::move(external), std::move(internal)};
}

// Runs the whole parse, including the first script of both chains, so a text accepted here also
// makes a wallet's chains.
std::expected<void, Error> check_descriptor(std::string_view text, bitcoin::Network network) {
    VM_TRY_VOID(parse_wallet_descriptor(text, network));
    return {};
}

}  // namespace btc_wallet
