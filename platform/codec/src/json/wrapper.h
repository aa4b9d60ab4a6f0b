// Types that wrap a single value (an identifier, a ticker, a timestamp) are read and written as
// that value, not as an object, and shown as `Name(value)`. Declared beside the type:
//     struct Ticker { std::string value; };
//     constexpr auto json_wrapper(const Ticker*) {
//         return codec::json::wrapper<Ticker>("Ticker", &Ticker::value);
//     }
// A wrapper that checks its value declares its own read_json instead (dispatch.h) and keeps the
// table for writing and showing.
#pragma once

#include <string_view>

#include "platform/codec/src/json/dispatch.h"

namespace codec::json {

template <class T, class M>
struct WrapperTable {
    std::string_view name;
    M T::*member;
};

template <class T, class M>
constexpr WrapperTable<T, M> wrapper(std::string_view name, M T::*member) {
    return {name, member};
}

template <class T>
concept Wrapper = requires { json_wrapper(static_cast<const T*>(nullptr)); };

template <Wrapper T>
inline constexpr auto kWrapperTable = json_wrapper(static_cast<const T*>(nullptr));

template <Wrapper T>
struct Codec<T> {
    static bool read(Reader& r, T& value) {
        return read_value(r, value.*(kWrapperTable<T>.member));
    }
    static void write(Writer& w, const T& value) {
        write_value(w, value.*(kWrapperTable<T>.member));
    }
    static void debug(DebugWriter& d, const T& value) {
        d.text(kWrapperTable<T>.name);
        d.text("(");
        debug_value(d, value.*(kWrapperTable<T>.member));
        d.text(")");
    }
};

}  // namespace codec::json
