/*
 * Compares a catalogue's translations with the English rows and with the writing rules of each
 * language, and collects findings rather than stopping at the first. lint_directory reads the data
 * and given folders into a LintInput, and lint_catalogue runs a Linter over it. The Linter gathers
 * the rows per locale, checks the key sets, then goes through the rows, with extra rules for the
 * model catalogue, and compares the given rows last. The tables near the top hold exceptions by
 * locale and key, so a renamed key must be renamed there too.
 */
#include "velmarin_desktop/catalogue_gen/src/lint.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "velmarin_desktop/catalogue_gen/src/check.h"
#include "velmarin_desktop/catalogue_gen/src/read.h"

namespace catalogue_gen {

// In the UI catalogue these locales must hold a row for each kit key, and a kit row in another
// locale is a finding. lint_locale checks both directions, so adding a locale here makes its kit
// rows mandatory at once.
const std::vector<std::string> kKitLocales = {"de", "es", "fr", "ja", "ko", "sv", "tr", "uk"};

// Locale and key may be empty for a finding about a whole catalogue, which then reads ":: no
// catalogue file in ...".
std::string Finding::what() const {
    return locale + ":" + key + ": " + rule;
}

namespace {

using Rows = std::map<std::string, std::string>;

bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The model rows that keep the English text, per locale; every other row must differ from it.
const std::map<std::string, std::set<std::string>>& model_rows_as_english() {
    // The table binds both ways in lint_model_row: a listed row that differs from English is a
    // finding, and so is an unlisted row that equals it. An empty set, as for "ja", means the same
    // as no entry.
    static const std::map<std::string, std::set<std::string>> rows = {
        {"de",
         {"common.fee_preset.normal", "notify.body.wallet", "notify.title.swap", "tx.kind.peg_in",
          "tx.kind.peg_out", "tx.kind.swap"}},
        {"es", {"common.fee_preset.normal", "tx.kind.peg_in", "tx.kind.peg_out"}},
        {"fr",
         {"common.fee_preset.normal", "peg.paid_after.two_confirmations", "tx.kind.other",
          "tx.kind.peg_in", "tx.kind.peg_out"}},
        {"ja", {}},
        {"ko", {"tx.kind.peg_in", "tx.kind.peg_out"}},
        {"pt-BR",
         {"common.fee_preset.normal", "notify.title.swap", "tx.kind.peg_in", "tx.kind.peg_out",
          "tx.kind.swap"}},
        {"ru", {"tx.kind.peg_in", "tx.kind.peg_out"}},
        {"sv",
         {"common.fee_preset.normal", "swap.error.max_amount", "tx.kind.peg_in",
          "tx.kind.peg_out"}},
        {"tr",
         {"common.fee_preset.normal", "tx.kind.peg_in", "tx.kind.peg_out", "tx.kind.transfer"}},
        {"uk", {"tx.kind.peg_in", "tx.kind.peg_out"}},
        {"zh-CN", {"tx.kind.peg_in", "tx.kind.peg_out"}},
    };
    return rows;
}

// The French model rows whose colon follows an ordinary space; all others take a no-break space.
const std::set<std::string>& french_plain_space_rows() {
    // Listed rows are not free to choose: a no-break space before their colon is a finding as
    // well. The UI catalogue never consults this list.
    static const std::set<std::string> rows = {
        "add_wallet.watch_only.amp0_needs_file",
        "add_wallet.watch_only.amp0_without_login",
        "add_wallet.watch_only.bad_file",
        "add_wallet.watch_only.invalid",
        "add_wallet.watch_only.newer_file",
        "add_wallet.watch_only.private_key",
        "add_wallet.watch_only.read_failed",
        "add_wallet.watch_only.single_chain",
        "add_wallet.watch_only.unknown_account",
        "common.save_failed",
        "model.error.watch_only",
        "peg.warning.below_next_block_rate",
    };
    return rows;
}

// Model rows that repeat a placeholder a different number of times than English: key, name,
// and the count per locale.
struct Repetition {
    std::string_view key;
    std::string_view name;
    // A locale that is not named here keeps the count of the English text. A count replaces the
    // English one and is exact, so with {"ja", 3} two or four occurrences are both findings.
    std::map<std::string, std::size_t> counts;
};
const std::vector<Repetition>& model_repetitions() {
    static const std::vector<Repetition> rows = {
        {"send.error.fee_asset_must_be_sent_asset", "ticker", {{"ja", 3}}},
        {"send.error.uri_asset_not_held",
         "ticker",
         {{"ja", 2}, {"ko", 2}, {"ru", 2}, {"tr", 2}, {"uk", 2}, {"zh-CN", 2}}},
    };
    return rows;
}

// Model error fragments that begin with a capital in a locale because the language wants one
// there (a German noun, a formal pronoun).
const std::map<std::string, std::set<std::string>>& capital_fragments() {
    // This only permits a capital; a listed row that begins in lower case passes too.
    static const std::map<std::string, std::set<std::string>> rows = {
        {"de",
         {"common.swap_failed", "model.error.address_request", "model.error.broadcast",
          "model.error.signing", "peg.paid_after.next_block_rate_drop",
          "settings.electrum.unreachable"}},
    };
    return rows;
}

// Words that stay as English writes them in every locale; a locale may add endings.
constexpr std::string_view kProductWords[] = {
    "Velmarin", "Ostrelle", "ZORV",   "Jade",   "AMP0",     "AMP2",      "AMP",
    "Electrum", "USDt",     "USDT",   "Liquid", "Tron",     "Ethereum",  "Solana",
    "PIN",      "sat/vB",   "ssl://", "tcp://", "https://", "(<0;1>/*)",
};

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether `word` stands in `text` as a word of its own: no letter or digit before it, and for a
// word that ends in a letter no digit after it (AMP is not AMP0).
bool has_word(std::string_view text, std::string_view word) {
    // A rejected hit does not end the search, since a later one may stand alone: in "AMP0 or AMP"
    // the first "AMP" fails on the "0" and the second is accepted.
    for (std::size_t at = text.find(word); at != std::string_view::npos;
         at = text.find(word, at + 1)) {
        // Only ASCII letters and digits block a match, so a word directly after Japanese or
        // Chinese characters counts, as those languages put no space there.
        bool clear_before = at == 0 || !is_ascii_alnum(text[at - 1]);
        std::size_t end = at + word.size();
        bool clear_after = end >= text.size() || !is_ascii_alnum(word.back()) ||
                           !(text[end] >= '0' && text[end] <= '9');
        if (clear_before && clear_after) return true;
    }
    return false;
}

// Colons that are punctuation: not those of "ssl://" and the like. Their byte offsets.
std::vector<std::size_t> punctuation_colons(std::string_view text) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // For a colon at the very end, i + 1 equals the size; substr allows that and yields an
        // empty view, so the colon counts. The full-width colon never matches here, because its
        // UTF-8 bytes are all above the ASCII range.
        if (text[i] == ':' && text.substr(i + 1, 2) != "//") out.push_back(i);
    }
    return out;
}

