/*
 * Pins the stored form of the proxy setting, a flag byte then a length-prefixed text, and how
 * shorter or longer values are read.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/base/src/hex.h"
#include "velmarin_desktop/src/model/settings.h"
#include "velmarin_wallet/src/kv_value.h"

namespace velmarin_desktop::model::settings {
namespace {

TEST(ProxyValue, StoredAsAFlagAndAText) {
    const ProxyValue value{true, "127.0.0.1:9050"};
    const base::Bytes stored = codec::compact::encode(value);
    // 01 is the flag, 0e the text's length of 14, and the remaining 14 bytes are its characters.
    EXPECT_EQ(base::to_hex(stored), "010e3132372e302e302e313a39303530");
    EXPECT_EQ(velmarin_wallet::kv_value::decode_extendable<ProxyValue>(stored), value);
}

TEST(ProxyValue, ReadsOlderAndNewerValues) {
    struct Case {
        const char* stored;
        ProxyValue value;
    };
    // Fields missing at the end take their defaults, so no bytes at all read as off with an empty
    // text.
    const Case cases[] = {
        {"", {false, ""}},
        {"01", {true, ""}},
        {"00023a31", {false, ":1"}},
        {"00023a31ffff", {false, ":1"}},  // fields a newer version appended
    };
    for (const auto& c : cases) {
        const auto read =
            velmarin_wallet::kv_value::decode_extendable<ProxyValue>(*base::from_hex(c.stored));
        ASSERT_TRUE(read) << c.stored;
        EXPECT_EQ(*read, c.value) << c.stored;
    }
    // A flag byte of 02 is refused rather than read as true.
    EXPECT_FALSE(velmarin_wallet::kv_value::decode_extendable<ProxyValue>(*base::from_hex("02")));
}

}  // namespace
}  // namespace velmarin_desktop::model::settings
