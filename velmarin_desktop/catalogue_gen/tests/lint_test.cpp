/*
 * Checks the lint by the exact text of its findings. Most tests load fixture files into a
 * LintInput, change a row in memory with seed, run lint_catalogue and compare the whole list of
 * messages, order included. That works only while the untouched fixtures give no finding, which
 * the first test makes sure of. Model and Ui have separate fixtures, since given rows go with the
 * first and kit keys with the second. The last test runs lint_directory on real files, because a
 * raw character and its escape can't be told apart once the JSON is parsed.
 */
#include "velmarin_desktop/catalogue_gen/src/lint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "velmarin_desktop/catalogue_gen/src/read.h"

namespace catalogue_gen {
namespace {

// The path is joined from adjacent string literals, so VELMARIN_SOURCE_DIR must be defined as a
// quoted literal. It points into the source tree; the tests only read there.
const std::string kFixtures =
    VELMARIN_SOURCE_DIR "/velmarin_desktop/catalogue_gen/tests/fixtures/lint";
// The kit's keys are written without the "kit." that they carry in the catalogue: "month.may" here
// is the row "kit.month.may" in a locale's file.
const std::vector<std::string> kKitKeys = {"menu.copy", "month.may"};

// Reads each entry of a fixture directory as a source file, so a stray file of another kind there
// fails the tests. The standard leaves the order of directory entries open, so nothing may count
// on a file's position in the result.
std::vector<SourceFile> read_all(const std::string& dir) {
    std::vector<SourceFile> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        auto file = read_source_file(entry.path().string());
        // EXPECT, not ASSERT: the ASSERT macros return without a value, which doesn't compile in a
        // function that returns a vector. A file that fails to read is reported and left out.
        EXPECT_TRUE(file) << entry.path();
        if (file) files.push_back(std::move(*file));
    }
    return files;
}

// Reads the files anew at each call, so the caller owns a fresh copy and a seeded fault can't
// reach the next case.
LintInput model_fixture() {
    return {
        Catalogue::Model, read_all(kFixtures + "/model"), read_all(kFixtures + "/model_given"), {}};
}

// The counterpart for the Ui catalogue: no given rows, but the kit's keys, which the rules on
// "kit." rows need.
LintInput ui_fixture() {
    return {Catalogue::Ui, read_all(kFixtures + "/ui"), {}, kKitKeys};
}

// Keeps the order of the findings, so the comparisons below also pin the order in which the lint
// reports them.
std::vector<std::string> whats(const std::vector<Finding>& findings) {
    std::vector<std::string> out;
    for (const Finding& f : findings) out.push_back(f.what());
    return out;
}

// Sets, adds or (with nothing) drops the row `key` of the locale's file.
void seed(LintInput& input, const std::string& locale, const std::string& key,
          std::optional<std::string> text) {
    // Only the copy in memory changes, never the fixture on disk.
    for (SourceFile& file : input.files) {
        if (file.locale != locale) continue;
        auto it = std::find_if(file.rows.begin(), file.rows.end(),
                               [&](const SourceRow& r) { return r.key == key; });
        // Dropping a row that isn't there is a mistake in the test, not a silent no-op. ASSERT
        // leaves only this function, though: the caller goes on and lints the unchanged input.
        if (!text) {
            ASSERT_NE(it, file.rows.end()) << key;
            file.rows.erase(it);
        } else if (it == file.rows.end()) {
            // A new row goes to the end of the file, whatever its key.
            file.rows.push_back({key, *text});
        } else {
            it->text = *text;
        }
        // One file is changed per call. Leaving here also keeps a successful call from running
        // into the FAIL below the loop, which is meant for a mistyped locale.
        return;
    }
    FAIL() << "no fixture file for " << locale;
}

// The baseline of the seeded tests: a finding in an untouched fixture would turn up in their exact
// lists as well, so look at this test first when many cases fail at once.
TEST(LintCatalogue, TheFixturesPass) {
    EXPECT_EQ(whats(lint_catalogue(model_fixture())), std::vector<std::string>{});
    EXPECT_EQ(whats(lint_catalogue(ui_fixture())), std::vector<std::string>{});
}

// One change to a fixture and the full list of findings it must cause, knock-on findings included.
struct Seeded {
    const char* what;
    const char* locale;
    const char* key;
    std::optional<std::string> text;  // nothing: the row is dropped
    std::vector<std::string> findings;
};

// Each case spoils one row of an otherwise clean catalogue, so its list shows which rules that one
// fault touches and that the others stay quiet.
TEST(LintCatalogue, RejectsEachSeededBadCopyOfTheModelCatalogue) {
    // One fault can break several rules. "En attente de l’état..." writes three full stops,
    // thereby ends with a full stop, and lacks the … of an ongoing state: three findings. Some
    // rules go by row: in French, common.swap_failed wants U+00A0 before its colon, while
    // common.save_failed wants an ordinary space. In the tab case, "Jade\test" is no typing slip:
    // \t is the tab and "est" the word after it.
    const Seeded cases[] = {
        {"a missing key",
         "fr",
         "jade.error.locked",
         std::nullopt,
         {"fr:jade.error.locked: the key is missing (English has it)"}},
        {"a key of its own",
         "fr",
         "jade.error.extra",
         "en trop",
         {"fr:jade.error.extra: the key is not in English"}},
        {"a renamed placeholder",
         "fr",
         "common.swap_failed",
         "échec de l’échange\u00a0: %{error}",
         {"fr:common.swap_failed: the placeholder %{err} is missing",
          "fr:common.swap_failed: the placeholder %{error} is not in English"}},
        {"a dropped placeholder",
         "fr",
         "common.save_failed",
         "L’enregistrement a échoué : %{err}",
         {"fr:common.save_failed: the placeholder %{file} is missing"}},
        {"a repeat English does not have",
         "fr",
         "send.error.uri_asset_not_held",
         "la demande est en %{ticker}, ce portefeuille n’a pas de %{ticker}",
         {"fr:send.error.uri_asset_not_held: the placeholder %{ticker} occurs 2 times, not 1",
          "fr:send.error.uri_asset_not_held: the text differs from the given row"}},
        {"a repeat the locale must have",
         "ja",
         "send.error.uri_asset_not_held",
         "支払い要求は %{ticker} ですが、このウォレットは保有していません",
         {"ja:send.error.uri_asset_not_held: the placeholder %{ticker} occurs 1 times, not 2"}},
        {"an ordinary space for a no-break space",
         "fr",
         "common.swap_failed",
         "échec de l’échange : %{err}",
         {"fr:common.swap_failed: a colon follows a no-break space (\\u00a0)"}},
        {"a no-break space where the row wants an ordinary one",
         "fr",
         "common.save_failed",
         "L’enregistrement de %{file} a échoué\u00a0: %{err}",
         {"fr:common.save_failed: a colon here follows an ordinary space"}},
        {"a colon without a space",
         "fr",
         "common.swap_failed",
         "échec de l’échange: %{err}",
         {"fr:common.swap_failed: a colon follows a no-break space (\\u00a0)"}},
        {"a colon more than English",
         "fr",
         "jade.error.locked",
         "le Jade\u00a0: verrouillé",
         {"fr:jade.error.locked: the text has another number of colons than English"}},
        {"three full stops",
         "fr",
         "peg.status.waiting",
         "En attente de l’état...",
         {"fr:peg.status.waiting: the text writes three full stops; an ellipsis is the one "
          "character …",
          "fr:peg.status.waiting: the text may not end with a full stop, as English does not",
          "fr:peg.status.waiting: an ongoing state ends with …"}},
        {"an ellipsis on a finished state",
         "fr",
         "jade.error.locked",
         "le Jade est verrouillé…",
         {"fr:jade.error.locked: only an ongoing state ends with …"}},
        {"a double quote",
         "fr",
         "jade.error.locked",
         "le \"Jade\" est verrouillé",
         {"fr:jade.error.locked: the text holds a double quote"}},
        {"a trailing blank",
         "fr",
         "jade.error.locked",
         "le Jade est verrouillé ",
         {"fr:jade.error.locked: the text begins or ends with white space"}},
        {"a tab",
         "fr",
         "jade.error.locked",
         "le Jade\test verrouillé",
         {"fr:jade.error.locked: the text holds a line break, a tab or another control "
          "character"}},
        {"a dropped product word",
         "fr",
         "jade.error.locked",
         "l’appareil est verrouillé",
         {"fr:jade.error.locked: the product word Jade is missing"}},
        {"a row equal to English outside the listed set",
         "fr",
         "common.swap_failed",
         "swap failed: %{err}",
         {"fr:common.swap_failed: a colon follows a no-break space (\\u00a0)",
          "fr:common.swap_failed: the text equals English"}},
        {"a listed row that left the English text",
         "fr",
         "tx.kind.peg_in",
         "Entrée",
         {"fr:tx.kind.peg_in: the text keeps the English text in this locale"}},
        {"a dropped full stop",
         "fr",
         "common.high_network_fee",
         "Les frais de réseau sont élevés. Vérifiez le taux avant d’envoyer",
         {"fr:common.high_network_fee: the text must end with a full stop, as English does"}},
        {"a full stop English does not have",
         "ja",
         "jade.error.locked",
         "Jade がロックされています。",
         {"ja:jade.error.locked: the text may not end with a full stop, as English does not"}},
        {"a capital on an error fragment",
         "fr",
         "common.swap_failed",
         "Échec de l’échange\u00a0: %{err}",
         {"fr:common.swap_failed: an error fragment begins in lower case"}},
        {"an ASCII apostrophe in French",
         "fr",
         "peg.status.waiting",
         "En attente de l'état…",
         {"fr:peg.status.waiting: the apostrophe is the typographic one (’)"}},
        {"an ASCII colon in Japanese",
         "ja",
         "common.swap_failed",
         "スワップに失敗しました: %{err}",
         {"ja:common.swap_failed: the colon is the full-width one (：)",
          "ja:common.swap_failed: the full-width colon (：) comes before the embedded value"}},
    };
    // The fixture is loaded inside the loop because seed changes its input; sharing one would pile
    // up the faults of earlier cases.
    for (const Seeded& c : cases) {
        LintInput input = model_fixture();
        seed(input, c.locale, c.key, c.text);
        EXPECT_EQ(whats(lint_catalogue(input)), c.findings) << c.what;
    }
}

// Covers what the model cases don't: the rules on kit texts, the order of the PIN prompt's
// placeholders and plural pairs.
TEST(LintCatalogue, RejectsEachSeededBadCopyOfTheUiCatalogue) {
    // "kitchen.menu.copy" begins with "kit" but not with "kit.", so it must be treated as an
    // ordinary unknown key; a prefix test without the dot would fail here. In the last case the
    // row is added to English itself. That breaks the namespace rule and also makes it a key that
    // pt-BR, which holds no kit texts, is now missing, hence findings in two locales.
    const Seeded cases[] = {
        {"a kit text missing",
         "de",
         "kit.month.may",
         std::nullopt,
         {"de:kit.month.may: the kit text is missing"}},
        {"a kit text the kit does not have",
         "de",
         "kit.menu.paste",
         "Einfügen",
         {"de:kit.menu.paste: the kit has no text with this key"}},
        {"a kit text in a locale whose kit has its own",
         "pt-BR",
         "kit.menu.copy",
         "Copiar",
         {"pt-BR:kit.menu.copy: kit texts belong only to the locales whose kit lacks them"}},
        {"a key of its own outside the kit",
         "de",
         "kitchen.menu.copy",
         "Kopieren",
         {"de:kitchen.menu.copy: the key is not in English"}},
        {"the purpose after the wallet",
         "tr",
         "pin.hint.enter",
         "%{wallet} PIN kodunu %{purpose} için girin.",
         {"tr:pin.hint.enter: the purpose must come before the wallet"}},
        {"the purpose before the wallet",
         "de",
         "pin.hint.enter",
         "Um %{purpose}, geben Sie die PIN von %{wallet} ein.",
         {"de:pin.hint.enter: the wallet must come before the purpose"}},
        {"plural forms that differ where the language has no number",
         "tr",
         "transactions.count.other",
         "%{total} işlemler",
         {"tr:transactions.count.other: the two forms of the plural pair must be the same"}},
        {"a double quote",
         "de",
         "common.copy",
         "\"Kopieren\"",
         {"de:common.copy: the text holds a double quote"}},
        {"an own key in the kit's namespace",
         "en",
         "kit.menu.copy",
         "Copy",
         {"en:kit.menu.copy: an own key may not begin with the kit's namespace",
          "pt-BR:kit.menu.copy: the key is missing (English has it)"}},
    };
    // As in the model test, a fresh fixture for each case keeps the faults apart.
    for (const Seeded& c : cases) {
        LintInput input = ui_fixture();
        seed(input, c.locale, c.key, c.text);
        EXPECT_EQ(whats(lint_catalogue(input)), c.findings) << c.what;
    }
}

// The two steps work on the same input, one after the other: first the given row is reworded, then
// it is dropped.
TEST(LintCatalogue, ComparesTheGivenRowsOfPresentLocalesOnly) {
    LintInput input = model_fixture();
    // ko.json of the given rows has no catalogue file: nothing to compare yet.
    seed(input, "fr", "send.error.uri_asset_not_held",
         "la demande de paiement est en %{ticker}, que ce portefeuille ne possède pas");
    // The reworded text keeps its single %{ticker} and the French typography, so the difference
    // from the given row is the only thing left to report.
    EXPECT_EQ(whats(lint_catalogue(input)),
              std::vector<std::string>{
                  "fr:send.error.uri_asset_not_held: the text differs from the given row"});
    // A dropped row is reported twice, once against English and once against the given rows, since
    // the two comparisons are separate.
    seed(input, "fr", "send.error.uri_asset_not_held", std::nullopt);
    // The extra parentheses are needed: the preprocessor doesn't treat braces as grouping, so the
    // comma between the two strings would split the macro's argument.
    EXPECT_EQ(whats(lint_catalogue(input)),
              (std::vector<std::string>{
                  "fr:send.error.uri_asset_not_held: the key is missing (English has it)",
                  "fr:send.error.uri_asset_not_held: the given row is missing"}));
}

// Here the fault lies in how the file is written, not in its text, so the test needs a file on
// disk and the directory entry point.
TEST(LintDirectory, ReportsARawLookAlikeCharacterByLocaleAndKey) {
    const std::filesystem::path dir = VELMARIN_TEST_OUTPUT_DIR "/lint_raw";
    // Clears what an earlier run left, since a leftover file would be linted too. A directory that
    // doesn't exist is no error here.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(kFixtures + "/model/en.json", dir / "en.json");
    std::ofstream(dir / "fr.json") << "{\"jade.error.locked\": \"le Jade\u00a0est verrouillé\"}";
    std::vector<std::string> got = whats(lint_directory(Catalogue::Model, dir.string(), "", {}));
    // ASSERT, because front() on an empty vector is undefined.
    ASSERT_FALSE(got.empty());
    // Only the first finding is checked, and only its start and the advice on the escape, so the
    // test doesn't depend on the full wording or on what follows.
    EXPECT_TRUE(got.front().starts_with("fr:jade.error.locked: ")) << got.front();
    EXPECT_NE(got.front().find("\\u escape"), std::string::npos) << got.front();
}

}  // namespace
}  // namespace catalogue_gen
