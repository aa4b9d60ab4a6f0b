// One visitor from several lambdas, for std::visit over a variant.
#pragma once

namespace base {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Clang 16 deduces no template arguments for an aggregate without this guide.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace base
