// Wallet files: the keys and records of their rows, and the load of a whole file's rows, as a
// damaged or hand-edited file on disk presents them.
#include "velmarin_wallet/src/wallet_file.h"

#include <variant>

#include "fuzz/harness/target.h"
#include "platform/base/src/log.h"
#include "velmarin_wallet/src/kv_value.h"

namespace {

namespace wf = velmarin_wallet::wallet_file;
namespace key = wf::key;

// A record read as the load reads it writes in the shortest form, which reads back the same.
template <class T>
void check_record(base::ByteSpan value, bool growable) {
    // The flag chooses the decoder for this first read only. The second read below always uses the
    // plain decoder, so a growable record must also come back from its own written form without
    // the extendable one.
    const auto decoded = growable ? velmarin_wallet::kv_value::decode_extendable<T>(value)
                                  : codec::compact::decode<T>(value);
    if (!decoded) return;
    const base::Bytes written = codec::compact::encode(*decoded);
    const auto again = codec::compact::decode<T>(written);
    // Two separate demands: the values must be equal, and then the bytes, since a second writing
    // could differ even where the values compare equal.
    FUZZ_CHECK(again && *again == *decoded, "a written record reads as another");
    FUZZ_CHECK(codec::compact::encode(*again) == written, "writing a record is not stable");
}

// Visitor that maps the kind of a decoded key to the record type its value should hold. There is
// no catch-all overload, so a kind added to the key variant stops this from compiling until it is
// given a record here. `value` is a view of the row's bytes, so the row must outlive the visit.
struct RecordOf {
    base::ByteSpan value;
    void operator()(const key::Network&) { check_record<wf::NetworkValue>(value, false); }
    void operator()(const key::Seed&) { check_record<wf::SeedValue>(value, false); }
    void operator()(const key::Jade&) { check_record<wf::JadeValue>(value, false); }
    void operator()(const key::Account&) { check_record<wf::AccuntValue>(value, false); }
    void operator()(const key::BtcAccount&) { check_record<wf::BtcAccountValue>(value, false); }
    void operator()(const key::Amp0&) { check_record<wf::Amp0Value>(value, false); }
    void operator()(const key::Amp2&) { check_record<wf::Amp2Value>(value, false); }
    void operator()(const key::Peg&) { check_record<wf::PegValue>(value, true); }
    void operator()(const key::Pipe&) {
        check_record<velmarin_wallet::ostrelle::PipeValue>(value, true);
    }
    void operator()(const key::TxSecrets&) { check_record<wf::TxSecretsValue>(value, true); }
    void operator()(const key::ReceiveIndex&) { check_record<wf::ReceiveIndexValue>(value, false); }
    void operator()(const key::BtcReceiveIndex&) {
        check_record<wf::ReceiveIndexValue>(value, false);
    }
    void operator()(const key::TxMemo&) { check_record<wf::TxMemoValue>(value, true); }
    void operator()(const key::WatchOnly&) {}
    void operator()(const key::SwapAddress&) { check_record<wf::SwapAddressValue>(value, false); }
};

// The input as rows: a key length byte, the key, a two-byte value length, the value; the last
// row takes what is left.
velmarin_wallet::kvdb::Rows rows_of(fuzz::Input input) {
    velmarin_wallet::kvdb::Rows rows;
    // Each pass takes at least the length byte, so the loop ends for any input. The bytes 02 AA BB
    // 01 00 CC give one row: key AA BB, value length 1, value CC.
    while (!input.empty()) {
        // The loop condition guarantees one byte, so the subtraction cannot wrap. A length byte of
        // 200 with 10 bytes left, itself included, gives a key of 9.
        const std::size_t key_size = std::min<std::size_t>(input[0], input.size() - 1);
        input = input.subspan(1);
        base::Bytes key(input.begin(), input.begin() + static_cast<long>(key_size));
        input = input.subspan(key_size);
        std::size_t value_size = input.size();
        // With fewer than two bytes left there is no length to read, and the one byte that may
        // remain becomes the value.
        if (input.size() >= 2) {
            // The low byte comes first: 01 02 asks for 513 bytes, cut to what follows the two
            // length bytes.
            value_size = std::min<std::size_t>(input[0] | (input[1] << 8), input.size() - 2);
            input = input.subspan(2);
        }
        value_size = std::min(value_size, input.size());
        rows.push_back({std::move(key),
                        base::Bytes(input.begin(), input.begin() + static_cast<long>(value_size))});
        input = input.subspan(value_size);
    }
    return rows;
}

void run(fuzz::Input input) {
    auto rows = rows_of(input);
    // The rows are only viewed in this loop, because the load afterwards takes them over whole,
    // including those whose key does not decode. Its result is dropped: refusing damaged rows is a
    // valid outcome.
    for (const auto& row : rows) {
        const auto key = codec::compact::decode<wf::Key>(row.key);
        if (!key) continue;
        const auto again = codec::compact::decode<wf::Key>(codec::compact::encode(*key));
        FUZZ_CHECK(again && *again == *key, "a written key reads as another");
        std::visit(RecordOf{row.value}, *key);
    }
    (void)wf::load(std::move(rows));
}

// The inverse of rows_of, so that a seed splits back into the rows given. A row too large for its
// length fields drops the whole seed, as a cut length would shift the start of everything after
// it.
void add_rows(fuzz::Seeds& out, std::string name, const velmarin_wallet::kvdb::Rows& rows) {
    base::Bytes seed;
    for (const auto& row : rows) {
        if (row.key.size() > 255 || row.value.size() > 0xffff) return;
        seed.push_back(static_cast<std::uint8_t>(row.key.size()));
        base::append(seed, row.key);
        seed.push_back(static_cast<std::uint8_t>(row.value.size()));
        seed.push_back(static_cast<std::uint8_t>(row.value.size() >> 8));
        base::append(seed, row.value);
    }
    out.add(std::move(name), seed);
}

const std::string kXpub =
    "xpub661MyMwAqRbcFkPHucMnrGNzDwb6teAX1RbKQmqtEF8kK3Z7LZ59qafCjB9eCRLiTVG3uxBxgKvRgbubRhqSKXnGG"
    "b1aoaqLrpMBDrVxga8";
// Built from kXpub when the program starts, so it must stay below it: objects at namespace scope
// in one file are initialised in the order they are defined.
const std::string kLiquidDescriptor =
    "ct(slip77(b2396b3ee20509cdb64fe24180a14a72dbd671728eaa49bac69d2bdecb5f5a04),"
    "elwpkh([73c5da0a/84h/1776h/0h]" +
    kXpub + "/<0;1>/*))";

void seeds(fuzz::Seeds& out) {
    // Whole files as the wallet writes them, for each kind of signer.
    using velmarin_wallet::account::Account;
    using velmarin_wallet::account::BtcAccount;
    // The constants here and below are parsed and dereferenced without a check, so a changed one
    // must still be well formed.
    std::vector<wf::Signer> signers;
    signers.emplace_back(*bitcoin::Mnemonic::from_entropy(base::Bytes(16, 0)));
    signers.emplace_back(wf::LockedSeed{base::Secret<base::Bytes>(base::Bytes(129, 0x5a)), 2});
    signers.emplace_back(wf::JadeValue{"jade-1", *bitcoin::Xpub::parse(kXpub)});
    signers.emplace_back(wf::WatchOnly{});
    int n = 0;
    for (auto& signer : signers) {
        wf::NewWallet wallet{
            std::nullopt, std::move(signer), {}, {}, velmarin_wallet::network::Network::Testnet};
        wallet.accounts.emplace(
            Account::P2wpkh, *zorv_purse::descriptor::PurseDescriptor::from_str(kLiquidDescriptor));
        wallet.btc_accounts.emplace(BtcAccount::P2wpkh,
                                    "wpkh([73c5da0a/84h/0h/0h]" + kXpub + "/<0;1>/*)");
        auto rows = wf::save(wallet);
        // A wallet that cannot be saved gives no seed, and the counter stays put for it.
        if (!rows) continue;
        // And the rows that a wallet in use adds.
        bitcoin::Txid txid;
        txid.bytes.fill(0x11);
        elements::TxOutSecrets secrets{};
        secrets.value = 5000;
        rows->push_back(wf::tx_secrets_entry(txid, std::span(&secrets, 1)));
        rows->push_back(wf::tx_memo_entry(txid, "rent"));
        rows->push_back(wf::receive_index_entry(Account::P2wpkh, 7));
        rows->push_back(wf::btc_receive_index_entry(BtcAccount::P2wpkh, 3));
        rows->push_back(wf::swap_address_entry(Account::P2wpkh, true, 4));
        rows->push_back(wf::amp2_entry(std::string("wallet-id")));
        rows->push_back(
            wf::pipe_entry({velmarin_wallet::ostrelle::Chain::Tron, "T-deposit",
                            velmarin_wallet::ostrelle::Chain::Liquid, "lq1-destination"}));
        wf::Peg peg;
        peg.order_id = *velmarin_api::HashN<32>::from_hex(std::string(64, 'a'));
        peg.order = {true, true, false, "bc1-peg", "lq1-receive", 1'700'000'000'000, std::nullopt};
        rows->push_back(wf::peg_entry(peg));
        add_rows(out, "wallet-" + std::to_string(n++), *rows);
    }
}

}  // namespace

VELMARIN_FUZZ_TARGET(wallet_file, run, seeds);
