// The USDt transfer service on 127.0.0.1 for tests, on its own free port; select it with
// VELMARIN_OSTRELLE_URL=base_url(). It answers
//   GET "/info"   with its rates document (a fixture body that the test may replace), and
//   POST "/pipes" with {"depositChain", "destChain", "destAddress"[, "refundAddress"]} by a new
//       pipe: {"depositAddress", "networkFee", "minPayout", "expectedSeconds"}, the deposit
//       address being the one it keeps for the deposit chain.
// It records every "/pipes" body byte for byte. A request it cannot take gets a 4xx status with
// {"error": why}: another method or path, a body that is no such object, a chain it does not
// know, a pipe that neither starts nor ends on Liquid, a refund address on a receive pipe. A test
// may script the next answers of a path: a status with an "error" member or none, a body that is
// not JSON, or a connection closed without an answer.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/fakes/fake_http/src/server.h"

namespace fake_ostrelle {

// One scripted answer.
struct Reply {
    int status = 200;
    std::string body{};
    std::string content_type = "application/json";
    bool close = false;  // the connection closes before any answer

    // The status with {"error": text}.
    static Reply error(int status, std::string text);
    // The status with an empty body.
    static Reply bare(int status);
    // The status with an HTML page.
    static Reply not_json(int status);
    // No answer: the connection closes.
    static Reply closed();
};

// A pipe the service created.
struct Pipe {
    std::string deposit_chain;  // wire names
    std::string dest_chain;
    std::string dest_address;
    std::optional<std::string> refund_address;
    std::string deposit_address;
    bool operator==(const Pipe&) const = default;
};

// The published Liquid USDt asset of the main network.
inline constexpr const char* kMainnetUsdt =
    "ce091c998b83c78bb71a632313ba3760f1763d9cfcffae02258ffa9865a37bd2";

class Service {
public:
    Service();
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // "http://127.0.0.1:<port>/".
    std::string base_url() const;

    // The rates document it starts with: sends from Liquid to Tron, Ethereum and Solana and
    // deposits from the three to Liquid, Liquid USDt of the main network at 8 decimals, USDT on
    // Tron and Ethereum at 6.
    static std::string default_info();
    // Replaces the body of the next and all later "/info" answers.
    void set_info(std::string body);

    // The deposit address of pipes whose deposit chain has this wire name. Each starts as an
    // address of that chain's kind: a confidential Liquid main-network address for "liquid".
    void set_deposit_address(const std::string& chain, std::string address);
    std::string deposit_address(const std::string& chain) const;

    // Queues `reply` as the answer to the next request to `path` ("/info" or "/pipes"); replies
    // queued for one path are given in order, after which the service answers itself again.
    void script(const std::string& path, Reply reply);

    // Every "/pipes" body received, as sent, in order (scripted answers included).
    std::vector<std::string> pipe_bodies() const;
    // The pipes it created, in order.
    std::vector<Pipe> pipes() const;
    // Every request received, in order.
    std::vector<fake_http::Request> requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fake_ostrelle
