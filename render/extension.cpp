/*
 * Finds a path's extension by comparing its last dot with its last slash.
 */
#include "extension.h"

#include <algorithm>
#include <cctype>

namespace spindrift::render {

std::string lower_case(std::string_view text) {
    std::string lower(text);
    // std::tolower needs an unsigned char value; a negative char would be undefined behaviour.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return lower;
}

std::string extension_of(const std::string& path) {
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    // A dot in a directory name does not count.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return lower_case(path.substr(dot + 1));
}

}  // namespace spindrift::render
