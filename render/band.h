#pragma once
// Band conditions: the clean keyed signal as heard on the air, through a
// receiver's CW filter. White noise band-limited to a passband centred on the
// tone, slow fading of the signal (QSB), other stations keying nearby (QRM)
// and static crashes (QRN), all drawn from one seed.
//
// Every value that decides an output bit comes from integer arithmetic and
// the basic IEEE double operations (+ - * / and sqrt), never from libm's
// transcendental functions or the standard library's distributions, whose
// results differ between platforms: the same seed gives the same bytes
// everywhere.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelvox {

// Above any signal-to-noise ratio the settings take.
constexpr int kMaxSnrBound = 1000;

struct BandSettings {
    bool noise = false;      // add noise at `snr`
    int snr = 0;             // dB: the tone's power while keyed over the noise power in the passband
    int bandwidth = 500;     // Hz: the receiver's passband, centred on the tone
    int qsb = 0;             // dB: how deep the signal fades; 0: no fading
    int qrm = 0;             // other stations keying at the same time
    int qrn = 0;             // static crashes a second, on average
    std::uint32_t seed = 1;  // every random choice follows from it
    // The lowest SNR the noise will be set to on the way (commands in the
    // text may lower it): the levels leave room for its noise from the
    // start, so that the tone keeps its level throughout. Above `snr`: `snr`.
    int lowestsnr = kMaxSnrBound;

    // True when any condition changes the audio.
    bool active() const { return noise || qsb > 0 || qrm > 0 || qrn > 0; }
};

constexpr int kMinSnr = -20, kMaxSnr = 40;
constexpr int kMinBandwidth = 100, kMaxBandwidth = 3000;
constexpr int kMaxQsb = 30, kMaxQrm = 10, kMaxQrn = 10;

// Checks the ranges; false with a message a user can act on.
bool checkband(const BandSettings& band, std::string* err);

// One of the other stations.
struct QrmStation {
    int frequency = 0;  // Hz
    int speed = 0;      // characters per minute
    int level = 0;      // dB against the main signal
};

// The levels the conditions are mixed at: chosen so that the tone, the other
// stations and the noise together stay within 16 bits.
struct BandLevels {
    double tonepeak = 0;  // the main tone's amplitude while keyed, unfaded
    double noiserms = 0;  // the noise's RMS inside the passband (0: none)
    double crashrms = 0;  // the loudest crash's RMS inside the passband (0: none)
    std::vector<QrmStation> stations;
};

// The levels and stations for a tone of `frequency` Hz keyed at `speed`
// characters per minute, rendered at `samplerate`.
BandLevels planband(const BandSettings& band, int frequency, int speed, int samplerate);

// "band conditions: tone peak 5,012; noise 2,506 RMS in 500 Hz (SNR 6 dB); ..."
std::string describeband(const BandSettings& band, const BandLevels& levels);

// Turns the clean samples into what the receiver hears, block after block;
// the state carries over, so a long render streams through in pieces.
class BandStage {
public:
    BandStage(const BandSettings& band, int frequency, int speed, int samplerate);
    ~BandStage();
    BandStage(const BandStage&) = delete;
    BandStage& operator=(const BandStage&) = delete;

    const BandLevels& levels() const { return levels_; }
    // Replaces each of `count` clean samples (the main tone at its full
    // amplitude of 30000) with the sample heard.
    void process(std::int16_t* samples, std::size_t count);

    // From the next sample on: the noise's passband centred on another
    // tone, and the noise at another SNR (against the tone at the level the
    // stage started with; at most `lowestsnr` down).
    void retune(int frequency);
    void setsnr(int snr);

private:
    class Noise;
    class Fading;
    class Stations;
    BandLevels levels_;
    double signalgain_;  // clean sample -> main tone at its level
    double inband_ = 1;  // the filter's in-band power for white noise of unit variance
    std::unique_ptr<Noise> noise_;
    std::unique_ptr<Fading> fading_;
    std::unique_ptr<Stations> stations_;
};

// Deterministic helpers, for the stage and for its tests.
namespace band {

// xoshiro256**, seeded through splitmix64: the same numbers on every platform.
class Random {
public:
    explicit Random(std::uint64_t seed);
    std::uint64_t next();
    // Uniform in [0, 1), 53 bits.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Uniform integer in [low, high].
    int between(int low, int high);
    // Close to a standard normal: the sum of four uniform 16-bit parts of one
    // draw, scaled to unit variance (bounded at +-3.46; the receiver's filter
    // makes the sum of many of them Gaussian in any case).
    double gaussian();

private:
    std::uint64_t s_[4];
};

// sin and cos from a series with the basic operations only.
double sine(double x);
double cosine(double x);
// e^x the same way, and 10^(db/20).
double exponential(double x);
double dbgain(double db);

}  // namespace band

}  // namespace kelvox
