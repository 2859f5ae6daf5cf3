/*
 * Draws and wipes a percentage line, with shown_ carrying its width on screen from update() to
 * clear().
 */
#include "cli/progress.h"

#include <ostream>
#include <utility>

namespace kelvox {

ProgressLine::ProgressLine(std::ostream& out, std::string what, Clock now)
    : out_(out), what_(std::move(what)), now_(std::move(now)), start_(now_()) {}

void ProgressLine::update(std::uint64_t done, std::uint64_t total) {
    // A zero total would divide by zero below.
    if (now_() - start_ < delay || total == 0) return;
    const int percent = static_cast<int>(done * 100 / total);
    // percent_ starts at -1, so a first report of 0% is still drawn.
    if (percent == percent_) return;
    percent_ = percent;
    const std::string line = "kelvox-cli: " + what_ + " " + std::to_string(percent) + "%";
    // Pad over a longer line left from before (the text only grows, but be sure).
    const std::size_t pad = shown_ > line.size() ? shown_ - line.size() : 0;
    out_ << '\r' << line << std::string(pad, ' ') << std::flush;
    shown_ = line.size() + pad;
}

void ProgressLine::clear() {
    // Nothing is written if no line was drawn or it is already wiped.
    if (shown_ == 0) return;
    out_ << '\r' << std::string(shown_, ' ') << '\r' << std::flush;
    shown_ = 0;
}

}  // namespace kelvox
