// What the core tells the UI to show or ask.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "platform/base/src/bytes.h"
#include "velmarin_desktop/src/ui/page.h"

namespace velmarin_desktop::ui {

// Which export or import a file dialog serves; the UI only hands it back with the answer.
enum class FileKind : std::uint8_t { Wallet, Descriptors, TxHistory };

namespace effect {
struct Pages {
    ui::Pages pages;
    friend bool operator==(const Pages&, const Pages&) = default;
};
struct Language {
    std::string code;
    friend bool operator==(const Language&, const Language&) = default;
};
struct SaveFile {
    std::string directory;
    std::string proposed_name;
    FileKind kind = FileKind::Wallet;
    friend bool operator==(const SaveFile&, const SaveFile&) = default;
};
struct OpenFile {
    FileKind kind = FileKind::Wallet;
    friend bool operator==(const OpenFile&, const OpenFile&) = default;
};
struct Image {
    base::Bytes bytes;
    ImageId id;
    friend bool operator==(const Image&, const Image&) = default;
};
struct Notification {
    std::string id;
    std::string title;
    std::string body;
    friend bool operator==(const Notification&, const Notification&) = default;
};
struct SavedTo {
    std::string path;
    friend bool operator==(const SavedTo&, const SavedTo&) = default;
};
}  // namespace effect

using UiEffect = std::variant<effect::Pages, effect::Language, effect::SaveFile, effect::OpenFile,
                              effect::Image, effect::Notification, effect::SavedTo>;

}  // namespace velmarin_desktop::ui
