#include "render/wav.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "render/timeline.h"

namespace kelvox {

std::int64_t roundhalfeven(std::int64_t num, std::int64_t den) {
    const std::int64_t q = num / den, r = num % den;
    if (2 * r > den) return q + 1;
    if (2 * r < den) return q;
    return q + (q & 1);  // a tie goes to the even neighbour: 661.5 -> 662, 220.5 -> 220
}

std::int64_t spacingframes(std::int64_t units, int charspeed, int effective, int samplerate) {
    // units * R * (300 C - 186 S) / (19 C S): whole numbers throughout, so the
    // one rounding is exact. The largest numerator, 32,767 units at 48,000 Hz
    // and C = 1,000, is under 5e14.
    const std::int64_t c = charspeed, s = effective;
    return roundhalfeven(units * samplerate * (300 * c - 186 * s), 19 * c * s);
}

std::int64_t rampframes(int rampms, int samplerate) {
    return roundhalfeven(static_cast<std::int64_t>(rampms) * samplerate, 1000);
}

std::int64_t WavLayout::gapframes(std::int64_t units) const {
    if (charspeed == 0 || units < 3) return units * unitsamples;
    return spacingframes(units, charspeed, effective, samplerate);
}

bool checksettings(const RenderSettings& s, std::string* err) {
    auto fail = [&](const std::string& message) {
        if (err) *err = message;
        return false;
    };
    if (s.speed < kSlowestSpeed || s.speed > kFastestSpeed)
        return fail("The speed must be from " + std::to_string(kSlowestSpeed) + " to " +
                    std::to_string(kFastestSpeed) + " characters per minute, not " + std::to_string(s.speed) +
                    ".");
    // Within the ranges a unit holds at least one cycle (100 Hz at 1,000 per
    // minute: 0.6 rounds to 1), but a unit of no cycles would be silent marks.
    if (roundhalfeven(6LL * s.frequency, s.speed) < 1)
        return fail("A tone of " + std::to_string(s.frequency) + " Hz is too low for " +
                    std::to_string(s.speed) +
                    " characters per minute: a Morse unit would not hold one whole cycle. Choose a higher "
                    "tone or a lower speed.");
    if (s.frequency < kMinFrequency || s.frequency > kMaxFrequency)
        return fail("The frequency must be from " + std::to_string(kMinFrequency) + " to " +
                    std::to_string(kMaxFrequency) + " Hz, not " + std::to_string(s.frequency) + ".");
    if (s.effective != 0 && (s.effective < kSlowestSpeed || s.effective > s.speed))
        return fail("The effective speed must be from " + std::to_string(kSlowestSpeed) +
                    " characters per minute to the character speed of " + std::to_string(s.speed) + ", not " +
                    std::to_string(s.effective) + ".");
    if (s.samplerate != 0 &&
        std::find(std::begin(kSampleRates), std::end(kSampleRates), s.samplerate) == std::end(kSampleRates))
        return fail(
            "The sample rate must be 8,000, 11,025, 16,000, 22,050, 32,000, 44,100 or 48,000 Hz, not " +
            withcommas(static_cast<std::uint64_t>(s.samplerate < 0 ? 0 : s.samplerate)) + ".");
    if (s.channels < 0 || s.channels > 2)
        return fail("The audio has 1 or 2 channels, not " + std::to_string(s.channels) + ".");
    // A tone at half the rate or above cannot be sampled: it would come out
    // as another tone, or as silence.
    if (2 * s.frequency >= samplerateof(s))
        return fail("A tone of " + std::to_string(s.frequency) + " Hz cannot be written at " +
                    withcommas(static_cast<std::uint64_t>(samplerateof(s))) +
                    " Hz: the tone must stay below half the sample rate. Choose a lower tone or a higher "
                    "rate.");
    if (!checkband(s.band, err)) return false;
    if (s.rampms < 0 || s.rampms > kMaxRampMs)
        return fail("The ramp must be from 0 to " + std::to_string(kMaxRampMs) + " ms, not " +
                    std::to_string(s.rampms) + ".");
    if (s.volume < 1 || s.volume > 100)
        return fail("The volume must be from 1 to 100 %, not " + std::to_string(s.volume) + ".");
    return true;
}

int samplerateof(const RenderSettings& settings) {
    if (settings.samplerate > 0) return settings.samplerate;
    return settings.stereo ? 44100 : 11025;
}

int channelsof(const RenderSettings& settings) {
    if (settings.channels > 0) return settings.channels;
    return settings.stereo ? 2 : 1;
}

WavLayout layoutof(const RenderSettings& settings) {
    WavLayout w;
    w.channels = channelsof(settings);
    w.samplerate = samplerateof(settings);
    w.unitcycles = static_cast<std::int32_t>(roundhalfeven(6LL * settings.frequency, settings.speed));
    w.unitsamples = static_cast<std::int32_t>(
        roundhalfeven(static_cast<std::int64_t>(w.unitcycles) * w.samplerate, settings.frequency));
    if (settings.effective != 0 && settings.effective != settings.speed) {
        w.charspeed = settings.speed;
        w.effective = settings.effective;
    }
    if (settings.rampms > 0) {
        // Longer edges would swallow a dit; a quarter of one at each end
        // still leaves it half its time at full strength.
        const std::int64_t asked = rampframes(settings.rampms, w.samplerate);
        const std::int64_t quarter = w.unitsamples / 4;
        w.rampshortened = asked > quarter;
        w.rampframes = static_cast<std::int32_t>(std::min(asked, quarter));
    }
    return w;
}

WavLayout planwav(const ElementList& elements, const RenderSettings& settings) {
    WavLayout w = layoutof(settings);
    w.totalunits = elements.totalunits();
    Timeline timeline(settings);
    const std::uint64_t frames = timeline.take(elements.run(elements.nextslot() - 1)).frames;
    w.datasize = frames * static_cast<std::uint64_t>(w.framebytes());
    return w;
}

double realspeed(const WavLayout& w) { return 6.0 * w.samplerate / w.unitsamples; }

bool speedmoved(const WavLayout& w, int asked) {
    // |6 R / unitsamples - s| > s / 100, multiplied out into whole numbers.
    const std::int64_t keyed = static_cast<std::int64_t>(asked) * w.unitsamples;
    const std::int64_t diff = 6LL * w.samplerate - keyed;
    return (diff < 0 ? -diff : diff) * 100 > keyed;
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

}  // namespace

std::array<unsigned char, 44> wavheader(const WavLayout& w, std::uint32_t extra) {
    std::array<unsigned char, 44> h{};
    const auto datasize = static_cast<std::uint32_t>(w.datasize);
    const auto rate = static_cast<std::uint32_t>(w.samplerate);
    const auto block = static_cast<std::uint32_t>(w.framebytes());
    puttag(&h[0], "RIFF");
    put32(&h[4], datasize + 36 + extra);  // RIFF size = everything after this field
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

std::vector<unsigned char> wavinfochunk(const AudioTags& tags) {
    std::vector<unsigned char> chunk;
    if (tags.empty()) return chunk;
    auto tag = [&chunk](const char (&id)[5]) { chunk.insert(chunk.end(), id, id + 4); };
    auto u32 = [&chunk](std::size_t v) {
        unsigned char b[4];
        put32(b, static_cast<std::uint32_t>(v));
        chunk.insert(chunk.end(), b, b + 4);
    };
    tag("LIST");
    u32(0);  // filled in below
    tag("INFO");
    auto item = [&](const char (&id)[5], const std::string& text) {
        if (text.empty()) return;
        tag(id);
        u32(text.size() + 1);  // the text and its NUL
        chunk.insert(chunk.end(), text.begin(), text.end());
        chunk.push_back(0);
        if (chunk.size() % 2 == 1) chunk.push_back(0);  // chunks start on even offsets
    };
    item("INAM", tags.title);
    item("IART", tags.artist);
    item("IPRD", tags.album);
    item("ICMT", tags.comment);
    item("ITRK", tags.track > 0 ? std::to_string(tags.track) : std::string());
    put32(&chunk[4], static_cast<std::uint32_t>(chunk.size() - 8));  // LIST size = everything after this field
    return chunk;
}

namespace {

// 30000 sin(f * 2pi * j / R), evaluated in this order and in long double
// (64-bit mantissa) so that the same settings always give the same bytes.
long double tonevalue(int frequency, int samplerate, std::int64_t j) {
    constexpr long double kTwoPi = 6.283185307179586477L;
    const long double phase = static_cast<long double>(frequency) * kTwoPi *
                              static_cast<long double>(j) / static_cast<long double>(samplerate);
    return std::sin(phase) * 30000.0L;
}

}  // namespace

std::int16_t toneSample(int frequency, int samplerate, std::int64_t j) {
    // lrintl rounds ties to even in the default rounding mode.
    return static_cast<std::int16_t>(std::lrintl(tonevalue(frequency, samplerate, j)));
}

long double rampgain(std::int64_t j, std::int64_t n) {
    constexpr long double kPi = 3.141592653589793238462643383279502884L;
    return 0.5L * (1.0L - std::cos(kPi * static_cast<long double>(j) / static_cast<long double>(n)));
}

std::int16_t shapedSample(int frequency, int samplerate, std::int64_t j, std::int64_t length,
                          std::int64_t ramp, int volume) {
    const std::int64_t edge = std::min(j, length - 1 - j);  // distance from the nearer end
    // Full level multiplies by exactly 1, so its samples stay toneSample()'s.
    const long double level = static_cast<long double>(volume) / 100.0L;
    if (edge >= ramp) return static_cast<std::int16_t>(std::lrintl(tonevalue(frequency, samplerate, j) * level));
    return static_cast<std::int16_t>(
        std::lrintl(tonevalue(frequency, samplerate, j) * rampgain(edge, ramp) * level));
}

std::string withcommas(std::uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string describeaudio(const WavLayout& layout) {
    return describeaudio(layout.seconds(), layout.filesize());
}

std::string describeduration(double seconds) {
    char duration[64];
    if (seconds < 59.95) {
        std::snprintf(duration, sizeof duration, "%.1f seconds", seconds);
    } else {
        const auto whole = static_cast<std::uint64_t>(std::llround(seconds));
        const std::uint64_t h = whole / 3600, m = whole / 60 % 60, s = whole % 60;
        if (h > 0)
            std::snprintf(duration, sizeof duration, "%llu h %02llu min %02llu s",
                          static_cast<unsigned long long>(h), static_cast<unsigned long long>(m),
                          static_cast<unsigned long long>(s));
        else
            std::snprintf(duration, sizeof duration, "%llu min %02llu s", static_cast<unsigned long long>(m),
                          static_cast<unsigned long long>(s));
    }
    return duration;
}

std::string describeaudio(double seconds, std::uint64_t bytes) {
    return describeduration(seconds) + ", " + withcommas(bytes) + " bytes";
}

std::string toolongmessage(const WavLayout& w) {
    return "The audio would be " + describeaudio(w) + ": more than the " + withcommas(kMaxDataSize + 44) +
           " bytes a WAV file can hold. Save it as .flac or .mp3, cut it into parts (kelvox-cli " +
           "--split-minutes), or choose " + (w.channels > 1 ? "the mono format or " : "") + "a higher speed.";
}

// Collects pieces of output and hands them to the sink in large batches, so
// the audio leaves in few system calls and no sample is copied per element.
class Renderer::Batch {
public:
    Batch(const RenderProgress& progress, std::uint64_t total) : progress_(progress), total_(total) {
        parts_.reserve(kParts);
    }
    void begin(ByteSink& sink) { sink_ = &sink; }
    bool add(const unsigned char* data, std::size_t size, std::string* err) {
        parts_.push_back({data, size});
        pending_ += size;
        return (parts_.size() < kParts && pending_ < kBytes) || flush(err);
    }
    bool flush(std::string* err) {
        if (parts_.empty()) return true;
        if (!sink_->write(parts_, err)) return false;
        done_ += pending_;
        parts_.clear();
        pending_ = 0;
        if (progress_) progress_(done_, total_);
        return true;
    }

private:
    static constexpr std::size_t kParts = 1024;
    static constexpr std::uint64_t kBytes = 8u << 20;
    ByteSink* sink_ = nullptr;
    std::vector<ByteSpan> parts_;
    std::uint64_t pending_ = 0, done_ = 0;
    RenderProgress progress_;
    std::uint64_t total_;
};

// The waveform of a mark of each length. Hard marks restart at phase zero, so
// the longest one so far holds every shorter mark as its beginning; shaped
// marks fall at their own end, so each length has its own.
class Renderer::MarkWaves {
public:
    MarkWaves(const RenderSettings& settings, const WavLayout& layout) : settings_(settings), layout_(layout) {
        if (layout_.rampframes == 0) hard_ = wave(3);  // a dah, the longest mark of a sign
    }
    // True when a mark of `units` needs the hard waveform to grow, which
    // moves it: what waits in a batch must leave first.
    bool moves(std::int16_t units) const {
        return layout_.rampframes == 0 &&
               static_cast<std::size_t>(layout_.markframes(units) * layout_.framebytes()) > hard_.size();
    }
    // The bytes of a mark of `units` units (1 or more).
    const unsigned char* mark(std::int16_t units) {
        if (layout_.rampframes == 0) {
            if (moves(units)) hard_ = wave(units);
            return hard_.data();
        }
        auto found = shaped_.find(units);
        if (found == shaped_.end()) found = shaped_.emplace(units, wave(units)).first;
        return found->second.data();
    }

private:
    std::vector<unsigned char> wave(std::int32_t units) const {
        const std::int64_t frames = layout_.markframes(units);
        const auto framebytes = static_cast<std::size_t>(layout_.framebytes());
        std::vector<unsigned char> bytes(static_cast<std::size_t>(frames) * framebytes);
        for (std::int64_t j = 0; j < frames; ++j) {
            const auto v = static_cast<std::uint16_t>(shapedSample(settings_.frequency, layout_.samplerate, j,
                                                                   frames, layout_.rampframes, settings_.volume));
            unsigned char* p = &bytes[static_cast<std::size_t>(j) * framebytes];
            for (int c = 0; c < layout_.channels; ++c) put16(p + 2 * c, v);  // stereo: left = right
        }
        return bytes;
    }
    const RenderSettings& settings_;
    const WavLayout& layout_;
    std::vector<unsigned char> hard_;
    // Map nodes never move, so a waveform stays put while it waits in a batch.
    std::unordered_map<std::int16_t, std::vector<unsigned char>> shaped_;
};

// Nearly all audio is made of a few dozen distinct signs: runs of marks joined
// by one-unit gaps. Each distinct run is assembled once and then goes out as
// one piece, so writes stay few and large instead of one per element. (The
// silence after a run is not kept with it: that would multiply the distinct
// pieces, and the first touch of each new page costs more than it saves.)
class Renderer::SignCache {
public:
    static constexpr std::size_t kMaxMarks = 40;  // 3^40 still fits the 64-bit key

    SignCache(MarkWaves& marks, std::size_t unitbytes) : marks_(marks), unitbytes_(unitbytes) {}

    // The audio of the marks run[first], run[first + 2], ..., run[last] and
    // the one-unit gaps between them; nullptr when the run is not kept
    // (unusual marks, very long runs, or the cache is at its size limit).
    const std::vector<unsigned char>* find(std::span<const std::int16_t> run, std::size_t first,
                                           std::size_t last) {
        if ((last - first) / 2 >= kMaxMarks) return nullptr;
        std::uint64_t key = 0;
        std::size_t units = 0;
        for (std::size_t k = last + 2; k > first;) {
            k -= 2;
            const std::int16_t e = run[k];
            if (e != 1 && e != 3) return nullptr;
            key = key * 3 + (e == 1 ? 1 : 2);  // digits 1 and 2 only, so the length is in the key
            units += static_cast<std::size_t>(e) + (k > first ? 1 : 0);
        }
        if (const auto found = runs_.find(key); found != runs_.end()) return &found->second;
        const std::size_t bytes = units * unitbytes_;
        if (used_ + bytes > kBudget) return nullptr;
        std::vector<unsigned char> audio;
        audio.reserve(bytes);
        for (std::size_t k = first; k <= last; k += 2) {
            if (k > first) audio.insert(audio.end(), unitbytes_, 0);  // a one-unit gap is never stretched
            const std::int16_t e = run[k];
            const unsigned char* mark = marks_.mark(e);  // 1 or 3 units: the hard wave holds them
            audio.insert(audio.end(), mark, mark + static_cast<std::size_t>(e) * unitbytes_);
        }
        used_ += bytes;
        // Map nodes never move, so the pointer stays valid while it waits in a batch.
        return &runs_.emplace(key, std::move(audio)).first->second;
    }

private:
    static constexpr std::size_t kBudget = 8u << 20;  // keeps peak memory small at slow stereo settings
    MarkWaves& marks_;
    std::size_t unitbytes_;
    std::size_t used_ = 0;
    std::unordered_map<std::uint64_t, std::vector<unsigned char>> runs_;
};

Renderer::Renderer(const RenderSettings& settings, const RenderProgress& progress, std::uint64_t total)
    : settings_(settings),
      layout_(layoutof(settings)),
      timeline_(std::make_unique<Timeline>(settings)),
      unitbytes_(static_cast<std::size_t>(layout_.unitsamples) *
                 static_cast<std::size_t>(layout_.framebytes())),
      batch_(std::make_unique<Batch>(progress, total)),
      marks_(std::make_unique<MarkWaves>(settings_, layout_)),
      signs_(std::make_unique<SignCache>(*marks_, unitbytes_)),
      // Long pauses go out as several pieces of this block; small, because
      // every page of it costs a fault before the first write.
      zeros_(std::max<std::size_t>(std::size_t{64} << 10, unitbytes_), 0) {
    if (settings_.band.active()) {
        band_ = std::make_unique<BandStage>(settings_.band, settings_.frequency, settings_.speed,
                                            layout_.samplerate);
        constexpr std::size_t kFrames = 16384;
        channel_.resize(kFrames);
        heard_.resize(kFrames * static_cast<std::size_t>(layout_.framebytes()));
    }
}

Renderer::~Renderer() = default;

void Renderer::begin(ByteSink& sink) {
    batch_->begin(sink);
    gapnext_ = true;
    valuenext_ = false;
    frames_ = 0;
    timeline_->newpart();
    // The last part was flushed whole: nothing waits in the batch.
    if (timeline_->changes() != changes_) restyle(nullptr);
}

bool Renderer::restyle(std::string* err) {
    changes_ = timeline_->changes();
    const RenderSettings& now = timeline_->settings();
    const WavLayout& w = timeline_->layout();
    if (band_) {
        if (now.frequency != settings_.frequency) band_->retune(now.frequency);
        if (now.band.snr != settings_.band.snr) band_->setsnr(now.band.snr);
    }
    const bool newmarks = now.frequency != settings_.frequency || now.volume != settings_.volume ||
                          w.unitsamples != layout_.unitsamples || w.rampframes != layout_.rampframes;
    // What waits in the batch may point into the marks made for the last
    // stretch: it leaves before they go.
    if (newmarks && !flush(err)) return false;
    settings_ = now;
    layout_ = w;
    if (newmarks) {
        unitbytes_ = static_cast<std::size_t>(layout_.unitsamples) * static_cast<std::size_t>(layout_.framebytes());
        marks_ = std::make_unique<MarkWaves>(settings_, layout_);
        signs_ = std::make_unique<SignCache>(*marks_, unitbytes_);
    }
    return true;
}

bool Renderer::silence(std::uint64_t frames, std::string* err) {
    frames_ += frames;
    std::uint64_t left = frames * static_cast<std::uint64_t>(layout_.framebytes());
    while (left > 0) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros_.size()));
        if (!samples(zeros_.data(), piece, err)) return false;
        left -= piece;
    }
    return true;
}

