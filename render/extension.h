// A file name's extension, which picks the format the tool writes.
#pragma once

#include <string>
#include <string_view>

namespace spindrift::render {

std::string lower_case(std::string_view text);

// After the last dot of the last path component, in lower case; empty when
// there is none.
std::string extension_of(const std::string& path);

}  // namespace spindrift::render
