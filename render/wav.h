#pragma once
// Renders an element list as a 16-bit PCM WAV: silence for gaps, a sine tone
// for marks, each unit holding a whole number of tone cycles.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "morse/encoder.h"
#include "render/band.h"
#include "render/bytesink.h"
#include "render/encoder.h"

namespace kelvox {

class Timeline;

struct RenderSettings {
    int frequency = 800;  // Hz, 100..5000
    int speed = 100;      // characters per minute (PARIS) at which characters are keyed
    bool stereo = false;  // 44,100 Hz stereo instead of 11,025 Hz mono
    // Overall speed (characters per minute, at most `speed`) to which the
    // spaces between characters and words are stretched; 0 or `speed`: none.
    int effective = 0;
    // Milliseconds of the raised-cosine rise and fall of every mark; 0: hard keying.
    int rampms = 0;
    int samplerate = 0;   // Hz, one of kSampleRates; 0: 44,100 in stereo, 11,025 in mono
    int channels = 0;     // 1 or 2; 0: as `stereo` says
    BandSettings band{};  // noise, fading, other stations, static; none by default
    int volume = 100;     // the tone's level, 1..100 percent of its full amplitude of 30000
};

// The sample rate and the channels the settings render at.
int samplerateof(const RenderSettings& settings);
int channelsof(const RenderSettings& settings);

// The sample rates the renderer writes, in Hz.
constexpr int kSampleRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};

constexpr int kMinFrequency = 100, kMaxFrequency = 5000;
// The window's range of speeds.
constexpr int kMinSpeed = 25, kMaxSpeed = 300;
// The renderer's (and kelvox-cli's) range: 2 to 200 words per minute.
constexpr int kSlowestSpeed = 10, kFastestSpeed = 1000;
constexpr int kMaxRampMs = 20;

// Everything about the output that follows from the settings and the list.
struct WavLayout {
    std::int32_t unitcycles = 0;   // whole tone cycles per unit
    std::int32_t unitsamples = 0;  // frames per unit
    int channels = 1;
    int samplerate = 11025;
    std::uint64_t totalunits = 0;
    std::uint64_t datasize = 0;  // bytes of the data chunk
    // Stretched spacing: the asked character speed and the overall speed; 0
    // when gaps are whole character units.
    int charspeed = 0, effective = 0;
    std::int32_t rampframes = 0;  // frames of each edge of a mark
    bool rampshortened = false;   // the asked ramp was longer than a quarter of a dit

    int framebytes() const { return 2 * channels; }
    // Frames of an element: a mark (`mark`) or a gap of `units` units.
    std::int64_t frames(std::int64_t units, bool mark) const { return mark ? markframes(units) : gapframes(units); }
    // Frames of a mark of `units` units.
    std::int64_t markframes(std::int64_t units) const { return units * unitsamples; }
    // Frames of a gap of `units` units: one-unit gaps (inside a sign, a join)
    // always last character units; longer ones may be stretched.
    std::int64_t gapframes(std::int64_t units) const;
    std::uint64_t filesize() const { return datasize + 44; }
    double seconds() const { return static_cast<double>(datasize) / framebytes() / samplerate; }
};

// The largest data chunk whose RIFF size (data + 36) still fits in 32 bits.
constexpr std::uint64_t kMaxDataSize = 0xFFFFFFFFull - 36;

// Rounds num/den (both positive) to the nearest integer, ties to even.
std::int64_t roundhalfeven(std::int64_t num, std::int64_t den);

// Frames of a stretched gap of `units` spacing units, for characters keyed
// at `charspeed` and an overall speed of `effective` (characters per minute):
// the 19 spacing units of PARIS share ta = (300 C - 186 S) / (C S) seconds, so
// this is units * ta / 19 * R rounded once, exactly, ties to even.
std::int64_t spacingframes(std::int64_t units, int charspeed, int effective, int samplerate);

// Frames of each edge of a mark: rampms * R / 1000 rounded ties to even.
std::int64_t rampframes(int rampms, int samplerate);

// Checks the settings against the renderer's ranges and that a unit holds at
// least one tone cycle; false with a message a user can act on.
bool checksettings(const RenderSettings& settings, std::string* err);

// Settings must pass checksettings().
WavLayout planwav(const ElementList& elements, const RenderSettings& settings);
// What follows from the settings alone: the unit, the rate, the spacing and
// the edges; no units, no size.
WavLayout layoutof(const RenderSettings& settings);

// The characters per minute actually keyed: 6 R / unitsamples.
double realspeed(const WavLayout& layout);
// True when the whole-cycle unit moves the speed more than 1 % from `asked`.
bool speedmoved(const WavLayout& layout, int asked);

// The canonical 44-byte RIFF/WAVE header for the layout (datasize must fit).
// `extra` bytes of chunks that follow the data chunk count in the RIFF size.
std::array<unsigned char, 44> wavheader(const WavLayout& layout, std::uint32_t extra = 0);

