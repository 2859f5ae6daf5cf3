// Ogg Opus straight through libopus, with libogg laying out the pages: the
// OpusHead and OpusTags headers, then the audio packets with their granule
// positions.
//
// libsndfile runs libopus at its highest complexity, which made Opus by far
// the slowest format here; libopusenc, tried next, asks the processor for its
// features on every packet (costly in a virtual machine) and resamples
// everything to 48,000 Hz. A keyed pure tone needs none of it: at the lowest
// complexity the decoded tones stay as clean (bench/listen). Keyed text also
// repeats itself: long silences and the same characters again and again,
// which are not encoded twice (see Segment and SegmentCache).

#include <ogg/ogg.h>
#include <opus.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_map>
#include <vector>

#include "render/encodersupport.h"
#include "render/oggpages.h"
#include "render/wav.h"

namespace kelvox {

namespace {

constexpr int kOpusComplexity = 0;

// The stream's serial number: fixed, so that the same audio always gives
// the same bytes.
constexpr int kSerialNumber = 0x6b6c7678;

// Granule positions and the pre-skip count 48,000 Hz samples whatever the
// input rate.
constexpr int kGranuleRate = 48000;

// The largest packet libopus may give for one 20 ms frame.
constexpr int kMaxPacket = 1500;

struct EncoderCloser {
    void operator()(::OpusEncoder* e) const { opus_encoder_destroy(e); }
};
using Encoder = std::unique_ptr<::OpusEncoder, EncoderCloser>;

void putle16(std::vector<unsigned char>& v, unsigned x) {
    v.push_back(static_cast<unsigned char>(x & 0xFF));
    v.push_back(static_cast<unsigned char>((x >> 8) & 0xFF));
}
void putle32(std::vector<unsigned char>& v, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<unsigned char>((x >> (8 * i)) & 0xFF));
}
void putstring(std::vector<unsigned char>& v, std::string_view s) {
    putle32(v, static_cast<std::uint32_t>(s.size()));
    v.insert(v.end(), s.begin(), s.end());
}

// A stretch is cut at the first silence after kStretchFrames input frames
// (some 10 seconds at 48,000 Hz), and at kMaxStretchFrames whatever it holds.
// A cut needs some 47 ms of silence (the delay and a packet, then up to a
// packet more to reach a packet boundary): every gap between characters up
// to 75 wpm, every gap between words up to 180. Audio without such a silence
// is cut in the keying, where the fresh encoder's first packet is slightly
// off but still decodes in its place.
constexpr std::size_t kStretchFrames = std::size_t{1} << 19, kMaxStretchFrames = std::size_t{1} << 21;

// A long silence is not encoded at all: once the silence has carried the
// last mark out of the encoder, each further packet of it is one stored
// silent packet, and the next sound starts a segment that a fresh encoder
// takes from kWarmPackets packets of silence before it. A third or more of
// keyed text is such silence, and libopus spends as long on a packet of
// silence as on one of tone.
constexpr std::size_t kWarmPackets = 1;

// A run of packets that one freshly reset encoder takes in turn, after
// `stored` copies of the silent packet.
struct Segment {
    std::size_t stored = 0;
    std::size_t begin = 0;  // where its samples start in the stretch's pcm
};

// The packets a freshly reset encoder gave for some segments, by their
// samples. The encoder is deterministic, so a segment met again (the same
// character at the same place in its packets, as every character is at the
// usual tones and speeds) takes the packets it gave before: the same bytes,
// without encoding. Bounded, so memory does not grow with the text.
class SegmentCache {
public:
    struct Packets {
        std::vector<unsigned char> bytes;
        std::vector<std::size_t> sizes;
    };
    // The packets of the segment with these samples, or null.
    const Packets* find(std::span<const std::int16_t> pcm) const;
    void add(std::span<const std::int16_t> pcm, Packets packets);
    // Segments longer than this are not kept: they seldom come again.
    static constexpr std::size_t kMaxSegmentSamples = 96000;

private:
    static std::uint64_t hash(std::span<const std::int16_t> pcm);
    struct Entry {
        std::vector<std::int16_t> pcm;
        Packets packets;
    };
    static constexpr std::size_t kMaxSamples = std::size_t{4} << 20;  // 8 MB of samples a worker
    std::unordered_multimap<std::uint64_t, Entry> entries_;
    std::size_t samples_ = 0;
};

std::uint64_t SegmentCache::hash(std::span<const std::int16_t> pcm) {
    std::uint64_t h = 0x9e3779b97f4a7c15u ^ pcm.size();
    for (const std::int16_t x : pcm) {
        h = (h ^ static_cast<std::uint16_t>(x)) * 0x100000001b3u;
        h ^= h >> 29;
    }
    return h;
}

const SegmentCache::Packets* SegmentCache::find(std::span<const std::int16_t> pcm) const {
    if (pcm.size() > kMaxSegmentSamples) return nullptr;
    const auto [first, last] = entries_.equal_range(hash(pcm));
    for (auto it = first; it != last; ++it)
        if (std::equal(pcm.begin(), pcm.end(), it->second.pcm.begin(), it->second.pcm.end()))
            return &it->second.packets;
    return nullptr;
}

void SegmentCache::add(std::span<const std::int16_t> pcm, Packets packets) {
    if (pcm.size() > kMaxSegmentSamples) return;
    if (samples_ + pcm.size() > kMaxSamples) {
        entries_.clear();
        samples_ = 0;
    }
    samples_ += pcm.size();
    entries_.emplace(hash(pcm), Entry{{pcm.begin(), pcm.end()}, std::move(packets)});
}

struct Stretch {
    std::vector<std::int16_t> pcm;  // interleaved frames, a whole number of packets
    std::vector<Segment> segments{Segment{}};
    std::vector<unsigned char> bytes;          // the packets, one after another
    std::vector<std::size_t> sizes;            // and the size of each
    bool last = false;  // the audio ends here
    std::string error;
    enum class State { waiting, running, done } state = State::waiting;
};

class OpusFileEncoder final : public AudioEncoder {
public:
    OpusFileEncoder(int fd, std::string name, int channels)
        : out_(fd, name), name_(std::move(name)), channels_(channels), frames_(channels) {}
    ~OpusFileEncoder() override {
        stop();
        ogg_stream_clear(&stream_);
    }

