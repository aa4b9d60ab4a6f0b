// The punctuation that Japanese, Korean and Chinese translations must keep: full-width colons and
// parentheses where a value is embedded, the ideographic full stop, and Korean's ASCII
// parentheses set tight against the word before them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "velmarin_desktop/catalogue_gen/src/lint.h"

namespace catalogue_gen {
namespace {

// One row of each kind the rules tell apart: a value after a colon, a colon between two clauses,
// an identifier in parentheses, a full sentence.
SourceFile file(std::string locale, std::vector<SourceRow> rows) {
    // The initialisers in braces are evaluated from left to right, so the path is built before
    // locale is moved from.
    return {locale + ".json", std::move(locale), std::move(rows)};
}

// A small catalogue in four locales that raises no finding, built anew on each call so that a test
// can change its copy freely. The given rows and the kit keys stay empty, which leaves the texts
// themselves as the source of findings.
LintInput fixture() {
    LintInput input;
    input.catalogue = Catalogue::Model;
    input.files = {
        file("en",
             {{"add_wallet.watch_only.amp0_needs_file",
               "Line %{line} is an AMP0 account: it can be watched only from a Velmarin export "
               "file that has its login"},
              {"common.high_network_fee",
               "The network fee is high. Check the fee rate before you send."},
              {"common.swap_failed", "swap failed: %{err}"},
              {"jade.error.no_matching_device",
               "none of the connected devices is the Jade of this wallet (%{id})"}}),
        file("ja",
             {{"add_wallet.watch_only.amp0_needs_file",
               "%{line} 行目は AMP0 アカウントです。監視するには、ログイン情報を含む Velmarin "
               "のエクスポートファイルが必要です"},
              {"common.high_network_fee",
               "ネットワーク手数料が高くなっています。送金前に手数料率を確認してください。"},
              {"common.swap_failed", "スワップに失敗しました：%{err}"},
              {"jade.error.no_matching_device",
               "接続されているデバイスのいずれも、このウォレットの Jade（%{id}）ではありません"}}),
        file(
            "ko",
            {{"add_wallet.watch_only.amp0_needs_file",
              "%{line}번째 줄은 AMP0 계정입니다. 로그인 정보가 담긴 Velmarin 내보내기 파일로만 "
              "지켜볼 수 있습니다"},
             {"common.high_network_fee",
              "네트워크 수수료가 높습니다. 보내기 전에 수수료율을 확인하세요."},
             {"common.swap_failed", "스왑에 실패했습니다: %{err}"},
             {"jade.error.no_matching_device", "연결된 기기 중 이 지갑의 Jade(%{id})가 없습니다"}}),
        file("zh-CN",
             {{"add_wallet.watch_only.amp0_needs_file",
               "第 %{line} 行是 AMP0 账户：只能通过包含其登录信息的 Velmarin 导出文件来观察"},
              {"common.high_network_fee", "网络手续费较高。请在发送前检查费率。"},
              {"common.swap_failed", "兑换失败：%{err}"},
              {"jade.error.no_matching_device", "已连接的设备中没有此钱包的 Jade（%{id}）"}}),
    };
    return input;
}

// Gives each finding as "locale:key: rule", the form in which the cases below list them.
std::vector<std::string> whats(const std::vector<Finding>& findings) {
    std::vector<std::string> out;
    for (const Finding& f : findings) out.push_back(f.what());
    return out;
}

// Replaces the text of a row that exists and never adds one, so each locale keeps the same keys as
// English.
void set(LintInput& input, const std::string& locale, const std::string& key,
         const std::string& text) {
    for (SourceFile& f : input.files) {
        if (f.locale != locale) continue;
        for (SourceRow& row : f.rows) {
            if (row.key == key) {
                row.text = text;
                return;
            }
        }
    }
    // Reached when no row matches, so a mistyped locale or key cannot pass unnoticed. FAIL leaves
    // only this function; the caller goes on to lint the unchanged fixture.
    FAIL() << locale << " " << key;
}

// The baseline for the test below: as the fixture gives no findings, whatever a seeded case
// reports comes from the one text it replaces. Chinese keeps the clause colon in full width, while
// Japanese and Korean end the sentence there.
TEST(LintEastAsian, TheFixturePasses) {
    // A clause colon turned into "。" is no fault; only a colon before a value must stay one.
    EXPECT_EQ(whats(lint_catalogue(fixture())), std::vector<std::string>{});
}

// Each case replaces one text of the fixture and lists all the findings expected, so a rule that
// fires too often fails the test as surely as one that stays silent.
TEST(LintEastAsian, RejectsEachSeededPunctuationFault) {
    struct Case {
        const char* what;
        const char* locale;
        const char* key;
        std::string text;
        std::vector<std::string> findings;
    };
    // The full stop cases spoil only the last stop and leave a correct one in the middle, so a
    // single wrong stop is enough for a finding. An ASCII colon before a value breaks two rules:
    // it is not full-width, and the full-width colon expected before %{err} is absent. Putting the
    // value in full-width parentheses breaks only the second rule, and an ASCII colon between
    // clauses only the first, because no value follows it.
    const Case cases[] = {
        {"ASCII parentheses around the id in Japanese",
         "ja",
         "jade.error.no_matching_device",
         "接続されているデバイスのいずれも、このウォレットの Jade(%{id})ではありません",
         {"ja:jade.error.no_matching_device: %{id} stands in full-width parentheses"}},
        {"ASCII parentheses around the id in Chinese",
         "zh-CN",
         "jade.error.no_matching_device",
         "已连接的设备中没有此钱包的 Jade(%{id})",
         {"zh-CN:jade.error.no_matching_device: %{id} stands in full-width parentheses"}},
        {"full-width parentheses in Korean",
         "ko",
         "jade.error.no_matching_device",
         "연결된 기기 중 이 지갑의 Jade（%{id}）가 없습니다",
         {"ko:jade.error.no_matching_device: parentheses are the ASCII ones"}},
        {"a space before the Korean parenthesis",
         "ko",
         "jade.error.no_matching_device",
         "연결된 기기 중 이 지갑의 Jade (%{id})가 없습니다",
         {"ko:jade.error.no_matching_device: no space before the parenthesis around %{id}"}},
        {"a Latin full stop in Japanese",
         "ja",
         "common.high_network_fee",
         "ネットワーク手数料が高くなっています。送金前に手数料率を確認してください.",
         {"ja:common.high_network_fee: the full stop is the ideographic one (。)"}},
        {"a Latin full stop in Chinese",
         "zh-CN",
         "common.high_network_fee",
         "网络手续费较高。请在发送前检查费率.",
         {"zh-CN:common.high_network_fee: the full stop is the ideographic one (。)"}},
        {"an ideographic full stop in Korean",
         "ko",
         "common.high_network_fee",
         "네트워크 수수료가 높습니다. 보내기 전에 수수료율을 확인하세요。",
         {"ko:common.high_network_fee: the full stop is the Latin one (.)"}},
        {"an ASCII colon in Chinese",
         "zh-CN",
         "common.swap_failed",
         "兑换失败: %{err}",
         {"zh-CN:common.swap_failed: the colon is the full-width one (：)",
          "zh-CN:common.swap_failed: the full-width colon (：) comes before the embedded value"}},
        {"the value's colon dropped in Japanese",
         "ja",
         "common.swap_failed",
         "スワップに失敗しました（%{err}）",
         {"ja:common.swap_failed: the full-width colon (：) comes before the embedded value"}},
        {"an ASCII colon between clauses in Japanese",
         "ja",
         "add_wallet.watch_only.amp0_needs_file",
         "%{line} 行目は AMP0 アカウントです: 監視するには Velmarin "
         "のエクスポートファイルが必要です",
         {"ja:add_wallet.watch_only.amp0_needs_file: the colon is the full-width one (：)"}},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, so that the fault of one does not carry over into the next.
        LintInput input = fixture();
        set(input, c.locale, c.key, c.text);
        // The comparison covers the order too: for the ASCII colon in Chinese, the finding about
        // the colon's width comes before the one about the value.
        EXPECT_EQ(whats(lint_catalogue(input)), c.findings) << c.what;
    }
}

}  // namespace
}  // namespace catalogue_gen
