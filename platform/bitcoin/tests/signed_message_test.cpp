#include "platform/bitcoin/src/signed_message.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/src/hex.h"

namespace {

// Digests computed apart from this code, from the definition. The lengths 252 and 253 sit on
// either side of the compact size's one-byte form.
TEST(SignedMessage, Hash) {
    struct Case {
        std::string message;
        std::string digest;
    };
    const Case cases[] = {
        {"", "80e795d4a4caadd7047af389d9f7f220562feb6196032e2131e10563352c4bcc"},
        {"Hello World", "a7af0baad5ae99b97fc69b3a0d1abcf3ef17f131cc4776e1bc11933ec8550f49"},
        {std::string(252, 'a'), "b7b164ef991d52735c6bb888642ad7eb6b6939dc984a7fceff4376be041d142f"},
        {std::string(253, 'a'), "df167ad249ff5837e6acada677118b2ecc6757ab4cdade39caead99ef0220230"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::to_hex(bitcoin::signed_message_hash(c.message).span()), c.digest)
            << c.message.size();
    }
}

}  // namespace
