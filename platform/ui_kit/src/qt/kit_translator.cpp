/*
 * Answers Qt's lookups for its edit menus and standard buttons with the kit's texts. The
 * translator maps Qt's context and English source to a kit key, then asks for that key in the
 * language set at that moment. Installing needs a running application object, while the language
 * can be set before or after.
 */
#include "platform/ui_kit/src/qt/kit_translator.h"

#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <QTranslator>
#include <span>
#include <string>

#include "platform/ui_kit/src/kit_texts.h"

namespace ui_kit::qt {
namespace {

struct QtText {
    std::string_view source;
    std::string_view key;
};

// The edit menu is the same in line edits and in multi-line text controls.
constexpr QtText kEditMenu[] = {
    {"&Undo", "menu.undo"},
    {"&Redo", "menu.redo"},
    {"Cu&t", "menu.cut"},
    {"&Copy", "menu.copy"},
    {"&Paste", "menu.paste"},
    {"Delete", "menu.delete"},
    {"Select All", "menu.select_all"},
};

// Sources must match Qt's strings exactly, ampersand included: "&Yes" is found, "Yes" is not.
constexpr QtText kButtons[] = {
    {"OK", "dialog.ok"},     {"Cancel", "dialog.cancel"}, {"Close", "dialog.close"},
    {"&Yes", "dialog.yes"},  {"&No", "dialog.no"},        {"Save", "dialog.save"},
    {"Open", "dialog.open"}, {"Apply", "dialog.apply"},   {"Discard", "dialog.discard"},
};

std::optional<std::string_view> key_in(std::span<const QtText> table, std::string_view source) {
    for (const QtText& t : table) {
        if (t.source == source) return t.key;
    }
    return std::nullopt;
}

class KitTranslator final : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char* /*disambiguation*/,
                      int /*n*/) const override {
        if (!context || !source) return {};
        std::optional<std::string_view> key = kit_key_of(context, source);
        // A null string tells Qt to go on to the next translator.
        if (!key) return {};
        return QString::fromStdString(texts::text(*key));
    }
    // With no file loaded the base class would report itself empty, and Qt would not announce its
    // installation to the widgets.
    bool isEmpty() const override { return false; }
};

// Owned by the application object, so it goes with it; a later application installs a new one.
QPointer<KitTranslator>& installed() {
    static QPointer<KitTranslator> translator;
    return translator;
}

}  // namespace

std::optional<std::string_view> kit_key_of(std::string_view context, std::string_view source) {
    if (context == "QLineEdit" || context == "QWidgetTextControl") {
        return key_in(kEditMenu, source);
    }
    if (context == "QPlatformTheme") return key_in(kButtons, source);
    return std::nullopt;
}

void install_translator() {
    // Repeated calls do nothing, and a call made before the application exists can be repeated
    // later.
    if (installed() || !QCoreApplication::instance()) return;
    auto* translator = new KitTranslator();
    translator->setParent(QCoreApplication::instance());
    installed() = translator;
    QCoreApplication::installTranslator(translator);
}

void set_language(std::string_view code) {
    // The texts change first, because reinstalling makes Qt send a LanguageChange, and widgets
    // that translate again on it must already find the new language.
    texts::set_language(code);
    if (KitTranslator* translator = installed().data()) {
        QCoreApplication::removeTranslator(translator);
        QCoreApplication::installTranslator(translator);
    }
}

}  // namespace ui_kit::qt
