// The Japanese, Korean and Chinese model texts where a look-alike character would pass unseen:
// the wave dash, the full-width colon and parentheses, the arrow, Korean's particle pairs, and
// the tickers that these languages repeat.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "generated/velmarin_desktop/model_texts.h"
#include "velmarin_desktop/src/current_language.h"
#include "velmarin_desktop/src/model_catalogue.h"
#include "velmarin_desktop/src/text_lookup.h"

namespace velmarin_desktop {
namespace {

// Writes each byte as two hex digits and a space, so a failure shows which bytes differ even when
// the glyphs look alike. The wave dash U+301C becomes "e3 80 9c ": 0xe3 >> 4 is 14, giving 'e',
// and 0xe3 & 15 is 3.
std::string hex(std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // The bytes must be unsigned: where char is signed, those from 0x80 up would be negative and
    // index before the start of kDigits.
    for (unsigned char c : text) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
        out += ' ';
    }
    return out;
}

// The search resumes one character after each hit, so overlapping matches count: "aa" is found
// twice in "aaa". An empty word would match at each position and at the end.
std::size_t occurrences(std::string_view text, std::string_view word) {
    std::size_t n = 0;
    for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

TEST(EastAsianTexts, SpotRowsHoldTheirExactCharacters) {
    struct Case {
        const char* locale;
        const char* key;
        const char* text;
    };
    // Escapes spell out the punctuation that has a twin, so an editor or a reader can't swap it
    // unnoticed. The choice differs by language and even by key: the Korean ranges use an ASCII
    // tilde in one row and U+2013 in another. Placeholders such as %{id} stay in the expected text
    // because the lookup returns it unfilled.
    const Case cases[] = {
        {"ja", "peg.paid_after.peg_out_delayed", "20\u301c30 分"},  // a wave dash, not U+FF5E
        {"ja", "peg.paid_after.peg_in_delayed", "3\u301c103 承認"},
        {"ko", "peg.paid_after.peg_in_delayed", "3~103 컨펌"},  // an ASCII tilde
        {"ko", "peg.paid_after.peg_out_delayed", "20\u201330분"},
        {"zh-CN", "peg.paid_after.peg_out_delayed", "20\u201330 分钟后"},
        {"ja", "jade.error.no_matching_device",
         "接続されているデバイスのいずれも、このウォレットの Jade\uff08%{id}\uff09ではありません"},
        {"zh-CN", "jade.error.no_matching_device",
         "已连接的设备中没有此钱包的 Jade\uff08%{id}\uff09"},
        {"ko", "jade.error.no_matching_device", "연결된 기기 중 이 지갑의 Jade(%{id})가 없습니다"},
        {"ja", "notify.balance.one", "残高\uff1a%{balance}"},
        {"zh-CN", "notify.body.wallet", "钱包\uff1a%{name}"},
        {"ja", "peg.error.below_min", "ネットワーク手数料差引後の最小額\uff1a%{amount} %{ticker}"},
        {"zh-CN", "peg.fee_rate.blocks", "%{blocks} 个区块\uff08%{rate}\uff09"},
        {"ko", "peg.fee_rate.blocks", "%{blocks}블록 (%{rate})"},
        {"ko", "notify.title.swapped_amounts", "%{lost} \u2192 %{gained} 스왑"},
        {"ko", "model.error.open_wallet", "지갑 %{file_path}을(를) 열 수 없습니다: %{err}"},
        {"ko", "model.error.wallet_already_open", "지갑 %{file_name}이(가) 이미 열려 있습니다"},
        {"ko", "jade.error.firmware_too_old",
         "Jade 펌웨어 %{version}은(는) 너무 오래되었습니다. 서명하려면 %{needed} 이상이 "
         "필요합니다"},
        {"ja", "peg.status.not_connected",
         "Velmarin サーバーに接続されていません。再接続しています\u2026"},
        {"ja", "tx.kind.peg_in", "ペグイン"},
        {"ko", "tx.kind.peg_in", "Peg-in"},
        {"zh-CN", "language.name", "简体中文"},
        {"ko", "language.name", "한국어"},
    };
    for (const Case& c : cases) {
        // The locale is passed in, so this test doesn't touch the current language, unlike the
        // ones below.
        auto text = backend_translate(c.locale, c.key);
        ASSERT_TRUE(text) << c.locale << " " << c.key;
        EXPECT_EQ(hex(*text), hex(c.text)) << c.locale << " " << c.key << ": " << *text;
    }
}

TEST(EastAsianTexts, RepeatTheTickerWhereTheLanguageNamesItAgain) {
    struct Case {
        const char* locale;
        std::size_t sent_asset;  // in send.error.fee_asset_must_be_sent_asset
        std::size_t not_held;    // in send.error.uri_asset_not_held
    };
    for (const Case& c :
         {Case{"ja", 3, 2}, Case{"ko", 2, 2}, Case{"zh-CN", 2, 2}, Case{"en", 2, 1}}) {
        // The text functions take no locale and follow the current language, so the guard must be
        // in place before they are called and is renewed for each row.
        ScopedLanguage language(c.locale);
        EXPECT_EQ(occurrences(texts::send::error::fee_asset_must_be_sent_asset({.ticker = "LBTC"}),
                              "LBTC"),
                  c.sent_asset)
            << c.locale;
        EXPECT_EQ(occurrences(texts::send::error::uri_asset_not_held({.ticker = "USDt"}), "USDt"),
                  c.not_held)
            << c.locale;
    }
    // A count can't show where the ticker stands, so the Japanese sentence, with its three uses of
    // LBTC, is also compared whole.
    ScopedLanguage japanese("ja");
    EXPECT_EQ(texts::send::error::fee_asset_must_be_sent_asset({.ticker = "LBTC"}),
              "LBTC を送金するトランザクションは手数料を LBTC で支払います。手数料アセットとして "
              "LBTC を選択してください。");
}

TEST(EastAsianTexts, PluralsNameTheDigitOneAndFitEveryOtherCount) {
    // Picks the form as a caller has to: one() takes no count and carries the digit in its own
    // text, while other() fills in the number given.
    auto wrong_pin = [](std::int64_t left) {
        return plural_is_one(left) ? texts::pin::wrong_pin::one()
                                   : texts::pin::wrong_pin::other({.attempts_left = left});
    };
    auto expected = [](std::int64_t minutes) {
        return plural_is_one(minutes) ? texts::ostrelle::expected::one()
                                      : texts::ostrelle::expected::other({.minutes = minutes});
    };
    struct Case {
        const char* locale;
        std::int64_t count;
        const char* pin;
        const char* minutes;
    };
    // 0 and 21 guard the choice of form. Some languages treat 21 like 1, but here that would pick
    // one() and show 1 attempt left; plural_is_one(21) has to be false so that other() prints 21.
    const Case cases[] = {
        {"ja", 1, "PIN が違います。残り 1 回です", "約 1 分"},
        {"ja", 0, "PIN が違います。残り 0 回です", "約 0 分"},
        {"ja", 21, "PIN が違います。残り 21 回です", "約 21 分"},
        {"ko", 1, "잘못된 PIN입니다, 남은 시도 1회", "약 1분"},
        {"ko", 2, "잘못된 PIN입니다, 남은 시도 2회", "약 2분"},
        {"zh-CN", 1, "PIN 错误，还剩 1 次机会", "约 1 分钟"},
        {"zh-CN", 21, "PIN 错误，还剩 21 次机会", "约 21 分钟"},
    };
    for (const Case& c : cases) {
        // Both lambdas read the current language when called, so one guard serves the two checks
        // of a row.
        ScopedLanguage language(c.locale);
        EXPECT_EQ(wrong_pin(c.count), c.pin) << c.locale << " " << c.count;
        EXPECT_EQ(expected(c.count), c.minutes) << c.locale << " " << c.count;
    }
}

}  // namespace
}  // namespace velmarin_desktop
