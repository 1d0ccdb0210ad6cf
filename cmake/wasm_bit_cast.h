// std::bit_cast for a C++20 library that lacks it (emscripten's libc++ in
// Debian 12), by the compiler's builtin; included into every C++ source of
// the wasm build.
#pragma once

#ifdef __cplusplus
#include <bit>
#include <type_traits>
#ifndef __cpp_lib_bit_cast
namespace std {
template <class To, class From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
         is_trivially_copyable_v<From>) constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
#endif
