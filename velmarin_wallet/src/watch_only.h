// Watch-only wallets as text: the export file that lists a wallet's public descriptors (and its
// AMP0 watch-only login), and the reading of such a file or of descriptors pasted one per line.
// Reading never fails as a whole: what it found, what blocks the import and what it left out
// are all in its result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/src/secret.h"
#include "platform/codec/src/json/codec.h"
#include "velmarin_wallet/src/account.h"
#include "velmarin_wallet/src/network.h"
#include "zorv_purse/src/descriptor.h"

namespace velmarin_wallet::watch_only {

using account::Account;
using account::BtcAccount;

// The "type" of every export file.
inline constexpr std::string_view kFileType = "velmarin-watch-only";
// The format version written; files of a higher one are refused as newer.
inline constexpr std::uint32_t kFileVersion = 1;

// One account of the file: the kind's file name and the descriptor text.
struct FileAccount {
    std::string account;
    std::string descriptor;
    friend bool operator==(const FileAccount&, const FileAccount&) = default;
};

// The AMP0 service's watch-only login and the wallet's AMP0 subaccount. The file carries the
// password in the clear, since the importing side logs in with it; here it stays a secret.
struct FileAmp0 {
    std::string amp_id;
    std::string username;
    base::Secret<std::string> password;
    std::uint32_t subaccount = 0;

    FileAmp0 clone() const { return {amp_id, username, password.clone(), subaccount}; }
    friend bool operator==(const FileAmp0&, const FileAmp0&) = default;
};

// The file as a whole. "liquid" and "bitcoin" may be missing (empty), "amp0" missing or null.
struct File {
    std::string type;
    std::uint32_t version = 0;
    std::string network;
    std::vector<FileAccount> liquid;
    std::vector<FileAccount> bitcoin;
    std::optional<FileAmp0> amp0;
};

constexpr auto json_record(const FileAccount*) {
    using codec::json::field;
    return codec::json::record<FileAccount>("FileAccount", field("account", &FileAccount::account),
                                            field("descriptor", &FileAccount::descriptor));
}
constexpr auto json_record(const FileAmp0*) {
    using codec::json::field;
    return codec::json::record<FileAmp0>(
        "FileAmp0", field("amp_id", &FileAmp0::amp_id), field("username", &FileAmp0::username),
        field("password", &FileAmp0::password), field("subaccount", &FileAmp0::subaccount));
}
constexpr auto json_record(const File*) {
    using codec::json::field;
    return codec::json::record<File>(
        "File", field("type", &File::type), field("version", &File::version),
        field("network", &File::network), field("liquid", &File::liquid).defaulted(),
        field("bitcoin", &File::bitcoin).defaulted(),
        field("amp0", &File::amp0).omitted_when_absent());
}

// A watch-only wallet: what an export writes and what reading gives.
struct Export {
    std::optional<FileAmp0> amp0;
    std::map<Account, zorv_purse::descriptor::PurseDescriptor> liquid;
    std::map<BtcAccount, std::string> bitcoin;
    network::Network network = network::Network::Mainnet;

