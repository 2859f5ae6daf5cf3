#pragma once
// A progress line on a terminal for work that takes a while: it appears only
// once the work has run for a second (short conversions stay quiet), is
// rewritten in place as the percentage changes, and is wiped at the end.

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace kelvox {

class ProgressLine {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `what` says what is being done ("writing 'a.wav'").
    ProgressLine(std::ostream& out, std::string what, Clock now = std::chrono::steady_clock::now);
    ~ProgressLine() { clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Reports `done` of `total` (a RenderProgress).
    void update(std::uint64_t done, std::uint64_t total);

    // Removes the line, if it is showing.
    void clear();

    static constexpr std::chrono::milliseconds delay{1000};

private:
    std::ostream& out_;
    std::string what_;
    Clock now_;
    std::chrono::steady_clock::time_point start_;
    std::size_t shown_ = 0;  // length of the line on screen, 0 when none
    int percent_ = -1;
};

}  // namespace kelvox
