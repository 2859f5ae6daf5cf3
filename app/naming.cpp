#include "app/naming.h"

namespace kelvox {

std::string wavpath(std::string_view input) {
    const std::size_t dot = input.rfind('.');
    const std::size_t delim = input.find_last_of("/\\:");
    const bool hasext = dot != std::string_view::npos && (delim == std::string_view::npos || dot > delim);
    std::string out(hasext ? input.substr(0, dot) : input);
    return out + ".wav";
}

}  // namespace kelvox
