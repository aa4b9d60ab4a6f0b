/*
 * Supplies the kit's own interface texts in four languages. A lookup by key takes the current
 * language, or a given locale, and lets base::lookup_with_fallback choose which locales to try;
 * for each one the installed extension is asked first and the built-in table second. A key found
 * nowhere is returned as its own text. The language and the extension are shared by all callers
 * and guarded by one mutex, while the tables are constant and need no lock.
 */
#include "platform/ui_kit/src/kit_texts.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "platform/base/src/locale_code.h"

namespace ui_kit::texts {
namespace {

// Entries must stay sorted by key in byte order, here and in the other tables, because own_text
// uses a binary search and could miss a misplaced one. Some keys share an English word but not a
// meaning: chart.open and dialog.open are both "Open" here and differ in the other three
// languages.
constexpr Entry kEnglish[] = {
    {"chart.close", "Close"},
    {"chart.high", "High"},
    {"chart.low", "Low"},
    {"chart.open", "Open"},
    {"dialog.apply", "Apply"},
    {"dialog.cancel", "Cancel"},
    {"dialog.close", "Close"},
    {"dialog.discard", "Discard"},
    {"dialog.no", "No"},
    {"dialog.ok", "OK"},
    {"dialog.open", "Open"},
    {"dialog.save", "Save"},
    {"dialog.yes", "Yes"},
    {"menu.copy", "Copy"},
    {"menu.cut", "Cut"},
    {"menu.delete", "Delete"},
    {"menu.paste", "Paste"},
    {"menu.redo", "Redo"},
    {"menu.select_all", "Select all"},
    {"menu.undo", "Undo"},
    {"month.april", "April"},
    {"month.august", "August"},
    {"month.december", "December"},
    {"month.february", "February"},
    {"month.january", "January"},
    {"month.july", "July"},
    {"month.june", "June"},
    {"month.march", "March"},
    {"month.may", "May"},
    {"month.november", "November"},
    {"month.october", "October"},
    {"month.september", "September"},
    {"search.no_results", "No results"},
    {"search.placeholder", "Search…"},
    {"select.no_options", "No options"},
    {"select.placeholder", "Select…"},
    {"weekday.fri", "Fri"},
    {"weekday.mon", "Mon"},
    {"weekday.sat", "Sat"},
    {"weekday.sun", "Sun"},
    {"weekday.thu", "Thu"},
    {"weekday.tue", "Tue"},
    {"weekday.wed", "Wed"},
};

// Month and weekday names are in lower case, as Portuguese writes them within a sentence.
constexpr Entry kBrazilianPortuguese[] = {
    {"chart.close", "Fechamento"},
    {"chart.high", "Máxima"},
    {"chart.low", "Mínima"},
    {"chart.open", "Abertura"},
    {"dialog.apply", "Aplicar"},
    {"dialog.cancel", "Cancelar"},
    {"dialog.close", "Fechar"},
    {"dialog.discard", "Descartar"},
    {"dialog.no", "Não"},
    {"dialog.ok", "OK"},
    {"dialog.open", "Abrir"},
    {"dialog.save", "Salvar"},
    {"dialog.yes", "Sim"},
    {"menu.copy", "Copiar"},
    {"menu.cut", "Recortar"},
    {"menu.delete", "Excluir"},
    {"menu.paste", "Colar"},
    {"menu.redo", "Refazer"},
    {"menu.select_all", "Selecionar tudo"},
    {"menu.undo", "Desfazer"},
    {"month.april", "abril"},
    {"month.august", "agosto"},
    {"month.december", "dezembro"},
    {"month.february", "fevereiro"},
    {"month.january", "janeiro"},
    {"month.july", "julho"},
    {"month.june", "junho"},
    {"month.march", "março"},
    {"month.may", "maio"},
    {"month.november", "novembro"},
    {"month.october", "outubro"},
    {"month.september", "setembro"},
    {"search.no_results", "Nenhum resultado"},
    {"search.placeholder", "Pesquisar…"},
    {"select.no_options", "Nenhuma opção"},
    {"select.placeholder", "Selecione…"},
    {"weekday.fri", "sex"},
    {"weekday.mon", "seg"},
    {"weekday.sat", "sáb"},
    {"weekday.sun", "dom"},
    {"weekday.thu", "qui"},
    {"weekday.tue", "ter"},
    {"weekday.wed", "qua"},
};

// Months are in the nominative, which suits a name standing alone; a Russian date with a day
// number needs the genitive.
constexpr Entry kRussian[] = {
    {"chart.close", "Закрытие"},
    {"chart.high", "Максимум"},
    {"chart.low", "Минимум"},
    {"chart.open", "Открытие"},
    {"dialog.apply", "Применить"},
    {"dialog.cancel", "Отмена"},
    {"dialog.close", "Закрыть"},
    {"dialog.discard", "Не сохранять"},
    {"dialog.no", "Нет"},
    {"dialog.ok", "ОК"},
    {"dialog.open", "Открыть"},
    {"dialog.save", "Сохранить"},
    {"dialog.yes", "Да"},
    {"menu.copy", "Копировать"},
    {"menu.cut", "Вырезать"},
    {"menu.delete", "Удалить"},
    {"menu.paste", "Вставить"},
    {"menu.redo", "Повторить"},
    {"menu.select_all", "Выделить всё"},
    {"menu.undo", "Отменить"},
    {"month.april", "апрель"},
    {"month.august", "август"},
    {"month.december", "декабрь"},
    {"month.february", "февраль"},
    {"month.january", "январь"},
    {"month.july", "июль"},
    {"month.june", "июнь"},
    {"month.march", "март"},
    {"month.may", "май"},
    {"month.november", "ноябрь"},
    {"month.october", "октябрь"},
    {"month.september", "сентябрь"},
    {"search.no_results", "Ничего не найдено"},
    {"search.placeholder", "Поиск…"},
    {"select.no_options", "Нет вариантов"},
    {"select.placeholder", "Выберите…"},
    {"weekday.fri", "Пт"},
    {"weekday.mon", "Пн"},
    {"weekday.sat", "Сб"},
    {"weekday.sun", "Вс"},
    {"weekday.thu", "Чт"},
    {"weekday.tue", "Вт"},
    {"weekday.wed", "Ср"},
};

constexpr Entry kSimplifiedChinese[] = {
    {"chart.close", "收盘"},
    {"chart.high", "最高"},
    {"chart.low", "最低"},
    {"chart.open", "开盘"},
    {"dialog.apply", "应用"},
    {"dialog.cancel", "取消"},
    {"dialog.close", "关闭"},
    {"dialog.discard", "放弃"},
    {"dialog.no", "否"},
    {"dialog.ok", "确定"},
    {"dialog.open", "打开"},
    {"dialog.save", "保存"},
    {"dialog.yes", "是"},
    {"menu.copy", "复制"},
    {"menu.cut", "剪切"},
    {"menu.delete", "删除"},
    {"menu.paste", "粘贴"},
    {"menu.redo", "重做"},
    {"menu.select_all", "全选"},
    {"menu.undo", "撤销"},
    {"month.april", "四月"},
    {"month.august", "八月"},
    {"month.december", "十二月"},
    {"month.february", "二月"},
    {"month.january", "一月"},
    {"month.july", "七月"},
    {"month.june", "六月"},
    {"month.march", "三月"},
    {"month.may", "五月"},
    {"month.november", "十一月"},
    {"month.october", "十月"},
    {"month.september", "九月"},
    {"search.no_results", "无结果"},
    {"search.placeholder", "搜索…"},
    {"select.no_options", "无选项"},
    {"select.placeholder", "请选择…"},
    {"weekday.fri", "周五"},
    {"weekday.mon", "周一"},
    {"weekday.sat", "周六"},
    {"weekday.sun", "周日"},
    {"weekday.thu", "周四"},
    {"weekday.tue", "周二"},
    {"weekday.wed", "周三"},
};

// Calendar order, unlike the tables' alphabetical order, because month_name uses the position as
// an index.
constexpr std::array<std::string_view, 12> kMonths = {
    "month.january",   "month.february", "month.march",    "month.april",
    "month.may",       "month.june",     "month.july",     "month.august",
    "month.september", "month.october",  "month.november", "month.december",
};
// Sunday comes first, so weekday 0 is Sunday and 6 is Saturday.
constexpr std::array<std::string_view, 7> kWeekdays = {
    "weekday.sun", "weekday.mon", "weekday.tue", "weekday.wed",
    "weekday.thu", "weekday.fri", "weekday.sat",
};

// Both the extension and the language are read and written only with the mutex held.
struct State {
    std::mutex mutex;
    Extension extension = nullptr;
    std::string language = "en";
};

// A function-local static is built on first use, and safely so under threads, so code that runs
// during static initialisation can call in too.
State& state() {
    static State s;
    return s;
}

// lower_bound gives the first entry not below the key, which for a missing key is merely its
// neighbour: "menu.close" lands on "menu.copy". Hence the second comparison. An unknown locale has
// an empty table and ends in nullopt as well. The returned view points into constant data and
// stays valid.
std::optional<std::string_view> own_text(std::string_view locale, std::string_view key) {
    std::span<const Entry> table = own_table(locale);
    auto it = std::lower_bound(table.begin(), table.end(), key,
                               [](const Entry& e, std::string_view k) { return e.key < k; });
    if (it == table.end() || it->key != key) return std::nullopt;
    return it->text;
}

}  // namespace

std::span<const Entry> english() {
    return kEnglish;
}

// Matches the exact code, case included: "pt" gets an empty span, not the "pt-BR" table.
std::span<const Entry> own_table(std::string_view locale) {
    if (locale == "en") return kEnglish;
    if (locale == "pt-BR") return kBrazilianPortuguese;
    if (locale == "ru") return kRussian;
    if (locale == "zh-CN") return kSimplifiedChinese;
    return {};
}

// Hands back the previous extension so that the caller can restore it later.
Extension set_extension(Extension extension) {
    std::lock_guard lock(state().mutex);
    Extension previous = state().extension;
    state().extension = extension;
    return previous;
}

// The code is stored as given, without a check that a table exists for it.
void set_language(std::string_view code) {
    std::lock_guard lock(state().mutex);
    state().language = std::string(code);
}

// Returns a copy, which a later set_language can't change under the caller.
std::string language() {
    std::lock_guard lock(state().mutex);
    return state().language;
}

std::string text_in(std::string_view locale, std::string_view key) {
    Extension extension;
    {
        // The extension is copied under the lock but called after it is released. The mutex isn't
        // recursive, so an extension that itself asked for language() would otherwise deadlock.
        std::lock_guard lock(state().mutex);
        extension = state().extension;
    }
    // The extension sees keys with the namespace in front, while the built-in tables hold the bare
    // key, such as "menu.copy".
    std::string full = std::string(kNamespace) + "." + std::string(key);
    // Because both sources are asked for one locale before the next is tried, an extension's text
    // replaces the built-in one for the same locale.
    auto step = [&](std::string_view code, std::string_view own_key) {
        if (extension) {
            if (auto text = extension(code, full)) return text;
        }
        return own_text(code, own_key);
    };
    if (auto found = base::lookup_with_fallback(locale, key, step)) return std::string(*found);
    // Returning the key makes a missing text show up on screen instead of leaving a blank.
    return std::string(key);
}

// language() has released the mutex by the time text_in locks it again.
std::string text(std::string_view key) {
    return text_in(language(), key);
}

// Months count from 1, so 3 reads index 2, "month.march"; a number outside 1 to 12 gives an empty
// string.
std::string month_name(int month) {
    if (month < 1 || month > 12) return {};
    return text(kMonths[static_cast<std::size_t>(month - 1)]);
}

// Weekdays count from 0, so 1 is "weekday.mon"; anything outside 0 to 6 gives an empty string.
std::string weekday_abbreviation(int weekday) {
    if (weekday < 0 || weekday > 6) return {};
    return text(kWeekdays[static_cast<std::size_t>(weekday)]);
}

}  // namespace ui_kit::texts