    bool open(const EncoderSettings& settings, std::string* err);
    bool write(std::span<const ByteSpan> parts, std::string* err) override;
    bool finish(std::string* err) override;
    int writeerror() const override { return out_.error(); }

private:
    bool fail(const std::string& why, std::string* err) {
        if (err) *err = why;
        return false;
    }
    Encoder newencoder(const EncoderSettings& s, std::string* err);
    bool take(const std::int16_t* samples, std::size_t frames, std::string* err);
    bool endpacket(std::string* err);
    void putsilence(std::size_t packets);
    bool submit(std::string* err);
    bool writeout(std::size_t keep, std::string* err);
    bool addpacket(std::vector<unsigned char>& data, std::int64_t granule, bool first, bool last,
                   std::string* err);
    // Writes out the pages libogg has completed (all of them when `flush`).
    bool pages(bool flush, std::string* err);
    void work(::OpusEncoder* encoder);
    void encode(::OpusEncoder* encoder, SegmentCache& cache, Stretch& s) const;
    void stop();

    FdSink out_;
    std::string name_;
    int channels_;
    FrameAssembler frames_;
    ogg_stream_state stream_{};
    int framesize_ = 0;           // input frames in one 20 ms packet
    int scale_ = 1;               // 48,000 Hz samples per input sample
    std::int64_t lookahead_ = 0;  // the encoder's delay, in input frames
    std::int64_t cutsilence_ = 0; // zero frames needed before a cut
    std::uint64_t taken_ = 0;     // input frames taken so far
    std::uint64_t packets_ = 0;   // audio packets written out
    std::uint64_t zerorun_ = 0;   // silent frames just before the end of what was taken
    std::size_t inpacket_ = 0;    // frames of the packet being taken
    std::size_t held_ = 0;        // silent packets not yet given to a stretch
    std::vector<unsigned char> silentpacket_;  // what a packet of silence encodes to
    std::int64_t packetno_ = 0;
    std::unique_ptr<Stretch> filling_;
    bool finished_ = false;

