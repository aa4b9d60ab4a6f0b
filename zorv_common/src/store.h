// The key-value store interface of the purse library: text keys, byte-string values, and an
// error that any kind of store can raise.
#pragma once

#include <concepts>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/base/src/bytes.h"

namespace zorv_common::store {

// A store's failure, whatever store raised it: an owned error object with a display text and,
// when there is one, the failure that caused it. Holders only show it; tests and callers that
// know the store may look at the concrete error with `get`.
class StoreError {
public:
    // Any error type with a `what()` text, and optionally a `cause()` returning an
    // std::optional<StoreError>.
    template <class E>
        requires(!std::is_same_v<std::decay_t<E>, StoreError> &&
                 requires(const E& e) {
                     { e.what() } -> std::convertible_to<std::string>;
                 })
    StoreError(E error) : held_(std::make_shared<const Held<E>>(std::move(error))) {}

    std::string what() const { return held_->what(); }
    std::optional<StoreError> cause() const { return held_->cause(); }

    // The held error when it is an `E`, else null.
    template <class E>
    const E* get() const {
        const auto* held = dynamic_cast<const Held<E>*>(held_.get());
        return held ? &held->value : nullptr;
    }

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual std::string what() const = 0;
        virtual std::optional<StoreError> cause() const = 0;
    };
    template <class E>
    struct Held final : Concept {
        explicit Held(E e) : value(std::move(e)) {}
        std::string what() const override { return std::string(value.what()); }
        std::optional<StoreError> cause() const override {
            if constexpr (requires { value.cause(); }) {
                return value.cause();
            } else {
                return std::nullopt;
            }
        }
        E value;
    };
    std::shared_ptr<const Concept> held_;
};

// A store of byte strings under text keys, safe to call from several threads at once. Stores are
// shared: every holder keeps a std::shared_ptr to the same object.
class DynStore {
public:
    virtual ~DynStore() = default;

    // The value under `key`, or nothing when there is none.
    virtual std::expected<std::optional<base::Bytes>, StoreError> get(std::string_view key) = 0;
    // Stores `value` under `key`, replacing any value there.
    virtual std::expected<void, StoreError> put(std::string_view key, base::ByteSpan value) = 0;
    // Removes the value under `key`; a key that is not there is no error.
    virtual std::expected<void, StoreError> remove(std::string_view key) = 0;
    // Whether what is put survives the process. Callers decide from it whether to encrypt the
    // store and whether stored updates must repeat their transactions.
    virtual bool is_persisted() const = 0;
    // The store's type and fields, for logs; never a key.
    virtual std::string debug() const = 0;
};

using SharedStore = std::shared_ptr<DynStore>;

// A key handed to the typed front that is not UTF-8, refused before the store is asked.
struct KeyNotUtf8 {
    std::string what() const { return "store key is not valid UTF-8"; }
};

// The failure of a call through the typed front: the inner store's own error, or KeyNotUtf8.
// Its text and cause are exactly those of the held error.
struct ArcDynStoreError {
    StoreError error;

    std::string what() const { return error.what(); }
    std::optional<StoreError> cause() const { return error.cause(); }
};

// The typed front over a shared store: keys and values as any byte strings, the key checked to
// be UTF-8 before the inner store sees it.
class Store {
public:
    explicit Store(SharedStore inner) : inner_(std::move(inner)) {}

    std::expected<std::optional<base::Bytes>, ArcDynStoreError> get(base::ByteSpan key) const;
    std::expected<void, ArcDynStoreError> put(base::ByteSpan key, base::ByteSpan value) const;
    std::expected<void, ArcDynStoreError> remove(base::ByteSpan key) const;
    bool is_persisted() const { return inner_->is_persisted(); }

    const SharedStore& inner() const { return inner_; }

private:
    SharedStore inner_;
};

// The bytes of a text key, for the typed front.
inline base::ByteSpan key_bytes(std::string_view key) {
    return base::ByteSpan(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
}

}  // namespace zorv_common::store
