/*
 * Makes ready values for tests of the model: wallet contents, coins and transactions, trading
 * server and AMP0 events, asset registry records and a fixed time zone. WalletContent collects a
 * wallet through chained calls and turns it into storage rows with rows(); clone() copies such
 * content and difference() compares two of them. Mistakes in a test's input mostly become
 * non-fatal googletest failures, after which the builder goes on with a usable value. Values are
 * fixed or derived from small arguments, so a stored record and an event built from the same
 * arguments agree. The signer has to be chosen before accounts are derived from its phrase.
 */
#include "testing/harnesses/model_harness/src/builders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <array>
#include <utility>

#include "platform/base/src/overloaded.h"
#include "platform/codec/src/compact/codec.h"
#include "platform/codec/src/json/codec.h"
#include "platform/elements/src/issuance.h"
#include "velmarin_desktop/src/model/asset_registry/registries.h"
#include "velmarin_wallet/src/account.h"
#include "velmarin_wallet/src/asset_registry/verify.h"

namespace testing_model_harness::build {

namespace {

namespace account = velmarin_wallet::account;

// T must be constructible from a 32-byte array. As all the bytes are equal, the value reads the
// same in either byte order: 0x07 gives 07 thirty-two times, however the type prints it.
template <class T>
T filled(std::uint8_t fill) {
    std::array<std::uint8_t, 32> bytes{};
    bytes.fill(fill);
    return T(bytes);
}

// A P2WPKH output script whose hash is made of `fill`.
bitcoin::Script p2wpkh_script(std::uint8_t fill) {
    // The second byte, 0x14, announces a push of 20 bytes. Growing the script from 2 to 22 bytes
    // appends exactly those 20, each equal to `fill`; another size would no longer be a P2WPKH
    // script.
    base::Bytes script{0x00, 0x14};
    script.resize(22, fill);
    return bitcoin::Script(script);
}

elements::Network liquid_network(Network network) {
    switch (network) {
        case Network::Mainnet:
            return elements::Network::Liquid;
        case Network::Testnet:
            return elements::Network::LiquidTestnet;
        case Network::Regtest:
            return elements::Network::ElementsRegtest;
    }
    // Reached only by a value outside the three enumerators. It keeps the function from running
    // off its end, which would be undefined behaviour.
    return elements::Network::LiquidTestnet;
}

// Parsed on the first call and kept for the rest of the program, so key_phrase() can hand out a
// reference to it.
const bitcoin::Mnemonic& the_test_phrase() {
    static const bitcoin::Mnemonic parsed = phrase(kPhrase);
    return parsed;
}

}  // namespace

// A 2-of-2 multisig with two branches, <0;1>, under each key. The AMP0 and AMP2 accounts of
// WalletContent use it, and so do amp0_logged_in() and amp0_address(), so that a stored account
// and the events about it describe the same wallet. The literals are joined without separators; a
// stray character in any piece changes the descriptor.
const std::string kMultisigDescriptor =
    "ct(slip77(b2396b3ee20509cdb64fe24180a14a72dbd671728eaa49bac69d2bdecb5f5a04),elwsh(multi(2,"
    "xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3uxBxgKvRgbubRhqSKXnGGb"
    "1a"
    "oaqLrpMBDrVxga8/<0;1>/"
    "*,xpub69H7F5d8KSRgmmdJg2KhpAK8SR3DjMwAdkxj3ZuxV27CprR9LgpeyGmXUbC6wb7ERfv"
    "rnKZjXoUmmDznezpbZb7ap6r1D3tgFxHmwMkQTPH/<0;1>/*)))";

// An invalid phrase fails the test but still yields the phrase of kPhrase, so a chain of builder
// calls can run to its end. kPhrase itself must parse, as that result is used unchecked.
bitcoin::Mnemonic phrase(std::string_view words) {
    auto parsed = bitcoin::Mnemonic::parse(words);
    if (!parsed) {
        ADD_FAILURE() << "build::phrase: not a valid phrase: " << parsed.error().what();
        return std::move(*bitcoin::Mnemonic::parse(kPhrase));
    }
    return std::move(*parsed);
}

bitcoin::Txid txid(std::uint8_t fill) {
    return filled<bitcoin::Txid>(fill);
}
elements::AssetId asset(std::uint8_t fill) {
    return filled<elements::AssetId>(fill);
}
// The same `fill` ties records together: peg(7, ...) and peg_status(7, ...) both carry the id made
// of thirty-two 0x07 bytes, so a status can be matched to the stored peg.
velmarin_api::HashN<32> order_id(std::uint8_t fill) {
    return filled<velmarin_api::HashN<32>>(fill);
}

// ---- WalletContent --------------------------------------------------------------------------

WalletContent::WalletContent(Network network)
    : content_{.network = network,
               .signer = phrase(kPhrase),
               .accounts = {},
               .btc_accounts = {},
               .amp0 = std::nullopt,
               .amp2 = std::nullopt,
               .pegs = {},
               .pipes = {},
               .tx_secrets = {},
               .receive_indexes = {},
               .btc_receive_indexes = {},
               .swap_addresses = {},
               .tx_memos = {}} {}

// Goes through clone() because the phrase, the locked seed and the AMP0 record are copied by
// explicit clone() calls. The flag is copied too, so the copy still reports a mnemonic() that
// comes after derived accounts.
WalletContent::WalletContent(const WalletContent& other)
    : content_(clone(other.content_)), accounts_from_phrase_(other.accounts_from_phrase_) {}

// clone() builds the whole new content before the member is assigned, so an exception during
// cloning leaves this object as it was.
WalletContent& WalletContent::operator=(const WalletContent& other) {
    if (this != &other) {
        content_ = clone(other.content_);
        accounts_from_phrase_ = other.accounts_from_phrase_;
    }
    return *this;
}

// Copies field by field. A field added to LoadedWallet has to be listed here as well: with
// designated initialisers an omitted member silently takes its default, and the copy would lose
// it.
wallet_file::LoadedWallet clone(const wallet_file::LoadedWallet& content) {
    // std::visit needs one result type from all its branches, hence the explicit Signer on each
    // lambda. There is no catch-all, so a new kind of signer does not compile until it gets a
    // branch.
    wallet_file::Signer signer = std::visit(
        base::Overloaded{
            [](const bitcoin::Mnemonic& m) -> wallet_file::Signer { return m.clone(); },
            [](const wallet_file::LockedSeed& l) -> wallet_file::Signer { return l.clone(); },
            [](const wallet_file::JadeValue& j) -> wallet_file::Signer { return j; },
            [](const wallet_file::WatchOnly& w) -> wallet_file::Signer { return w; },
        },
        content.signer);
    std::optional<wallet_file::Amp0Account> amp0;
    if (content.amp0) amp0 = content.amp0->clone();
    return wallet_file::LoadedWallet{
        .network = content.network,
        .signer = std::move(signer),
        .accounts = content.accounts,
        .btc_accounts = content.btc_accounts,
        .amp0 = std::move(amp0),
        .amp2 = content.amp2,
        .pegs = content.pegs,
        .pipes = content.pipes,
        .tx_secrets = content.tx_secrets,
        .receive_indexes = content.receive_indexes,
        .btc_receive_indexes = content.btc_receive_indexes,
        .swap_addresses = content.swap_addresses,
        .tx_memos = content.tx_memos,
    };
}

// Accounts derived earlier would keep the descriptors of the old phrase, so that order is reported
// as a failure; the signer is replaced all the same. Accounts given as descriptor texts do not
// count, as they come from no phrase.
WalletContent& WalletContent::mnemonic(std::string_view words) {
    if (accounts_from_phrase_) {
        ADD_FAILURE()
            << "build::WalletContent: set the signer before the accounts made of its phrase";
    }
    content_.signer = phrase(words);
    return *this;
}

// The seed is a filler of 64 bytes of 0x5a, tied to no phrase. Accounts already derived stay:
// mnemonic(w).liquid(kind).locked(n) keeps those of `w`, while accounts derived after locked()
// come from the test phrase.
WalletContent& WalletContent::locked(std::uint32_t wrong_pins) {
    content_.signer =
        wallet_file::LockedSeed{base::Secret<base::Bytes>(base::Bytes(64, 0x5a)), wrong_pins};
    return *this;
}

// The key is a constant, the first one in kMultisigDescriptor, and is therefore used without a
// check. It plays no part in deriving accounts; those come from key_phrase().
WalletContent& WalletContent::jade(std::string device_id) {
    auto xpub = bitcoin::Xpub::parse(
        "xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3uxBxgKvRgbubRhqSK"
        "XnGGb1aoaqLrpMBDrVxga8");
    content_.signer = wallet_file::JadeValue{std::move(device_id), std::move(*xpub)};
    return *this;
}

WalletContent& WalletContent::watch_only() {
    content_.signer = wallet_file::WatchOnly{};
    return *this;
}

// The wallet's own phrase if its signer is one, otherwise the test phrase, which lets locked, Jade
// and watch-only wallets have derived accounts too. The reference may point into content_.signer,
// so it must not be kept across a change of signer.
const bitcoin::Mnemonic& WalletContent::key_phrase() const {
    if (const auto* own = std::get_if<bitcoin::Mnemonic>(&content_.signer)) return *own;
    return the_test_phrase();
}

// Derives the descriptor of `kind` from key_phrase(). The AMP kinds take the fixed multisig
// descriptor instead and leave accounts_from_phrase_ alone, as no phrase is involved.
WalletContent& WalletContent::liquid(Account kind) {
    if (kind == Account::Amp0 || kind == Account::Amp2) return liquid(kind, kMultisigDescriptor);
    auto signer = account::sw_signer(content_.network, key_phrase());
    if (!signer) {
        ADD_FAILURE() << "build::WalletContent::liquid: " << signer.error().full_text();
        return *this;
    }
    // The selection has to ask for the same kind that is looked up in the result below: for P2wpkh
    // the first flag is true and the second false. A new kind of derived account needs its own
    // flag here.
    account::AccountSelection selection;
    selection.p2wpkh = kind == Account::P2wpkh;
    selection.p2sh_wpkh = kind == Account::P2shWpkh;
    auto built = account::build_descriptors(*signer, content_.network, selection);
    if (!built) {
        ADD_FAILURE() << "build::WalletContent::liquid: " << built.error().full_text();
        return *this;
    }
    // Set before the insertion, so that even a duplicate account makes a later mnemonic() a
    // reported mistake.
    accounts_from_phrase_ = true;
    // emplace does not overwrite: for a repeated kind the first descriptor stays and the test
    // fails.
    if (!content_.accounts.emplace(kind, std::move(built->at(kind))).second) {
        ADD_FAILURE() << "build::WalletContent: the Liquid account " << account::to_string(kind)
                      << " is given twice";
    }
    return *this;
}

// Takes any descriptor that parses, whether or not it fits the signer. It does not set
// accounts_from_phrase_, so mnemonic() may still follow.
WalletContent& WalletContent::liquid(Account kind, std::string_view descriptor) {
    auto parsed = zorv_purse::descriptor::PurseDescriptor::from_str(descriptor);
    if (!parsed) {
        ADD_FAILURE() << "build::WalletContent::liquid: " << descriptor
                      << " is no descriptor: " << parsed.error().what();
        return *this;
    }
    if (!content_.accounts.emplace(kind, std::move(*parsed)).second) {
        ADD_FAILURE() << "build::WalletContent: the Liquid account " << account::to_string(kind)
                      << " is given twice";
    }
    return *this;
}

WalletContent& WalletContent::bitcoin(BtcAccount kind) {
    auto signer = account::sw_signer(content_.network, key_phrase());
    if (!signer) {
        ADD_FAILURE() << "build::WalletContent::bitcoin: " << signer.error().full_text();
        return *this;
    }
    // As for the Liquid accounts, the flag that is set must match the kind read from the result.
    // For P2tr only the third of these comparisons is true.
    account::AccountSelection selection;
    selection.btc_p2wpkh = kind == BtcAccount::P2wpkh;
    selection.btc_p2sh_wpkh = kind == BtcAccount::P2shWpkh;
    selection.btc_p2tr = kind == BtcAccount::P2tr;
    auto built = account::build_btc_descriptors(*signer, content_.network, selection);
    if (!built) {
        ADD_FAILURE() << "build::WalletContent::bitcoin: " << built.error().full_text();
        return *this;
    }
    accounts_from_phrase_ = true;
    // Goes through the overload that takes a text, so derived and given descriptors share one
    // check for duplicates.
    return bitcoin(kind, std::move(built->at(kind)));
}

// The text is stored as given, without parsing, unlike a Liquid descriptor. A malformed one is not
// noticed here and ends up in rows() unchanged.
WalletContent& WalletContent::bitcoin(BtcAccount kind, std::string descriptor) {
    if (!content_.btc_accounts.emplace(kind, std::move(descriptor)).second) {
        ADD_FAILURE() << "build::WalletContent: the Bitcoin account " << account::to_string(kind)
                      << " is given twice";
    }
    return *this;
}

// Adds the record and, with `with_account`, the matching Liquid account; without it the content
// has a record but no account. A second call fails the test and replaces the record, whereas an
// account already present is kept.
WalletContent& WalletContent::amp0(std::uint32_t subaccount, bool with_account) {
    if (content_.amp0) ADD_FAILURE() << "build::WalletContent: the AMP0 record is given twice";
    content_.amp0 = wallet_file::Amp0Account{
        "GA3AmpId", "watch-user", base::Secret<std::string>(std::string("watch-pass")), subaccount};
    if (with_account) liquid(Account::Amp0);
    return *this;
}

// Without a wallet id the record still exists, only with an empty id, and rows() still writes a
// row for it. That differs from never calling amp2().
WalletContent& WalletContent::amp2(std::optional<std::string> wallet_id, bool with_account) {
    if (content_.amp2) ADD_FAILURE() << "build::WalletContent: the AMP2 record is given twice";
    content_.amp2 = wallet_file::Amp2Value{std::move(wallet_id)};
    if (with_account) liquid(Account::Amp2);
    return *this;
}

// Pegs are appended in call order with no check for a repeated `order`. The two addresses are the
// ones peg_status() reports, so the stored peg and the server's answer agree; the creation time is
// in milliseconds.
WalletContent& WalletContent::peg(std::uint8_t order, bool peg_in, std::uint64_t created_at_ms,
                                  std::optional<std::string> funding_txid) {
    wallet_file::PegValue value;
    value.peg_in = peg_in;
    value.sender = true;
    value.receiver = true;
    value.peg_address = "peg-address";
    value.receive_address = "receive-address";
    value.created_at = created_at_ms;
    value.funding_txid = std::move(funding_txid);
    content_.pegs.push_back(wallet_file::Peg{order_id(order), std::move(value)});
    return *this;
}

// The deposit address is always paired with Liquid; `chain` belongs to the destination address.
WalletContent& WalletContent::pipe(velmarin_wallet::ostrelle::Chain chain,
                                   std::string deposit_address, std::string destination_address) {
    content_.pipes.push_back(velmarin_wallet::ostrelle::Pipe{
        velmarin_wallet::ostrelle::Chain::Liquid, std::move(deposit_address), chain,
        std::move(destination_address)});
    return *this;
}

// The memo is filed under the text form of the id, which rows() parses back into a Txid. A second
// memo for the same transaction replaces the first, while an empty one is refused and leaves the
// content unchanged.
WalletContent& WalletContent::memo(const bitcoin::Txid& id, std::string text) {
    if (text.empty()) {
        ADD_FAILURE() << "build::WalletContent::memo: an empty memo is stored as no memo";
        return *this;
    }
    content_.tx_memos.insert_or_assign(id.to_string(), std::move(text));
    return *this;
}

// An empty list fails the test and stores nothing; a second list for the same transaction replaces
// the first.
WalletContent& WalletContent::tx_secrets(const bitcoin::Txid& id,
                                         std::vector<elements::TxOutSecrets> outputs) {
    if (outputs.empty()) {
        ADD_FAILURE() << "build::WalletContent::tx_secrets: a transaction without outputs";
        return *this;
    }
    content_.tx_secrets.insert_or_assign(id, std::move(outputs));
    return *this;
}

// Unlike the accounts, an index may be set repeatedly and the last value wins. It needs no account
// of that kind to be present.
WalletContent& WalletContent::receive_index(Account kind, std::uint32_t index) {
    content_.receive_indexes.insert_or_assign(kind, index);
    return *this;
}

WalletContent& WalletContent::btc_receive_index(BtcAccount kind, std::uint32_t index) {
    content_.btc_receive_indexes.insert_or_assign(kind, index);
    return *this;
}

// The key is the pair of account and branch, so one account can hold two entries, one for change
// and one for not, each with its own index.
WalletContent& WalletContent::swap_address(Account kind, bool is_change, std::uint32_t index) {
    content_.swap_addresses.insert_or_assign({kind, is_change}, index);
    return *this;
}

// Writes the content as key and value rows, with the network first and the signer second. Optional
// parts that are not set give no row. It changes nothing in the builder, so it can be called again
// after further additions.
velmarin_wallet::kv_man::Rows WalletContent::rows() const {
    velmarin_wallet::kv_man::Rows rows;
    rows.push_back(wallet_file::entry(wallet_file::key::Network{},
                                      wallet_file::NetworkValue{content_.network}));
    // Exactly one signer row is written. seed_entry() is asked first; when it gives nothing, a
    // Jade signer gets its own row, and what remains is written as watch-only.
    if (auto seed = wallet_file::seed_entry(content_.signer)) {
        rows.push_back(std::move(*seed));
    } else if (const auto* jade = std::get_if<wallet_file::JadeValue>(&content_.signer)) {
        rows.push_back(wallet_file::entry(wallet_file::key::Jade{}, *jade));
    } else {
        // The key alone carries the information here, so the value stays empty and the row is put
        // together by hand instead of through entry().
        rows.push_back(velmarin_wallet::kvdb::Row{
            codec::compact::encode(wallet_file::Key(wallet_file::key::WatchOnly{})), {}});
    }
    for (const auto& [kind, descriptor] : content_.accounts) {
        rows.push_back(wallet_file::entry(wallet_file::key::Account{kind},
                                          wallet_file::AccuntValue{descriptor.to_string()}));
    }
    for (const auto& [kind, descriptor] : content_.btc_accounts) {
        rows.push_back(wallet_file::entry(wallet_file::key::BtcAccount{kind},
                                          wallet_file::BtcAccountValue{descriptor}));
    }
    if (content_.amp0)
        rows.push_back(wallet_file::entry(wallet_file::key::Amp0{}, content_.amp0->clone()));
    if (content_.amp2) rows.push_back(wallet_file::amp2_entry(content_.amp2->wallet_id));
    for (const auto& peg : content_.pegs) rows.push_back(wallet_file::peg_entry(peg));
    for (const auto& pipe : content_.pipes) rows.push_back(wallet_file::pipe_entry(pipe));
    for (const auto& [id, outputs] : content_.tx_secrets) {
        rows.push_back(wallet_file::tx_secrets_entry(id, outputs));
    }
    for (const auto& [kind, index] : content_.receive_indexes) {
        rows.push_back(wallet_file::receive_index_entry(kind, index));
    }
    for (const auto& [kind, index] : content_.btc_receive_indexes) {
        rows.push_back(wallet_file::btc_receive_index_entry(kind, index));
    }
    for (const auto& [id, memo] : content_.tx_memos) {
        // The parse is not checked because memo() made this text with Txid::to_string().
        rows.push_back(wallet_file::tx_memo_entry(*bitcoin::Txid::parse(id), memo));
    }
    for (const auto& [key, index] : content_.swap_addresses) {
        rows.push_back(wallet_file::swap_address_entry(key.first, key.second, index));
    }
    return rows;
}

// Names the first part that differs, in the order of the checks, or gives nullopt when all of them
// match. Later differences stay unmentioned. A new field of LoadedWallet needs a check here, or
// two wallets that differ in it count as equal.
std::optional<std::string> difference(const wallet_file::LoadedWallet& a,
                                      const wallet_file::LoadedWallet& b) {
    if (a.network != b.network) return "network";
    if (a.signer != b.signer) return "signer";
    // With equal sizes, finding each account of `a` in `b` is enough to prove the maps equal. If
    // `a` holds only P2wpkh and `b` only P2shWpkh, the sizes match at 1, the lookup fails and the
    // P2wpkh account is named.
    if (a.accounts.size() != b.accounts.size()) return "number of Liquid accounts";
    for (const auto& [kind, descriptor] : a.accounts) {
        const auto other = b.accounts.find(kind);
        if (other == b.accounts.end() || !(other->second == descriptor)) {
            return "Liquid account " + std::string(account::to_string(kind));
        }
    }
    if (a.btc_accounts != b.btc_accounts) return "Bitcoin accounts";
    if (a.amp0 != b.amp0) return "AMP0 record";
    if (a.amp2 != b.amp2) return "AMP2 record";
    if (a.pegs != b.pegs) return "pegs";
    if (a.pipes != b.pipes) return "pipes";
    if (a.tx_secrets != b.tx_secrets) return "transaction secrets";
    if (a.receive_indexes != b.receive_indexes) return "Liquid receive indexes";
    if (a.btc_receive_indexes != b.btc_receive_indexes) return "Bitcoin receive indexes";
    if (a.swap_addresses != b.swap_addresses) return "swap addresses";
    if (a.tx_memos != b.tx_memos) return "memos";
    return std::nullopt;
}

elements::TxOutSecrets output_secrets(const elements::AssetId& asset_id, std::uint64_t value,
                                      std::uint8_t fill) {
    // Only the last byte is set, which keeps the scalar small when read big-endian. Thirty-two
    // bytes of 0xff, by contrast, would exceed the order of secp256k1. The same scalar serves as
    // both blinding factors of the output.
    std::array<std::uint8_t, 32> blinder{};
    blinder[31] = fill;
    const secp::Scalar scalar(blinder);
    return elements::TxOutSecrets{asset_id, scalar, value, scalar};
}

// ---- Manager records ------------------------------------------------------------------------

zorv_purse::model::WalletTxOut liquid_coin(const bitcoin::Txid& id, std::uint32_t vout,
                                           const elements::AssetId& asset_id, std::uint64_t value,
                                           std::uint32_t index, Network network) {
    // Only the low byte of `index` goes into the script: indexes 1 and 257 give the same script
    // and address, though wildcard_index still tells them apart. Tests that need distinct
    // addresses should keep to indexes 0 to 255.
    const bitcoin::Script script = p2wpkh_script(static_cast<std::uint8_t>(index));
    // No blinding key is passed, so the address is an unconfidential one. The result is used
    // unchecked because the script has a standard form.
    auto address = elements::Address::from_script(script, std::nullopt, liquid_network(network));
    return zorv_purse::model::WalletTxOut{
        .outpoint = {id, vout},
        .script_pubkey = script,
        .height = std::nullopt,
        .unblinded = output_secrets(asset_id, value),
        .wildcard_index = index,
        .ext_int = zorv_purse::descriptor::Chain::External,
        .is_spent = false,
        .address = std::move(*address),
    };
}

btc_wallet::LocalOutput btc_coin(const bitcoin::Txid& id, std::uint32_t vout, std::uint64_t value,
                                 std::optional<std::uint32_t> height, std::uint32_t index) {
    btc_wallet::LocalOutput coin;
    coin.outpoint = {id, vout};
    coin.txout = bitcoin::TxOut{value, p2wpkh_script(static_cast<std::uint8_t>(index))};
    coin.derivation_index = index;
    // Without a height the coin keeps its default chain position. With one it gets an anchor at
    // that height, with an empty block hash and a time that is the same for every height.
    if (height) coin.chain_position.anchor = btc_wallet::Anchor{{*height, {}}, 1'700'000'000};
    return coin;
}

velmarin_wallet::zorv_mng::TxInfo liquid_tx(const bitcoin::Txid& id,
                                            std::map<elements::AssetId, std::int64_t> balance,
                                            std::optional<std::uint32_t> height,
                                            std::uint64_t fee) {
    velmarin_wallet::zorv_mng::TxInfo tx;
    tx.txid = id;
    tx.height = height;
    // Heights are turned into times at one minute per block, so height 10 gives 1700000600 and a
    // higher block is always later. Widening before the multiplication matters: in 32 bits the
    // product would wrap above height 71582788. Without a height the timestamp keeps its default.
    if (height) tx.timestamp = 1'700'000'000 + std::uint64_t{*height} * 60;
    tx.balance = std::move(balance);
    tx.fee = fee;
    return tx;
}

velmarin_wallet::bdk_mng::TxInfo btc_tx(const bitcoin::Txid& id, std::uint64_t sent,
                                        std::uint64_t received, std::optional<std::uint32_t> height,
                                        std::optional<std::uint64_t> fee) {
    velmarin_wallet::bdk_mng::TxInfo tx;
    tx.txid = id;
    tx.height = height;
    // The same scheme at ten minutes per block: height 10 gives 1700006000. For one height above
    // zero this is later than the time liquid_tx() gives, which matters when a test sorts both
    // kinds together.
    if (height) tx.timestamp = 1'700'000'000 + std::uint64_t{*height} * 600;
    tx.sent = sent;
    tx.received = received;
    tx.fee = fee;
    return tx;
}

// ---- Trading server -------------------------------------------------------------------------

velmarin_api::TxStatus peg_tx(std::int64_t amount, velmarin_api::PegTxState state,
                              std::int64_t created_at_ms) {
    velmarin_api::TxStatus tx;
    // Every entry made here has the same hash, so a test with several in one list must set tx_hash
    // itself if it has to tell them apart.
    tx.tx_hash = order_id(0xd0);
    tx.amount = amount;
    tx.tx_state = state;
    tx.created_at = created_at_ms;
    // The text is derived from the state, so the two cannot contradict each other.
    tx.status = std::string(velmarin_api::to_string(state));
    return tx;
}

velmarin_api::PegStatus peg_status(std::uint8_t order, bool peg_in,
                                   std::vector<velmarin_api::TxStatus> list) {
    velmarin_api::PegStatus status;
    status.order_id = order_id(order);
    status.peg_in = peg_in;
    status.addr = "peg-address";
    status.addr_recv = "receive-address";
    status.list = std::move(list);
    // Both times are in milliseconds. They lie 86400000 apart, so the order expires exactly 24
    // hours after its creation.
    status.created_at = 1'700'000'000'000;
    status.expires_at = 1'700'086'400'000;
    return status;
}

// The policy asset is the only value that depends on `network`; the rest are constants that tests
// can count on. The host under .invalid is reserved never to resolve, so an upload by mistake
// reaches no real server.
velmarin_api::ServerStatus server_status(Network network) {
    velmarin_api::ServerStatus status;
    status.min_peg_in_amount = 1'000;
    status.min_peg_out_amount = 100'000;
    status.server_fee_percent_peg_in = 0.1;
    status.server_fee_percent_peg_out = 0.1;
    status.min_submit_amount = 1'000;
    status.price_band = 0.005;
    status.elements_fee_rate = velmarin_types::fee_rate::FeeRateSats{0.1};
    status.upload_url = "https://upload.invalid";
    status.policy_asset = velmarin_wallet::network::parameters(network).policy_asset;
    status.peg_out_bitcoin_tx_vsize = 200;
    return status;
}

velmarin_wallet::server::Event server_connected() {
    return velmarin_wallet::server::event::Connected{};
}
velmarin_wallet::server::Event server_disconnected(std::string reason) {
    return velmarin_wallet::server::event::Disconnected{std::move(reason)};
}
// The id goes through unchanged, so the caller decides which request is answered. The event owns
// the result through a unique_ptr and therefore can be moved but not copied.
velmarin_wallet::server::Event server_response(velmarin_wallet::server::ReqId id,
                                               velmarin_wallet::server::Result result) {
    return velmarin_wallet::server::event::Response{
        id, std::make_unique<velmarin_wallet::server::Result>(std::move(result))};
}
velmarin_wallet::server::Event server_notification(velmarin_api::Notification notification) {
    return velmarin_wallet::server::event::Notification{
        std::make_unique<velmarin_api::Notification>(std::move(notification))};
}

// ---- AMP0 -----------------------------------------------------------------------------------

velmarin_wallet::amp0::Event amp0_logged_in(std::string amp_id, std::uint32_t subaccount,
                                            std::uint32_t last_index) {
    return velmarin_wallet::amp0::event::LoggedIn{
        *zorv_purse::descriptor::PurseDescriptor::from_str(kMultisigDescriptor), std::move(amp_id),
        subaccount, last_index};
}
velmarin_wallet::amp0::Event amp0_disconnected(std::string error) {
    return velmarin_wallet::amp0::event::Disconnected{std::move(error)};
}
velmarin_wallet::amp0::Event amp0_new_tx(const bitcoin::Txid& id) {
    return velmarin_wallet::amp0::event::NewTx{id};
}
velmarin_wallet::amp0::Event amp0_address(velmarin_wallet::amp0::ReqId id, std::uint32_t pointer,
                                          Network network) {
    // The address is derived at `pointer` from the descriptor that amp0() stores and
    // amp0_logged_in() reports, so it belongs to that account. `network` has to be the wallet's,
    // as it decides the address encoding.
    const auto descriptor = *zorv_purse::descriptor::PurseDescriptor::from_str(kMultisigDescriptor);
    auto address = descriptor.address(pointer, liquid_network(network));
    if (!address) {
        ADD_FAILURE() << "build::amp0_address: " << address.error().what();
        // The test has already failed at this point, but the caller still gets a well-formed
        // answer to `id`, carrying an error.
        return velmarin_wallet::amp0::event::Address{
            id, std::unexpected(
                    velmarin_wallet::amp0::Error{velmarin_wallet::amp0::error::NotConnected{}})};
    }
    return velmarin_wallet::amp0::event::Address{
        id, velmarin_wallet::amp0::AddressInfo{std::move(*address), pointer}};
}
velmarin_wallet::amp0::Event amp0_address_error(velmarin_wallet::amp0::ReqId id,
                                                velmarin_wallet::amp0::Error error) {
    return velmarin_wallet::amp0::event::Address{id, std::unexpected(std::move(error))};
}

// ---- Asset registry -------------------------------------------------------------------------

velmarin_wallet::asset_registry::AssetMeta asset_meta(const elements::AssetId& id, std::string name,
                                                      std::optional<std::string> ticker,
                                                      std::uint8_t precision) {
    velmarin_wallet::asset_registry::AssetMeta meta;
    meta.asset_id = id;
    meta.name = std::move(name);
    meta.ticker = std::move(ticker);
    auto checked = velmarin_types::asset_precision::AssetPrecision::try_from(precision);
    if (!checked) {
        // The test fails and the record keeps its default precision; the other fields are still
        // filled in.
        ADD_FAILURE() << "build::asset_meta: the precision " << int{precision} << " is above 8";
    } else {
        meta.precision = *checked;
    }
    meta.domain = "issuer.invalid";
    return meta;
}

velmarin_wallet::asset_registry::AssetMeta issued_asset_meta(std::string name, std::string ticker,
                                                             std::uint8_t precision,
                                                             const bitcoin::Txid& prevout_txid,
                                                             std::uint32_t prevout_vout) {
    // The id is filled in at the end, since it depends on the contract. `ticker` is copied because
    // the contract text needs it again, while `name` is moved and read back from meta.name.
    auto meta = asset_meta(elements::AssetId{}, std::move(name), ticker, precision);
    // The keys stand in alphabetical order, and OrderedValue is read from them as written. Name
    // and ticker are inserted without escaping, so they must contain no quotes or backslashes. The
    // issuer key is 02 and 64 digits, 66 hex digits or 33 bytes, the length of a compressed public
    // key.
    auto contract = codec::json::read<codec::json::OrderedValue>(
        R"({"entity":{"domain":"issuer.invalid"},"issuer_pubkey":"02)" + std::string(64, '1') +
        R"(","name":")" + meta.name + R"(","precision":)" + std::to_string(precision) +
        R"(,"ticker":")" + ticker + R"(","version":0})");
    if (!contract) {
        ADD_FAILURE() << "build::issued_asset_meta: the contract of " << meta.name
                      << " does not read";
        return meta;
    }
    const bitcoin::OutPoint prevout{prevout_txid, prevout_vout};
    // The id follows from the outpoint and the contract hash, so recomputing it from the stored
    // issuance gives the same asset. This has to happen before the next statement moves the
    // contract away.
    meta.asset_id = elements::issued_asset_id(elements::asset_entropy(
        prevout, velmarin_wallet::asset_registry::contract_hash(*contract)));
    meta.issuance = velmarin_wallet::asset_registry::Issuance{std::move(*contract), prevout};
    return meta;
}

