#pragma once
// Where a sequence of elements has got to: the settings its next element is
// keyed with, and how many frames each element takes.
//
// Controls in the sequence (morse/encoder.h) change the settings as they go
// by: each stretch between two changes has a unit of its own, a whole number
// of cycles of its own tone at its own speed. Everything that counts time
// (the parts, the subtitles, the renderer itself) walks the same sequence
// with a Timeline, so that they agree to the frame.

#include <array>
#include <cstdint>
#include <set>
#include <span>

#include "morse/encoder.h"
#include "render/wav.h"

namespace kelvox {

// The stretches marks were keyed in: their character speeds (characters per
// minute) and tones, and the speed of the first mark and of the last.
struct KeyedLog {
    std::set<int> speeds, tones;
    int first = 0, last = 0;  // 0: no mark yet
};

class Timeline {
public:
    // Starts with `settings` (which must pass checksettings()).
    explicit Timeline(const RenderSettings& settings);
    // Counts every stretch with this layout's unit and spacing, whatever the
    // controls say (a fixed measure, such as a frame a unit).
    explicit Timeline(const WavLayout& fixed);

    // The settings of the stretch: the speed with the climb added.
    const RenderSettings& settings() const { return now_; }
    const WavLayout& layout() const { return layout_; }
    // Characters per minute the climbing speed added since the last speed
    // set, or since the part began.
    int climb() const { return climb_; }
    // The lowest signal-to-noise ratio set so far.
    int lowestsnr() const { return lowestsnr_; }
    // Goes up with every control that changed the stretch.
    std::uint64_t changes() const { return changes_; }

    // The next element is a gap (else a mark or a control).
    bool gapnext() const { return gapnext_; }
    // The next element is the value of a control.
    bool valuenext() const { return control_ != 0; }

    // A part begins: its first element is a gap, and the climb starts again.
    void newpart();

    // Comes to where `ahead`, a timeline of the same sequence further on,
    // stands (cheaply when no control changed the stretch in between).
    void catchup(const Timeline& ahead) {
        if (ahead.changes_ != changes_) {
            *this = ahead;
            return;
        }
        gapnext_ = ahead.gapnext_;
        control_ = ahead.control_;
    }

    enum class Kind : unsigned char {
        gap,
        mark,
        control,  // a control's kind; its value comes next
        change,   // a control's value, now applied
    };
    struct Step {
        Kind kind;
        std::uint64_t frames;  // a silence's, for a change
    };
    // Takes the next element of the sequence.
    Step next(std::int16_t e);

    // Takes a run of elements at once, as next() would one by one; with
    // `timed` false it only counts the marks (and still applies controls).
    struct Taken {
        std::uint64_t frames = 0;
        std::uint64_t units = 0;  // of the gaps and marks, controls left out
        std::uint64_t marks = 0;
    };
    Taken take(std::span<const std::int16_t> run, bool timed = true);

    // From now on, notes in `log` the stretch of every mark taken.
    void logto(KeyedLog* log) { log_ = log; }

    // Frames of a gap or a mark of `units` in the stretch (0 for none).
    std::uint64_t gapframes(std::int16_t units) const {
        if (units <= 0) return 0;
        if (units >= static_cast<std::int16_t>(gaps_.size())) return static_cast<std::uint64_t>(layout_.gapframes(units));
        // Nearly every gap is one of a few short ones: each is worked out
        // once a stretch.
        std::int64_t& frames = gaps_[static_cast<std::size_t>(units)];
        if (frames < 0) frames = layout_.gapframes(units);
        return static_cast<std::uint64_t>(frames);
    }
    std::uint64_t markframes(std::int16_t units) const {
        return units > 0 ? static_cast<std::uint64_t>(layout_.markframes(units)) : 0;
    }

    // The two halves of a control, for a walker that keeps its own parity
    // (next() uses them): its kind, met in a mark's place, then its value,
    // which applies it and gives the frames of silence it makes. A value
    // out of its range is taken at the nearest end of it; an unknown kind
    // changes nothing.
    void begincontrol(std::int16_t kind) { control_ = kind; }
    std::uint64_t endcontrol(std::int16_t value);

private:
    void restretch();

    RenderSettings now_;
    WavLayout layout_;
    bool fixed_ = false;
    int speed_ = 0;      // the last speed set, before the climb
    int effective_ = 0;  // the overall speed set (0: none); none while not below the speed
    int climb_ = 0;
    int lowestsnr_ = 0;
    std::uint64_t changes_ = 0;
    std::int16_t control_ = 0;  // the kind of the control whose value comes next
    bool gapnext_ = true;
    mutable std::array<std::int64_t, 16> gaps_;  // frames of gaps of 0..15 units in the stretch; -1: not yet known
    KeyedLog* log_ = nullptr;
    bool unlogged_ = true;  // no mark of the stretch was logged yet
    void logmark();
};

// Frames of `ms` milliseconds at `samplerate`: ms R / 1000 rounded once,
// ties to even.
std::uint64_t silenceframes(int ms, int samplerate);

}  // namespace kelvox