    // Shared with the workers, each with an encoder of its own.
    std::vector<Encoder> encoders_;
    std::mutex mutex_;
    std::condition_variable wake_;  // a stretch to encode, or stop
    std::condition_variable done_;  // a stretch is encoded
    std::deque<std::unique_ptr<Stretch>> queue_;  // in file order
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    std::size_t inflight_ = 3;  // stretches queued at most
};

Encoder OpusFileEncoder::newencoder(const EncoderSettings& s, std::string* err) {
    int code = OPUS_OK;
    Encoder e(opus_encoder_create(s.samplerate, s.channels, OPUS_APPLICATION_AUDIO, &code));
    if (!e) {
        fail("Cannot write " + name_ + " as Opus at " + describelayout(s.samplerate, s.channels) + ": " +
                 opus_strerror(code) + ".",
             err);
        return nullptr;
    }
    const int kbps = s.bitrate > 0 ? s.bitrate : defaultbitrate(s.format, s.samplerate, s.channels);
    // No discontinuous transmission: at the default bitrate it saves about
    // 1% of the file, and the first mark after a long silence then comes out
    // up to a fifth too quiet.
    if (opus_encoder_ctl(e.get(), OPUS_SET_BITRATE(1000 * kbps)) != OPUS_OK ||
        opus_encoder_ctl(e.get(), OPUS_SET_COMPLEXITY(kOpusComplexity)) != OPUS_OK) {
        fail("Cannot set the Opus encoder's bitrate for " + name_ + ".", err);
        return nullptr;
    }
    return e;
}

bool OpusFileEncoder::open(const EncoderSettings& s, std::string* err) {
    ogg_stream_init(&stream_, kSerialNumber);
    const unsigned cores = std::thread::hardware_concurrency();
    const std::size_t workers = std::clamp<std::size_t>(cores, 1, 4);
    for (std::size_t i = 0; i < workers; ++i) {
        encoders_.push_back(newencoder(s, err));
        if (!encoders_.back()) return false;
    }
    opus_int32 lookahead = 0;
    if (opus_encoder_ctl(encoders_[0].get(), OPUS_GET_LOOKAHEAD(&lookahead)) != OPUS_OK)
        return fail("Cannot set up the Opus encoder for " + name_ + ".", err);
    framesize_ = s.samplerate / 50;
    scale_ = kGranuleRate / s.samplerate;
    lookahead_ = lookahead;
    cutsilence_ = lookahead_ + framesize_;
    {
        // The stored silent packet: what a fresh encoder gives for silence
        // once it has settled.
        std::vector<std::int16_t> zeros(static_cast<std::size_t>(framesize_) * static_cast<std::size_t>(channels_));
        unsigned char packet[kMaxPacket];
        opus_int32 bytes = 0;
        for (int i = 0; i < 3 && bytes >= 0; ++i)
            bytes = opus_encode(encoders_[0].get(), zeros.data(), framesize_, packet, kMaxPacket);
        if (bytes < 0)
            return fail("Cannot set up the Opus encoder for " + name_ + ": " + opus_strerror(bytes) + ".", err);
        silentpacket_.assign(packet, packet + bytes);
    }

    // OpusHead: version 1, channels, pre-skip, the input's rate, no gain,
    // mapping family 0 (mono or stereo).
    std::vector<unsigned char> head{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1,
                                    static_cast<unsigned char>(channels_)};
    putle16(head, static_cast<unsigned>(lookahead_ * scale_));
    putle32(head, static_cast<std::uint32_t>(s.samplerate));
    putle16(head, 0);
    head.push_back(0);
    // OpusTags: the encoder's name, then FIELD=value comments.
    std::vector<unsigned char> tags{'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
    putstring(tags, opus_get_version_string());
    const std::vector<std::string> comments = vorbiscomments(s.tags);
    putle32(tags, static_cast<std::uint32_t>(comments.size()));
    for (const std::string& c : comments) putstring(tags, c);
    // Each header ends its own page, as the Ogg Opus mapping requires.
    if (!addpacket(head, 0, true, false, err) || !pages(true, err) || !addpacket(tags, 0, false, false, err) ||
        !pages(true, err))
        return false;

    inflight_ = workers + 1;  // each worker busy, and one more ready to start
    for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this, i] { work(encoders_[i].get()); });
    filling_ = std::make_unique<Stretch>();
    return true;
}