bool Renderer::bytes(const unsigned char* data, std::size_t size, std::string* err) {
    return sendheard(err) && batch_->add(data, size, err);
}

bool Renderer::flush(std::string* err) { return sendheard(err) && batch_->flush(err); }

bool Renderer::samples(const unsigned char* data, std::size_t size, std::string* err) {
    if (!band_) return batch_->add(data, size, err);
    const auto framebytes = static_cast<std::size_t>(layout_.framebytes());
    while (size > 0) {
        const std::size_t frames = std::min(size, heard_.size() - heardbytes_) / framebytes;
        // The channels are equal: the stage hears the first, and every
        // channel gets what it makes of it.
        for (std::size_t j = 0; j < frames; ++j) {
            const unsigned char* p = data + j * framebytes;
            channel_[j] = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
        }
        band_->process(channel_.data(), frames);
        unsigned char* out = heard_.data() + heardbytes_;
        for (std::size_t j = 0; j < frames; ++j) {
            const auto v = static_cast<std::uint16_t>(channel_[j]);
            for (std::size_t c = 0; c < framebytes; c += 2) put16(out + j * framebytes + c, v);
        }
        heardbytes_ += frames * framebytes;
        data += frames * framebytes;
        size -= frames * framebytes;
        if (heardbytes_ == heard_.size() && !sendheard(err)) return false;
    }
    return true;
}

