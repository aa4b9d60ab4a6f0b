/*
 * Turns a ThemeConfig into the look of the whole Qt application: a default font, a palette and one
 * long style sheet. apply_theme_to_application is the entry point. It gets the font from make_font
 * and the sheet from application_style_sheet, which joins blocks of rules with the theme's colours
 * filled in through css. Buttons pick their rules by the dynamic properties uk_variant and
 * uk_size, so those property values must match the selectors here. Nothing is kept between calls,
 * and the order of the blocks matters where two rules are equally specific.
 */
#include "platform/ui_kit/src/qt/style_sheet.h"

#include <QApplication>
#include <QPalette>

namespace ui_kit::qt {

// Alpha is written as the same integer that to_qcolor hands to QColor: red 47, green 111, blue
// 235, alpha 77 gives "rgba(47, 111, 235, 77)". Chained arg() calls work here because the inserted
// numbers contain no "%" that a later call could take for a marker.
QString css(Color c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.r).arg(c.g).arg(c.b).arg(c.a);
}

QFont make_font(const TextStyle& style, const ThemeConfig& theme) {
    // An unset family counts as Default; the choice also decides which theme size stands in for an
    // unset one below.
    const bool mono = style.family.value_or(FontFamily::Default) == FontFamily::Mono;
    QFont font(QString::fromStdString(mono ? theme.mono_font_family : theme.font_family));
    const float size = style.size.value_or(mono ? theme.mono_font_size : theme.font_size);
    // Rounds to the nearest pixel: 13.5 becomes 14 and 13.4 becomes 13. The floor of 1 is needed
    // because Qt accepts only pixel sizes above zero, and 0.3 would round to 0.
    font.setPixelSize(std::max(1, static_cast<int>(size + 0.5f)));
    font.setWeight(static_cast<QFont::Weight>(style.weight.value_or(400)));
    // If the named family is not installed, the hint steers Qt's substitute towards a fixed-pitch
    // font.
    if (mono) font.setStyleHint(QFont::Monospace);
    return font;
}