// Covers Latin and Cyrillic letters only. 0xD7 is the multiplication sign and 0x138 a small letter
// with an even code, hence the exclusions. Kana, Han and Hangul are neither upper nor lower case,
// so the capital rule cannot fire on them.
bool is_upper(char32_t cp) {
    return (cp >= 'A' && cp <= 'Z') || (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) ||
           (cp >= 0x100 && cp <= 0x17F && cp % 2 == 0 && cp != 0x138) ||
           (cp >= 0x400 && cp <= 0x42F);
}

// 0xF7 is the division sign, which sits among the small Latin letters.
bool is_lower_letter(char32_t cp) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 0xDF && cp <= 0xFF && cp != 0xF7) ||
           (cp >= 0x100 && cp <= 0x17F && cp % 2 == 1) || (cp >= 0x430 && cp <= 0x45F);
}

// The locales whose sentences end with "。" rather than ".".
bool ideographic_stops(std::string_view locale) {
    return locale == "ja" || locale == "zh-CN";
}

// Malformed placeholders give an empty map rather than an error. lint_placeholders therefore tests
// the translated text itself before it relies on these counts.
std::map<std::string, std::size_t> name_counts(std::string_view text) {
    std::map<std::string, std::size_t> counts;
    if (auto names = placeholder_names(text)) {
        for (const std::string& name : *names) ++counts[name];
    }
    return counts;
}

