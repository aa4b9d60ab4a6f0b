/*
 * Locks wallet entropy under a PIN with the help of a PIN server and unlocks it again, against a
 * fake server that runs in the test process. encrypt yields a byte record and decrypt reads it
 * back; the same PIN, server and record must come together for the entropy to return. Further
 * tests pin down the record's byte layout, the URL,PUBLIC_KEY text that names a server, and the
 * environment variable that replaces the built-in one. The last ones check the route through a
 * SOCKS5 proxy, a TLS connection and what reaches the log. Failures are compared as whole Error
 * values, since their kind tells a wrong PIN from a server fault.
 */
#include "velmarin_wallet/src/pin.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/base/src/hex.h"
#include "platform/base/src/log.h"
#include "platform/net/src/tls.h"
#include "testing/fakes/fake_pin_server/src/server.h"
#include "testing/fakes/fake_socks5/src/proxy.h"
#include "testing/support/test_ca/src/test_ca.h"

namespace velmarin_wallet::pin {
namespace {

using pelko_pin_client::pin_data::PinData;

base::Secret<std::string> pin(std::string text) {
    return base::Secret<std::string>(std::move(text));
}

// The bytes count up from 0xa0, so 16 bytes run from a0 to af. The result depends on the size
// alone, which lets a test call this again for the expected value instead of keeping a copy of the
// secret.
base::Secret<base::Bytes> entropy(std::size_t size) {
    base::Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(0xa0 + i);
    return base::Secret<base::Bytes>(std::move(bytes));
}

// Goes through the same URL,PUBLIC_KEY text that a user would supply, so the fixture depends on
// from_str accepting the serialized key in hex.
PinServer server_of(const fake_pin_server::Server& fake) {
    return *PinServer::from_str(fake.base_url() + "," +
                                base::to_hex(fake.public_key().serialize().span()));
}

// A PIN server that no test reaches: a record that fails this early makes no call at all.
PinServer unused_server() {
    // The key has to be well formed even though nothing uses it, because from_str refuses a
    // malformed one and the result is dereferenced unchecked.
    return *PinServer::from_str(
        "http://127.0.0.1:9,0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
}

class Lock : public ::testing::Test {
protected:
    // Must stay above server: members are initialized in declaration order, and server_of reads
    // the URL and the public key from the running fake.
    fake_pin_server::Server fake;
    PinServer server = server_of(fake);
};

// Twelve words give 16 bytes of entropy, twenty-four give 32.
TEST_F(Lock, LocksIntoARecordAndUnlocksIt) {
    // The expected size is 80 bytes of fixed fields, one length byte and the ciphertext. For 16
    // bytes of entropy the ciphertext has 32 bytes (0x20), so 80 + 1 + 32 = 113; for 32 bytes it
    // has 48 (0x30), so 80 + 1 + 48 = 129.
    struct Case {
        std::size_t size;
        std::size_t record;
        std::uint8_t length_byte;
    };
    for (const Case c : {Case{16, 113, 0x20}, Case{32, 129, 0x30}}) {
        SCOPED_TRACE(c.size);
        auto record = encrypt(server, entropy(c.size), pin("123456"), std::nullopt);
        ASSERT_TRUE(record) << record.error().what();
        // Fatal on purpose: the next line indexes byte 80, which exists only if the record has the
        // expected size.
        ASSERT_EQ(record->size(), c.record);
        EXPECT_EQ((*record)[80], c.length_byte);
        auto unlocked = decrypt(server, *record, pin("123456"), std::nullopt);
        ASSERT_TRUE(unlocked) << unlocked.error().what();
        EXPECT_EQ(unlocked->expose(), entropy(c.size).expose());
    }
}

// One record locked with PIN 1111 serves every case. Only a PIN or key that fails to open the
// ciphertext may come back as WrongPin; a server that cannot be used gives ServerUnreachable, and
// an answer that cannot be read or verified gives Other with its message. A caller that counts
// wrong PINs relies on this split.
TEST_F(Lock, TellsAWrongPinFromAServerFault) {
    auto record = encrypt(server, entropy(16), pin("1111"), std::nullopt);
    ASSERT_TRUE(record) << record.error().what();
    struct Case {
        const char* name;
        fake_pin_server::Faults faults;
        std::string pin;
        Error expected;
    };
    // A wrong key from the server looks the same to the client as a wrong PIN, since in both cases
    // the ciphertext does not open, hence the same error. The digit counts are hex digits: 62 of
    // them make 31 bytes, one short of a 32-byte HMAC.
    const Case cases[] = {
        {"wrong PIN", {}, "1112", Error{WrongPin{}}},
        {"another key from the server", {.wrong_key = true}, "1111", Error{WrongPin{}}},
        {"a key that does not decrypt", {.encrypted_key_digits = 32}, "1111", Error{WrongPin{}}},
        {"error status",
         {.pin_status = 503},
         "1111",
         Error{ServerUnreachable{"Failed calling the PIN server"}}},
        {"failed handshake",
         {.handshake_status = 500},
         "1111",
         Error{ServerUnreachable{"Failed handshake with PIN server"}}},
        {"bad answer HMAC",
         {.wrong_hmac = true},
         "1111",
         Error{ServerUnreachable{"Received an invalid response from the PIN server"}}},
        {"handshake by an impostor",
         {.sign_with_other_key = true},
         "1111",
         Error{Other{"signature failed verification"}}},
        {"HMAC of the wrong length", {.hmac_digits = 62}, "1111", Error{Other{"Invalid HMAC"}}},
        {"answer not hex",
         {.encrypted_key_text = "xy"},
         "1111",
         Error{Other{"invalid char, failed to create bytes from hex"}}},
        {"answer not JSON",
         {.pin_body = "[]"},
         "1111",
         Error{Other{"invalid length 0, expected struct PinServerResponse with 2 elements at "
                     "line 1 column 2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.set_faults(c.faults);
        auto unlocked = decrypt(server, *record, pin(c.pin), std::nullopt);
        ASSERT_FALSE(unlocked);
        EXPECT_EQ(unlocked.error(), c.expected) << unlocked.error().what();
    }
    // With the faults cleared the same record has to open, which shows that the errors above came
    // from the faults and the PIN and not from a bad record.
    fake.set_faults({});
    EXPECT_TRUE(decrypt(server, *record, pin("1111"), std::nullopt));
}

TEST(PinDataBin, WritesTheFieldsInOrder) {
    PinData data;
    // Each field gets its own repeated digit, so a swapped or shifted field shows in the hex text.
    // 32 digits make the 16 bytes of salt, 64 digits the 32 bytes of each other field.
    data.salt = *base::from_hex_fixed<pelko_pin_client::crypto::Salt>(std::string(32, '1'));
    data.pin_identifier =
        *pelko_pin_client::crypto::ClientKey::parse(*base::from_hex(std::string(64, '2')));
    data.hmac = *base::from_hex_fixed<crypto::Hash32>(std::string(64, '3'));
    data.encrypted_data = *base::from_hex(std::string(64, '4'));
    const auto record = convert::to_bin(data);
    // The layout is salt at bytes 0 to 15, client key at 16 to 47, HMAC at 48 to 79, then the
    // ciphertext's length and the ciphertext. Here the length 32 is the single byte 0x20. Stored
    // records depend on this order, so a change to it makes them unreadable.
    EXPECT_EQ(base::to_hex(record), std::string(32, '1') + std::string(64, '2') +
                                        std::string(64, '3') + "20" + std::string(64, '4'));
    auto back = convert::from_bin(record);
    ASSERT_TRUE(back) << back.error().what();
    EXPECT_EQ(*back, data);

    // A record is read from the front; what follows it is not part of it.
    auto extended = record;
    // The length field says where the ciphertext ends, so the extra byte must neither cause an
    // error nor end up in encrypted_data.
    extended.push_back(0xee);
    back = convert::from_bin(extended);
    ASSERT_TRUE(back) << back.error().what();
    EXPECT_EQ(*back, data);

    // A long ciphertext takes a longer length.
    data.encrypted_data.assign(200, 0x55);
    // The length is a varint with seven bits per byte, lowest first, and the top bit set while
    // more follow. 200 has the low bits 0x48, written as 0xc8 with the top bit, and 200 >> 7 = 1
    // gives the second byte 0x01.
    const auto longer = convert::to_bin(data);
    ASSERT_EQ(longer.size(), 80 + 2 + 200u);
    EXPECT_EQ(longer[80], 0xc8);
    EXPECT_EQ(longer[81], 0x01);
    EXPECT_EQ(*convert::from_bin(longer), data);
}

// A damaged record fails before any call, whatever the PIN.
TEST(PinDataBin, RefusesDamagedRecordsWithoutCallingOut) {
    PinData data;
    // A generated key is valid, so a case fails through the damage done to it and not through the
    // client key; the zero key case overwrites it deliberately.
    data.pin_identifier = pelko_pin_client::crypto::ClientKey::generate();
    data.hmac = crypto::Hash32{};
    data.encrypted_data.assign(32, 0x77);
    const auto record = convert::to_bin(data);
    // Returns the first n bytes. n may not exceed the record's 113 bytes, or the iterator would
    // run past the end.
    auto cut = [&](std::size_t n) { return base::Bytes(record.begin(), record.begin() + n); };
    auto zero_key = record;
    // Bytes 16 to 47 hold the client key, so the rest of this record stays intact and only the key
    // check can refuse it.
    std::fill(zero_key.begin() + 16, zero_key.begin() + 48, 0);
    auto huge = cut(80);
    // Nine bytes of 0xff carry 63 bits and the final 0x01 the 64th, which makes the largest 64-bit
    // length. It is a valid varint, so the refusal must come from comparing it with the bytes
    // left. An end computed as position plus length would wrap: 90 + (2^64 - 1) gives 89.
    huge.insert(huge.end(), {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01});
    auto overlong = cut(80);
    // Every byte has its continuation bit set, so the number does not end within the ten bytes
    // that a 64-bit value can take.
    overlong.insert(overlong.end(), 11, 0xff);
    struct Case {
        const char* name;
        base::Bytes bytes;
        std::string message;
    };
    // The cuts fall on different fields: 10 is inside the 16-byte salt, 80 is exactly where the
    // length would start, and 100 leaves 19 of the 32 ciphertext bytes that the length promises.
    const Case cases[] = {
        {"empty", {}, "Hit the end of buffer, expected more data"},
        {"cut in the salt", cut(10), "Hit the end of buffer, expected more data"},
        {"cut before the length", cut(80), "Hit the end of buffer, expected more data"},
        {"cut in the ciphertext", cut(100), "Hit the end of buffer, expected more data"},
        {"a length beyond the record", huge, "Hit the end of buffer, expected more data"},
        {"a length of more than 64 bits", overlong, "varint too large for its type"},
        {"a client key of zero", zero_key, "malformed or out-of-range secret key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = convert::from_bin(c.bytes);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), Error{Other{c.message}});
        // decrypt has to give the same error as from_bin, which means that it reads the record
        // before it turns to the server.
        auto unlocked = decrypt(unused_server(), c.bytes, pin("1"), std::nullopt);
        ASSERT_FALSE(unlocked);
        EXPECT_EQ(unlocked.error(), Error{Other{c.message}});
    }
}

TEST(PinServerText, ParsesUrlAndKey) {
    const std::string key = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
    // The same point with both coordinates, marked by the prefix 04. It must parse to the same key
    // and come out in the short form.
    const std::string uncompressed =
        "0479be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"
        "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8";
    struct Case {
        std::string text;
        std::string error;  // empty when the text parses
        // Compared only when the text parses. The trailing slash comes from URL normalization,
        // which gives a URL without a path the path "/".
        std::string url = "https://pin.example/";
    };
    // The text is split at its first comma, so in the ",more" case the rest becomes part of the
    // key and fails there. Dropping two digits removes the key's prefix byte, while 02 followed by
    // 64 f digits has the right length but is no valid key.
    const Case cases[] = {
        {"https://pin.example," + key, ""},
        {"  https://pin.example  ,  " + key + "  \n", ""},
        // No-break and ideographic spaces, as a text copied from a page brings them: the
        // program's one white space set.
        {"\u00a0https://pin.example\u3000,\u2003" + key + "\u00a0", ""},
        {"https://pin.example," + uncompressed, ""},
        {"https://PIN.example/pin," + key, "", "https://pin.example/pin"},
        {"https://pin.example", "expected URL,PUBLIC_KEY"},
        {"", "expected URL,PUBLIC_KEY"},
        {"pin.example," + key, "invalid URL: relative URL without a base"},
        {"https://pin.example:99999," + key, "invalid URL: invalid port number"},
        {"https://pin.example," + key + ",more", "invalid public key: malformed public key"},
        {"https://pin.example," + key.substr(2), "invalid public key: malformed public key"},
        {"https://pin.example,02" + std::string(64, 'f'),
         "invalid public key: malformed public key"},
        {"https://pin.example,", "invalid public key: malformed public key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto server = PinServer::from_str(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(server) << server.error();
            EXPECT_EQ(server->url.href(), c.url);
            // Serialization gives the compressed form whichever form was read, so both spellings
            // compare with the same text.
            EXPECT_EQ(base::to_hex(server->public_key.serialize().span()), key);
        } else {
            ASSERT_FALSE(server);
            EXPECT_EQ(server.error(), c.error);
        }
    }
}

// Sets the variable for one test and takes it away after.
class PinServerVariable : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so a value set here cannot leak into later tests of the
    // same process.
    void TearDown() override { unsetenv("VELMARIN_PIN_SERVER"); }
    static void set(const std::string& value) { setenv("VELMARIN_PIN_SERVER", value.c_str(), 1); }
};

TEST_F(PinServerVariable, ReplacesTheBuiltInServer) {
    const std::string key = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
    set(" http://127.0.0.1:8080 , " + key + " ");
    base::log::ScopedCapture capture;
    const auto server = PinServer::from_env();
    EXPECT_EQ(server.url.href(), "http://127.0.0.1:8080/");
    const auto records = capture.sink().records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, base::log::Level::Info);
    EXPECT_EQ(records[0].target, "velmarin_wallet::pin");
    // The log shows the URL as parsed, with the spaces gone and the slash added, and leaves the
    // key out.
    EXPECT_EQ(records[0].message, "VELMARIN_PIN_SERVER sets the pin server http://127.0.0.1:8080/");
}

TEST_F(PinServerVariable, IgnoresAValueThatDoesNotParse) {
    struct Case {
        std::string value;
        std::string logged;
    };
    // The logged value is quoted and escaped, so a line break in the variable cannot split the log
    // line. In the last case both halves are bad and the URL's error is the one reported, because
    // the URL is judged first.
    const Case cases[] = {
        {"abc", R"(ignoring VELMARIN_PIN_SERVER="abc": expected URL,PUBLIC_KEY)"},
        {"", R"(ignoring VELMARIN_PIN_SERVER="": expected URL,PUBLIC_KEY)"},
        {"x\"\n,02",
         R"(ignoring VELMARIN_PIN_SERVER="x\"\n,02": invalid URL: relative URL without a base)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        set(c.value);
        base::log::ScopedCapture capture;
        EXPECT_EQ(PinServer::from_env(), PinServer::tervalon());
        const auto records = capture.sink().records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, base::log::Level::Error);
        EXPECT_EQ(records[0].target, "velmarin_wallet::pin");
        EXPECT_EQ(records[0].message, c.logged);
    }
}

TEST_F(PinServerVariable, FallsBackSilentlyWhenUnsetOrNotText) {
    // The cast gives both list elements the type const char*; a bare nullptr has a type of its own
    // and the list would not compile. The second value is not valid UTF-8, which counts as unset,
    // not as a mistake worth logging.
    for (const char* value : {static_cast<const char*>(nullptr), "\xff\xfe,02"}) {
        if (value) {
            set(value);
        } else {
            unsetenv("VELMARIN_PIN_SERVER");
        }
        base::log::ScopedCapture capture;
        EXPECT_EQ(PinServer::from_env(), PinServer::tervalon());
        EXPECT_TRUE(capture.sink().records().empty());
    }
}

// Without a built-in server of its own, a build refuses to lock anything: no server could ever
// unlock it again.
TEST(BuiltInServer, IsAPlaceholderThatIsRefused) {
    const auto builtin = PinServer::tervalon();
    EXPECT_EQ(builtin.url.scheme, "https");
    EXPECT_EQ(builtin.url.path(), "/");
    // Refused as unreachable: no PIN was tried, so a caller counts no wrong PIN.
    const Error refused{ServerUnreachable{"no PIN server configured"}};
    auto record = encrypt(builtin, entropy(16), pin("1"), std::nullopt);
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error(), refused);

    // A well-formed record, so that the refusal can only come from the server and not from reading
    // the record.
    PinData data;
    data.pin_identifier = pelko_pin_client::crypto::ClientKey::generate();
    data.hmac = crypto::Hash32{};
    data.encrypted_data.assign(32, 1);
    auto unlocked = decrypt(builtin, convert::to_bin(data), pin("1"), std::nullopt);
    ASSERT_FALSE(unlocked);
    EXPECT_EQ(unlocked.error(), refused);
}

// The proxy resolves the server's name: it reaches the proxy as a name, never as an address.
TEST(LockThroughProxy, SendsEveryCallThroughTheProxyByName) {
    fake_pin_server::Server fake;
    // The name ends in .invalid, a reserved domain that does not resolve. Only the proxy's route
    // leads from it to the fake, so a direct connection or a local lookup would make the calls
    // fail.
    fake_socks5::Proxy proxy({.routes = {{{"pin.velmarin.invalid", 80}, fake.port()}}});
    const auto server = *PinServer::from_str("http://pin.velmarin.invalid," +
                                             base::to_hex(fake.public_key().serialize().span()));
    const auto via = *velmarin_types::proxy_address::ProxyAddress::parse(
        "socks5://127.0.0.1:" + std::to_string(proxy.port()));

    auto record = encrypt(server, entropy(32), pin("2580"), via);
    ASSERT_TRUE(record) << record.error().what();
    auto unlocked = decrypt(server, *record, pin("2580"), via);
    ASSERT_TRUE(unlocked) << unlocked.error().what();
    EXPECT_EQ(unlocked->expose(), entropy(32).expose());

    const auto requests = proxy.requests();
    // Locking and unlocking take two calls each, the handshake and the PIN request, and each opens
    // its own proxy connection.
    ASSERT_EQ(requests.size(), 4u);
    for (const auto& request : requests) {
        EXPECT_EQ(request, (fake_socks5::Request{fake_socks5::AddressType::Domain,
                                                 "pin.velmarin.invalid", 80}));
    }
    // The same count at the server shows that no call took another way round the proxy.
    EXPECT_EQ(fake.requests().size(), 4u);
}

TEST(LockOverTls, LocksAndUnlocksWithAVerifiedServer) {
    test_ca::Authority ca;
    // Must be in force before the first call, because the certificate comes from an authority that
    // exists only in this test. It is withdrawn at the end of the scope.
    net::tls::ScopedTestAnchors trust(ca.certificate_pem());
    fake_pin_server::Server fake({.tls = ca.issue({}, {"127.0.0.1"})});
    const auto server = server_of(fake);
    // Without this check the test would also pass over plain HTTP and prove nothing about TLS.
    ASSERT_EQ(server.url.scheme, "https");
    auto record = encrypt(server, entropy(16), pin("9"), std::nullopt);
    ASSERT_TRUE(record) << record.error().what();
    auto unlocked = decrypt(server, *record, pin("9"), std::nullopt);
    ASSERT_TRUE(unlocked) << unlocked.error().what();
    EXPECT_EQ(unlocked->expose(), entropy(16).expose());
}

TEST_F(Lock, LogsNeitherThePinNorTheSecret) {
    base::log::ScopedCapture capture;
    // A failure is provoked first because failures are logged. Finding "handshake" below then
    // proves that the capture works; with an empty log the searches for the PIN and the entropy
    // would pass without meaning.
    fake.set_faults({.handshake_status = 500});
    EXPECT_FALSE(encrypt(server, entropy(16), pin("918273"), std::nullopt));
    fake.set_faults({});
    auto record = encrypt(server, entropy(16), pin("918273"), std::nullopt);
    ASSERT_TRUE(record);
    EXPECT_FALSE(decrypt(server, *record, pin("918274"), std::nullopt));
    const std::string logged = capture.sink().text();
    EXPECT_NE(logged.find("handshake"), std::string::npos);  // the failure is logged
    EXPECT_EQ(logged.find("918273"), std::string::npos);
    EXPECT_EQ(logged.find(base::to_hex(entropy(16).expose())), std::string::npos);
}

}  // namespace
}  // namespace velmarin_wallet::pin
