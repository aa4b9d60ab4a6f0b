// Secrets (seeds, phrases, private keys, blinding keys, PINs, cookies, tokens): never printed,
// never copied by accident, wiped when dropped.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace base {

// Overwrites `size` bytes at `data` in a way the compiler cannot remove.
void secure_wipe(void* data, std::size_t size);

namespace detail {

template <class T>
concept ContiguousStorage = requires(T& t) {
    t.data();
    t.capacity();
    typename T::value_type;
};

template <class T>
void wipe_value(T& value);

template <class T>
void wipe_storage(T& value) {
    using Element = typename T::value_type;
    if constexpr (std::is_trivially_copyable_v<Element>) {
        // Past the size as well: bytes of earlier, longer contents may still sit in the buffer.
        if (value.capacity() > 0) {
            secure_wipe(const_cast<void*>(static_cast<const void*>(value.data())),
                        value.capacity() * sizeof(Element));
        }
    } else {
        for (auto& element : value) wipe_value(element);
    }
}

template <class T>
void wipe_value(T& value) {
    if constexpr (ContiguousStorage<T>) {
        wipe_storage(value);
    } else if constexpr (std::is_trivially_copyable_v<T>) {
        secure_wipe(static_cast<void*>(&value), sizeof(T));
    } else {
        wipe_secret(value);  // found by argument-dependent lookup beside T
    }
}

}  // namespace detail

// A value that prints as "<hidden>" and is wiped on destruction and after being moved from.
// Copies are explicit (`clone`), so a secret is never duplicated by accident.
template <class T>
class Secret {
public:
    // Only where T has a value of its own: clang reads `value_{}` as soon as a trait asks
    // whether a Secret of a T without one can be made, and refuses it there.
    Secret()
        requires std::is_default_constructible_v<T>
    = default;
    explicit Secret(T value) : value_(std::move(value)) {}
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    Secret(Secret&& other) noexcept : value_(std::move(other.value_)) {
        detail::wipe_value(other.value_);
    }
    Secret& operator=(Secret&& other) noexcept {
        if (this != &other) {
            detail::wipe_value(value_);
            value_ = std::move(other.value_);
            detail::wipe_value(other.value_);
        }
        return *this;
    }
    ~Secret() { detail::wipe_value(value_); }

    // The secret value itself, for the code that must use it.
    const T& expose() const { return value_; }
    T& expose_mut() { return value_; }

    Secret clone() const { return Secret(T(value_)); }

    // Equality is for tests and for comparing stored secrets; it is not constant-time.
    friend bool operator==(const Secret& a, const Secret& b) { return a.value_ == b.value_; }

    friend std::ostream& operator<<(std::ostream& out, const Secret&) { return out << "<hidden>"; }

private:
    T value_{};
};

}  // namespace base

template <class T>
struct fmt::formatter<base::Secret<T>> : fmt::formatter<std::string_view> {
    template <class Context>
    auto format(const base::Secret<T>&, Context& ctx) const {
        return fmt::formatter<std::string_view>::format("<hidden>", ctx);
    }
};