// Repeats are dropped: "%{a} %{b} %{a}" gives a, b.
std::vector<std::string> first_order(std::string_view text) {
    std::vector<std::string> order;
    if (auto names = placeholder_names(text)) {
        for (const std::string& name : *names) {
            if (!contains(order, name)) order.push_back(name);
        }
    }
    return order;
}

std::string placeholder(std::string_view name) {
    return "%{" + std::string(name) + "}";
}

// Meant for a single run: run moves the findings out, and en_ points into a map local to run, so
// the lint methods may only be called from there. The input is held by reference and must outlive
// the object.
class Linter {
public:
    explicit Linter(const LintInput& input) : in_(input) {}

    std::vector<Finding> run() {
        // The ordered maps make the findings come out by locale and key whatever order the files
        // have. Files with the same locale share one set of rows.
        std::map<std::string, Rows> locales;
        for (const SourceFile& file : in_.files) {
            Rows& rows = locales[file.locale];
            for (const SourceRow& row : file.rows) {
                // emplace keeps the first text of a repeated key, so the later comparisons see
                // that one; the repeated text still gets the text_fault check below.
                if (!rows.emplace(row.key, row.text).second) {
                    add(file.locale, row.key, "the key occurs twice");
                }
                if (auto fault = text_fault(row.text)) add(file.locale, row.key, *fault);
            }
        }
        // Without English there is nothing to compare with, so the run ends here with the findings
        // so far, and the given rows are not looked at.
        auto english = locales.find("en");
        if (english == locales.end()) {
            add("en", "", "the catalogue has no English file");
            return std::move(out_);
        }
        en_ = &english->second;
        if (is_ui()) {
            for (const auto& [key, text] : *en_) {
                // The prefix includes the dot, so a namespace that merely begins with the same
                // letters is not caught.
                if (key.starts_with(kit_prefix())) {
                    add("en", key, "an own key may not begin with the kit's namespace");
                }
            }
        }
        for (const auto& [locale, rows] : locales) {
            if (locale != "en") lint_locale(locale, rows);
        }
        // The given rows are a required subset: each must occur with exactly the same bytes, while
        // further rows in the catalogue are fine. A given locale without a catalogue file is
        // skipped.
        for (const SourceFile& given : in_.given) {
            auto it = locales.find(given.locale);
            if (it == locales.end()) continue;
            for (const SourceRow& row : given.rows) {
                auto own = it->second.find(row.key);
                if (own == it->second.end()) {
                    add(given.locale, row.key, "the given row is missing");
                } else if (own->second != row.text) {
                    add(given.locale, row.key, "the text differs from the given row");
                }
            }
        }
        return std::move(out_);
    }

private:
    bool is_ui() const { return in_.catalogue == Catalogue::Ui; }
    std::string kit_prefix() const { return std::string(kKitNamespace) + "."; }

    void add(std::string locale, std::string key, std::string rule) {
        out_.push_back({std::move(locale), std::move(key), std::move(rule)});
    }