bool OpusFileEncoder::addpacket(std::vector<unsigned char>& data, std::int64_t granule, bool first, bool last,
                                std::string* err) {
    ogg_packet p{};
    p.packet = data.data();
    p.bytes = static_cast<long>(data.size());
    p.b_o_s = first ? 1 : 0;
    p.e_o_s = last ? 1 : 0;
    p.granulepos = granule;
    p.packetno = packetno_++;
    if (ogg_stream_packetin(&stream_, &p) != 0) return fail("Cannot write " + name_ + ": out of memory.", err);
    return true;
}

bool OpusFileEncoder::pages(bool flush, std::string* err) { return writeoggpages(stream_, out_, flush, err); }

bool OpusFileEncoder::write(std::span<const ByteSpan> parts, std::string* err) {
    if (finished_) return fail("Could not write " + name_ + ": the file is already complete.", err);
    return frames_.feed(parts, [&](const std::int16_t* samples, std::size_t frames) {
        return take(samples, frames, err);
    });
}

// Joining without a seam: a fresh encoder's first packet decodes to its
// delay's worth of silence, then its first samples. A stretch that starts a
// whole number of packets into the audio, after at least a packet and the
// delay of silence, thus decodes where one encoder would have put it: the
// samples the last stretch's encoder never gave out (its delay) are silence,
// and the next encoder's leading silence stands in for them.
bool OpusFileEncoder::take(const std::int16_t* s, std::size_t frames, std::string* err) {
    const auto ch = static_cast<std::size_t>(channels_);
    const auto size = static_cast<std::size_t>(framesize_);
    while (frames > 0) {
        const std::size_t n = std::min(frames, size - inpacket_);
        const std::size_t samples = n * ch;
        std::vector<std::int16_t>& pcm = filling_->pcm;
        pcm.insert(pcm.end(), s, s + samples);
        // The silent frames at the end of what was taken.
        std::size_t last = samples;  // one past the last sample that is not zero
        while (last > 0 && s[last - 1] == 0) --last;
        zerorun_ = last == 0 ? zerorun_ + n : n - (last + ch - 1) / ch;
        taken_ += n;
        inpacket_ += n;
        s += samples;
        frames -= n;
        if (inpacket_ == size) {
            inpacket_ = 0;
            if (!endpacket(err)) return false;
        }
    }
    return true;
}

// Appends `packets` packets of silence to the stretch being filled.
void OpusFileEncoder::putsilence(std::size_t packets) {
    std::vector<std::int16_t>& pcm = filling_->pcm;
    pcm.resize(pcm.size() + packets * static_cast<std::size_t>(framesize_) * static_cast<std::size_t>(channels_), 0);
}

