// What every fuzz target shares: the input as text, and how a target reports a broken rule
// (an abort, which libFuzzer and the corpus replay both catch, with what broke it).

#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace lattiscope::fuzzing {

[[noreturn]] inline void fail(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s\n%.*s\n", what, int(detail.size()), detail.data());
    std::abort();
}

// The input itself, not a copy: reads past it are then caught by the address sanitizer.
inline std::string_view inputText(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

} // namespace lattiscope::fuzzing
