#include "app/naming.h"

#include <cstdio>

namespace kelvox {

namespace {

// Where the extension starts (its full stop), or the end of the name when
// it has none: the last full stop after the last '/', '\\' or ':'.
std::size_t extensionat(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t delim = path.find_last_of("/\\:");
    const bool hasext = dot != std::string_view::npos && (delim == std::string_view::npos || dot > delim);
    return hasext ? dot : path.size();
}

}  // namespace

std::string withextension(std::string_view path, std::string_view extension) {
    return std::string(path.substr(0, extensionat(path))) + "." + std::string(extension);
}

std::string wavpath(std::string_view input) { return withextension(input, "wav"); }

std::string withsuffix(std::string_view path, std::string_view suffix) {
    const std::size_t at = extensionat(path);
    return std::string(path.substr(0, at)) + std::string(suffix) + std::string(path.substr(at));
}

std::string partpath(std::string_view path, int number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "-%03d", number);
    return withsuffix(path, digits);
}

}  // namespace kelvox
