#pragma once
// Renders an element list as a 16-bit PCM WAV: silence for gaps, a sine tone
// for marks, each unit holding a whole number of tone cycles.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "morse/encoder.h"
#include "render/bytesink.h"

namespace kelvox {

struct RenderSettings {
    int frequency = 800;  // Hz, 100..5000
    int speed = 100;      // characters per minute (PARIS), 25..300
    bool stereo = false;  // 44,100 Hz stereo instead of 11,025 Hz mono
};

constexpr int kMinFrequency = 100, kMaxFrequency = 5000;
constexpr int kMinSpeed = 25, kMaxSpeed = 300;

// Everything about the output that follows from the settings and the list.
struct WavLayout {
    std::int32_t unitcycles = 0;   // whole tone cycles per unit
    std::int32_t unitsamples = 0;  // frames per unit
    int channels = 1;
    int samplerate = 11025;
    std::uint64_t totalunits = 0;
    std::uint64_t datasize = 0;  // bytes of the data chunk

    int framebytes() const { return 2 * channels; }
    std::uint64_t filesize() const { return datasize + 44; }
    double seconds() const { return static_cast<double>(datasize) / framebytes() / samplerate; }
};

// The largest data chunk whose RIFF size (data + 36) still fits in 32 bits.
constexpr std::uint64_t kMaxDataSize = 0xFFFFFFFFull - 36;

// Rounds num/den (both positive) to the nearest integer, ties to even.
std::int64_t roundhalfeven(std::int64_t num, std::int64_t den);

// Settings must lie within their ranges.
WavLayout planwav(const ElementList& elements, const RenderSettings& settings);

// The canonical 44-byte RIFF/WAVE header for the layout (datasize must fit).
std::array<unsigned char, 44> wavheader(const WavLayout& layout);

// Sample j of a mark: round(30000 * sin(f * 2pi * j / R)) in long double.
std::int16_t toneSample(int frequency, int samplerate, std::int64_t j);

// Called now and then during a render with the bytes written so far and the total.
using RenderProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Writes the whole WAV (header and data) to `sink`. Refuses, before writing
// anything, audio too long for the WAV size fields; fails on the first write
// error. Either way *err says what went wrong.
bool makewav(const ElementList& elements, const RenderSettings& settings, ByteSink& sink,
             std::string* err, const RenderProgress& progress = {});

// 1234567 as "1,234,567".
std::string withcommas(std::uint64_t n);

// "12.3 seconds, 271,400 bytes" or "2 h 05 min 09 s, ...": the audio's
// duration and file size.
std::string describeaudio(const WavLayout& layout);

// "The audio would be ..." message for a layout over kMaxDataSize.
std::string toolongmessage(const WavLayout& layout);

}  // namespace kelvox