namespace {

// Builds the normal, hover and pressed rules of one variant. Theme keys are `prefix` plus a
// suffix, so "button.danger" reads "button.danger.hover.background" and so on; ThemeConfig::color
// drops the "button." part when the theme has no such key.
QString button_rules(const ThemeConfig& t, const char* variant, const char* prefix, bool outlined) {
    auto key = [&](const char* suffix) { return std::string(prefix) + suffix; };
    const QString sel = QStringLiteral("QPushButton[uk_variant=\"%1\"]").arg(variant);
    const QString normal_bg =
        outlined ? QStringLiteral("transparent") : css(t.color(key(".background")));
    // A filled button still gets a 1px border, only transparent, so it takes the same space as an
    // outlined one.
    const QString border = outlined
                               ? QStringLiteral("1px solid %1").arg(css(t.color("input.border")))
                               : QStringLiteral("1px solid transparent");
    // The pressed rule must follow the hover rule: a button under the pointer matches both, they
    // are equally specific, and the later one wins. The single arg() call with several texts fills
    // all markers in one pass, including the repeated %1.
    return QStringLiteral(
               "%1 { background: %2; color: %3; border: %4; }"
               "%1:hover { background: %5; }"
               "%1:pressed { background: %6; }")
        .arg(sel, normal_bg, css(t.color(key(".foreground"))), border,
             css(t.color(key(".hover.background"))), css(t.color(key(".active.background"))));
}

// The flat variant has no theme keys of its own: it borrows the plain foreground and the secondary
// button's hover and active backgrounds.
QString flat_rules(const ThemeConfig& t) {
    return QStringLiteral(
               "QPushButton[uk_variant=\"flat\"] { background: transparent; color: %1;"
               " border: 1px solid transparent; }"
               "QPushButton[uk_variant=\"flat\"]:hover { background: %2; }"
               "QPushButton[uk_variant=\"flat\"]:pressed { background: %3; }")
        .arg(css(t.color("foreground")), css(t.color("button.secondary.hover.background")),
             css(t.color("button.secondary.active.background")));
}

QString application_style_sheet(const ThemeConfig& t) {
    const QString radius = QString::number(t.radius);
    QString s;
    s += QStringLiteral(
             "QToolTip { color: %1; background: %2; border: 1px solid %3; padding: 4px 8px; }"
             "QMenu { color: %1; background: %2; border: 1px solid %3; padding: 4px; }"
             "QMenu::item { padding: 6px 14px; border-radius: 6px; }"
             "QMenu::item:selected { background: %4; }")
             .arg(css(t.color("popover.foreground")), css(t.color("popover.background")),
                  css(t.color("border")), css(t.color("list.hover.background")));
    // Names only the widget type, so it is less specific than the variant rules and adds the
    // radius to each of them.
    s += QStringLiteral("QPushButton { border-radius: %1px; }").arg(radius);
    s += button_rules(t, "primary", "button.primary", false);
    s += button_rules(t, "outlined", "button.secondary", true);
    s += button_rules(t, "danger", "button.danger", false);
    s += flat_rules(t);
    // Has to come after the variant rules: "QPushButton:disabled" is exactly as specific as
    // "QPushButton[uk_variant=...]", so position decides. The flat rule after it is more specific
    // and takes only the background back, keeping the muted text. Equal min-height and max-height
    // fix the content height; the 1px borders add to it, so a medium button is 32 + 2 = 34px high.
    s += QStringLiteral(
             "QPushButton:disabled { background: %1; color: %2; border: 1px solid transparent; }"
             "QPushButton[uk_variant=\"flat\"]:disabled { background: transparent; }"
             "QPushButton::menu-indicator { image: none; width: 0px; }"
             "QPushButton[uk_size=\"small\"] { padding: 0px 10px; min-height: 26px;"
             " max-height: 26px; font-size: 12px; }"
             "QPushButton[uk_size=\"medium\"] { padding: 0px 14px; min-height: 32px;"
             " max-height: 32px; font-size: 13px; }"
             "QPushButton[uk_size=\"large\"] { padding: 0px 18px; min-height: 44px;"
             " max-height: 44px; font-size: 14px; font-weight: 500; }")
             .arg(css(t.color("muted.background")), css(t.color("muted.foreground")));
    // Focus changes only the border's colour, not its width, so the text does not shift when a
    // field gains focus.
    s += QStringLiteral(
             "QLineEdit, QPlainTextEdit, QComboBox { color: %1; background: transparent;"
             " border: 1px solid %2; border-radius: %3px; padding: 6px 10px;"
             " selection-background-color: %4; selection-color: %1; }"
             "QLineEdit:focus, QPlainTextEdit:focus, QComboBox:focus { border-color: %5; }"
             "QLineEdit:disabled, QPlainTextEdit:disabled, QComboBox:disabled { color: %6; }"
             "QComboBox::drop-down { border: none; width: 20px; }"
             "QComboBox QAbstractItemView { color: %7; background: %8; border: 1px solid %2;"
             " selection-background-color: %9; outline: none; }")
             .arg(css(t.color("foreground")), css(t.color("input.border")), radius,
                  css(t.color("selection.background")), css(t.color("ring")),
                  css(t.color("muted.foreground")), css(t.color("popover.foreground")),
                  css(t.color("popover.background")), css(t.color("list.hover.background")));
    // The radio indicator keeps its outer size when checked: 14 + 2 × 1 = 16px unchecked, 8 + 2 ×
    // 4 = 16px checked. Its radius of 8px is half of that, which makes it a circle. Change these
    // numbers together, or the button jumps when toggled.
    s += QStringLiteral(
             "QCheckBox { color: %1; spacing: 8px; }"
             "QCheckBox::indicator { width: 14px; height: 14px; border: 1px solid %2;"
             " border-radius: 4px; background: transparent; }"
             "QCheckBox::indicator:checked { background: %3; border-color: %3; }"
             "QRadioButton { color: %1; spacing: 8px; }"
             "QRadioButton:disabled { color: %4; }"
             "QRadioButton::indicator { width: 14px; height: 14px; border: 1px solid %2;"
             " border-radius: 8px; background: transparent; }"
             "QRadioButton::indicator:checked { width: 8px; height: 8px; border: 4px solid %3;"
             " background: %5; }")
             .arg(css(t.color("foreground")), css(t.color("input.border")),
                  css(t.color("primary.background")), css(t.color("muted.foreground")),
                  css(t.color("primary.foreground")));
    // Zero-sized add-line and sub-line parts remove the arrow buttons, and the 24px minimum keeps
    // the handle large enough to grab in long content.
    s += QStringLiteral(
             "QScrollArea, QListView { background: transparent; border: none; }"
             "QScrollArea > QWidget > QWidget { background: transparent; }"
             "QScrollBar:vertical { background: %1; width: 8px; margin: 0px; }"
             "QScrollBar:horizontal { background: %1; height: 8px; margin: 0px; }"
             "QScrollBar::handle { background: %2; border-radius: 4px; min-height: 24px;"
             " min-width: 24px; }"
             "QScrollBar::handle:hover { background: %3; }"
             "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }"
             "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
             .arg(css(t.color("scrollbar.background")), css(t.color("scrollbar.thumb.background")),
                  css(t.color("scrollbar.thumb.hover.background")));
    return s;
}

}  // namespace

void apply_theme_to_application(const ThemeConfig& t) {
    // The cast gives null when there is no application object or it is not a QApplication; the
    // theme is then not applied at all.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return;
    QApplication::setFont(make_font(TextStyle{}, t));

    // The palette serves what the style sheet does not name, such as placeholder texts and links.
    QPalette p;
    const QColor bg = to_qcolor(t.color("background"));
    const QColor fg = to_qcolor(t.color("foreground"));
    p.setColor(QPalette::Window, bg);
    p.setColor(QPalette::WindowText, fg);
    p.setColor(QPalette::Base, bg);
    p.setColor(QPalette::AlternateBase, to_qcolor(t.color("muted.background")));
    p.setColor(QPalette::Text, fg);
    p.setColor(QPalette::Button, to_qcolor(t.color("secondary.background")));
    p.setColor(QPalette::ButtonText, fg);
    p.setColor(QPalette::Highlight, to_qcolor(t.color("selection.background")));
    p.setColor(QPalette::HighlightedText, fg);
    p.setColor(QPalette::ToolTipBase, to_qcolor(t.color("popover.background")));
    p.setColor(QPalette::ToolTipText, to_qcolor(t.color("popover.foreground")));
    p.setColor(QPalette::PlaceholderText, to_qcolor(t.color("muted.foreground")));
    p.setColor(QPalette::Link, to_qcolor(t.color("link")));
    // Must follow the general Text and WindowText calls: setColor without a group writes all
    // groups, Disabled included, and would overwrite these two.
    p.setColor(QPalette::Disabled, QPalette::Text, to_qcolor(t.color("muted.foreground")));
    p.setColor(QPalette::Disabled, QPalette::WindowText, to_qcolor(t.color("muted.foreground")));
    QApplication::setPalette(p);
    // Replaces the previous sheet as a whole, so no rules of an earlier theme remain.
    app->setStyleSheet(application_style_sheet(t));
}

}  // namespace ui_kit::qt
