// The model catalogue in Russian, Ukrainian and Turkish: rows fixed beforehand compared byte for
// byte (as hex, so that a look-alike dash, apostrophe or arrow shows), the number-neutral plural
// wording, and the ticker these locales name twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "generated/velmarin_desktop/model_texts.h"
#include "velmarin_desktop/src/current_language.h"
#include "velmarin_desktop/src/i18n.h"
#include "velmarin_desktop/src/model_catalogue.h"
#include "velmarin_desktop/src/text_lookup.h"

namespace velmarin_desktop {
namespace {

// Gives two lowercase digits per byte, high half first, so the byte 0xd0 picks entries 13 and 0
// and becomes "d0". Reading each byte as unsigned char matters: where char is signed, a non-ASCII
// byte would be negative and index before the table.
std::string hex(std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

TEST(RuUkTrTexts, SpotRowsHoldTheirExactCharacters) {
    struct Row {
        const char* locale;
        const char* key;
        bool whole;       // false: the hex is of the text's leading part
        const char* hex;  // UTF-8
    };
    const Row rows[] = {
        {"ru", "language.name", true, "d0a0d183d181d181d0bad0b8d0b9"},
        // U+2013 en dash between the numbers.
        {"ru", "peg.paid_after.peg_out_delayed", true, "3230e28093333020d0bcd0b8d0bdd183d182"},
        {"ru", "ostrelle.expected.other", true,
         "d0bfd180d0b8d0bcd0b5d180d0bdd0be20d0b7d0b020257b6d696e757465737d20d0bcd0b8d0bd"},
        {"ru", "pin.wrong_pin.other", true,
         "d0bdd0b5d0b2d0b5d180d0bdd18bd0b92050494e2dd0bad0bed0b42c20d0bed181d182d0b0d0bbd0bed181d1"
         "8c20d0bfd0bed0bfd18bd182d0bed0ba3a20257b617474656d7074735f6c6566747d"},
        // "Строка %{line} — счёт AMP0": U+2014 em dash, and ё.
        {"ru", "add_wallet.watch_only.amp0_needs_file", false,
         "d0a1d182d180d0bed0bad0b020257b6c696e657d20e2809420d181d187d191d18220414d5030"},
        {"uk", "language.name", true, "d0a3d0bad180d0b0d197d0bdd181d18cd0bad0b0"},
        // U+2019 as the apostrophe of "з’єднання".
        {"uk", "tx.peg_status.not_connected", true,
         "d09dd0b5d0bcd0b0d19420d0b7e28099d194d0b4d0bdd0b0d0bdd0bdd18f20d196d0b720d181d0b5d180d0b2"
         "d0b5d180d0bed0bc2056656c6d6172696e"},
        {"uk", "peg.fee_rate.blocks", true,
         "d091d0bbd0bed0bad196d0b23a20257b626c6f636b737d2028257b726174657d29"},
        {"uk", "add_wallet.watch_only.amp0_needs_file", false,
         "d0a0d18fd0b4d0bed0ba20257b6c696e657d20e2809420d180d0b0d185d183d0bdd0bed0ba20414d5030"},
        {"tr", "language.name", true, "54c3bc726bc3a765"},
        // U+2192 arrow.
        {"tr", "notify.title.swapped_amounts", true,
         "54616b61733a20257b6c6f73747d20e2869220257b6761696e65647d"},
        // Dotless ı, ğ and the ASCII apostrophe of a suffix.
        {"tr", "jade.error.no_matching_device", true,
         "6261c49f6cc4b120636968617a6c6172c4b16e206869c3a7626972692062752063c3bc7a64616ec4b16e204a"
         "6164652769206465c49f696c2028257b69647d29"},
        {"tr", "model.error.wallet_already_open", true,
         "63c3bc7a64616e207a6174656e2061c3a7c4b16b3a20257b66696c655f6e616d657d"},
        {"tr", "peg.paid_after.peg_out_delayed", true, "3230e2809333302064616b696b61"},
    };
    for (const Row& row : rows) {
        // The locale is passed in directly here, so this test neither sets nor depends on the
        // current language. The assertion below has to stop the test on a missing text, because
        // the next line dereferences it.
        auto text = backend_translate(row.locale, row.key);
        ASSERT_TRUE(text) << row.locale << " " << row.key;
        std::string got = hex(*text);
        // The length counts hex digits, two per UTF-8 byte: "Türkçe" has six letters but eight
        // bytes, so 16 digits. A text shorter than the expected part is left short by substr and
        // still fails the comparison.
        if (!row.whole) got = got.substr(0, std::string_view(row.hex).size());
        EXPECT_EQ(got, row.hex) << row.locale << " " << row.key << ": " << *text;
    }
}

TEST(RuUkTrTexts, AreListedAndNamedInTheirOwnLanguage) {
    std::vector<std::string> languages = i18n::languages();
    struct Case {
        const char* code;
        const char* name;
    };
    // The last two codes carry a region and must resolve to the name of their base language. They
    // are left out of the list check below, which covers the plain codes alone.
    for (const Case& c : {Case{"ru", "Русский"}, Case{"uk", "Українська"}, Case{"tr", "Türkçe"},
                          Case{"ru-UA", "Русский"}, Case{"tr-CY", "Türkçe"}}) {
        EXPECT_EQ(i18n::name(c.code), c.name) << c.code;
    }
    for (const char* code : {"ru", "uk", "tr"}) {
        EXPECT_NE(std::find(languages.begin(), languages.end(), code), languages.end()) << code;
    }
}

// The "one" form writes its count as a word and takes no argument, so it can serve only the count
// 1. The "other" form puts the number after the noun phrase, which spares the noun from agreeing
// with it: 0, 2 and 21 all read "осталось попыток: N".
TEST(RuUkTrTexts, OtherFormFitsEveryCountButOne) {
    struct Case {
        const char* locale;
        int count;
        const char* text;
    };
    const Case cases[] = {
        {"ru", 1, "неверный PIN-код, осталась одна попытка"},
        {"ru", 0, "неверный PIN-код, осталось попыток: 0"},
        {"ru", 2, "неверный PIN-код, осталось попыток: 2"},
        {"ru", 21, "неверный PIN-код, осталось попыток: 21"},  // never the "one" form
        {"uk", 1, "неправильний PIN, залишилася одна спроба"},
        {"uk", 21, "неправильний PIN, залишилося спроб: 21"},
        {"tr", 1, "yanlış PIN, bir deneme hakkı kaldı"},
        {"tr", 0, "yanlış PIN, kalan deneme hakkı: 0"},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so one row's language object is gone before the next row makes
        // its own. The generated text functions get no locale and depend on this setting.
        ScopedLanguage language(c.locale);
        std::string text = plural_is_one(c.count)
                               ? texts::pin::wrong_pin::one()
                               : texts::pin::wrong_pin::other({.attempts_left = c.count});
        EXPECT_EQ(text, c.text) << c.locale << " " << c.count;
    }
    ScopedLanguage russian("ru");
    // The abbreviated "мин" does not inflect, so 21 needs no separate wording here either.
    EXPECT_EQ(texts::ostrelle::expected::other({.minutes = 21}), "примерно за 21 мин");
}

// A single ticker argument has to fill both places in the sentence. The "uk-UA" row expects
// exactly the "uk" text, so a regional code must reach the base language's catalogue through the
// current language too.
TEST(RuUkTrTexts, NameTheTickerOfAPaymentRequestTwice) {
    struct Case {
        const char* locale;
        const char* text;
    };
    const Case cases[] = {
        {"ru", "запрос на оплату в LBTC, а в этом кошельке нет LBTC"},
        {"uk", "запит на оплату в LBTC, а в цьому гаманці немає LBTC"},
        {"tr", "ödeme talebi LBTC cinsinden, bu cüzdanda hiç LBTC yok"},
        {"uk-UA", "запит на оплату в LBTC, а в цьому гаманці немає LBTC"},
    };
    for (const Case& c : cases) {
        ScopedLanguage language(c.locale);
        EXPECT_EQ(texts::send::error::uri_asset_not_held({.ticker = "LBTC"}), c.text) << c.locale;
    }
}

}  // namespace
}  // namespace velmarin_desktop