    // The export file: indented JSON with "type", "version" 1, "network", the Liquid and
    // Bitcoin accounts in kind order and "amp0" when there is a login, then a line feed. A
    // secret, since it may hold the AMP0 password.
    base::Secret<std::string> to_json() const;
    // "Export { network: Testnet, liquid: [P2wpkh], bitcoin: [P2tr], amp0: <hidden> }": the
    // kinds without their descriptors.
    std::string debug() const;
    friend bool operator==(const Export&, const Export&) = default;
};

// An account found: a Liquid kind (index 0) or a Bitcoin kind (index 1).
using AccountKind = std::variant<Account, BtcAccount>;
// "Liquid(P2wpkh)", "Bitcoin(P2tr)".
std::string debug(const AccountKind& kind);

// What blocks an import. `line` is the 1-based line of pasted text, or the 1-based position of
// the account in its list in a file.
namespace problem {
// The line holds a private key (an extended one, or a single key).
struct PrivateKey {
    std::size_t line = 0;
    friend bool operator==(const PrivateKey&, const PrivateKey&) = default;
};
// The line is not a descriptor; `error` says why.
struct Invalid {
    std::string error;
    std::size_t line = 0;
    friend bool operator==(const Invalid&, const Invalid&) = default;
};
// A descriptor of a form that matches no account kind.
struct Unsupported {
    std::size_t line = 0;
    friend bool operator==(const Unsupported&, const Unsupported&) = default;
};
// A descriptor that does not cover the receive and change chains with a wildcard.
struct SingleChain {
    std::size_t line = 0;
    friend bool operator==(const SingleChain&, const SingleChain&) = default;
};
// An AMP0 descriptor, which can be watched only from a file with its login.
struct Amp0NeedsFile {
    std::size_t line = 0;
    friend bool operator==(const Amp0NeedsFile&, const Amp0NeedsFile&) = default;
};
// A second descriptor for a kind already found; it replaced the first.
struct Duplicate {
    std::size_t line = 0;
    AccountKind kind;
    friend bool operator==(const Duplicate&, const Duplicate&) = default;
};
// A line for another network than the lines before it; it was dropped.
struct OtherNetwork {
    std::size_t line = 0;
    friend bool operator==(const OtherNetwork&, const OtherNetwork&) = default;
};
// The file, or one of its accounts, cannot be used; `text` says why.
struct BadFile {
    std::string text;
    friend bool operator==(const BadFile&, const BadFile&) = default;
};
// The file has a format version this program does not read.
struct NewerFile {
    std::uint32_t version = 0;
    friend bool operator==(const NewerFile&, const NewerFile&) = default;
};
}  // namespace problem

using Problem = std::variant<problem::PrivateKey, problem::Invalid, problem::Unsupported,
                             problem::SingleChain, problem::Amp0NeedsFile, problem::Duplicate,
                             problem::OtherNetwork, problem::BadFile, problem::NewerFile>;
// The kind with its line or version, as a log line may show it. Error texts are left out: a
// descriptor parser's text can quote a key as it was typed, which may be a private key.
std::string debug(const Problem& problem);

// What reading left out without blocking the import.
namespace note {
// An account listed under a kind name this program does not have.
struct UnknownAccount {
    std::string name;
    friend bool operator==(const UnknownAccount&, const UnknownAccount&) = default;
};
// An "amp0" account in a file without an "amp0" login.
struct Amp0WithoutLogin {
    friend bool operator==(const Amp0WithoutLogin&, const Amp0WithoutLogin&) = default;
};
}  // namespace note

using Note = std::variant<note::UnknownAccount, note::Amp0WithoutLogin>;
std::string debug(const Note& note);

// The result of reading. `wallet` and `network` are present only when the network is known,
// something was found and nothing blocks the import.
struct Parsed {
    std::vector<AccountKind> found;  // in the order the accounts were accepted
    std::vector<Problem> problems;
    std::vector<Note> notes;
    std::optional<Export> wallet;
    std::optional<network::Network> network;

    // The lists and the wallet by their debug forms, without any error text.
    std::string debug() const;
};

// A Liquid account accepted from a line or a file.
struct LiquidAccount {
    Account kind;
    zorv_purse::descriptor::PurseDescriptor descriptor;
};
// A Bitcoin account accepted by `bitcoin_line`: its canonical text (no checksum, "'" for
// hardened steps, a lowercase fingerprint) and whether its key is a test-network key.
struct BitcoinAccount {
    BtcAccount kind;
    std::string descriptor;
    bool test = false;
    friend bool operator==(const BitcoinAccount&, const BitcoinAccount&) = default;
};

// Collects the accounts and what blocks or is left out while a text is read.
class Builder {
public:
    // Puts the account under its kind. A kind found before is replaced, and Duplicate with
    // `line` blocks the import.
    void add(std::size_t line, LiquidAccount account);
    void add(std::size_t line, BitcoinAccount account);
    void problem(Problem problem) { parsed_.problems.push_back(std::move(problem)); }
    void note(Note note) { parsed_.notes.push_back(std::move(note)); }
    bool has_liquid(Account kind) const { return liquid_.contains(kind); }

    // The result; the wallet (of `login` and the accounts) only when `network` is known,
    // something was found and nothing blocks the import.
    Parsed finish(std::optional<network::Network> network, std::optional<FileAmp0> login) &&;

private:
    template <class Map, class Accepted>
    void put(std::size_t line, Map& map, Accepted account);

    Parsed parsed_;
    std::map<Account, zorv_purse::descriptor::PurseDescriptor> liquid_;
    std::map<BtcAccount, std::string> bitcoin_;
};

// The Bitcoin account of one descriptor `text` (an optional checksum is accepted): wpkh,
// sh(wpkh) or key-path-only tr of one extended key with a receive and a change path and a
// wildcard, which the Bitcoin wallet layer accepts on Bitcoin (a main-network key) or Signet (a
// test key). Otherwise the problem: Invalid (with the reason), PrivateKey, Unsupported or
// SingleChain, with `line`.
std::expected<BitcoinAccount, Problem> bitcoin_line(std::string_view text, std::size_t line);

// Reads an export file (a text whose first non-blank character is "{") or pasted descriptors,
// one per line: "ct(...)" lines are Liquid descriptors, the others Bitcoin ones. Pasted lines
// never give a regtest wallet or an AMP0 account.
Parsed parse(std::string_view text);

}  // namespace velmarin_wallet::watch_only