    void lint_locale(const std::string& locale, const Rows& rows) {
        // False for the whole model catalogue, which has no kit rows.
        bool kit_locale = is_ui() && contains(kKitLocales, locale);
        for (const auto& [key, text] : *en_) {
            if (!rows.contains(key)) add(locale, key, "the key is missing (English has it)");
        }
        // Keys shared with English get the full row check. The rest are sorted by the branches
        // below, whose order matters: first whether the key is a kit key at all, then whether the
        // locale may have one, then whether the kit knows it.
        for (const auto& [key, text] : rows) {
            if (en_->contains(key)) {
                lint_row(locale, key, en_->at(key), text);
                continue;
            }
            if (!is_ui() || !key.starts_with(kit_prefix())) {
                add(locale, key, "the key is not in English");
            } else if (!kit_locale) {
                add(locale, key, "kit texts belong only to the locales whose kit lacks them");
            } else if (!contains(in_.kit_keys, key.substr(kit_prefix().size()))) {
                // The kit's keys are listed without the namespace, so the prefix is cut off before
                // the lookup and put back in the loop below.
                add(locale, key, "the kit has no text with this key");
            } else {
                lint_kit_row(locale, key, text);
            }
        }
        if (kit_locale) {
            for (const std::string& kit_key : in_.kit_keys) {
                if (!rows.contains(kit_prefix() + kit_key)) {
                    add(locale, kit_prefix() + kit_key, "the kit text is missing");
                }
            }
        }
        // These locales must use one text for both forms. A pair with a missing half is passed
        // over here, and a difference is reported under the "other" key.
        if (is_ui() && contains({"ja", "ko", "ru", "tr", "uk", "zh-CN"}, locale)) {
            for (auto [one, other] :
                 {std::pair{"transactions.count.one", "transactions.count.other"},
                  std::pair{"transactions.count.filtered_one",
                            "transactions.count.filtered_other"}}) {
                auto a = rows.find(one), b = rows.find(other);
                if (a != rows.end() && b != rows.end() && a->second != b->second) {
                    add(locale, other, "the two forms of the plural pair must be the same");
                }
            }
        }
    }

    void lint_kit_row(const std::string& locale, const std::string& key, const std::string& text) {
        // The English text of a kit row is not at hand, so an empty one is passed. That switches
        // off the rules that compare colons with English, while the rules on the text alone still
        // apply.
        lint_typography(locale, key, "", text);
    }

    void lint_row(const std::string& locale, const std::string& key, const std::string& english,
                  const std::string& text) {
        lint_placeholders(locale, key, english, text);
        lint_typography(locale, key, english, text);
        // Either kind of full stop satisfies the first test, so the branches below judge only its
        // script. For English "Done." a Japanese "完了." passes the first test and is then told to
        // use "。"; "完了" fails the first and gets that finding alone.
        if (english.ends_with(".") != (text.ends_with(".") || text.ends_with("。"))) {
            add(locale, key,
                english.ends_with(".")
                    ? "the text must end with a full stop, as English does"
                    : "the text may not end with a full stop, as English does not");
        } else if (ideographic_stops(locale) && text.ends_with(".")) {
            add(locale, key, "the full stop is the ideographic one (。)");
        } else if (!ideographic_stops(locale) && text.ends_with("。")) {
            add(locale, key, "the full stop is the Latin one (.)");
        }
        // Checked in one direction: a translation may name a product that the English text leaves
        // out.
        for (std::string_view word : kProductWords) {
            if (has_word(english, word) && !has_word(text, word)) {
                add(locale, key, "the product word " + std::string(word) + " is missing");
            }
        }
        if (!is_ui()) lint_model_row(locale, key, english, text);
    }