void registry(velmarin_desktop::model::Model& model, Network network,
              std::vector<velmarin_wallet::asset_registry::AssetMeta> records,
              std::string_view service_url) {
    namespace ar = velmarin_wallet::asset_registry;
    const auto config = velmarin_desktop::model::asset_registry::registry_config();
    // An empty address means an offline registry by choice. An address that for_url() rejects
    // fails the test and then falls back to the offline registry as well.
    auto online = service_url.empty() ? std::nullopt : ar::Registry::for_url(service_url, config);
    if (!service_url.empty() && !online) {
        ADD_FAILURE() << "build::registry: no registry for the address " << service_url;
    }
    auto held = online ? std::move(*online) : ar::Registry::offline(config);
    ar::Snapshot snapshot;
    for (auto& meta : records) {
        // Copied first because the record is moved into the map in the next statement, and the
        // failure message still needs the id. For a repeated id the first record stays.
        const auto id = meta.asset_id;
        if (!snapshot.assets.emplace(id, std::move(meta)).second) {
            ADD_FAILURE() << "build::registry: the asset " << id.to_string() << " is given twice";
        }
    }
    // The registry is seeded before it moves into the model, which then replaces whatever it held
    // for this network. Registries of other networks are left alone.
    held.seed(std::move(snapshot), {});
    model.registries.networks.insert_or_assign(
        network, velmarin_desktop::model::asset_registry::NetworkRegistry{
                     std::move(held), velmarin_desktop::model::asset_registry::Store{}});
}

// ---- Time zone ------------------------------------------------------------------------------

FixedZone::FixedZone() : FixedZone(kZone) {}

// TZ belongs to the whole process, so no other thread should read the environment or convert local
// times meanwhile. The zone is copied into a std::string because a string_view need not end in a
// null byte; setenv keeps its own copy. tzset() makes the C library take up the new value.
FixedZone::FixedZone(std::string_view zone) {
    ::setenv("TZ", std::string(zone).c_str(), 1);
    ::tzset();
}

// Goes back to UTC, the zone the test main sets, and not to whatever was set before. Two objects
// should therefore not overlap: the end of the inner one would also end the zone of the outer.
FixedZone::~FixedZone() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

}  // namespace testing_model_harness::build
