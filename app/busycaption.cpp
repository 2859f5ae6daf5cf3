#include "app/busycaption.h"

#include <algorithm>

namespace kelvox {

BusyCaption::BusyCaption(Clock now) : now_(std::move(now)), last_(now_()) {}

std::string BusyCaption::text() const {
    std::string text = "kelvox - busy";
    if (percent_ >= 0) text += " " + std::to_string(percent_) + "%";
    return text;
}

bool BusyCaption::update(std::uint64_t done, std::uint64_t total) {
    const auto now = now_();
    if (now - last_ < interval) return false;
    last_ = now;
    // Rounded down, so that 100% means done. A total is far below 2^57
    // bytes, so done * 100 does not overflow.
    if (total > 0) percent_ = static_cast<int>(std::min(done, total) * 100 / total);
    return true;
}

}  // namespace kelvox
