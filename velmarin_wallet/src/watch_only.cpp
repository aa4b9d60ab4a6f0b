#include "velmarin_wallet/src/watch_only.h"

#include <fmt/format.h>

#include "platform/base/src/overloaded.h"
#include "platform/codec/src/display.h"
#include "platform/codec/src/utf8.h"
#include "platform/descriptor/src/descriptor.h"
#include "platform/descriptor/src/wallet_chains.h"
#include "velmarin_wallet/src/amp2.h"

namespace velmarin_wallet::watch_only {
namespace {

using zorv_purse::descriptor::PurseDescriptor;
namespace desc = ::descriptor;

std::string_view network_name(network::Network network) {
    switch (network) {
        case network::Network::Mainnet:
            return "mainnet";
        case network::Network::Testnet:
            return "testnet";
        case network::Network::Regtest:
            break;
    }
    return "regtest";
}

std::optional<network::Network> network_of_name(std::string_view name) {
    for (auto network :
         {network::Network::Mainnet, network::Network::Testnet, network::Network::Regtest}) {
        if (network_name(network) == name) return network;
    }
    return std::nullopt;
}

// The private extended-key versions that wallets export, found without parsing, so that even a
// mistyped private key is refused as one. Other private keys are found once the text parses.
bool names_private_key(std::string_view text) {
    return text.find("xprv") != std::string_view::npos ||
           text.find("tprv") != std::string_view::npos;
}

std::string_view unsupported_without_descriptor() {
    static const std::string text =
        zorv_purse::error::Error(zorv_purse::error::UnsupportedWithoutDescriptor{}).what();
    return text;
}

bool is_sorted_multi(const desc::Wsh& wsh) {
    const auto* multi = std::get_if<desc::Multi>(&wsh.script);
    return multi != nullptr && multi->sorted;
}

// Whether some key has a multipath step, and whether some key ends in a wildcard.
bool covers_both_chains(const desc::Descriptor& d) {
    bool multipath = false;
    bool wildcard = false;
    for (const desc::Key* key : d.keys()) {
        multipath = multipath || key->path_count() > 1;
        wildcard = wildcard || key->has_wildcard();
    }
    return multipath && wildcard;
}

// The extended public key text of the AMP2 service of the main or the test network, when it
// has one: what stands after the last "]" of its key-origin text.
std::optional<std::string> amp2_server_xpub(bool test) {
    auto server =
        amp2::Server::for_network(test ? network::Network::Testnet : network::Network::Mainnet);
    if (!server) return std::nullopt;
    const std::string& key = server->keyorigin_xpub;
    const auto bracket = key.rfind(']');
    return bracket == std::string::npos ? key : key.substr(bracket + 1);
}

struct LiquidLine {
    LiquidAccount account;
    bool test = false;
};

// A pasted "ct(" line.
std::expected<LiquidLine, Problem> liquid_line(std::string_view text, std::size_t line) {
    auto parsed = PurseDescriptor::from_str(text);
    if (!parsed) return std::unexpected(problem::Invalid{parsed.error().what(), line});
    const zorv_purse::descriptor::ConfidentialDescriptor* ct = parsed->confidential();
    if (ct == nullptr) {
        return std::unexpected(
            problem::Invalid{std::string(unsupported_without_descriptor()), line});
    }
    if (ct->descriptor.has_secrets()) return std::unexpected(problem::PrivateKey{line});
    const bool test = !parsed->is_mainnet();

    std::optional<Account> kind;
    bool amp0 = false;
    if (std::holds_alternative<desc::Wpkh>(ct->descriptor.form)) {
        kind = Account::P2wpkh;
    } else if (const auto* sh = std::get_if<desc::Sh>(&ct->descriptor.form)) {
        if (std::holds_alternative<desc::Wpkh>(sh->inner)) {
            kind = Account::P2shWpkh;
        } else if (const auto* wsh = std::get_if<desc::Wsh>(&sh->inner)) {
            // Decided by the shape alone, before the kit's AMP0 flag: the AMP0 login's own
            // descriptors write the service key bare, which the flag does not recognise.
            amp0 = !is_sorted_multi(*wsh);
        }
    } else if (const auto* wsh = std::get_if<desc::Wsh>(&ct->descriptor.form)) {
        if (!is_sorted_multi(*wsh)) {
            const auto server_xpub = amp2_server_xpub(test);
            if (server_xpub && ct->to_string().find(*server_xpub) != std::string::npos) {
                kind = Account::Amp2;
            }
        }
    }
    if (amp0 || (!kind && parsed->is_amp0())) return std::unexpected(problem::Amp0NeedsFile{line});
    if (!kind) return std::unexpected(problem::Unsupported{line});
    if (!covers_both_chains(ct->descriptor)) return std::unexpected(problem::SingleChain{line});
    return LiquidLine{LiquidAccount{*kind, std::move(*parsed)}, test};
}

std::string account_failure(std::string_view chain, std::string_view name,
                            std::string_view reason) {
    return fmt::format("{} account {}: {}", chain, name, reason);
}

void read_lines(std::string_view text, Builder& builder, std::optional<bool>& test) {
    std::size_t line = 0;
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        ++line;
        if (raw.ends_with('\r')) raw.remove_suffix(1);
        const std::string_view trimmed = codec::trim_white_space(raw);
        if (trimmed.empty()) continue;
        if (names_private_key(trimmed)) {
            builder.problem(problem::PrivateKey{line});
            continue;
        }
        // Accepted lines go to the builder once their network is seen to agree.
        const auto accept = [&](bool line_test, auto account) {
            if (!test) test = line_test;
            if (*test != line_test) {
                builder.problem(problem::OtherNetwork{line});
                return;
            }
            builder.add(line, std::move(account));
        };
        if (trimmed.starts_with("ct(")) {
            auto found = liquid_line(trimmed, line);
            if (!found) {
                builder.problem(std::move(found).error());
                continue;
            }
            accept(found->test, std::move(found->account));
        } else {
            auto found = bitcoin_line(trimmed, line);
            if (!found) {
                builder.problem(std::move(found).error());
                continue;
            }
            const bool line_test = found->test;
            accept(line_test, std::move(*found));
        }
    }
}

void read_liquid_accounts(const File& file, network::Network network, Builder& builder) {
    const bool mainnet = network == network::Network::Mainnet;
    for (std::size_t i = 0; i < file.liquid.size(); ++i) {
        const FileAccount& entry = file.liquid[i];
        const auto kind = account::account_of_file_name(entry.account);
        if (!kind) {
            builder.note(note::UnknownAccount{entry.account});
            continue;
        }
        if (*kind == Account::Amp0 && !file.amp0) {
            builder.note(note::Amp0WithoutLogin{});
            continue;
        }
        const auto refuse = [&](std::string_view reason) {
            builder.problem(problem::BadFile{account_failure("liquid", entry.account, reason)});
        };
        if (names_private_key(entry.descriptor)) {
            refuse("a private key");
            continue;
        }
        auto parsed = PurseDescriptor::from_str(entry.descriptor);
        if (!parsed) {
            refuse(parsed.error().what());
            continue;
        }
        if (parsed->confidential() == nullptr) {
            refuse("not a descriptor");
            continue;
        }
        if (parsed->confidential()->descriptor.has_secrets()) {
            refuse("a private key");
            continue;
        }
        if (parsed->is_mainnet() != mainnet) {
            refuse("a descriptor of another network");
            continue;
        }
        // The kind is the one the file names: the descriptor's form is not compared with it.
        builder.add(i + 1, LiquidAccount{*kind, std::move(*parsed)});
    }
}

void read_bitcoin_accounts(const File& file, network::Network network, Builder& builder) {
    const bool mainnet = network == network::Network::Mainnet;
    for (std::size_t i = 0; i < file.bitcoin.size(); ++i) {
        const FileAccount& entry = file.bitcoin[i];
        const auto kind = account::btc_account_of_file_name(entry.account);
        if (!kind) {
            builder.note(note::UnknownAccount{entry.account});
            continue;
        }
        const auto refuse = [&](std::string_view reason) {
            builder.problem(problem::BadFile{account_failure("bitcoin", entry.account, reason)});
        };
        if (names_private_key(entry.descriptor)) {
            refuse("a private key");
            continue;
        }
        auto found = bitcoin_line(entry.descriptor, i + 1);
        if (!found) {
            std::visit(base::Overloaded{
                           [&](const problem::Invalid& p) { refuse(p.error); },
                           [&](const problem::PrivateKey&) { refuse("a private key"); },
                           [&](const auto&) { refuse("not a descriptor of the account"); },
                       },
                       found.error());
            continue;
        }
        if (found->kind != *kind || found->test == mainnet) {
            refuse("a descriptor of another account or network");
            continue;
        }
        builder.add(i + 1, std::move(*found));
    }
}

Parsed read_file(std::string_view text) {
    Builder builder;
    auto file = codec::json::read<File>(text);
    if (!file) {
        builder.problem(problem::BadFile{file.error().what()});
        return std::move(builder).finish(std::nullopt, std::nullopt);
    }
    if (file->type != kFileType) {
        builder.problem(problem::BadFile{"unknown type " + codec::quoted(file->type)});
        return std::move(builder).finish(std::nullopt, std::nullopt);
    }
    if (file->version > kFileVersion) {
        builder.problem(problem::NewerFile{file->version});
        return std::move(builder).finish(std::nullopt, std::nullopt);
    }
    const auto network = network_of_name(file->network);
    if (!network) {
        builder.problem(problem::BadFile{"unknown network " + codec::quoted(file->network)});
        return std::move(builder).finish(std::nullopt, std::nullopt);
    }
    read_liquid_accounts(*file, *network, builder);
    read_bitcoin_accounts(*file, *network, builder);
    std::optional<FileAmp0> login;
    if (builder.has_liquid(Account::Amp0)) login = std::move(file->amp0);
    return std::move(builder).finish(*network, std::move(login));
}

std::string kinds_debug(const auto& map) {
    std::string out = "[";
    for (const auto& [kind, descriptor] : map) {
        if (out.size() > 1) out += ", ";
        out += account::to_string(kind);
    }
    return out + "]";
}

template <class T>
std::string list_debug(const std::vector<T>& items) {
    std::string out = "[";
    for (const T& item : items) {
        if (out.size() > 1) out += ", ";
        out += watch_only::debug(item);
    }
    return out + "]";
}

}  // namespace