// A packet's worth of frames has just been taken, at the end of the stretch.
bool OpusFileEncoder::endpacket(std::string* err) {
    const auto ch = static_cast<std::size_t>(channels_);
    const auto size = static_cast<std::size_t>(framesize_);
    std::vector<std::int16_t>& pcm = filling_->pcm;
    // Silence that the silence before it has already carried the last sound
    // out of the encoder: held back, to be stored packets or warm-up.
    if (zerorun_ >= static_cast<std::uint64_t>(cutsilence_) + (held_ + 1) * size) {
        pcm.resize(pcm.size() - size * ch);
        ++held_;
        return true;
    }
    if (held_ > kWarmPackets) {
        // Sound after a long silence: a new segment, in a new stretch when
        // this one is long enough.
        std::vector<std::int16_t> packet(pcm.end() - static_cast<std::ptrdiff_t>(size * ch), pcm.end());
        pcm.resize(pcm.size() - size * ch);
        if (pcm.size() / ch >= kStretchFrames) {
            if (!submit(err)) return false;
            filling_->segments.clear();
        }
        filling_->segments.push_back({held_ - kWarmPackets, filling_->pcm.size()});
        putsilence(kWarmPackets);
        filling_->pcm.insert(filling_->pcm.end(), packet.begin(), packet.end());
        held_ = 0;
    } else if (held_ > 0) {
        std::vector<std::int16_t> packet(pcm.end() - static_cast<std::ptrdiff_t>(size * ch), pcm.end());
        pcm.resize(pcm.size() - size * ch);
        putsilence(held_);
        filling_->pcm.insert(filling_->pcm.end(), packet.begin(), packet.end());
        held_ = 0;
    }
    const std::size_t have = filling_->pcm.size() / ch;
    if ((have >= kStretchFrames && zerorun_ >= static_cast<std::uint64_t>(cutsilence_)) ||
        have >= kMaxStretchFrames)
        return submit(err);
    return true;
}

bool OpusFileEncoder::submit(std::string* err) {
    // Wait for room, writing out what is done meanwhile.
    if (!writeout(inflight_ - 1, err)) return false;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(filling_));
    }
    wake_.notify_one();
    filling_ = std::make_unique<Stretch>();
    return true;
}

// Writes out encoded stretches in order until at most `keep` are queued.
bool OpusFileEncoder::writeout(std::size_t keep, std::string* err) {
    for (;;) {
        std::unique_ptr<Stretch> s;
        {
            std::unique_lock lock(mutex_);
            done_.wait(lock, [&] {
                return queue_.size() <= keep || queue_.front()->state == Stretch::State::done;
            });
            if (queue_.empty() || queue_.front()->state != Stretch::State::done) return true;
            s = std::move(queue_.front());
            queue_.pop_front();
        }
        if (!s->error.empty()) return fail(s->error, err);
        std::size_t at = 0;
        std::vector<unsigned char> data;
        for (std::size_t i = 0; i < s->sizes.size(); ++i) {
            data.assign(s->bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        s->bytes.begin() + static_cast<std::ptrdiff_t>(at + s->sizes[i]));
            at += s->sizes[i];
            ++packets_;
            const bool last = s->last && i + 1 == s->sizes.size();
            // A packet's granule position: the 48,000 Hz samples decoded
            // through its end; the last one's says where the audio ends, so
            // that decoders drop the padding.
            const std::int64_t granule =
                last ? (lookahead_ + static_cast<std::int64_t>(taken_)) * scale_
                     : static_cast<std::int64_t>(packets_) * framesize_ * scale_;
            if (!addpacket(data, granule, false, last, err) || !pages(false, err)) return false;
        }
    }
}

void OpusFileEncoder::work(::OpusEncoder* encoder) {
    SegmentCache cache;
    for (;;) {
        Stretch* s = nullptr;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] {
                if (stopping_) return true;
                for (auto& q : queue_)
                    if (q->state == Stretch::State::waiting) {
                        s = q.get();
                        return true;
                    }
                return false;
            });
            if (stopping_) return;
            s->state = Stretch::State::running;
        }
        encode(encoder, cache, *s);
        {
            std::lock_guard lock(mutex_);
            s->state = Stretch::State::done;
        }
        done_.notify_all();
    }
}

