/*
 * Forwards get, put and remove on byte-string keys to a shared store that takes text keys, turning
 * away a key that is not UTF-8 first and converting the inner store's error to the front's own
 * type on the way back.
 */
#include "zorv_common/src/store.h"

#include <string_view>

#include "platform/base/src/expected.h"
#include "platform/codec/src/utf8.h"

namespace zorv_common::store {

namespace {

// The key as text, when it is UTF-8.
std::expected<std::string_view, ArcDynStoreError> utf8_key(base::ByteSpan key) {
    // The view borrows the caller's bytes, so it must not outlive the span it was made from.
    std::string_view text(reinterpret_cast<const char*>(key.data()), key.size());
    if (!codec::is_valid_utf8(text)) return std::unexpected(ArcDynStoreError{KeyNotUtf8{}});
    return text;
}

// The inner store's answer, its error held as the front's.
template <class T>
std::expected<T, ArcDynStoreError> wrap(std::expected<T, StoreError> result) {
    if (!result) return std::unexpected(ArcDynStoreError{std::move(result).error()});
    // A void result has no value to move out, so success is returned as an empty expected.
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

}  // namespace

std::expected<std::optional<base::Bytes>, ArcDynStoreError> Store::get(base::ByteSpan key) const {
    const std::string_view text = VM_TRY(utf8_key(key));
    return wrap(inner_->get(text));
}

std::expected<void, ArcDynStoreError> Store::put(base::ByteSpan key, base::ByteSpan value) const {
    const std::string_view text = VM_TRY(utf8_key(key));
    return wrap(inner_->put(text, value));
}

std::expected<void, ArcDynStoreError> Store::remove(base::ByteSpan key) const {
    const std::string_view text = VM_TRY(utf8_key(key));
    return wrap(inner_->remove(text));
}

}  // namespace zorv_common::store
