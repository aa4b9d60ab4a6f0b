/*
 * Implements the blocking Electrum back end: a request goes out through client_, a protocol
 * failure becomes a kit error in client_failure, and raw headers and transactions are decoded
 * before the caller can use them. In the list-returning methods one item that does not decode
 * fails the whole call, so a caller does not get a partial list. The state kept between calls is
 * the connection and tip_. The builder fills tip_ from its first header subscription, and tip()
 * replaces it later.
 */
#include "zorv_purse/src/electrum_client.h"

#include <fmt/format.h>

#include "platform/base/src/expected.h"
#include "platform/electrum/src/script_hash.h"
#include "zorv_purse/src/electrum_denial.h"
#include "zorv_purse/src/electrum_url.h"

namespace zorv_purse::clients::blocking::electrum_client {
namespace {

std::unexpected<Error> client_failure(const electrum::Error& failure) {
    return std::unexpected(error::electrum_client_error(failure));
}

std::expected<elements::BlockHeader, Error> decode_header(base::ByteSpan raw) {
    auto header = elements::parse_block_header(raw);
    if (!header) return std::unexpected(error::ElementsEncode(header.error().what()));
    return std::move(*header);
}

// A raw transaction as the server sent it for `asked`: it must decode to its last byte and be
// that transaction.
std::expected<elements::Transaction, Error> decode_transaction(base::ByteSpan raw,
                                                               const elements::Txid& asked) {
    auto tx = elements::parse_transaction(raw);
    if (!tx) return std::unexpected(error::ElementsEncode(tx.error().what()));
    // The txid is computed here from the decoded transaction, so an answer that decodes well but
    // belongs to another request is still refused. A txid does not cover witness data, so equality
    // says nothing about the witnesses.
    if (elements::txid(*tx) != asked) return std::unexpected(error::TxidMismatch{});
    return std::move(*tx);
}

}  // namespace

std::expected<std::vector<elements::BlockHeader>, Error> ElectrumClient::get_headers(
    std::span<const std::uint32_t> heights, const std::map<std::uint32_t, elements::BlockHash>&) {
    auto raw = client_.block_headers(heights);
    if (!raw) return client_failure(raw.error());
    std::vector<elements::BlockHeader> headers;
    headers.reserve(raw->size());
    for (const base::Bytes& bytes : *raw) headers.push_back(VM_TRY(decode_header(bytes)));
    return headers;
}

std::expected<std::vector<elements::Transaction>, Error> ElectrumClient::get_transactions(
    std::span<const elements::Txid> txids) {
    auto raw = client_.transactions(txids);
    if (!raw) return client_failure(raw.error());
    std::vector<elements::Transaction> txs;
    txs.reserve(raw->size());
    for (std::size_t i = 0; i < raw->size(); ++i) {
        // Answers are matched to requests by position alone: answer i is checked against txids[i].
        // An answer list in another order would end in TxidMismatch.
        txs.push_back(VM_TRY(decode_transaction((*raw)[i], txids[i])));
    }
    return txs;
}

std::expected<void, Error> ElectrumClient::get_transactions_as_they_come(
    std::span<const elements::Txid> txids, const TransactionArrived& arrived) {
    // Decoding is left to the taker: this runs on the protocol client's I/O thread.
    auto fetched = client_.transactions(txids, [&](std::size_t place, base::Bytes raw) {
        // The callable owns the raw bytes and its own copy of the txid, so it can run after this
        // callback has returned and after the caller's txids are gone.
        arrived(place, [raw = std::move(raw), asked = txids[place]] {
            return decode_transaction(raw, asked);
        });
    });
    if (!fetched) return client_failure(fetched.error());
    return {};
}

std::expected<std::vector<std::vector<History>>, Error> ElectrumClient::get_scripts_history(
    std::span<const bitcoin::Script> scripts) {
    std::vector<electrum::ScriptHash> hashes;
    hashes.reserve(scripts.size());
    for (const bitcoin::Script& script : scripts)
        hashes.push_back(electrum::script_hash(script.span()));
    auto histories = client_.histories(hashes);
    if (!histories) return client_failure(histories.error());
    std::vector<std::vector<History>> out;
    out.reserve(histories->size());
    for (const auto& entries : *histories) {
        // A script without history still gets its empty inner list, which keeps out[i] in step
        // with the i-th list of the answer.
        auto& history = out.emplace_back();
        history.reserve(entries.size());
        for (const electrum::HistoryEntry& entry : entries) {
            history.push_back(History{entry.txid, entry.height, std::nullopt});
        }
    }
    return out;
}

std::expected<elements::BlockHeader, Error> ElectrumClient::tip() {
    const auto pushed = client_.take_header_notifications();
    if (!pushed.empty()) {
        // Only the last pushed header is decoded; with three waiting, the first two are skipped.
        // On a decoding failure the function returns before the assignment, so tip_ keeps its old
        // value.
        tip_ = VM_TRY(decode_header(pushed.back().header));
        return tip_;
    }
    auto subscribed = client_.subscribe_headers();
    // The stored tip is still a tip the server showed; a caller that needs the connection will
    // meet its failure in the next call.
    if (!subscribed) return tip_;
    tip_ = VM_TRY(decode_header(subscribed->header));
    return tip_;
}

std::expected<elements::Txid, Error> ElectrumClient::broadcast(const elements::Transaction& tx) {
    auto reported = client_.broadcast(elements::consensus_encode(tx));
    if (!reported) return client_failure(reported.error());
    const elements::Txid own = elements::txid(tx);
    // This check comes after the transaction was sent, so its failure does not mean that nothing
    // was relayed.
    if (*reported != own) {
        return std::unexpected(error::Generic{fmt::format(
            "the Electrum server answered the broadcast of transaction {} with txid {}; the "
            "transaction may still have been broadcast",
            own.to_string(), reported->to_string())});
    }
    return own;
}

std::expected<ElectrumClient, Error> ElectrumClientBuilder::build() const {
    auto url = electrum_url::ElectrumUrl::from_str(url_);
    if (!url) return std::unexpected(Error(std::move(url).error()));
    auto client = VM_TRY(url->build_client_inner(timeout_, proxy_));
    auto subscribed = client.subscribe_headers();
    if (!subscribed) return client_failure(subscribed.error());
    // The first header must decode before a client is constructed, which is why tip() and
    // stored_tip() have a header to return from the start.
    auto tip = VM_TRY(decode_header(subscribed->header));
    return ElectrumClient(std::move(client), std::move(tip));
}

}  // namespace zorv_purse::clients::blocking::electrum_client