    void lint_placeholders(const std::string& locale, const std::string& key,
                           const std::string& english, const std::string& text) {
        if (auto names = placeholder_names(text); !names) {
            add(locale, key, names.error());
            // The counts of a malformed text would be empty, and each English placeholder would
            // then be reported as missing too.
            return;
        }
        std::map<std::string, std::size_t> want = name_counts(english);
        std::map<std::string, std::size_t> got = name_counts(text);
        if (!is_ui()) {
            for (const Repetition& r : model_repetitions()) {
                if (r.key != key) continue;
                if (auto c = r.counts.find(locale); c != r.counts.end()) {
                    // Must come before the comparison, as it replaces the count taken from English
                    // for this locale.
                    want[std::string(r.name)] = c->second;
                }
            }
        }
        // Two passes are needed: this one finds missing names and wrong counts, the next finds
        // names that English lacks.
        for (const auto& [name, count] : want) {
            auto it = got.find(name);
            if (it == got.end()) {
                add(locale, key, "the placeholder " + placeholder(name) + " is missing");
            } else if (it->second != count) {
                add(locale, key,
                    "the placeholder " + placeholder(name) + " occurs " +
                        std::to_string(it->second) + " times, not " + std::to_string(count));
            }
        }
        for (const auto& [name, count] : got) {
            if (!want.contains(name)) {
                add(locale, key, "the placeholder " + placeholder(name) + " is not in English");
            }
        }
        if (is_ui() && key == "pin.hint.enter") {
            std::vector<std::string> order = first_order(text);
            // Only the first placeholder decides. A text without placeholders counts as not
            // putting the purpose first.
            bool purpose_first = !order.empty() && order.front() == "purpose";
            bool wants_purpose_first = contains({"ja", "ko", "tr"}, locale);
            if (purpose_first != wants_purpose_first) {
                add(locale, key,
                    wants_purpose_first ? "the purpose must come before the wallet"
                                        : "the wallet must come before the purpose");
            }
        }
    }

    // Runs for UI, model and kit rows alike. The rules look at raw UTF-8 bytes, so a mark is found
    // by its exact sequence. Most rules report once per row, however often the mark occurs.
    void lint_typography(const std::string& locale, const std::string& key,
                         const std::string& english, const std::string& text) {
        std::vector<std::size_t> colons = punctuation_colons(text);
        if (locale == "fr") {
            bool plain = !is_ui() && french_plain_space_rows().contains(key);
            for (std::size_t at : colons) {
                std::string_view before = std::string_view(text).substr(0, at);
                // A colon at the start of the text has nothing before it and so fails in both
                // modes.
                if (!before.ends_with(plain ? " " : "\u00a0")) {
                    add(locale, key,
                        plain ? "a colon here follows an ordinary space"
                              : "a colon follows a no-break space (\\u00a0)");
                    break;
                }
            }
            if (!english.empty() && colons.size() != punctuation_colons(english).size()) {
                add(locale, key, "the text has another number of colons than English");
            }
        }
        if ((locale == "fr" || locale == "uk") && text.find('\'') != std::string::npos) {
            add(locale, key, "the apostrophe is the typographic one (’)");
        }
        if (locale == "uk") {
            for (std::string_view mark : {"“", "”", "„"}) {
                if (text.find(mark) != std::string::npos) {
                    add(locale, key, "quotes are written «»");
                    break;
                }
            }
        }
        if (locale == "ja" || locale == "zh-CN") {
            if (locale == "zh-CN") {
                for (std::string_view mark : {"«", "»", "„"}) {
                    if (text.find(mark) != std::string::npos) {
                        add(locale, key, "quotes are written “”");
                        break;
                    }
                }
            }
            // The colons of "://" were already left out, so addresses keep their ASCII form.
            if (!colons.empty()) add(locale, key, "the colon is the full-width one (：)");
            // Only a colon that introduces a value must stay one; a colon between two clauses
            // may become a full stop ("…です。…").
            if (english.find(": %{") != std::string::npos &&
                text.find("：%{") == std::string::npos) {
                add(locale, key, "the full-width colon (：) comes before the embedded value");
            }
            if (text.find("(%{id})") != std::string::npos) {
                add(locale, key, "%{id} stands in full-width parentheses");
            }
        }
        // The reverse of the Japanese and Chinese rule: Korean keeps ASCII parentheses, but
        // attaches the one around %{id} to the word before it.
        if (locale == "ko") {
            if (text.find("（") != std::string::npos || text.find("）") != std::string::npos) {
                add(locale, key, "parentheses are the ASCII ones");
            }
            if (text.find(" (%{id})") != std::string::npos) {
                add(locale, key, "no space before the parenthesis around %{id}");
            }
        }
    }

