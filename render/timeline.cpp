#include "render/timeline.h"

#include <algorithm>

namespace kelvox {

std::uint64_t silenceframes(int ms, int samplerate) {
    return ms > 0 ? static_cast<std::uint64_t>(roundhalfeven(static_cast<std::int64_t>(ms) * samplerate, 1000))
                  : 0;
}

Timeline::Timeline(const RenderSettings& settings)
    : now_(settings),
      layout_(layoutof(settings)),
      speed_(settings.speed),
      effective_(settings.effective),
      lowestsnr_(settings.band.snr) {}

Timeline::Timeline(const WavLayout& fixed) : layout_(fixed), fixed_(true), speed_(now_.speed) {
    now_.samplerate = fixed.samplerate;
    lowestsnr_ = now_.band.snr;
}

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
    return {Kind::mark, markframes(e)};
}

std::uint64_t Timeline::endcontrol(std::int16_t slot) {
    const auto kind = static_cast<Control>(control_);
    control_ = 0;
    const int value = controlvalue(kind, slot);
    switch (kind) {
        case Control::silence:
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
    now_.speed = std::min(speed_ + climb_, kFastestSpeed);
    // Stretching only ever lengthens the spaces: an overall speed that is
    // not below the character speed stretches nothing.
    now_.effective = effective_ < now_.speed ? effective_ : 0;
    if (!fixed_) layout_ = layoutof(now_);
}

}  // namespace kelvox
