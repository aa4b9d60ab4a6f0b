/*
 * Pins down what check_catalogue accepts and the exact wording and order of its faults, and how
 * placeholder_names lists names. The tests build catalogues in memory, so neither the file system
 * nor the JSON reader takes part. Most compare the full list of messages, which also proves that
 * no further fault was raised; where only the first message is compared, others may follow it. A
 * change to a message in the checker therefore has to be made here too.
 */
#include "velmarin_desktop/catalogue_gen/src/check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace catalogue_gen {
namespace {

// The path is derived from the locale, so the messages for file("de", ...) begin with "de.json: ".
SourceFile file(std::string locale, std::vector<SourceRow> rows) {
    return {locale + ".json", locale, std::move(rows)};
}

// Comparing finished messages rather than structs keeps a failed expectation readable and
// exercises Diagnostic::what as well.
std::vector<std::string> whats(const std::vector<Diagnostic>& diagnostics) {
    std::vector<std::string> out;
    for (const Diagnostic& d : diagnostics) out.push_back(d.what());
    return out;
}

// The three rows cover a text without placeholders, one with two different names and one that
// repeats a name. The keys stand in ascending order and the texts break no rule, so a fault in a
// test that uses this file comes from what the test adds.
const SourceFile kEnglish = file(
    "en", {
              {"common.fee_preset.fast", "Fast"},
              {"common.save_failed", "Saving %{file} failed: %{err}"},
              {"send.error.deduct_fee_no_output", "add a %{ticker} output first, from %{ticker}"},
          });

// Placeholders are compared as a set of names: %{err} may come before %{file}, and one %{ticker}
// answers the two in English.
TEST(CheckCatalogue, AcceptsAGoodCatalogue) {
    SourceFile german = file(
        "de", {
                  {"common.fee_preset.fast", "Schnell"},
                  {"common.save_failed", "%{err} beim Speichern von %{file}"},  // order may differ
                  {"send.error.deduct_fee_no_output",
                   "erst eine %{ticker}-Ausgabe"},  // repeats may differ
              });
    EXPECT_EQ(whats(check_catalogue({kEnglish, german})), std::vector<std::string>{});
}

TEST(CheckCatalogue, NamesTheKeyOfEachPlaceholderFault) {
    struct Case {
        const char* german_text;
        const char* message;
    };
    // The last case renames a placeholder, so %{file} is lacking and %{datei} is foreign at the
    // same time; the expected first message is the one about the lacking name.
    const Case cases[] = {
        {"Speichern fehlgeschlagen: %{err}",
         "de.json: common.save_failed: the text lacks the placeholder %{file} of the English text"},
        {"Speichern von %{file} für %{wallet} fehlgeschlagen: %{err}",
         "de.json: common.save_failed: the text has the placeholder %{wallet}, which the English "
         "text does not have"},
        {"Speichern von %{datei} fehlgeschlagen: %{err}",
         "de.json: common.save_failed: the text lacks the placeholder %{file} of the English text"},
    };
    for (const Case& c : cases) {
        SourceFile german = file("de", {
                                           {"common.fee_preset.fast", "Schnell"},
                                           {"common.save_failed", c.german_text},
                                           {"send.error.deduct_fee_no_output", "erst %{ticker}"},
                                       });
        std::vector<std::string> got = whats(check_catalogue({kEnglish, german}));
        // An assertion rather than an expectation, because front() on an empty vector is undefined
        // and the test has to stop here.
        ASSERT_FALSE(got.empty()) << c.german_text;
        EXPECT_EQ(got.front(), c.message);
    }
}

// The broken text sits in the English file itself, so these rules hold for the reference locale
// too and need no second file to compare with.
TEST(CheckCatalogue, RefusesBrokenTexts) {
    struct Case {
        std::string text;
        const char* reason;
    };
    // The white space at the edges includes the no-break space. In "fa\xc3st" the byte C3 opens a
    // two-byte sequence, but the s after it is no continuation byte.
    const Case cases[] = {
        {"", "the text is empty"},
        {" Fast", "the text begins or ends with white space"},
        {"Fast\u00a0", "the text begins or ends with white space"},
        {"Fa\nst", "the text holds a line break, a tab or another control character"},
        {"Fa\tst", "the text holds a line break, a tab or another control character"},
        {"say \"fast\"", "the text holds a double quote"},
        {"Waiting...", "the text writes three full stops; an ellipsis is the one character …"},
        {"100% fast", "the text holds a % that opens no placeholder"},
        {"fast %{err", "the text holds a %{ that no } closes"},
        {"fast %{Err}", "the placeholder %{Err} is not a snake_case name"},
        {"fast %{}", "the placeholder %{} is not a snake_case name"},
        {"fa\xc3st", "the text is not valid UTF-8"},
        {"\xed\xa0\x80", "the text is not valid UTF-8"},  // a surrogate
        {"\xc0\xae", "the text is not valid UTF-8"},      // an overlong "."
    };
    for (const Case& c : cases) {
        SourceFile english = file("en", {{"common.fee_preset.fast", c.text}});
        // A list of exactly one message: the empty text, for example, is reported as empty and for
        // nothing else.
        EXPECT_EQ(
            whats(check_catalogue({english})),
            std::vector<std::string>{std::string("en.json: common.fee_preset.fast: ") + c.reason})
            << c.text;
    }
}

// The counterpart of the refusals above: the one-character ellipsis passes where three full stops
// do not, and a no-break space is fine inside a text though not at its end. An apostrophe passes
// where a double quote is refused.
TEST(CheckCatalogue, AcceptsTypographyOfTheCatalogues) {
    const char* texts[] = {"Waiting for the status…", "20–30 minutes",
                           "Solde\u00a0: %{balance}", "Coins · %{count}",
                           "can't connect: %{err}",   "PIN 错误，还剩 1 次机会"};
    for (const char* text : texts) {
        EXPECT_TRUE(check_catalogue({file("en", {{"common.text", text}})}).empty()) << text;
    }
}

// Each faulty row gives one message, in file order. The second common.b counts as a repeat, not as
// out of order, and a malformed key is reported for its form alone: "common" would also sort
// before common.b, yet no message says so.
TEST(CheckCatalogue, RefusesDuplicateUnsortedAndMalformedKeys) {
    SourceFile english = file("en", {
                                        {"common.b", "B"},
                                        {"common.b", "B again"},
                                        {"common.a", "A"},
                                        {"common", "one segment"},
                                        {"a.b.c.d", "four segments"},
                                        {"Common.c", "capital"},
                                        {"common..c", "empty segment"},
                                    });
    EXPECT_EQ(whats(check_catalogue({english})),
              (std::vector<std::string>{
                  "en.json: common.b: the key occurs twice",
                  "en.json: common.a: the keys are not in ascending order: this one comes before "
                  "common.b",
                  "en.json: common: a key is two or three dotted segments of a-z, 0-9 and _, each "
                  "beginning with a letter",
                  "en.json: a.b.c.d: a key is two or three dotted segments of a-z, 0-9 and _, each "
                  "beginning with a letter",
                  "en.json: Common.c: a key is two or three dotted segments of a-z, 0-9 and _, "
                  "each beginning with a letter",
                  "en.json: common..c: a key is two or three dotted segments of a-z, 0-9 and _, "
                  "each beginning with a letter",
              }));
}

// The missing keys come first, in English order, and the surplus ones after them. That is why
// common.zz_extra is last here although it sorts before send.error.deduct_fee_no_output.
TEST(CheckCatalogue, HoldsEveryLocaleToTheEnglishKeys) {
    SourceFile french = file("fr", {
                                       {"common.fee_preset.fast", "Rapide"},
                                       {"common.zz_extra", "En trop"},
                                   });
    EXPECT_EQ(whats(check_catalogue({kEnglish, french})),
              (std::vector<std::string>{
                  "fr.json: common.save_failed: the key is missing (en.json has it)",
                  "fr.json: send.error.deduct_fee_no_output: the key is missing (en.json has it)",
                  "fr.json: common.zz_extra: the key is not in en.json",
              }));
}

TEST(CheckCatalogue, AdmitsNamespacedExtraKeysOnlyInTheListedLocales) {
    // Both conditions must hold for an extra key: its namespace is kit, and its locale is one of
    // these two.
    const ExtraKeys kit{"kit", {"de", "sv"}};
    // The extra key goes between the common and send rows because kit and kitx sort there;
    // anywhere else the order rule would add a fault of its own.
    auto with_extra = [](std::string locale, std::string extra_key) {
        return file(std::move(locale), {
                                           {"common.fee_preset.fast", "Snabb"},
                                           {"common.save_failed", "%{file}: %{err}"},
                                           {std::move(extra_key), "Kopiera"},
                                           {"send.error.deduct_fee_no_output", "%{ticker}"},
                                       });
    };
    EXPECT_EQ(whats(check_catalogue({kEnglish, with_extra("sv", "kit.menu.copy")}, kit)),
              std::vector<std::string>{});
    // The namespace has to match as a whole segment; kitx merely begins with the same letters.
    EXPECT_EQ(whats(check_catalogue({kEnglish, with_extra("sv", "kitx.menu.copy")}, kit)),
              std::vector<std::string>{"sv.json: kitx.menu.copy: the key is not in en.json"});
    // The right namespace does not help a locale that is not listed.
    EXPECT_EQ(whats(check_catalogue({kEnglish, with_extra("fr", "kit.menu.copy")}, kit)),
              std::vector<std::string>{"fr.json: kit.menu.copy: the key is not in en.json"});
    // Without the option no locale may extend English.
    EXPECT_EQ(whats(check_catalogue({kEnglish, with_extra("de", "kit.menu.copy")})),
              std::vector<std::string>{"de.json: kit.menu.copy: the key is not in en.json"});
}

TEST(CheckCatalogue, NeedsEnglishAndOneFilePerLocale) {
    // With no English file there is nothing to compare with, so this is the only fault, and it
    // carries the word catalogue in place of a path.
    EXPECT_EQ(whats(check_catalogue({file("de", {{"common.a", "A"}})})),
              std::vector<std::string>{
                  "catalogue: no file for the locale en, which every other follows"});
    SourceFile again = kEnglish;
    // A different path with the same locale shows that files are told apart by locale, and lets
    // the message name both of them.
    again.path = "other/en.json";
    EXPECT_EQ(
        whats(check_catalogue({kEnglish, again})),
        std::vector<std::string>{"other/en.json: a second file for the locale en, beside en.json"});
    // The file has no rows, so it also lacks the English keys; only the first message is compared,
    // which must be the one about the name.
    SourceFile odd = file("de_DE", {});
    EXPECT_EQ(whats(check_catalogue({kEnglish, odd})).front(),
              "de_DE.json: the file name is no locale code (letters, digits, -)");
}

// Different keys can still end up as the same C++ name. In the first case peg::status would have
// to be both an accessor and a namespace, which C++ does not allow.
TEST(CheckCatalogue, RefusesKeysThatMakeClashingAccessors) {
    struct Case {
        std::vector<SourceRow> rows;
        const char* message;
    };
    // The word default is a C++ keyword, and its accessor is expected to clash with that of
    // default_. In the last case an underscore before a digit is not enough to keep two names
    // apart. The rows of each case are in ascending order, so the clash is the only fault.
    const Case cases[] = {
        {{{"peg.status", "Status"}, {"peg.status.waiting", "Waiting"}},
         "en.json: peg.status: the key makes the accessor name peg::status, which the key "
         "peg.status.waiting uses as a namespace"},
        {{{"settings.electrum.default", "Default"}, {"settings.electrum.default_", "Default"}},
         "en.json: settings.electrum.default_: the key makes the same accessor name as "
         "settings.electrum.default"},
        {{{"tx.time.pending1", "%{a}"}, {"tx.time.pending_1", "%{a}"}},
         "en.json: tx.time.pending_1: the key makes the same accessor name as tx.time.pending1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(whats(check_catalogue({file("en", c.rows)})),
                  std::vector<std::string>{c.message});
    }
}

// Repeats are kept, so a caller that wants the set of names has to reduce the list itself. Braces
// without a % before them open no placeholder and are not an error.
TEST(PlaceholderNames, ListsNamesInOrderWithRepeats) {
    EXPECT_EQ(placeholder_names("a %{ticker} b %{err} c %{ticker}").value(),
              (std::vector<std::string>{"ticker", "err", "ticker"}));
    EXPECT_EQ(placeholder_names("no placeholder {here}").value(), std::vector<std::string>{});
}

}  // namespace
}  // namespace catalogue_gen
