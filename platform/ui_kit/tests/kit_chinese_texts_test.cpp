// The kit's own Simplified Chinese table: the one CJK language whose texts the kit carries
// itself, since the application's catalogue has no kit rows for it.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "platform/ui_kit/src/kit_texts.h"

namespace ui_kit::texts {
namespace {

TEST(KitChineseTexts, TranslatesEveryEnglishKeyInTheSameOrder) {
    std::span<const Entry> english_texts = english();
    std::span<const Entry> chinese = own_table("zh-CN");
    ASSERT_EQ(chinese.size(), english_texts.size());
    for (std::size_t i = 0; i < chinese.size(); ++i) {
        EXPECT_EQ(chinese[i].key, english_texts[i].key);
        EXPECT_FALSE(chinese[i].text.empty()) << chinese[i].key;
        EXPECT_NE(chinese[i].text, english_texts[i].text) << chinese[i].key;
    }
    for (const char* other : {"zh", "zh-TW", "zh-cn", "ZH-CN"}) {
        EXPECT_TRUE(own_table(other).empty()) << other;  // codes match exactly
    }
}

TEST(KitChineseTexts, ServesTheLocaleAndItsPrivateVariantsOnly) {
    Extension previous = set_extension(nullptr);
    struct Case {
        const char* locale;
        const char* key;
        const char* text;
    };
    const Case cases[] = {
        {"zh-CN", "month.march", "三月"},        {"zh-CN", "month.december", "十二月"},
        {"zh-CN-x-test", "weekday.sun", "周日"}, {"zh-CN", "select.placeholder", "请选择…"},
        {"zh", "month.march", "March"},  // a parent never reaches its child
        {"zh-TW", "menu.copy", "Copy"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_in(c.locale, c.key), c.text) << c.locale << " " << c.key;
    }
    set_language("zh-CN");
    EXPECT_EQ(month_name(1), "一月");
    EXPECT_EQ(weekday_abbreviation(6), "周六");
    set_language("en");
    set_extension(previous);
}

}  // namespace
}  // namespace ui_kit::texts
