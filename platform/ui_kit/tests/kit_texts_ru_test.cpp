// The kit's own Russian table: a key it lacked would fall back to English without a trace.
#include <gtest/gtest.h>

#include "platform/ui_kit/src/kit_texts.h"

namespace ui_kit::texts {
namespace {

TEST(KitTextsRu, HoldsEveryEnglishKeyInTheSameOrder) {
    std::span<const Entry> english_texts = english();
    std::span<const Entry> russian = own_table("ru");
    ASSERT_EQ(russian.size(), english_texts.size());
    for (std::size_t i = 0; i < english_texts.size(); ++i) {
        EXPECT_EQ(russian[i].key, english_texts[i].key);
        EXPECT_NE(russian[i].text, english_texts[i].text) << russian[i].key;
    }
    EXPECT_TRUE(own_table("RU").empty());  // codes match exactly
    Extension before = set_extension(nullptr);
    EXPECT_EQ(text_in("ru-RU", "menu.select_all"), "Выделить всё");
    EXPECT_EQ(text_in("uk", "menu.select_all"), "Select all");  // no sibling: English
    set_extension(before);
}

}  // namespace
}  // namespace ui_kit::texts
