/*
 * Walks a sequence whose elements are gaps and marks by turns, and gives the frames they take
 * under settings that controls within the sequence change. A control fills two slots: its kind
 * stands where a mark would, and its value in the gap slot after it, where endcontrol() applies
 * it. next() takes one element and take() a run; both keep the pending control and the parity in
 * the object, so a run may end even between a kind and its value. Changes to the stretch go
 * through restretch().
 */
#include "render/timeline.h"

#include <algorithm>

namespace kelvox {

std::uint64_t silenceframes(int ms, int samplerate) {
    // Widened before multiplying: at 44100 Hz a 32-bit product would overflow after some 48
    // seconds. 5 ms there is 220.5 frames, which gives 220.
    return ms > 0 ? static_cast<std::uint64_t>(roundhalfeven(static_cast<std::int64_t>(ms) * samplerate, 1000))
                  : 0;
}

Timeline::Timeline(const RenderSettings& settings)
    : now_(settings),
      layout_(layoutof(settings)),
      speed_(settings.speed),
      effective_(settings.effective),
      lowestsnr_(settings.band.snr) {
    gaps_.fill(-1);
}

Timeline::Timeline(const WavLayout& fixed) : layout_(fixed), fixed_(true), speed_(now_.speed) {
    now_.samplerate = fixed.samplerate;
    lowestsnr_ = now_.band.snr;
    gaps_.fill(-1);
}

// Drops a control still waiting for its value. Speed, tone and the other settings carry over;
// without a climb to undo, changes_ stays put and catchup() stays cheap.
void Timeline::newpart() {
    gapnext_ = true;
    control_ = 0;
    if (climb_ != 0) {
        climb_ = 0;
        restretch();
    }
}

Timeline::Step Timeline::next(std::int16_t e) {
    if (control_ != 0) {
        // The value used up the gap's slot, so a mark or another control follows.
        gapnext_ = false;
        return {Kind::change, endcontrol(e)};
    }
    if (gapnext_) {
        gapnext_ = false;
        return {Kind::gap, gapframes(e)};
    }
    gapnext_ = true;
    if (iscontrol(e)) {
        begincontrol(e);
        return {Kind::control, 0};
    }
    if (log_ && unlogged_) logmark();
    return {Kind::mark, markframes(e)};
}

// Runs at the first mark of a stretch, so a stretch without marks leaves no trace in the log.
void Timeline::logmark() {
    unlogged_ = false;
    log_->speeds.insert(now_.speed);
    log_->tones.insert(now_.frequency);
    if (log_->first == 0) log_->first = now_.speed;
    log_->last = now_.speed;
}

Timeline::Taken Timeline::take(std::span<const std::int16_t> run, bool timed) {
    Taken t;
    const std::size_t n = run.size();
    std::size_t i = 0;
    while (i < n) {
        if (control_ != 0) {
            t.frames += endcontrol(run[i++]);
            gapnext_ = false;
            continue;
        }
        // Up to the next control the stretch stays: its gaps and marks are
        // counted apart, every other element, with no test of parity.
        const std::size_t firstmark = gapnext_ ? i + 1 : i;
        std::size_t stop = n;
        for (std::size_t k = firstmark; k < n; k += 2) {
            if (iscontrol(run[k])) {
                stop = k;
                break;
            }
        }
        std::uint64_t markunits = 0;
        for (std::size_t k = firstmark; timed && k < stop; k += 2) markunits += static_cast<std::uint64_t>(run[k]);
        for (std::size_t k = gapnext_ ? i : i + 1; timed && k < stop; k += 2) {
            const std::int16_t e = run[k];
            if (e <= 0) continue;
            t.units += static_cast<std::uint64_t>(e);
            t.frames += gapframes(e);  // it may be stretched
        }
        // Rounds up, as a run may end on a mark: gap first, 5 elements from 0 have marks at 1 and
        // 3, (5 - 1 + 1) / 2 = 2.
        const std::uint64_t marks = stop > firstmark ? (stop - firstmark + 1) / 2 : 0;
        t.units += markunits;
        t.marks += marks;
        if (timed) t.frames += markunits * static_cast<std::uint64_t>(layout_.unitsamples);
        if (marks > 0 && log_ && unlogged_) logmark();
        if (stop == n) {
            // An odd number of elements leaves the next run starting on the other kind.
            if ((n - i) % 2 == 1) gapnext_ = !gapnext_;
            break;
        }
        begincontrol(run[stop]);
        gapnext_ = true;
        i = stop + 1;
    }
    return t;
}

std::uint64_t Timeline::endcontrol(std::int16_t slot) {
    const auto kind = static_cast<Control>(control_);
    control_ = 0;
    const int value = controlvalue(kind, slot);
    switch (kind) {
        case Control::silence:
            // Returns before restretch(): silence changes no setting, so the cached gaps stay
            // valid.
            return silenceframes(value, layout_.samplerate);
        case Control::speed:
            speed_ = std::clamp(value, kSlowestSpeed, kFastestSpeed);
            climb_ = 0;  // the climb goes on from the speed set
            break;
        case Control::effective:
            effective_ = value <= 0 ? 0 : std::clamp(value, kSlowestSpeed, kFastestSpeed);
            break;
        case Control::tone:
            now_.frequency = std::clamp(value, kMinFrequency, kMaxFrequency);
            break;
        case Control::volume:
            now_.volume = std::clamp(value, 1, 100);
            break;
        case Control::snr:
            now_.band.snr = std::clamp(value, kMinSnr, kMaxSnr);
            lowestsnr_ = std::min(lowestsnr_, now_.band.snr);
            break;
        case Control::climb:
            // A value of 2 adds 10; a negative one lowers the climb, at most back to 0.
            climb_ = std::clamp(climb_ + 5 * value, 0, kFastestSpeed);
            break;
        default:
            return 0;
    }
    restretch();
    return 0;
}

void Timeline::restretch() {
    ++changes_;
    unlogged_ = true;
    gaps_.fill(-1);
    // Must precede the comparison below. effective_ keeps what was asked for: 120 stretches
    // nothing at speed 100, but takes hold once a climb reaches 130.
    now_.speed = std::min(speed_ + climb_, kFastestSpeed);
    // Stretching only ever lengthens the spaces: an overall speed that is
    // not below the character speed stretches nothing.
    now_.effective = effective_ < now_.speed ? effective_ : 0;
    if (!fixed_) layout_ = layoutof(now_);
}

}  // namespace kelvox