// The tags as a LIST chunk of INFO items, to follow the data chunk: INAM
// title, IART artist, IPRD album, ICMT comment, ITRK track, each text in
// UTF-8 and ending in a NUL. Empty when there are no tags.
std::vector<unsigned char> wavinfochunk(const AudioTags& tags);

// Sample j of a mark: round(30000 * sin(f * 2pi * j / R)) in long double.
std::int16_t toneSample(int frequency, int samplerate, std::int64_t j);

// Gain of sample j (0 <= j < n) of an edge of n samples: 0.5 (1 - cos(pi j / n)).
long double rampgain(std::int64_t j, std::int64_t n);

// Sample j of a mark of `length` frames whose first and last `ramp` frames
// rise and fall: the tone times rampgain(j, ramp) at the start and
// rampgain(length - 1 - j, ramp) at the end, then times `volume` / 100, in
// long double, rounded once ties to even. With ramp 0 and volume 100 it is
// toneSample().
std::int16_t shapedSample(int frequency, int samplerate, std::int64_t j, std::int64_t length,
                          std::int64_t ramp, int volume = 100);

// Called now and then during a render with the bytes written so far and the total.
using RenderProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Turns runs of elements into samples, the bytes of a WAV data chunk (16-bit
// little-endian, frames interleaved), for one sink after another. The mark
// waveforms and the audio of the signs met so far are kept from run to run
// and from sink to sink, so a long text streams through in pieces at the
// speed of a whole list.
class Renderer {
public:
    // The settings must pass checksettings(). `progress` hears of every batch
    // that leaves, with the bytes so far (over every sink) and `total`.
    explicit Renderer(const RenderSettings& settings, const RenderProgress& progress = {},
                      std::uint64_t total = 0);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The stretch's layout (at first the settings'); its units and sizes are 0.
    const WavLayout& layout() const { return layout_; }

    // Starts a piece of audio (a part): what follows goes to `sink`, the
    // next element is a gap, and a climbing speed starts again; the
    // stretch set by the controls so far goes on.
    void begin(ByteSink& sink);
    // Bytes that go out in their place among the samples (a header). They
    // must stay as they are until flush().
    bool bytes(const unsigned char* data, std::size_t size, std::string* err);
    // The next elements of the sequence: gaps and marks taking turns, a run
    // starting where the last one ended.
    bool render(std::span<const std::int16_t> run, std::string* err);
    // Sends everything still waiting to the sink.
    bool flush(std::string* err);
    // Frames rendered since begin().
    std::uint64_t frames() const { return frames_; }

private:
    class Batch;
    class MarkWaves;
    class SignCache;
    // The settings and layout of the stretch being rendered: commands in the
    // text change them as the elements go by.
    RenderSettings settings_;
    WavLayout layout_;
    std::unique_ptr<Timeline> timeline_;
    std::uint64_t changes_ = 0;  // the timeline's changes the stretch has taken in
    std::size_t unitbytes_;
    std::unique_ptr<Batch> batch_;
    std::unique_ptr<MarkWaves> marks_;
    std::unique_ptr<SignCache> signs_;
    std::vector<unsigned char> zeros_;  // silence, sent in pieces
    // With band conditions every sample passes through the stage into
    // `heard_`, which goes out whenever it fills.
    std::unique_ptr<BandStage> band_;
    std::vector<std::int16_t> channel_;
    std::vector<unsigned char> heard_;
    std::size_t heardbytes_ = 0;
    bool samples(const unsigned char* data, std::size_t size, std::string* err);
    bool silence(std::uint64_t frames, std::string* err);
    bool sendheard(std::string* err);
    bool restyle(std::string* err);
    bool gapnext_ = true;
    bool valuenext_ = false;  // a control's value comes next
    std::uint64_t frames_ = 0;
};

// Writes the whole WAV (header and data) to `sink`. Refuses, before writing
// anything, audio too long for the WAV size fields; fails on the first write
// error. Either way *err says what went wrong.
bool makewav(const ElementList& elements, const RenderSettings& settings, ByteSink& sink,
             std::string* err, const RenderProgress& progress = {});

// 1234567 as "1,234,567".
std::string withcommas(std::uint64_t n);

// "12.3 seconds", "4 min 05 s" or "2 h 05 min 09 s".
std::string describeduration(double seconds);

// "12.3 seconds, 271,400 bytes" or "2 h 05 min 09 s, ...": the audio's
// duration and file size.
std::string describeaudio(const WavLayout& layout);
// The same for audio of `seconds` in files of `bytes` in all.
std::string describeaudio(double seconds, std::uint64_t bytes);

// "The audio would be ..." message for a layout over kMaxDataSize.
std::string toolongmessage(const WavLayout& layout);

}  // namespace kelvox