    void lint_model_row(const std::string& locale, const std::string& key,
                        const std::string& english, const std::string& text) {
        // Here "…" is the single character; three full stops are already a text_fault.
        if (english.ends_with("…") != text.ends_with("…")) {
            add(locale, key,
                english.ends_with("…") ? "an ongoing state ends with …"
                                       : "only an ongoing state ends with …");
        }
        const auto& same = model_rows_as_english();
        auto listed = same.find(locale);
        // A locale without an entry has no exceptions, so all of its model rows must differ from
        // English.
        bool may_equal = listed != same.end() && listed->second.contains(key);
        if (may_equal && text != english) {
            add(locale, key, "the text keeps the English text in this locale");
        } else if (!may_equal && text == english) {
            add(locale, key, "the text equals English");
        }
        // The second test is needed because has_word is satisfied by one "USDT" even if "USDt"
        // stands elsewhere in the text.
        if (key == "ostrelle.error.bitcoin_address" &&
            (!has_word(text, "USDT") || text.find("USDt") != std::string::npos)) {
            add(locale, key, "the text names USDT, not USDt");
        }
        // The first letter may take several bytes, so case is judged on code points. Invalid UTF-8
        // skips the rule, as run has already reported it through text_fault.
        std::optional<std::vector<char32_t>> en_cps = decode_utf8(english);
        std::optional<std::vector<char32_t>> cps = decode_utf8(text);
        // Only English texts that begin in lower case are treated as fragments. With English
        // "connection lost", a French text beginning with "É" (0xC9) is upper case and a finding,
        // unless a product word or the table excuses it.
        if (en_cps && cps && !en_cps->empty() && !cps->empty() &&
            is_lower_letter(en_cps->front()) && is_upper(cps->front())) {
            bool named = std::any_of(std::begin(kProductWords), std::end(kProductWords),
                                     [&](std::string_view w) { return text.starts_with(w); });
            auto allowed = capital_fragments().find(locale);
            bool listed_capital =
                allowed != capital_fragments().end() && allowed->second.contains(key);
            if (!named && !listed_capital) {
                add(locale, key, "an error fragment begins in lower case");
            }
        }
    }

    const LintInput& in_;
    // Points at the English rows inside run's local map; null until run has found them.
    const Rows* en_ = nullptr;
    std::vector<Finding> out_;
};

// The file name without its last extension is the locale: "data/pt-BR.json" gives "pt-BR".
std::string locale_of(const std::string& path) {
    return std::filesystem::path(path).stem().string();
}

void read_directory(const std::string& dir, std::vector<SourceFile>& files,
                    std::vector<Finding>& faults) {
    std::error_code error;
    // A folder that does not exist adds nothing and is no fault here, which makes the given folder
    // optional; lint_directory reports an empty data folder itself.
    if (!std::filesystem::is_directory(dir, error)) return;
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() == ".json") paths.push_back(entry.path().string());
    }
    // Directory iteration has no defined order, so sorting keeps the findings the same from run to
    // run.
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
        auto file = read_source_file(path);
        if (file) {
            files.push_back(std::move(*file));
            continue;
        }
        // A file that cannot be read adds its faults but no rows. If that file is the English one,
        // the Linter also reports that there is no English file.
        for (const Diagnostic& d : file.error())
            faults.push_back({locale_of(path), d.key, d.reason});
    }
}

}  // namespace

std::vector<Finding> lint_catalogue(const LintInput& input) {
    return Linter(input).run();
}

std::vector<Finding> lint_directory(Catalogue catalogue, const std::string& data_dir,
                                    const std::string& given_dir,
                                    std::vector<std::string> kit_keys) {
    LintInput input{catalogue, {}, {}, std::move(kit_keys)};
    std::vector<Finding> faults;
    read_directory(data_dir, input.files, faults);
    read_directory(given_dir, input.given, faults);
    if (input.files.empty()) faults.push_back({"", "", "no catalogue file in " + data_dir});
    // Runs even after read faults, so one call shows the problems of the readable files too. The
    // read faults come first in the result.
    std::vector<Finding> found = lint_catalogue(input);
    faults.insert(faults.end(), found.begin(), found.end());
    return faults;
}

}  // namespace catalogue_gen