void OpusFileEncoder::encode(::OpusEncoder* encoder, SegmentCache& cache, Stretch& s) const {
    const auto ch = static_cast<std::size_t>(channels_);
    const auto size = static_cast<std::size_t>(framesize_);
    unsigned char packet[kMaxPacket];
    s.sizes.reserve(s.pcm.size() / ch / size);
    SegmentCache::Packets made;
    for (std::size_t k = 0; k < s.segments.size(); ++k) {
        const Segment& seg = s.segments[k];
        const std::size_t end = k + 1 < s.segments.size() ? s.segments[k + 1].begin : s.pcm.size();
        for (std::size_t i = 0; i < seg.stored; ++i) {
            s.bytes.insert(s.bytes.end(), silentpacket_.begin(), silentpacket_.end());
            s.sizes.push_back(silentpacket_.size());
        }
        const std::span<const std::int16_t> pcm(s.pcm.data() + seg.begin, end - seg.begin);
        if (const SegmentCache::Packets* known = cache.find(pcm)) {
            s.bytes.insert(s.bytes.end(), known->bytes.begin(), known->bytes.end());
            s.sizes.insert(s.sizes.end(), known->sizes.begin(), known->sizes.end());
            continue;
        }
        made.bytes.clear();
        made.sizes.clear();
        opus_encoder_ctl(encoder, OPUS_RESET_STATE);
        for (std::size_t at = 0; at + size * ch <= pcm.size(); at += size * ch) {
            const opus_int32 bytes = opus_encode(encoder, pcm.data() + at, framesize_, packet, kMaxPacket);
            if (bytes < 0) {
                s.error = "Could not write " + name_ + ": " + opus_strerror(bytes) + ".";
                return;
            }
            made.bytes.insert(made.bytes.end(), packet, packet + bytes);
            made.sizes.push_back(static_cast<std::size_t>(bytes));
        }
        s.bytes.insert(s.bytes.end(), made.bytes.begin(), made.bytes.end());
        s.sizes.insert(s.sizes.end(), made.sizes.begin(), made.sizes.end());
        cache.add(pcm, made);
    }
    s.pcm = {};
}

bool OpusFileEncoder::finish(std::string* err) {
    if (finished_) return fail("Could not write " + name_ + ": the file is already complete.", err);
    finished_ = true;
    if (frames_.pendingbytes() != 0) {
        stop();
        return fail("Could not write " + name_ + ": the audio ended in the middle of a sample.", err);
    }
    // Silence after the end until the encoder has given out every sample:
    // its output runs its delay behind its input.
    const auto ch = static_cast<std::size_t>(channels_);
    const auto size = static_cast<std::uint64_t>(framesize_);
    if (held_ > 0) {
        // The held silence goes before the frames of the unfinished packet.
        std::vector<std::int16_t>& pcm = filling_->pcm;
        const std::vector<std::int16_t> tail(pcm.end() - static_cast<std::ptrdiff_t>(inpacket_ * ch), pcm.end());
        pcm.resize(pcm.size() - tail.size());
        putsilence(held_);
        filling_->pcm.insert(filling_->pcm.end(), tail.begin(), tail.end());
        held_ = 0;
    }
    std::uint64_t have = filling_->pcm.size() / ch;
    const std::uint64_t needed = (have + static_cast<std::uint64_t>(lookahead_) + size - 1) / size * size;
    filling_->pcm.resize(needed * ch, 0);
    filling_->last = true;
    const bool ok = submit(err) && writeout(0, err) && pages(true, err);
    stop();
    return ok;
}

void OpusFileEncoder::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
}

}  // namespace

bool checkopus(int samplerate, int kbps, std::string* err) {
    if (samplerate != 8000 && samplerate != 12000 && samplerate != 16000 && samplerate != 24000 &&
        samplerate != 48000) {
        if (err)
            *err = "Opus takes 8,000, 12,000, 16,000, 24,000 or 48,000 Hz, not " +
                   withcommas(static_cast<std::uint64_t>(samplerate)) + ".";
        return false;
    }
    if (kbps != 0 && (kbps < kOpusMinKbps || kbps > kOpusMaxKbps)) {
        if (err)
            *err = "Opus takes " + std::to_string(kOpusMinKbps) + " to " + std::to_string(kOpusMaxKbps) +
                   " kbps, not " + std::to_string(kbps) + ".";
        return false;
    }
    return true;
}

std::unique_ptr<AudioEncoder> openopusencoder(const EncoderSettings& settings, int fd, const std::string& name,
                                              std::string* err) {
    auto encoder = std::make_unique<OpusFileEncoder>(fd, name, settings.channels);
    if (!encoder->open(settings, err)) return nullptr;
    return encoder;
}

}  // namespace kelvox
