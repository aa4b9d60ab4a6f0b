/*
 * Applies the core's effects to the view's state and answers its requests for a file. listen feeds
 * effects into handle_effect, which swaps the page stack, stores images, switches the language or
 * starts a file dialog. The dialog's answer passes through check_answer and leaves by
 * Backend::send with the file kind that was asked for, so a refused or failed choice still reaches
 * the core, as a cancel. Dialog callbacks and the effect pump hold a bare pointer or reference to
 * the view, which must therefore outlive them.
 */
#include "velmarin_desktop/ui/src/app_view.h"

#include <QObject>
#include <filesystem>

#include "platform/base/src/log.h"
#include "platform/ui_kit/src/host.h"
#include "platform/ui_kit/src/qt/kit_translator.h"
#include "velmarin_desktop/src/i18n.h"
#include "velmarin_desktop/ui/src/translation_catalogue.h"
#include "velmarin_desktop/ui/src/ui_queue.h"

namespace velmarin::app_view {

namespace ui = velmarin_desktop::ui;

namespace {

constexpr std::string_view kLogTarget = "velmarin::app_view";

// U+FFFD, which the dialog answer carries in place of bytes that are not UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool starts(std::span<const std::uint8_t> bytes, std::string_view prefix) {
    // std::equal walks the whole prefix, so a shorter span has to be turned away first.
    if (bytes.size() < prefix.size()) return false;
    // The cast matters where char is signed: 0xFF would compare as -1 and never equal the byte
    // 255.
    return std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

AppView::AppView(Services services)
    : balances_scroll(std::make_shared<ui_kit::ScrollState>()),
      pending_scroll(std::make_shared<ui_kit::ScrollState>()),
      transactions_scroll(std::make_shared<ui_kit::ScrollState>()),
      transactions_hscroll(std::make_shared<ui_kit::ScrollState>()),
      addresses_scroll(std::make_shared<ui_kit::ScrollState>()),
      utxos_scroll(std::make_shared<ui_kit::ScrollState>()),
      markets_scroll(std::make_shared<ui_kit::ScrollState>()),
      services_(std::move(services)) {
    for (auto& s : scrolls) s = std::make_shared<ui_kit::ScrollState>();
}

void AppView::redraw() const {
    if (services_.redraw) services_.redraw();
}

void AppView::notice(ui_kit::NoticeKind kind, std::string message) const {
    if (services_.notice) services_.notice(kind, std::move(message));
}

ui_kit::ImageFormat sniff_image(std::span<const std::uint8_t> bytes) {
    using F = ui_kit::ImageFormat;
    if (starts(bytes, "\xFF\xD8")) return F::Jpeg;
    if (starts(bytes, "\x89PNG")) return F::Png;
    if (starts(bytes, "BM")) return F::Bmp;
    if (starts(bytes, "GIF")) return F::Gif;
    // The mark WEBP sits at offsets 8 to 11, after four bytes that are not looked at; the size
    // test also keeps subspan(8) within the span.
    if (bytes.size() >= 12 && starts(bytes, "RIFF") && starts(bytes.subspan(8), "WEBP")) {
        return F::Webp;
    }
    if (starts(bytes, "<svg") || starts(bytes, "<?xml")) return F::Svg;
    return F::Png;
}

void AppView::handle_effect(ui::UiEffect effect) {
    // The effect is held by value, so a branch may move out of it. A type with no branch here
    // still compiles and is ignored.
    std::visit(
        [this]<class E>(E& e) {
            if constexpr (std::is_same_v<E, ui::effect::Pages>) {
                // Has to be worked out before the pages are moved from. A new stack that still
                // holds an EnterPin page keeps pin_input, so an update elsewhere in the stack does
                // not clear it.
                const bool pin_prompt = std::ranges::any_of(e.pages, [](const ui::UiPage& p) {
                    return std::holds_alternative<ui::page::EnterPin>(p);
                });
                if (!pin_prompt) pin_input.reset();
                pages = std::move(e.pages);
                redraw();
            } else if constexpr (std::is_same_v<E, ui::effect::Language>) {
                // With a back end the core has set the language already.
                if (!backend::Backend::present()) velmarin_desktop::i18n::set(e.code);
                // The kit's texts and Qt's own (the edit menu, dialog buttons) follow too.
                ui_kit::qt::set_language(e.code);
                if (services_.rebuild_menus) services_.rebuild_menus();
                // Dropped once the new language is set, so nothing they hold from the former one
                // lives on.
                search_input.reset();
                memo_input.reset();
                order_form.reset();
                country_form.reset();
                if (services_.refresh_all) services_.refresh_all();
                redraw();
            } else if constexpr (std::is_same_v<E, ui::effect::SaveFile>) {
                save_file(std::move(e));
            } else if constexpr (std::is_same_v<E, ui::effect::OpenFile>) {
                open_file(e.kind);
            } else if constexpr (std::is_same_v<E, ui::effect::Image>) {
                // Sniffed in its own statement, because the next one moves the bytes away and
                // arguments have no fixed order of evaluation.
                const ui_kit::ImageFormat format = sniff_image(e.bytes);
                images[e.id] = ui_kit::make_image(format, std::move(e.bytes));
                redraw();
            } else if constexpr (std::is_same_v<E, ui::effect::Notification>) {
                if (services_.notifier) services_.notifier->show(e.id, e.title, e.body);
            } else if constexpr (std::is_same_v<E, ui::effect::SavedTo>) {
                notice(ui_kit::NoticeKind::Success,
                       translate("common.saved_to", {{"file", e.path}}));
            }
        },
        effect);
}

namespace {

// The answer of a dialog as the core gets it, with the notice to show when it is refused.
struct Checked {
    ui::OpenFileResult result;
    std::optional<std::string> error;
};

// Reduces an answer to three outcomes: Success with the path, Cancel with an error to show, or
// Cancel without one when the dialog was merely cancelled.
Checked check_answer(const os::DialogAnswer& answer, bool new_wallet) {
    if (const auto* path = std::get_if<os::answer::Path>(&answer)) {
        if (path->path.find(kReplacement) != std::string::npos) {
            return {ui::open_file_result::Cancel{}, "the chosen path is not valid UTF-8"};
        }
        std::error_code ec;
        // This overload reports a failed lookup as false instead of throwing out of the dialog's
        // callback.
        if (new_wallet && std::filesystem::exists(path->path, ec)) {
            return {ui::open_file_result::Cancel{},
                    path->path + " exists already; a new wallet needs a new file"};
        }
        return {ui::open_file_result::Success{path->path}, std::nullopt};
    }
    if (const auto* error = std::get_if<os::answer::Error>(&answer)) {
        return {ui::open_file_result::Cancel{}, error->message};
    }
    return {ui::open_file_result::Cancel{}, std::nullopt};
}

}  // namespace

void AppView::save_file(ui::effect::SaveFile request) {
    const ui::FileKind kind = request.kind;
    auto done = [this, kind](os::DialogAnswer answer) {
        // Only a failure of the dialog itself is logged; a path refused by check_answer just shows
        // the notice.
        const bool is_error = std::holds_alternative<os::answer::Error>(answer);
        Checked checked = check_answer(answer, kind == ui::FileKind::Wallet);
        if (checked.error) {
            if (is_error) VM_ERROR("save dialog failed: {}", *checked.error);
            notice(ui_kit::NoticeKind::Error,
                   translate("app.error.save_dialog", {{"err", *checked.error}}));
        }
        backend::Backend::send(ui::msg::SaveFile{kind, std::move(checked.result)});
    };
    if (!services_.dialogs) {
        // Takes the same way as a real answer: Cancel carries no error, so the core is told and no
        // notice appears.
        done(os::answer::Cancel{});
        return;
    }
    services_.dialogs->save(request.directory, request.proposed_name, std::move(done));
}

void AppView::open_file(ui::FileKind kind) {
    auto done = [this, kind](os::DialogAnswer answer) {
        const bool is_error = std::holds_alternative<os::answer::Error>(answer);
        Checked checked = check_answer(answer, false);
        if (checked.error) {
            if (is_error) VM_ERROR("open dialog failed: {}", *checked.error);
            notice(ui_kit::NoticeKind::Error,
                   translate("app.error.open_dialog", {{"err", *checked.error}}));
        }
        backend::Backend::send(ui::msg::OpenFile{kind, std::move(checked.result)});
    };
    if (!services_.dialogs) {
        done(os::answer::Cancel{});
        return;
    }
    services_.dialogs->open(translate("app.file_dialog.open"), std::move(done));
}

// Texts asked for in turn push each other out of the cache: A, B, A encodes three times. The
// shared pointer keeps a code alive for its caller after the entry is replaced.
std::shared_ptr<const qr::QrData> AppView::qr_for(const std::string& text) {
    if (qr_cache && qr_cache->first == text) return qr_cache->second;
    auto code = qr_encoder ? qr_encoder(text) : nullptr;
    if (!code) return nullptr;
    qr_cache.emplace(text, code);
    return code;
}

void listen(AppView& view, backend::EffectReceiver effects, QObject* owner) {
    pump<ui::UiEffect>(std::move(effects), owner,
                       [&view](ui::UiEffect effect) { view.handle_effect(std::move(effect)); });
}

}  // namespace velmarin::app_view
