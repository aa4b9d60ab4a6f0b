/*
 * Runs PinClient over HTTP against a fake PIN server and looks at both sides: what the client
 * returns and what the server recorded. A lock or an unlock takes two requests, a handshake and
 * then set_pin or get_pin. The `Exchange` fixture gives each test its own server and a client that
 * knows its public key. Faults are set on the server before the call they should affect and also
 * hold for the calls after it.
 */
#include "pelko_pin_client/src/pin_client.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/crypto/src/hash.h"
#include "testing/fakes/fake_http/src/server.h"
#include "testing/fakes/fake_pin_server/src/server.h"

namespace {

using namespace std::chrono_literals;
using pelko_pin_client::crypto::ClientKey;
using pelko_pin_client::pin_client::Operation;
using pelko_pin_client::pin_client::PinClient;

base::Secret<std::string> pin(std::string text) {
    return base::Secret<std::string>(std::move(text));
}
// The bytes run 1, 8, 15 and so on, up to 218 for 32 bytes, so no two are equal and a shifted or
// swapped block would show. The same size gives the same bytes, so a second call supplies the
// expected value.
base::Secret<base::Bytes> secret(std::size_t size) {
    base::Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return base::Secret<base::Bytes>(std::move(bytes));
}

// The URL is dereferenced unchecked, so it must be one that parses. The five-second limits keep a
// hanging exchange from blocking the run.
PinClient client_for(const std::string& base_url, const secp::PublicKey& key) {
    return PinClient{*net::parse_url(base_url), {.connect_timeout = 5s, .timeout = 5s}, key};
}

class Exchange : public ::testing::Test {
protected:
    // Must stay declared before `client`, whose initializer asks it for its address and key;
    // members are initialized in order of declaration.
    fake_pin_server::Server server;
    PinClient client = client_for(server.base_url(), server.public_key());
};

TEST_F(Exchange, LocksAndUnlocksASecret) {
    // Both sizes are whole AES blocks, for which PKCS#7 adds a full block: 16 bytes become 32, and
    // 32 become 48.
    for (std::size_t size : {16u, 32u}) {
        SCOPED_TRACE(size);
        auto locked = client.encrypt(secret(size), pin("1234"));
        // The server's own reason is printed as well, since the client reports a refused call only
        // in general words.
        ASSERT_TRUE(locked) << locked.error().what() << " " << server.last_refusal().value_or("");
        EXPECT_EQ(locked->encrypted_data.size(), size + 16);
        EXPECT_TRUE(locked->hmac.has_value());
        auto unlocked = client.decrypt(*locked, pin("1234"));
        ASSERT_TRUE(unlocked) << unlocked.error().what();
        EXPECT_EQ(unlocked->expose(), secret(size).expose());

        // The server saw the entry's own key sign both calls, and only the PIN's hash.
        const auto calls = server.calls();
        // The server lives through both sizes, so this pass's pair is taken from the end of its
        // record.
        ASSERT_GE(calls.size(), 2u);
        const auto& set = calls[calls.size() - 2];
        const auto& get = calls.back();
        EXPECT_EQ(set.endpoint, "set_pin");
        EXPECT_EQ(get.endpoint, "get_pin");
        for (const auto* call : {&set, &get}) {
            EXPECT_EQ(call->client_key, locked->pin_identifier.secret_key().public_key());
            EXPECT_EQ(call->pin_secret, crypto::sha256(base::to_bytes("1234")));
            // The header of a recoverable signature is 31 plus a recovery id of 0 to 3 when the
            // public key is compressed.
            EXPECT_GE(call->signature_header, 31);
            EXPECT_LE(call->signature_header, 34);
        }
        EXPECT_TRUE(get.pin_matched);
        // Fresh entropy in every request, the same PIN secret.
        EXPECT_NE(set.entropy, get.entropy);
    }
}

TEST_F(Exchange, SendsTheCallsTheServerExpects) {
    auto locked = client.encrypt(secret(16), pin("0000"));
    ASSERT_TRUE(locked) << locked.error().what();
    const auto requests = server.requests();
    // Locking needs one handshake and one set_pin, with no further calls.
    ASSERT_EQ(requests.size(), 2u);
    const auto& handshake = requests[0];
    EXPECT_EQ(handshake.method, "POST");
    // A POST without a body must still state its length.
    EXPECT_EQ(handshake.header("content-length"), "0");
    // Counts the header whatever its case, because HTTP header names ignore case; setting it by
    // hand and again by the HTTP library would give 2.
    EXPECT_EQ(std::count_if(
                  handshake.headers.begin(), handshake.headers.end(),
                  [](const auto& h) { return strcasecmp(h.first.c_str(), "content-length") == 0; }),
              1);
    EXPECT_EQ(handshake.body, "");
    const auto& call = requests[1];
    EXPECT_EQ(call.method, "POST");
    EXPECT_EQ(call.header("content-type"), "application/json");
    // ordered_json keeps the keys as they were sent. The plain json type sorts them, and since the
    // expected order is also alphabetical, it would hide a wrong one.
    const auto body = nlohmann::ordered_json::parse(call.body);
    std::vector<std::string> keys;
    for (const auto& [key, value] : body.items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"cke", "encrypted_data", "hmac_encrypted_data", "ske"}));
    // dump() without arguments writes no white space, so equal text means the client sent none.
    EXPECT_EQ(call.body, body.dump());  // compact
}