base::Secret<std::string> Export::to_json() const {
    File file{std::string(kFileType),
              kFileVersion,
              std::string(network_name(network)),
              {},
              {},
              amp0 ? std::optional<FileAmp0>(amp0->clone()) : std::nullopt};
    for (const auto& [kind, descriptor] : liquid) {
        file.liquid.push_back({std::string(account::file_name(kind)), descriptor.to_string()});
    }
    for (const auto& [kind, descriptor] : bitcoin) {
        file.bitcoin.push_back({std::string(account::file_name(kind)), descriptor});
    }
    base::Secret<std::string> text;
    // Room for all of it at once, so that growing leaves no copy of the password behind.
    std::size_t size = 256;
    for (const auto& list : {&file.liquid, &file.bitcoin}) {
        for (const FileAccount& entry : *list) size += 64 + 2 * entry.descriptor.size();
    }
    if (file.amp0) {
        size += 2 * (file.amp0->amp_id.size() + file.amp0->username.size() +
                     file.amp0->password.expose().size());
    }
    text.expose_mut().reserve(size);
    codec::json::write_indented(text.expose_mut(), file);
    return text;
}

std::string Export::debug() const {
    return fmt::format("Export {{ network: {}, liquid: {}, bitcoin: {}, amp0: {} }}",
                       network::to_string(network), kinds_debug(liquid), kinds_debug(bitcoin),
                       amp0 ? "<hidden>" : "None");
}

