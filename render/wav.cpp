#include "render/wav.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <vector>

namespace kelvox {

std::int64_t roundhalfeven(std::int64_t num, std::int64_t den) {
    const std::int64_t q = num / den, r = num % den;
    if (2 * r > den) return q + 1;
    if (2 * r < den) return q;
    return q + (q & 1);  // a tie goes to the even neighbour: 661.5 -> 662, 220.5 -> 220
}

int samplerateof(const RenderSettings& settings) {
    if (settings.samplerate > 0) return settings.samplerate;
    return settings.stereo ? 44100 : 11025;
}

WavLayout planwav(std::uint64_t totalunits, const RenderSettings& settings) {
    WavLayout w;
    w.channels = settings.stereo ? 2 : 1;
    w.samplerate = samplerateof(settings);
    w.unitcycles = static_cast<std::int32_t>(roundhalfeven(6LL * settings.frequency, settings.speed));
    w.unitsamples = static_cast<std::int32_t>(
        roundhalfeven(static_cast<std::int64_t>(w.unitcycles) * w.samplerate, settings.frequency));
    w.totalunits = totalunits;
    w.datasize = w.totalunits * static_cast<std::uint64_t>(w.unitsamples) *
                 static_cast<std::uint64_t>(w.framebytes());
    return w;
}

WavLayout planwav(const ElementList& elements, const RenderSettings& settings) {
    return planwav(elements.totalunits(), settings);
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

std::int16_t toneSample(int frequency, int samplerate, std::int64_t j) {
    // Evaluated in this order and in long double (64-bit mantissa) so that the
    // same settings always give the same bytes: f * 2pi, * j, / R, sin, * 30000.
    constexpr long double kTwoPi = 6.283185307179586477L;
    const long double phase = static_cast<long double>(frequency) * kTwoPi *
                              static_cast<long double>(j) / static_cast<long double>(samplerate);
    // lrintl rounds ties to even in the default rounding mode.
    return static_cast<std::int16_t>(std::lrintl(std::sin(phase) * 30000.0L));
}

std::string withcommas(std::uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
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

std::string describeaudio(const WavLayout& layout) {
    return describeduration(layout.seconds()) + ", " + withcommas(layout.filesize()) + " bytes";
}

std::string toolongmessage(const WavLayout& w) {
    return "The audio would be " + describeaudio(w) + ": more than the " + withcommas(kMaxDataSize + 44) +
           " bytes a WAV file can hold. Save it as .flac or .mp3, cut it into parts (kelvox-cli " +
           "--split-minutes), or choose the mono format or a higher speed.";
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

// Nearly all audio is made of a few dozen distinct signs: runs of marks joined
// by one-unit gaps. Each distinct run is assembled once and then goes out as
// one piece, so writes stay few and large instead of one per element. (The
// silence after a run is not kept with it: that would multiply the distinct
// pieces, and the first touch of each new page costs more than it saves.)
class Renderer::SignCache {
public:
    SignCache(const std::vector<unsigned char>& tone, std::size_t unitbytes)
        : tone_(tone), unitbytes_(unitbytes) {}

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
            if (k > first) audio.insert(audio.end(), unitbytes_, 0);
            const auto tonebytes = static_cast<std::size_t>(run[k]) * unitbytes_;
            audio.insert(audio.end(), tone_.begin(), tone_.begin() + static_cast<std::ptrdiff_t>(tonebytes));
        }
        used_ += bytes;
        // Map nodes never move, so the pointer stays valid while it waits in a batch.
        return &runs_.emplace(key, std::move(audio)).first->second;
    }

    static constexpr std::size_t kMaxMarks = 40;  // 3^40 still fits the 64-bit key

private:
    static constexpr std::size_t kBudget = 8u << 20;  // keeps peak memory small at slow stereo settings
    const std::vector<unsigned char>& tone_;
    std::size_t unitbytes_;
    std::size_t used_ = 0;
    std::unordered_map<std::uint64_t, std::vector<unsigned char>> runs_;
};

Renderer::Renderer(const RenderSettings& settings, const RenderProgress& progress, std::uint64_t total)
    : settings_(settings),
      layout_(planwav(std::uint64_t{0}, settings)),
      unitbytes_(static_cast<std::size_t>(layout_.unitsamples) * static_cast<std::size_t>(layout_.framebytes())),
      // Long pauses go out as several pieces of this block; small, because
      // every page of it costs a fault before the first write.
      zeros_(std::max<std::size_t>(std::size_t{64} << 10, unitbytes_), 0),
      signs_(std::make_unique<SignCache>(tone_, unitbytes_)),
      batch_(std::make_unique<Batch>(progress, total)) {
    std::string unused;
    growtone(3, &unused);  // a dah, the longest mark a sign has; the signs are made from it
}

Renderer::~Renderer() = default;

void Renderer::begin(ByteSink& sink) {
    batch_->begin(sink);
    gapnext_ = true;
    units_ = 0;
}

bool Renderer::bytes(const unsigned char* data, std::size_t size, std::string* err) {
    return batch_->add(data, size, err);
}

bool Renderer::flush(std::string* err) { return batch_->flush(err); }

bool Renderer::growtone(std::int16_t units, std::string* err) {
    // The tone restarts at phase zero for every mark, so the longest mark's
    // waveform holds every shorter mark as its beginning. Pieces of the old
    // one may wait in the batch: they leave before it moves.
    if (!batch_->flush(err)) return false;
    const std::size_t have = tone_.size() / static_cast<std::size_t>(layout_.framebytes());
    tone_.resize(static_cast<std::size_t>(units) * unitbytes_);
    const std::size_t frames = tone_.size() / static_cast<std::size_t>(layout_.framebytes());
    for (std::size_t j = have; j < frames; ++j) {
        const auto v = static_cast<std::uint16_t>(
            toneSample(settings_.frequency, layout_.samplerate, static_cast<std::int64_t>(j)));
        unsigned char* p = &tone_[j * static_cast<std::size_t>(layout_.framebytes())];
        for (int c = 0; c < layout_.channels; ++c) put16(p + 2 * c, v);  // stereo: left = right
    }
    return true;
}

bool Renderer::render(std::span<const std::int16_t> run, std::string* err) {
    const std::size_t end = run.size();
    for (std::size_t k = 0; k < end; ++k) {
        const std::int16_t e = run[k];
        if (e > 0) units_ += static_cast<std::uint64_t>(e);
        if (!gapnext_) {
            // The run of marks joined by one-unit gaps, as far as the cache
            // could keep it: a longer one goes out mark by mark anyway.
            std::size_t last = k;
            while (last + 2 < end && run[last + 1] == 1 && (last - k) / 2 < SignCache::kMaxMarks) last += 2;
            if (const auto* audio = signs_->find(run, k, last)) {
                if (!batch_->add(audio->data(), audio->size(), err)) return false;
                for (std::size_t j = k + 1; j <= last; ++j) units_ += static_cast<std::uint64_t>(run[j]);
                k = last;
                gapnext_ = true;
                continue;
            }
            gapnext_ = true;
            if (e <= 0) continue;
            if (static_cast<std::size_t>(e) * unitbytes_ > tone_.size() && !growtone(e, err)) return false;
            if (!batch_->add(tone_.data(), static_cast<std::size_t>(e) * unitbytes_, err)) return false;
            continue;
        }
        gapnext_ = false;
        std::uint64_t left = e > 0 ? static_cast<std::uint64_t>(e) * unitbytes_ : 0;
        while (left > 0) {
            const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros_.size()));
            if (!batch_->add(zeros_.data(), piece, err)) return false;
            left -= piece;
        }
    }
    return true;
}

bool makewav(const ElementList& elements, const RenderSettings& settings, ByteSink& sink,
             std::string* err, const RenderProgress& progress) {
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
