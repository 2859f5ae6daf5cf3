#pragma once
// The window's caption while it renders: "kelvox - busy", then the share
// done ("kelvox - busy 42%"). A long text takes hours of audio, and the
// caption is all the window shows of it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace kelvox {

class BusyCaption {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds interval{250};

    explicit BusyCaption(Clock now = std::chrono::steady_clock::now);

    // "kelvox - busy", with the share done once there is one to show.
    std::string text() const;
    // Hears of `done` bytes rendered of `total`. True at most once every
    // `interval`: the time to show text() again and let the window repaint.
    bool update(std::uint64_t done, std::uint64_t total);

private:
    Clock now_;
    std::chrono::steady_clock::time_point last_;
    int percent_ = -1;  // none shown yet
};

}  // namespace kelvox
