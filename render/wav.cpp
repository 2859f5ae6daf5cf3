#include "render/wav.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kelvox {

std::int64_t roundhalfeven(std::int64_t num, std::int64_t den) {
    const std::int64_t q = num / den, r = num % den;
    if (2 * r > den) return q + 1;
    if (2 * r < den) return q;
    return q + (q & 1);  // a tie goes to the even neighbour: 661.5 -> 662, 220.5 -> 220
}

WavLayout planwav(const ElementList& elements, const RenderSettings& settings) {
    WavLayout w;
    w.channels = settings.stereo ? 2 : 1;
    w.samplerate = settings.stereo ? 44100 : 11025;
    w.unitcycles = static_cast<std::int32_t>(roundhalfeven(6LL * settings.frequency, settings.speed));
    w.unitsamples = static_cast<std::int32_t>(
        roundhalfeven(static_cast<std::int64_t>(w.unitcycles) * w.samplerate, settings.frequency));
    w.totalunits = elements.totalunits();
    w.datasize = w.totalunits * static_cast<std::uint64_t>(w.unitsamples) *
                 static_cast<std::uint64_t>(w.framebytes());
    return w;
}

namespace {

void put16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}
void puttag(unsigned char* p, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(tag[i]);
}

// Collects pieces of output and hands them to the sink in large batches, so
// the audio leaves in few system calls and no sample is copied per element.
class Batch {
public:
    Batch(ByteSink& sink, std::uint64_t total, const RenderProgress& progress)
        : sink_(sink), total_(total), progress_(progress) {
        parts_.reserve(kParts);
    }
    bool add(const unsigned char* data, std::size_t size, std::string* err) {
        parts_.push_back({data, size});
        pending_ += size;
        return (parts_.size() < kParts && pending_ < kBytes) || flush(err);
    }
    bool flush(std::string* err) {
        if (parts_.empty()) return true;
        if (!sink_.write(parts_, err)) return false;
        done_ += pending_;
        parts_.clear();
        pending_ = 0;
        if (progress_) progress_(done_, total_);
        return true;
    }

private:
    static constexpr std::size_t kParts = 1024;
    static constexpr std::uint64_t kBytes = 8u << 20;
    ByteSink& sink_;
    std::vector<ByteSpan> parts_;
    std::uint64_t pending_ = 0, done_ = 0, total_;
    const RenderProgress& progress_;
};

}  // namespace

std::array<unsigned char, 44> wavheader(const WavLayout& w) {
    std::array<unsigned char, 44> h{};
    const auto datasize = static_cast<std::uint32_t>(w.datasize);
    const auto rate = static_cast<std::uint32_t>(w.samplerate);
    const auto block = static_cast<std::uint32_t>(w.framebytes());
    puttag(&h[0], "RIFF");
    put32(&h[4], datasize + 36);  // RIFF size = everything after this field
    puttag(&h[8], "WAVE");
    puttag(&h[12], "fmt ");
    put32(&h[16], 16);  // PCM format chunk length
    put16(&h[20], 1);   // PCM
    put16(&h[22], static_cast<std::uint32_t>(w.channels));
    put32(&h[24], rate);
    put32(&h[28], rate * block);  // bytes per second
    put16(&h[32], block);         // bytes per frame
    put16(&h[34], 16);            // bits per sample
    puttag(&h[36], "data");
    put32(&h[40], datasize);
    return h;
}

std::int16_t toneSample(int frequency, int samplerate, std::int64_t j) {
    // Evaluated in this order and in long double (64-bit mantissa) so that the
    // same settings always give the same bytes: f * 2pi, * j, / R, sin, * 30000.
    constexpr long double kTwoPi = 6.283185307179586477L;
    const long double phase = static_cast<long double>(frequency) * kTwoPi *
                              static_cast<long double>(j) / static_cast<long double>(samplerate);
    // lrintl rounds ties to even in the default rounding mode.
    return static_cast<std::int16_t>(std::lrintl(std::sin(phase) * 30000.0L));
}

std::string toolongmessage(const WavLayout& w) {
    const auto total = static_cast<unsigned long long>(w.seconds());
    char buf[400];
    std::snprintf(buf, sizeof buf,
                  "The audio would last %llu:%02llu:%02llu and take %llu bytes, more than the "
                  "%llu bytes a WAV file can hold. Choose the mono format or a higher speed, "
                  "or split the text.",
                  total / 3600, total / 60 % 60, total % 60,
                  static_cast<unsigned long long>(w.filesize()),
                  static_cast<unsigned long long>(kMaxDataSize + 44));
    return buf;
}

bool makewav(const ElementList& elements, const RenderSettings& settings, ByteSink& sink,
             std::string* err, const RenderProgress& progress) {
    const WavLayout w = planwav(elements, settings);
    if (w.datasize > kMaxDataSize) {
        if (err) *err = toolongmessage(w);
        return false;
    }
    const auto unitbytes = static_cast<std::size_t>(w.unitsamples) * static_cast<std::size_t>(w.framebytes());

    // The tone restarts at phase zero for every mark, so the longest mark's
    // waveform, computed once, holds every shorter mark as its beginning.
    std::int32_t longest = 0;
    for (std::int32_t k = 2; k < elements.nextslot(); k += 2)
        if (elements.slot(k) > longest) longest = elements.slot(k);
    std::vector<unsigned char> tone(static_cast<std::size_t>(longest) * unitbytes);
    const std::int64_t frames = static_cast<std::int64_t>(longest) * w.unitsamples;
    for (std::int64_t j = 0; j < frames; ++j) {
        const auto v = static_cast<std::uint16_t>(toneSample(settings.frequency, w.samplerate, j));
        unsigned char* p = &tone[static_cast<std::size_t>(j) * static_cast<std::size_t>(w.framebytes())];
        for (int c = 0; c < w.channels; ++c) put16(p + 2 * c, v);  // stereo: left = right
    }
    const std::vector<unsigned char> zeros(std::size_t{1} << 20, 0);

    const std::array<unsigned char, 44> header = wavheader(w);
    Batch batch(sink, w.filesize(), progress);
    if (!batch.add(header.data(), header.size(), err)) return false;
    for (std::int32_t k = 1; k < elements.nextslot(); ++k) {
        const std::int16_t e = elements.slot(k);
        if (e <= 0) continue;
        std::uint64_t bytes = static_cast<std::uint64_t>(e) * unitbytes;
        if (k % 2 == 0) {
            if (!batch.add(tone.data(), static_cast<std::size_t>(bytes), err)) return false;
            continue;
        }
        while (bytes > 0) {
            const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, zeros.size()));
            if (!batch.add(zeros.data(), piece, err)) return false;
            bytes -= piece;
        }
    }
    return batch.flush(err);
}

}  // namespace kelvox