std::string debug(const AccountKind& kind) {
    return std::visit(
        base::Overloaded{
            [](Account a) { return fmt::format("Liquid({})", account::to_string(a)); },
            [](BtcAccount a) { return fmt::format("Bitcoin({})", account::to_string(a)); },
        },
        kind);
}

std::string debug(const Problem& p) {
    using namespace problem;
    return std::visit(
        base::Overloaded{
            [](const PrivateKey& e) { return fmt::format("PrivateKey {{ line: {} }}", e.line); },
            [](const Invalid& e) { return fmt::format("Invalid {{ line: {} }}", e.line); },
            [](const Unsupported& e) { return fmt::format("Unsupported {{ line: {} }}", e.line); },
            [](const SingleChain& e) { return fmt::format("SingleChain {{ line: {} }}", e.line); },
            [](const Amp0NeedsFile& e) {
                return fmt::format("Amp0NeedsFile {{ line: {} }}", e.line);
            },
            [](const Duplicate& e) {
                return fmt::format("Duplicate {{ line: {}, kind: {} }}", e.line,
                                   watch_only::debug(e.kind));
            },
            [](const OtherNetwork& e) {
                return fmt::format("OtherNetwork {{ line: {} }}", e.line);
            },
            [](const BadFile&) { return std::string("BadFile"); },
            [](const NewerFile& e) { return fmt::format("NewerFile({})", e.version); },
        },
        p);
}

