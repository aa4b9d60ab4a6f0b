// Typed access to the `data` variant of the codecs' generic value types.
#pragma once

#include <variant>

namespace codec {

// Mixed into a value type `Self` whose member `data` is a std::variant.
template <class Self>
struct VariantAccess {
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(self().data);
    }
    // The alternative `T`, or null when the value holds another.
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&self().data);
    }
    template <class T>
    T* get_if() {
        return std::get_if<T>(&static_cast<Self&>(*this).data);
    }

    // Holds nothing, so that `Self` can default its own comparison.
    friend bool operator==(const VariantAccess&, const VariantAccess&) = default;

private:
    const Self& self() const { return static_cast<const Self&>(*this); }
};

}  // namespace codec
