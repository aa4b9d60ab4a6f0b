// The error convention: fallible calls return std::expected<T, Error>, with one Error type per
// component. These macros pass an error up unchanged (GCC statement expressions).
#pragma once

#include <expected>
#include <utility>

// Evaluates `expr` (a std::expected); on error returns it from the enclosing function, otherwise
// yields the value.   auto tx = VM_TRY(parse(bytes));
// Never after an owning value in the same braces or argument list (T{std::move(v), VM_TRY(...)}):
// GCC and clang both return out of the statement expression without destroying the members or
// temporaries already made, so their memory leaks. Read into a local first.
#define VM_TRY(expr)                                                                    \
    ({                                                                                  \
        auto&& vm_try_result_ = (expr);                                                 \
        if (!vm_try_result_) return std::unexpected(std::move(vm_try_result_).error()); \
        std::move(*vm_try_result_);                                                     \
    })

// As VM_TRY for a std::expected<void, E>.
#define VM_TRY_VOID(expr)                                                               \
    do {                                                                                \
        auto&& vm_try_result_ = (expr);                                                 \
        if (!vm_try_result_) return std::unexpected(std::move(vm_try_result_).error()); \
    } while (0)

// As VM_TRY, converting the error with `convert(error)` first.
#define VM_TRY_MAP(expr, convert)                                                                \
    ({                                                                                           \
        auto&& vm_try_result_ = (expr);                                                          \
        if (!vm_try_result_) return std::unexpected(convert(std::move(vm_try_result_).error())); \
        std::move(*vm_try_result_);                                                              \
    })