std::string debug(const Note& n) {
    return std::visit(
        base::Overloaded{
            [](const note::UnknownAccount& e) {
                return "UnknownAccount(" + codec::quoted(e.name) + ")";
            },
            [](const note::Amp0WithoutLogin&) { return std::string("Amp0WithoutLogin"); },
        },
        n);
}

std::string Parsed::debug() const {
    std::string out = "Parsed { found: " + list_debug(found) +
                      ", problems: " + list_debug(problems) + ", notes: " + list_debug(notes) +
                      ", wallet: ";
    out += wallet ? "Some(" + wallet->debug() + ")" : std::string("None");
    out += ", network: ";
    out +=
        network ? "Some(" + std::string(network::to_string(*network)) + ")" : std::string("None");
    return out + " }";
}

template <class Map, class Accepted>
void Builder::put(std::size_t line, Map& map, Accepted account) {
    const bool inserted = map.insert_or_assign(account.kind, std::move(account.descriptor)).second;
    if (inserted) {
        parsed_.found.emplace_back(account.kind);
    } else {
        parsed_.problems.push_back(problem::Duplicate{line, AccountKind{account.kind}});
    }
}

void Builder::add(std::size_t line, LiquidAccount account) {
    put(line, liquid_, std::move(account));
}

void Builder::add(std::size_t line, BitcoinAccount account) {
    put(line, bitcoin_, std::move(account));
}

Parsed Builder::finish(std::optional<network::Network> network, std::optional<FileAmp0> login) && {
    Parsed out = std::move(parsed_);
    if (network && !out.found.empty() && out.problems.empty()) {
        out.wallet = Export{std::move(login), std::move(liquid_), std::move(bitcoin_), *network};
        out.network = network;
    }
    return out;
}

std::expected<BitcoinAccount, Problem> bitcoin_line(std::string_view text, std::size_t line) {
    auto parsed = desc::Descriptor::parse(text);
    if (!parsed) return std::unexpected(problem::Invalid{parsed.error().what(), line});
    if (parsed->has_secrets()) return std::unexpected(problem::PrivateKey{line});
    if (parsed->dialect != desc::Dialect::Bitcoin) {
        return std::unexpected(problem::Unsupported{line});
    }
    const desc::Key* key = nullptr;
    BtcAccount kind{};
    if (const auto* wpkh = std::get_if<desc::Wpkh>(&parsed->form)) {
        kind = BtcAccount::P2wpkh;
        key = &wpkh->key;
    } else if (const auto* sh = std::get_if<desc::Sh>(&parsed->form)) {
        if (const auto* inner = std::get_if<desc::Wpkh>(&sh->inner)) {
            kind = BtcAccount::P2shWpkh;
            key = &inner->key;
        }
    } else if (const auto* tr = std::get_if<desc::Tr>(&parsed->form)) {
        if (tr->tree.empty()) {
            kind = BtcAccount::P2tr;
            key = &tr->internal_key;
        }
    }
    if (key == nullptr) return std::unexpected(problem::Unsupported{line});
    const auto* extended = std::get_if<desc::ExtendedKey>(&key->material);
    if (extended == nullptr || key->path_count() < 2 || !key->has_wildcard()) {
        return std::unexpected(problem::SingleChain{line});
    }
    const bool test = extended->xpub.network() == bitcoin::NetworkKind::Test;
    std::string canonical =
        parsed->with_hardened_mark(bitcoin::HardenedMark::Apostrophe).to_string_without_checksum();
    auto chains =
        desc::wallet_chains(canonical, test ? bitcoin::Network::Signet : bitcoin::Network::Bitcoin);
    if (!chains) return std::unexpected(problem::Invalid{chains.error().what(), line});
    return BitcoinAccount{kind, std::move(canonical), test};
}

Parsed parse(std::string_view text) {
    const std::string_view start = codec::trim_white_space(text);
    if (start.starts_with('{')) return read_file(text);
    Builder builder;
    std::optional<bool> test;
    read_lines(text, builder, test);
    std::optional<network::Network> network;
    if (test) network = *test ? network::Network::Testnet : network::Network::Mainnet;
    return std::move(builder).finish(network, std::nullopt);
}

}  // namespace velmarin_wallet::watch_only