bool Renderer::sendheard(std::string* err) {
    if (heardbytes_ == 0) return true;
    // The block is filled again at once, so it leaves now.
    const std::size_t size = heardbytes_;
    heardbytes_ = 0;
    return batch_->add(heard_.data(), size, err) && batch_->flush(err);
}

bool Renderer::render(std::span<const std::int16_t> run, std::string* err) {
    const std::size_t end = run.size();
    for (std::size_t k = 0; k < end; ++k) {
        const std::int16_t e = run[k];
        if (valuenext_) {  // a control's value: the stretch changes here
            valuenext_ = false;
            gapnext_ = false;
            const std::uint64_t frames = timeline_->endcontrol(e);
            if (timeline_->changes() != changes_ && !restyle(err)) return false;
            if (!silence(frames, err)) return false;
            continue;
        }
        if (!gapnext_ && iscontrol(e)) {
            timeline_->begincontrol(e);
            valuenext_ = true;
            gapnext_ = true;
            continue;
        }
        if (!gapnext_) {
            // The run of marks joined by one-unit gaps, as far as the cache
            // could keep it: a longer one goes out mark by mark anyway.
            std::size_t last = k;
            while (last + 2 < end && run[last + 1] == 1 && !iscontrol(run[last + 2]) &&
                   (last - k) / 2 < SignCache::kMaxMarks)
                last += 2;
            if (const auto* audio = signs_->find(run, k, last)) {
                if (!samples(audio->data(), audio->size(), err)) return false;
                frames_ += audio->size() / static_cast<std::size_t>(layout_.framebytes());
                k = last;
                gapnext_ = true;
                continue;
            }
            gapnext_ = true;
            if (e <= 0) continue;
            if (marks_->moves(e) && !batch_->flush(err)) return false;
            const std::int64_t frames = layout_.markframes(e);
            frames_ += static_cast<std::uint64_t>(frames);
            if (!samples(marks_->mark(e), static_cast<std::size_t>(frames * layout_.framebytes()), err))
                return false;
            continue;
        }
        gapnext_ = false;
        if (!silence(e > 0 ? static_cast<std::uint64_t>(layout_.gapframes(e)) : 0, err)) return false;
    }
    return true;
}

bool makewav(const ElementList& elements, const RenderSettings& settings, ByteSink& sink,
             std::string* err, const RenderProgress& progress) {
    if (!checksettings(settings, err)) return false;
    const WavLayout w = planwav(elements, settings);
    if (w.datasize > kMaxDataSize) {
        if (err) *err = toolongmessage(w);
        return false;
    }
    Renderer renderer(settings, progress, w.filesize());
    renderer.begin(sink);
    const std::array<unsigned char, 44> header = wavheader(w);
    return renderer.bytes(header.data(), header.size(), err) &&
           renderer.render(elements.run(elements.nextslot() - 1), err) && renderer.flush(err);
}

}  // namespace kelvox
