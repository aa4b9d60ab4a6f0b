// The PIN prompt is one sentence made of two catalogues: the UI's frame and the model's purpose.
// Japanese and Korean put the purpose first; each purpose must read well in that place.
#include <gtest/gtest.h>

#include <string>

#include "generated/velmarin_desktop/model_texts.h"
#include "generated/velmarin_desktop/ui/ui_texts.h"
#include "velmarin_desktop/src/current_language.h"

namespace velmarin {
namespace {

namespace model = velmarin_desktop::texts;

// Each purpose text is passed as an argument into the prompt's frame, and the result is compared
// with the complete sentence, so word order, spacing and particles are checked together. Frame and
// purpose are both looked up while the case's language is in force.
TEST(PinPromptSentence, EveryPurposeCompletesThePromptInEachLanguage) {
    struct Case {
        const char* locale;
        const char* sign_tx;
        const char* sign_swap;
        const char* sign_peg;
        const char* show_phrase;
    };
    const Case cases[] = {
        {"en", "Enter the PIN of Savings to sign the transaction.",
         "Enter the PIN of Savings to sign the swap.",
         "Enter the PIN of Savings to sign the peg transaction.",
         "Enter the PIN of Savings to show its recovery phrase."},
        {"ja", "トランザクションに署名するには、Savings の PIN を入力してください。",
         "スワップに署名するには、Savings の PIN を入力してください。",
         "ペグトランザクションに署名するには、Savings の PIN を入力してください。",
         "リカバリーフレーズを表示するには、Savings の PIN を入力してください。"},
        {"ko", "트랜잭션에 서명하기 위해 Savings의 PIN을 입력하세요.",
         "스왑에 서명하기 위해 Savings의 PIN을 입력하세요.",
         "페그 트랜잭션에 서명하기 위해 Savings의 PIN을 입력하세요.",
         "복구 문구를 보기 위해 Savings의 PIN을 입력하세요."},
        {"zh-CN", "请输入 Savings 的 PIN 以签署交易。", "请输入 Savings 的 PIN 以签署兑换。",
         "请输入 Savings 的 PIN 以签署 peg 交易。", "请输入 Savings 的 PIN 以显示其恢复短语。"},
    };
    for (const Case& c : cases) {
        velmarin_desktop::ScopedLanguage language(c.locale);
        // The wallet's name is the same for all languages, so the sentences differ only by the
        // frame and the purpose put into it.
        auto prompt = [](const std::string& purpose) {
            return texts::pin::hint::enter({.wallet = "Savings", .purpose = purpose});
        };
        EXPECT_EQ(prompt(model::model::pin_purpose::sign_tx()), c.sign_tx) << c.locale;
        EXPECT_EQ(prompt(model::model::pin_purpose::sign_swap()), c.sign_swap) << c.locale;
        EXPECT_EQ(prompt(model::model::pin_purpose::sign_peg()), c.sign_peg) << c.locale;
        // This purpose comes from the settings texts and not from the group of signing purposes.
        // In English it brings its own "its", which refers back to the wallet named earlier by the
        // frame.
        EXPECT_EQ(prompt(model::settings::recovery_phrase::pin_purpose()), c.show_phrase)
            << c.locale;
    }
}

}  // namespace
}  // namespace velmarin
