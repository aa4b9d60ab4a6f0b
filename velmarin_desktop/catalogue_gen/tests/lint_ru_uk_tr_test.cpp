// The strict rules as they bear on Russian, Ukrainian and Turkish: Ukrainian typography, the
// repeated ticker of these locales, and the order of the PIN prompt's placeholders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmarin_desktop/catalogue_gen/src/lint.h"

namespace catalogue_gen {
namespace {

// Builds a source file in memory, so these tests need no fixtures on disk. The name is made from
// the locale, "uk" giving "uk.json", to keep the two in step.
SourceFile file(const std::string& locale, std::vector<SourceRow> rows) {
    return {locale + ".json", locale, std::move(rows)};
}

// Lints a two-file model catalogue in which English and the locale hold the same single key, so no
// missing or surplus key adds a finding. Given rows and kit keys stay empty. The findings come
// back unfiltered, those about the English row included, so an example has to satisfy the other
// rules too, or its expected list must name what else it breaks.
std::vector<std::string> model_findings(const std::string& locale, const std::string& key,
                                        const std::string& english, const std::string& text) {
    LintInput input{
        Catalogue::Model, {file("en", {{key, english}}), file(locale, {{key, text}})}, {}, {}};
    std::vector<std::string> out;
    for (const Finding& f : lint_catalogue(input)) out.push_back(f.what());
    return out;
}

// One row of a table-driven test. The findings are the complete expected list in order, not a
// sample, and an empty list means that the text must pass.
struct Case {
    const char* what;
    const char* locale;
    const char* key;
    const char* english;
    const char* text;
    std::vector<std::string> findings;
};

// Good and bad texts share a key and an English text where they can, so that the character under
// test is the only difference between them and the finding can come from nothing else.
TEST(LintRuUkTr, HoldsEachLocaleToItsOwnTypography) {
    const char* kNotConnected = "common.electrum_not_connected";
    const char* kEnglish = "not connected to the Electrum server yet";
    const char* kLiquid = "ostrelle.error.liquid_address";
    const char* kLiquidEnglish = "A Liquid address: USDt stays on Liquid with Send.";
    // The two "з’єднання" rows differ in one character: U+2019 passes, the ASCII ' gives one
    // finding. The Turkish "Jade'i" holds the same ASCII character and must pass, so the
    // apostrophe rule has to depend on the locale. "Кошелёк" and "İşlem" begin with capitals
    // outside ASCII, two bytes long in UTF-8, which a check for A to Z would let through.
    const Case cases[] = {
        {"the Ukrainian apostrophe",
         "uk",
         kNotConnected,
         kEnglish,
         "ще немає з’єднання із сервером Electrum",
         {}},
        {"an ASCII apostrophe in Ukrainian",
         "uk",
         kNotConnected,
         kEnglish,
         "ще немає з'єднання із сервером Electrum",
         {"uk:common.electrum_not_connected: the apostrophe is the typographic one (’)"}},
        {"Ukrainian quotes",
         "uk",
         kLiquid,
         kLiquidEnglish,
         "Це адреса Liquid: USDt у межах Liquid надсилається через «Надіслати».",
         {}},
        {"English quotes in Ukrainian",
         "uk",
         kLiquid,
         kLiquidEnglish,
         "Це адреса Liquid: USDt у межах Liquid надсилається через “Надіслати”.",
         {"uk:ostrelle.error.liquid_address: quotes are written «»"}},
        {"low-high quotes in Ukrainian",
         "uk",
         kLiquid,
         kLiquidEnglish,
         "Це адреса Liquid: USDt у межах Liquid надсилається через „Надіслати“.",
         {"uk:ostrelle.error.liquid_address: quotes are written «»"}},
        // Turkish sets a suffix off a name with the ASCII apostrophe.
        {"a Turkish suffix after a name",
         "tr",
         "jade.error.busy",
         "another transaction is waiting for the Jade",
         "başka bir işlem Jade'i bekliyor",
         {}},
        {"a capital on a Cyrillic error fragment",
         "ru",
         "common.wallet_closed",
         "the wallet is closed",
         "Кошелёк закрыт",
         {"ru:common.wallet_closed: an error fragment begins in lower case"}},
        {"a capital on a Turkish error fragment",
         "tr",
         "common.wallet_closed",
         "the wallet is closed",
         "İşlem kapalı",
         {"tr:common.wallet_closed: an error fragment begins in lower case"}},
        {"a Ukrainian ongoing state without its ellipsis",
         "uk",
         "tx.peg_status.waiting_status",
         "Waiting for the status…",
         "Очікування статусу",
         {"uk:tx.peg_status.waiting_status: an ongoing state ends with …"}},
    };
    // EXPECT lets the loop go on after a mismatch, so one run shows each failing row; the streamed
    // label tells which it was.
    for (const Case& c : cases) {
        EXPECT_EQ(model_findings(c.locale, c.key, c.english, c.text), c.findings) << c.what;
    }
}

// English names the ticker once, yet these locales need it twice, so the expected count can't be
// taken from the English text for this key. The count is exact, not a minimum: one occurrence and
// three are both reported as "not 2".
TEST(LintRuUkTr, WantsTheTickerOfAPaymentRequestTwice) {
    const char* kKey = "send.error.uri_asset_not_held";
    const char* kEnglish = "the payment request is for %{ticker}, which this wallet has none of";
    // The Russian pair shows the rule at work: "в %{ticker}, а ... нет %{ticker}" has two and
    // passes, while the shorter sentence has one and gets "occurs 1 times, not 2". The last row
    // uses another key, whose English text already has two tickers, so there the wanted 2 agrees
    // with English.
    const Case cases[] = {
        {"twice in Russian",
         "ru",
         kKey,
         kEnglish,
         "запрос на оплату в %{ticker}, а в этом кошельке нет %{ticker}",
         {}},
        {"once in Russian",
         "ru",
         kKey,
         kEnglish,
         "запрос на оплату в %{ticker} не выполнить",
         {"ru:send.error.uri_asset_not_held: the placeholder %{ticker} occurs 1 times, not 2"}},
        {"once in Ukrainian",
         "uk",
         kKey,
         kEnglish,
         "запит на оплату в %{ticker}",
         {"uk:send.error.uri_asset_not_held: the placeholder %{ticker} occurs 1 times, not 2"}},
        {"three times in Turkish",
         "tr",
         kKey,
         kEnglish,
         "ödeme talebi %{ticker} cinsinden, bu cüzdanda hiç %{ticker} yok (%{ticker})",
         {"tr:send.error.uri_asset_not_held: the placeholder %{ticker} occurs 3 times, not 2"}},
        // The other repeated row keeps the English count here; only "ja" names it three times.
        {"a third ticker in Turkish",
         "tr",
         "send.error.fee_asset_must_be_sent_asset",
         "A transaction that sends %{ticker} pays its fee in %{ticker}: choose it as the fee "
         "asset.",
         "%{ticker} gönderen bir işlem ücretini %{ticker} ile öder: %{ticker} seçin.",
         {"tr:send.error.fee_asset_must_be_sent_asset: the placeholder %{ticker} occurs 3 "
          "times, not 2"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(model_findings(c.locale, c.key, c.english, c.text), c.findings) << c.what;
    }
}

// Both orders are tried in each locale, so a rule that was dropped or turned round for one of them
// fails here. Turkish wants the purpose first; Russian and Ukrainian keep the wallet first, as the
// English prompt does.
TEST(LintRuUkTr, PutsThePinPurposeFirstInTurkishOnly) {
    // Key and English text are the same for these rows, so only the locale, its text and the
    // findings vary.
    struct Prompt {
        const char* locale;
        const char* text;
        std::vector<std::string> findings;
    };
    // Each rejected text holds the same two placeholders as the accepted one before it. Nothing is
    // missing or surplus, and the order alone causes the finding.
    const Prompt prompts[] = {
        {"tr", "%{purpose} için %{wallet} adlı cüzdanın PIN'ini girin.", {}},
        {"tr",
         "%{wallet} adlı cüzdanın PIN'ini %{purpose} için girin.",
         {"tr:pin.hint.enter: the purpose must come before the wallet"}},
        {"ru", "Введите PIN-код кошелька %{wallet}, чтобы %{purpose}.", {}},
        {"ru",
         "Чтобы %{purpose}, введите PIN-код кошелька %{wallet}.",
         {"ru:pin.hint.enter: the wallet must come before the purpose"}},
        {"uk", "Введіть PIN гаманця %{wallet}, щоб %{purpose}.", {}},
        {"uk",
         "Щоб %{purpose}, введіть PIN гаманця %{wallet}.",
         {"uk:pin.hint.enter: the wallet must come before the purpose"}},
    };
    for (const Prompt& p : prompts) {
        // The prompt belongs to the Ui catalogue, so model_findings, which is fixed to Model,
        // can't be used here.
        LintInput input{
            Catalogue::Ui,
            {file("en", {{"pin.hint.enter", "Enter the PIN of %{wallet} to %{purpose}."}}),
             file(p.locale, {{"pin.hint.enter", p.text}})},
            {},
            {}};
        std::vector<std::string> got;
        // Only findings under the prompt's key are kept. A one-row Ui catalogue may be faulted
        // under other keys, and that has no bearing on the order of the placeholders.
        for (const Finding& f : lint_catalogue(input)) {
            if (f.key == "pin.hint.enter") got.push_back(f.what());
        }
        EXPECT_EQ(got, p.findings) << p.locale << " " << p.text;
    }
}

}  // namespace
}  // namespace catalogue_gen