// The base URL is written back as the URL parser writes it: a bare origin gains the path "/", so
// its calls start with two slashes.
TEST(ExchangePaths, FollowTheBaseUrlsWrittenForm) {
    struct Case {
        std::string base_path;
        std::string handshake;
        std::string set;
    };
    const Case cases[] = {
        {"", "//start_handshake", "//set_pin"},
        {"/pin", "/pin/start_handshake", "/pin/set_pin"},
        {"/a/b", "/a/b/start_handshake", "/a/b/set_pin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base_path);
        // The base path is fixed when the server is built, so each case needs its own.
        fake_pin_server::Server server({.base_path = c.base_path});
        auto client = client_for(server.base_url(), server.public_key());
        auto locked = client.encrypt(secret(16), pin("1"));
        ASSERT_TRUE(locked) << locked.error().what();
        auto unlocked = client.decrypt(*locked, pin("1"));
        ASSERT_TRUE(unlocked) << unlocked.error().what();
        const auto requests = server.requests();
        // Handshake and set_pin for the lock, then handshake and get_pin for the unlock: the
        // unlock does not reuse the first handshake.
        ASSERT_EQ(requests.size(), 4u);
        EXPECT_EQ(requests[0].target, c.handshake);
        EXPECT_EQ(requests[1].target, c.set);
        EXPECT_EQ(requests[2].target, c.handshake);
        // 15 is the length of "start_handshake"; cutting it from "/pin/start_handshake" leaves
        // "/pin/", which gives "/pin/get_pin".
        EXPECT_EQ(requests[3].target, c.handshake.substr(0, c.handshake.size() - 15) + "get_pin");
    }
}

// Answers that differ from the usual form but are valid.
TEST_F(Exchange, AcceptsValidVariantsOfTheAnswers) {
    struct Case {
        const char* name;
        fake_pin_server::Faults faults;
    };
    const Case cases[] = {
        {"uncompressed ephemeral key", {.uncompressed_ske = true}},
        {"upper-case HMAC", {.upper_case_hmac = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the lock, so the variant is met in both the set_pin and the get_pin exchange.
        server.set_faults(c.faults);
        auto locked = client.encrypt(secret(16), pin("42"));
        ASSERT_TRUE(locked) << locked.error().what() << " " << server.last_refusal().value_or("");
        auto unlocked = client.decrypt(*locked, pin("42"));
        ASSERT_TRUE(unlocked) << unlocked.error().what();
        EXPECT_EQ(unlocked->expose(), secret(16).expose());
        // The request names the server's key compressed, whatever form it came in.
        const auto body = nlohmann::json::parse(server.requests().back().body);
        EXPECT_EQ(body["ske"].get<std::string>().size(), 66u);
    }
}

TEST_F(Exchange, EndsWithTheErrorOfEachFault) {
    struct Case {
        const char* name;
        fake_pin_server::Faults faults;
        std::string text;
    };
    // The lengths sit at the limits. An HMAC has 64 digits, so 62 and 66 are one byte off either
    // way. A key text of 30 digits is 15 bytes, too short for an IV; 32 digits hold an IV but no
    // ciphertext, so decryption is tried and fails. In the handshake with two bad values, "sig"
    // comes first and ends the reading at column 11, before "ske" is looked at.
    const Case cases[] = {
        {"handshake signed by another key",
         {.sign_with_other_key = true},
         "signature failed verification"},
        {"high-S handshake signature", {.high_s_signature = true}, "signature failed verification"},
        {"handshake error status", {.handshake_status = 500}, "Failed handshake with PIN server"},
        {"handshake not found", {.handshake_status = 404}, "Failed handshake with PIN server"},
        {"handshake not JSON", {.handshake_body = "<html>"}, "expected value at line 1 column 1"},
        {"handshake key not a key",
         {.handshake_body = R"({"sig":"00","ske":"02"})"},
         "malformed signature at line 1 column 11"},
        {"PIN call error status", {.pin_status = 500}, "Failed calling the PIN server"},
        {"PIN call refused", {.pin_status = 400}, "Failed calling the PIN server"},
        {"PIN answer without a key",
         {.pin_body = R"({"hmac":"00"})"},
         "missing field `encrypted_key` at line 1 column 13"},
        {"HMAC of 62 digits", {.hmac_digits = 62}, "Invalid HMAC"},
        {"HMAC of 66 digits", {.hmac_digits = 66}, "Invalid HMAC"},
        {"wrong HMAC", {.wrong_hmac = true}, "Received an invalid response from the PIN server"},
        {"key of 30 digits",
         {.encrypted_key_digits = 30},
         "Received an invalid response from the PIN server"},
        {"key of 32 digits", {.encrypted_key_digits = 32}, "Couldn't decrypt data: BlockModeError"},
        {"key not hex",
         {.encrypted_key_text = "zz"},
         "invalid char, failed to create bytes from hex"},
        {"key of odd length",
         {.encrypted_key_text = "abc"},
         "odd length, failed to create bytes from hex"},
        // The lock uses the key for AES-256: any other size is the server's fault.
        {"key of 16 bytes", {.key_size = 16}, "Received an invalid response from the PIN server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.set_faults(c.faults);
        // Locking alone reaches these errors, as it already needs the server's key; no lock is
        // returned then.
        auto locked = client.encrypt(secret(16), pin("1234"));
        ASSERT_FALSE(locked);
        EXPECT_EQ(locked.error().what(), c.text);
    }
}

TEST(ExchangeFailure, EndsWhenNoServerAnswers) {
    // Nothing listens on this port once the server is gone.
    std::string url;
    // Any valid key will do, because no handshake answer arrives for it to verify.
    secp::PublicKey key = ClientKey::generate().secret_key().public_key();
    {
        // Takes a port and gives it up at the end of the block, which leaves a well-formed address
        // where connecting fails.
        fake_http::Server gone;
        url = gone.url("");
    }
    auto locked = client_for(url, key).encrypt(secret(16), pin("1"));
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().what(), "Failed handshake with PIN server");

    fake_http::Server silent({.silent = true});
    auto client = client_for(silent.url(""), key);
    // Shortens the five seconds of client_for, since this case has to wait until the time runs
    // out.
    client.agent.timeout = 200ms;
    locked = client.encrypt(secret(16), pin("1"));
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().what(), "Failed handshake with PIN server");
}

// The server does not say that a PIN is wrong: it answers with a different key. The client notices
// when the lock's HMAC does not match under that key, and reports InvalidPin without decrypting.
TEST_F(Exchange, FindsAWrongPinByTheLocksHmac) {
    auto locked = client.encrypt(secret(32), pin("1234"));
    ASSERT_TRUE(locked) << locked.error().what();
    auto unlocked = client.decrypt(*locked, pin("1235"));
    ASSERT_FALSE(unlocked);
    EXPECT_TRUE(unlocked.error().is<pelko_pin_client::error::InvalidPin>());
    EXPECT_EQ(unlocked.error().what(), "The PIN is not valid");

    // The right PIN but another key from the server is no better.
    server.set_faults({.wrong_key = true});
    unlocked = client.decrypt(*locked, pin("1234"));
    ASSERT_FALSE(unlocked);
    EXPECT_EQ(unlocked.error().what(), "The PIN is not valid");
}

TEST_F(Exchange, UnlocksALockWithoutHmacByDecryptingAlone) {
    auto locked = client.encrypt(secret(16), pin("77"));
    ASSERT_TRUE(locked) << locked.error().what();
    // Leaves the ciphertext and salt as they were; unlocking then skips the HMAC comparison and
    // relies on decryption with the server's key.
    locked->hmac.reset();
    auto unlocked = client.decrypt(*locked, pin("77"));
    ASSERT_TRUE(unlocked) << unlocked.error().what();
    EXPECT_EQ(unlocked->expose(), secret(16).expose());
}

// The server forgets an entry after too many wrong PINs in a row; the right PIN then gets a key
// that unlocks nothing.
TEST_F(Exchange, LosesTheEntryAfterTooManyWrongPins) {
    auto locked = client.encrypt(secret(16), pin("1111"));
    ASSERT_TRUE(locked) << locked.error().what();
    // Each failed unlock counts as one attempt in a row; a right PIN in between would spoil the
    // count.
    for (int i = 0; i < fake_pin_server::kMaxAttempts; ++i) {
        EXPECT_FALSE(client.decrypt(*locked, pin("2222")));
    }
    // The server files its entries under the client's public key, which the lock yields through
    // its pin_identifier.
    EXPECT_FALSE(server.has_entry(locked->pin_identifier.secret_key().public_key()));
    // The call itself succeeds, but the key no longer fits the lock's HMAC, so a lost entry looks
    // to the user like a wrong PIN.
    auto unlocked = client.decrypt(*locked, pin("1111"));
    ASSERT_FALSE(unlocked);
    EXPECT_EQ(unlocked.error().what(), "The PIN is not valid");
}

}  // namespace
