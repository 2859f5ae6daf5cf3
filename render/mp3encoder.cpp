// MP3 through LAME, on several threads.
//
// LAME encodes on one core, and nearly all of an MP3 conversion's time is
// spent in it. So the audio is cut into stretches at silences, each stretch
// is encoded as an MP3 stream of its own, stretches side by side on worker
// threads, and the streams' frames are joined in order into one file (MP3
// frames of separate streams may simply follow each other: the first frame
// of each stream refers to no bits before it).
//
// Joining without a seam: LAME turns n samples into
//     ceil((delay + n + 576) / framesize)
// frames (its encoder delay, the samples, then at least one granule of
// padding). A stream that covers the audio's frames [u, v), with u and v
// multiples of the frame size, and is given the samples [u, v - delay - 576)
// thus decodes to exactly (v - u) / framesize frames, and each of its samples
// comes out of the joined file where it would have come out of one single
// stream. The samples left out at the end of each stretch are silence (the
// cut is only made there), and the next stream's own delay and the padding
// stand in for them.
//
// The joined file thus holds exactly the frames one stream would:
// ceil((delay + samples + 576) / framesize). An Info frame (a Xing tag with
// LAME's extension) goes first and states them, with the encoder delay and
// the padding, so that decoders that read it give back exactly the samples
// rendered. LAME's own tag would describe one stream, not the file, so the
// frame is built here: up front from the sample count when it is known, and
// once the file is complete rewritten in place with its byte count and
// checksums when the output is a file.

#include <lame.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "render/encodersupport.h"
#include "render/fdio.h"
#include "render/wav.h"

namespace kelvox {

namespace {

// LAME's speed/quality trade-off, 0 (slowest) to 9. 7 and above skip the
// psychoacoustic model: a keyed pure tone needs none, decodes as cleanly as
// with it (energy away from the tone about -45 dB at 16 kbps), and encodes
// several times faster than at LAME's default.
constexpr int kLameQuality = 7;

// The least padding LAME adds after the samples when a stream is flushed.
constexpr std::int64_t kFlushPadding = 576;

// A stretch is cut at the first silence after kStretchBytes of PCM, and at
// kMaxStretchBytes whatever it holds (the next stretch then carries on the
// same stream). Long stretches keep LAME's per-stream set-up (under 2 ms)
// small beside the encoding; short ones keep memory small.
constexpr std::size_t kStretchBytes = std::size_t{1} << 20, kMaxStretchBytes = std::size_t{2} << 20;

// Bytes of the Info frame after its side information, at most: "Info", the
// flags, the frame count, the byte count and the quality (4 bytes each),
// then LAME's extension (36).
constexpr std::size_t kInfoBytes = 20 + 36;

// CRC-16 with the polynomial 0x8005, bits reflected, starting at 0: the
// checksum LAME's extension uses for the audio and for the tag itself.
constexpr std::array<std::uint16_t, 256> kCrc16Table = [] {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? (c >> 1) ^ 0xA001 : c >> 1;
        table[i] = static_cast<std::uint16_t>(c);
    }
    return table;
}();

std::uint16_t crc16(std::uint16_t crc, const unsigned char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrc16Table[(crc ^ data[i]) & 0xFF]);
    return crc;
}

// Big-endian fields of the Info frame.
void putbe(std::vector<unsigned char>& frame, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        frame[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value & 0xFF);
}

// What the Info frame states; a field left empty is left out (or zero).
struct InfoFacts {
    std::optional<std::uint64_t> frames;  // audio frames, the Info frame not counted
    std::optional<std::uint64_t> bytes;   // from the Info frame's start to the last audio frame's end
    std::uint16_t audiocrc = 0;           // of the audio frames
    std::int64_t delay = 0, padding = 0;  // samples before and after the audio, in the first and last frames
};

bool rateallowed(int version, int samplerate) {
    for (int i = 0; i < 3; ++i)
        if (lame_get_samplerate(version, i) == samplerate) return true;
    return false;
}

// LAME's table of MPEG versions: 0 MPEG-2, 1 MPEG-1, 2 MPEG-2.5; -1 when no
// version has the rate.
int mpegversion(int samplerate) {
    for (int v = 0; v < 3; ++v)
        if (rateallowed(v, samplerate)) return v;
    return -1;
}

std::string bitratelist(int version) {
    std::string list;
    std::vector<int> rates;
    for (int i = 1; i < 16; ++i)
        if (lame_get_bitrate(version, i) > 0) rates.push_back(lame_get_bitrate(version, i));
    for (std::size_t i = 0; i < rates.size(); ++i) {
        if (i > 0) list += i + 1 == rates.size() ? " or " : ", ";
        list += std::to_string(rates[i]);
    }
    return list;
}

bool bitrateallowed(int version, int kbps) {
    for (int i = 1; i < 16; ++i)
        if (lame_get_bitrate(version, i) == kbps) return true;
    return false;
}

struct LameCloser {
    void operator()(lame_global_flags* lame) const { lame_close(lame); }
};
using Lame = std::unique_ptr<lame_global_flags, LameCloser>;

// One MP3 stream, possibly spread over several stretches.
struct Stream {
    Lame lame;
};

struct Stretch {
    std::vector<std::int16_t> pcm;  // interleaved frames
    std::size_t feedframes = 0;     // frames of pcm given to LAME; the rest is silence left out
    bool first = false;             // the first stretch of its stream
    bool last = false;              // the stream ends here: flush it
    std::shared_ptr<Stream> stream;
    std::vector<unsigned char> mp3;
    std::int64_t mp3frames = 0;  // frames of the whole stream, on its last stretch
    std::string error;
    enum class State { waiting, running, done } state = State::waiting;
};

class Mp3Encoder final : public AudioEncoder {
public:
    Mp3Encoder(int fd, std::string name, const EncoderSettings& settings)
        : fd_(fd), out_(fd, name), name_(std::move(name)), settings_(settings), frames_(settings.channels) {}
    ~Mp3Encoder() override { stop(); }

    bool open(std::string* err);
    bool write(std::span<const ByteSpan> parts, std::string* err) override;
    bool finish(std::string* err) override;
    int writeerror() const override { return out_.error() != 0 ? out_.error() : infoerror_; }

private:
    Lame newlame(bool tags) const;
    bool planinfo(int version, std::string* err);
    std::vector<unsigned char> infoframe(const InfoFacts& facts) const;
    bool completeinfo(std::string* err);
    bool take(const std::int16_t* samples, std::size_t frames, std::string* err);
    bool submit(std::size_t feedframes, bool last, std::string* err);
    bool writeout(std::size_t keep, std::string* err);
    bool writebytes(const unsigned char* data, std::size_t size, std::string* err);
    void work();
    Stretch* nextstretch();
    void encode(Stretch& s) const;
    void stop();

    int fd_;
    FdSink out_;
    std::string name_;
    EncoderSettings settings_;
    FrameAssembler frames_;
    Lame tags_;  // holds the ID3 tags; its ID3v1 tag goes at the end of the file
    int channels_ = 1;
    std::int64_t framesize_ = 1152;
    std::int64_t cutsilence_ = 0;  // zero frames needed before a cut
    std::size_t minframes_ = 0, maxframes_ = 0;

    // The Info frame: its header, and where it stands when the output lets
    // it be rewritten once the file is complete.
    std::array<unsigned char, 4> infoheader_{};
    std::size_t infosize_ = 0, sideinfo_ = 0;
    int kbps_ = 0;
    bool rewritable_ = false;
    std::int64_t infoat_ = 0;
    int infoerror_ = 0;  // errno of a failed rewrite of the Info frame
    std::int64_t delay_ = 576;
    std::int64_t mp3frames_ = 0;    // audio frames written
    std::uint64_t audiobytes_ = 0;  // their bytes
    std::uint16_t audiocrc_ = 0;    // and their checksum

    // The stretch being filled, and where the audio stands.
    std::unique_ptr<Stretch> filling_;
    std::shared_ptr<Stream> stream_;
    bool streamstarts_ = true;
    std::int64_t position_ = 0;  // frames taken so far
    std::int64_t zerorun_ = 0;   // silent frames just before position_
    std::vector<std::vector<std::int16_t>> spare_;  // buffers of written stretches, for reuse
    bool finished_ = false;

    // Shared with the workers.
    std::mutex mutex_;
    std::condition_variable wake_;  // a stretch to encode, or stop
    std::condition_variable done_;  // a stretch is encoded
    std::deque<std::unique_ptr<Stretch>> queue_;  // in file order; the front is the next to write out
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    std::size_t inflight_ = 3;  // stretches queued at most
};

Lame Mp3Encoder::newlame(bool tags) const {
    Lame lame(lame_init());
    if (!lame) return nullptr;
    lame_global_flags* g = lame.get();
    lame_set_in_samplerate(g, settings_.samplerate);
    lame_set_out_samplerate(g, settings_.samplerate);
    lame_set_num_channels(g, settings_.channels);
    lame_set_mode(g, settings_.channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(g, settings_.bitrate > 0 ? settings_.bitrate
                                            : defaultbitrate(AudioFileFormat::mp3, settings_.samplerate,
                                                             settings_.channels));
    lame_set_quality(g, kLameQuality);
    lame_set_bWriteVbrTag(g, 0);
    lame_set_write_id3tag_automatic(g, 0);
    if (tags) {
        const AudioTags& t = settings_.tags;
        id3tag_init(g);
        id3tag_add_v2(g);
        // ASCII goes in both tag versions; other text in ID3v2 only, as UTF-16
        // with a byte-order mark (ID3v1 holds Latin-1 alone).
        auto text = [&](const char* frame, const std::string& value, void (*ascii)(lame_t, const char*)) {
            if (value.empty()) return;
            if (allascii(value)) return ascii(g, value.c_str());
            std::u16string wide = u"\uFEFF" + utf16of(value);
            std::vector<unsigned short> units(wide.begin(), wide.end());
            units.push_back(0);
            id3tag_set_textinfo_utf16(g, frame, units.data());
        };
        text("TIT2", t.title, &id3tag_set_title);
        text("TPE1", t.artist, &id3tag_set_artist);
        text("TALB", t.album, &id3tag_set_album);
        if (!t.comment.empty()) {
            if (allascii(t.comment)) {
                id3tag_set_comment(g, t.comment.c_str());
            } else {
                std::u16string wide = u"\uFEFF" + utf16of(t.comment);
                std::vector<unsigned short> units(wide.begin(), wide.end());
                units.push_back(0);
                const unsigned short nodescription[] = {0xFEFF, 0};
                id3tag_set_comment_utf16(g, "eng", nodescription, units.data());
            }
        }
        // "3/12" in ID3v2 (TRCK holds the count too), 3 in ID3v1.
        if (t.track > 0)
            id3tag_set_track(
                g, (std::to_string(t.track) + (t.tracks > 0 ? "/" + std::to_string(t.tracks) : "")).c_str());
    }
    if (lame_init_params(g) < 0) return nullptr;
    return lame;
}

bool Mp3Encoder::open(std::string* err) {
    const int rate = settings_.samplerate;
    const int version = mpegversion(rate);
    if (version < 0) {
        if (err)
            *err = "Cannot write " + name_ + " at " + describelayout(rate, settings_.channels) +
                   ": MP3 takes 8,000, 11,025, 12,000, 16,000, 22,050, 24,000, 32,000, 44,100 or 48,000 Hz.";
        return false;
    }
    if (settings_.bitrate > 0 && !bitrateallowed(version, settings_.bitrate)) {
        if (err)
            *err = "Cannot write " + name_ + " at " + std::to_string(settings_.bitrate) + " kbps: MP3 at " +
                   withcommas(static_cast<std::uint64_t>(rate)) + " Hz takes " + bitratelist(version) + " kbps.";
        return false;
    }
    channels_ = settings_.channels;
    // Set up once here, before any worker starts: LAME fills some tables
    // shared by all its encoders on first use.
    tags_ = newlame(!settings_.tags.empty());
    if (!tags_) {
        if (err) *err = "Cannot write " + name_ + ": the MP3 encoder could not be set up.";
        return false;
    }
    framesize_ = lame_get_framesize(tags_.get());
    delay_ = lame_get_encoder_delay(tags_.get());
    cutsilence_ = delay_ + kFlushPadding;
    kbps_ = lame_get_brate(tags_.get());
    if (!planinfo(version, err)) return false;
    const std::size_t framebytes = 2 * static_cast<std::size_t>(channels_);
    minframes_ = kStretchBytes / framebytes;
    maxframes_ = kMaxStretchBytes / framebytes;

    if (!settings_.tags.empty()) {
        std::vector<unsigned char> tag(lame_get_id3v2_tag(tags_.get(), nullptr, 0));
        if (!tag.empty() && lame_get_id3v2_tag(tags_.get(), tag.data(), tag.size()) == tag.size() &&
            !writebytes(tag.data(), tag.size(), err))
            return false;
    }

    // The Info frame can be completed in place only in a file that is not
    // opened for appending (there every write lands at the end).
    infoat_ = position(fd_);
    rewritable_ = infoat_ >= 0 && isregularfile(fd_) && !appendonly(fd_);
    // Up front, what is known before the audio: its length, if given.
    InfoFacts facts;
    facts.delay = delay_;
    if (settings_.totalframes) {
        const auto samples = static_cast<std::int64_t>(*settings_.totalframes);
        const std::int64_t frames = (delay_ + samples + kFlushPadding + framesize_ - 1) / framesize_;
        facts.frames = static_cast<std::uint64_t>(frames);
        facts.padding = frames * framesize_ - delay_ - samples;
    }
    const std::vector<unsigned char> info = infoframe(facts);
    if (!writebytes(info.data(), info.size(), err)) return false;

    const unsigned cores = std::thread::hardware_concurrency();
    const std::size_t workers = std::clamp<std::size_t>(cores, 1, 4);
    inflight_ = workers + 1;  // each worker busy, and one more ready to start
    for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
    stream_ = std::make_shared<Stream>();
    filling_ = std::make_unique<Stretch>();
    filling_->pcm.reserve(maxframes_ * framebytes / 2);
    return true;
}

// The Info frame is an MP3 frame of its own, silent to a decoder that does
// not know it, with the stream's sample rate and mode. It takes the file's
// bitrate when its fields fit in a frame of that size, else the next that
// holds them (at 8 kbps and the lowest rates).
bool Mp3Encoder::planinfo(int version, std::string* err) {
    // Side information: MPEG-1 17 bytes in mono, 32 in stereo; MPEG-2 and
    // 2.5 half a granule's worth, 9 and 17.
    const bool mpeg1 = version == 1;
    sideinfo_ = mpeg1 ? (channels_ == 1 ? 17 : 32) : (channels_ == 1 ? 9 : 17);
    const std::size_t needed = 4 + sideinfo_ + kInfoBytes;
    int rateindex = -1, bitrateindex = -1;
    for (int i = 0; i < 3; ++i)
        if (lame_get_samplerate(version, i) == settings_.samplerate) rateindex = i;
    for (int i = 1; i < 15 && bitrateindex < 0 && rateindex >= 0; ++i) {
        const int kbps = lame_get_bitrate(version, i);
        if (kbps < kbps_) continue;
        // A layer III frame without its padding byte: 144 bytes a kbps per
        // kHz in MPEG-1, 72 in MPEG-2 and 2.5 (half the samples a frame).
        const auto size = static_cast<std::size_t>((mpeg1 ? 144000 : 72000) * kbps / settings_.samplerate);
        if (size >= needed) {
            bitrateindex = i;
            infosize_ = size;
        }
    }
    if (bitrateindex < 0) {
        if (err) *err = "Cannot write " + name_ + ": no MP3 frame at this rate holds the Info tag.";
        return false;
    }
    // Sync, the version (MPEG-1 11, MPEG-2 10, MPEG-2.5 00), layer III, no
    // CRC; the bitrate and rate; the channel mode (mono 11, joint stereo
    // 01) and the original bit, as LAME sets them for the audio frames.
    const unsigned versionbits = version == 1 ? 3 : version == 0 ? 2 : 0;
    infoheader_ = {0xFF, static_cast<unsigned char>(0xE0 | versionbits << 3 | 0x02 | 0x01),
                   static_cast<unsigned char>(bitrateindex << 4 | rateindex << 2),
                   static_cast<unsigned char>((channels_ == 1 ? 3 : 1) << 6 | 0x04)};
    return true;
}

std::vector<unsigned char> Mp3Encoder::infoframe(const InfoFacts& facts) const {
    std::vector<unsigned char> frame(infosize_, 0);
    std::copy(infoheader_.begin(), infoheader_.end(), frame.begin());
    std::size_t at = 4 + sideinfo_;  // the side information stays zero: no audio
    const auto put = [&](std::uint64_t value, int bytes) {
        putbe(frame, at, value, bytes);
        at += static_cast<std::size_t>(bytes);
    };
    // A CBR file's tag reads "Info" (a VBR file's "Xing"). Flags: 1 frame
    // count, 2 byte count, 8 quality; no table of contents (4): a decoder
    // finds any time of a CBR file from its bitrate.
    const bool frames = facts.frames && *facts.frames <= 0xFFFFFFFF;
    const bool bytes = facts.bytes && *facts.bytes <= 0xFFFFFFFF;
    // A field whose flag is clear is left out: readers step over only the
    // fields that the flags announce.
    put(0x496E666F, 4);  // "Info"
    put((frames ? 1u : 0u) | (bytes ? 2u : 0u) | 8u, 4);
    if (frames) put(*facts.frames, 4);
    if (bytes) put(*facts.bytes, 4);
    // Quality as LAME states it: 100 - 10 * VBR quality - quality.
    put(static_cast<std::uint64_t>(100 - 10 * lame_get_VBR_q(tags_.get()) - lame_get_quality(tags_.get())),
        4);

    // LAME's extension: the encoder's short name, ...
    const std::string_view version = get_lame_very_short_version();
    for (std::size_t i = 0; i < 9; ++i)
        frame[at + i] = i < version.size() ? static_cast<unsigned char>(version[i]) : ' ';
    at += 9;
    put(1, 1);  // tag revision 0, constant bitrate
    put(static_cast<std::uint64_t>(std::min(255, (lame_get_lowpassfreq(tags_.get()) + 50) / 100)), 1);
    put(0, 4);  // peak amplitude: not measured
    put(0, 2);  // radio replay gain: none
    put(0, 2);  // audiophile replay gain: none
    put(0, 1);  // encoding flags and ATH type
    put(static_cast<std::uint64_t>(std::min(255, kbps_)), 1);
    // 12 bits each: the encoder delay and the padding at the end.
    put(static_cast<std::uint64_t>(facts.delay) << 12 | static_cast<std::uint64_t>(facts.padding), 3);
    // Source rate (bits 6-7: 32 kHz or less 0, 44.1 kHz 1, 48 kHz 2) and
    // stereo mode (bits 2-4: mono 0, joint 3).
    const unsigned source = settings_.samplerate <= 32000 ? 0 : settings_.samplerate == 44100 ? 1 : 2;
    put(source << 6 | (channels_ == 1 ? 0u : 3u) << 2, 1);
    put(0, 1);  // MP3 gain
    put(0, 2);  // preset and surround: none
    put(bytes ? *facts.bytes : 0, 4);
    put(facts.audiocrc, 2);
    put(crc16(0, frame.data(), at), 2);  // of every byte of the frame before it
    return frame;
}

// Once the audio is all written: the Info frame with the whole file's
// counts, in place of the one written up front.
bool Mp3Encoder::completeinfo(std::string* err) {
    const std::int64_t samples = position_;
    if (!rewritable_) {
        if (settings_.totalframes && *settings_.totalframes != static_cast<std::uint64_t>(samples)) {
            if (err)
                *err = "Could not write " + name_ + ": it was to hold " + withcommas(*settings_.totalframes) +
                       " samples but was given " + withcommas(static_cast<std::uint64_t>(samples)) + ".";
            return false;
        }
        return true;
    }
    InfoFacts facts;
    facts.frames = static_cast<std::uint64_t>(mp3frames_);
    facts.bytes = infosize_ + audiobytes_;
    facts.audiocrc = audiocrc_;
    facts.delay = delay_;
    facts.padding = mp3frames_ * framesize_ - delay_ - samples;
    if (facts.padding < 0 || facts.padding > 4095) {
        if (err)
            *err = "Could not write " + name_ + ": the MP3 encoder gave " + std::to_string(mp3frames_) +
                   " frames for " + withcommas(static_cast<std::uint64_t>(samples)) + " samples.";
        return false;
    }
    const std::vector<unsigned char> frame = infoframe(facts);
    int error = 0;
    if (!writeat(fd_, frame.data(), frame.size(), infoat_, &error)) {
        infoerror_ = error;
        if (err)
            *err = "Could not write " + name_ + ": " + (error != 0 ? std::strerror(error) : "nothing was written") +
                   ".";
        return false;
    }
    return true;
}

bool Mp3Encoder::write(std::span<const ByteSpan> parts, std::string* err) {
    if (finished_) {
        if (err) *err = "Could not write " + name_ + ": the file is already complete.";
        return false;
    }
    return frames_.feed(parts, [&](const std::int16_t* samples, std::size_t frames) {
        return take(samples, frames, err);
    });
}

bool Mp3Encoder::take(const std::int16_t* s, std::size_t frames, std::string* err) {
    const auto ch = static_cast<std::size_t>(channels_);
    while (frames > 0) {
        std::vector<std::int16_t>& pcm = filling_->pcm;
        std::size_t have = pcm.size() / ch;
        if (have < minframes_) {
            // Too early to cut: copy, and keep count of the silence at the end.
            const std::size_t n = std::min(frames, minframes_ - have);
            pcm.insert(pcm.end(), s, s + n * ch);
            std::size_t i = n * ch;
            while (i > 0 && s[i - 1] == 0) --i;
            const auto silent = static_cast<std::int64_t>(n - (i + ch - 1) / ch);
            zerorun_ = i == 0 ? zerorun_ + silent : silent;
            position_ += static_cast<std::int64_t>(n);
            s += n * ch;
            frames -= n;
            continue;
        }
        // Looking for a cut: a frame boundary after enough silence.
        bool cut = false;
        while (frames > 0 && have < maxframes_) {
            bool silent = true;
            for (std::size_t c = 0; c < ch; ++c) {
                pcm.push_back(s[c]);
                silent = silent && s[c] == 0;
            }
            zerorun_ = silent ? zerorun_ + 1 : 0;
            ++position_;
            ++have;
            s += ch;
            --frames;
            if (position_ % framesize_ == 0 && zerorun_ >= cutsilence_) {
                cut = true;
                break;
            }
        }
        if (cut) {
            if (!submit(have - static_cast<std::size_t>(cutsilence_), true, err)) return false;
        } else if (have == maxframes_) {
            if (!submit(have, false, err)) return false;
        }
    }
    return true;
}

bool Mp3Encoder::submit(std::size_t feedframes, bool last, std::string* err) {
    // Wait for room, writing out what is done meanwhile.
    if (!writeout(inflight_ - 1, err)) return false;
    filling_->feedframes = feedframes;
    filling_->last = last;
    filling_->first = streamstarts_;
    filling_->stream = stream_;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(filling_));
    }
    wake_.notify_all();
    if (last) stream_ = std::make_shared<Stream>();
    streamstarts_ = last;
    filling_ = std::make_unique<Stretch>();
    if (!spare_.empty()) {
        filling_->pcm = std::move(spare_.back());
        spare_.pop_back();
    } else {
        filling_->pcm.reserve(maxframes_ * static_cast<std::size_t>(channels_));
    }
    return true;
}

// Writes out encoded stretches in order until at most `keep` are queued.
bool Mp3Encoder::writeout(std::size_t keep, std::string* err) {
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
        if (!s->error.empty()) {
            if (err) *err = s->error;
            return false;
        }
        if (!writebytes(s->mp3.data(), s->mp3.size(), err)) return false;
        audiobytes_ += s->mp3.size();
        audiocrc_ = crc16(audiocrc_, s->mp3.data(), s->mp3.size());
        mp3frames_ += s->mp3frames;
        if (spare_.empty()) {
            s->pcm.clear();
            spare_.push_back(std::move(s->pcm));
        }
    }
}

bool Mp3Encoder::writebytes(const unsigned char* data, std::size_t size, std::string* err) {
    if (size == 0) return true;
    const ByteSpan part{data, size};
    return out_.write(std::span<const ByteSpan>(&part, 1), err);
}

Stretch* Mp3Encoder::nextstretch() {
    // The oldest waiting stretch that can start: the first of its stream, or
    // one whose stream's earlier stretch is encoded (stretches of a stream
    // follow each other in the queue).
    for (std::size_t i = 0; i < queue_.size(); ++i) {
        Stretch& s = *queue_[i];
        if (s.state != Stretch::State::waiting) continue;
        if (s.first || i == 0 || queue_[i - 1]->state == Stretch::State::done) return &s;
    }
    return nullptr;
}

void Mp3Encoder::work() {
    for (;;) {
        Stretch* s = nullptr;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || (s = nextstretch()) != nullptr; });
            if (stopping_) return;
            s->state = Stretch::State::running;
        }
        encode(*s);
        {
            std::lock_guard lock(mutex_);
            s->state = Stretch::State::done;
        }
        done_.notify_all();
        wake_.notify_all();  // a stretch that carries on this stream may start now
    }
}

void Mp3Encoder::encode(Stretch& s) const {
    auto failed = [&](int code) {
        s.error = "Could not write " + name_ + ": the MP3 encoder failed (LAME error " + std::to_string(code) + ").";
        s.stream->lame.reset();
    };
    if (s.first) s.stream->lame = newlame(false);
    lame_global_flags* g = s.stream->lame.get();
    if (!g) {
        if (s.error.empty()) s.error = "Could not write " + name_ + ": the MP3 encoder could not be set up.";
        return;
    }
    constexpr std::size_t kPiece = 8192;  // frames per call
    const auto ch = static_cast<std::size_t>(channels_);
    std::vector<unsigned char> buffer(kPiece * 5 / 4 + 7200);  // LAME's stated worst case for a call
    s.mp3.reserve(s.feedframes / 4);
    for (std::size_t at = 0; at < s.feedframes; at += kPiece) {
        const auto n = static_cast<int>(std::min(kPiece, s.feedframes - at));
        const std::int16_t* p = s.pcm.data() + at * ch;
        const int bytes = ch == 1 ? lame_encode_buffer(g, p, nullptr, n, buffer.data(), static_cast<int>(buffer.size()))
                                  : lame_encode_buffer_interleaved(g, const_cast<std::int16_t*>(p), n, buffer.data(),
                                                                   static_cast<int>(buffer.size()));
        if (bytes < 0) return failed(bytes);
        s.mp3.insert(s.mp3.end(), buffer.data(), buffer.data() + bytes);
    }
    if (s.last) {
        const int bytes = lame_encode_flush(g, buffer.data(), static_cast<int>(buffer.size()));
        if (bytes < 0) return failed(bytes);
        s.mp3.insert(s.mp3.end(), buffer.data(), buffer.data() + bytes);
        s.mp3frames = lame_get_frameNum(g);
        s.stream->lame.reset();
    }
    s.pcm.clear();
}

bool Mp3Encoder::finish(std::string* err) {
    if (finished_) {
        if (err) *err = "Could not write " + name_ + ": the file is already complete.";
        return false;
    }
    finished_ = true;
    if (frames_.pendingbytes() != 0) {
        stop();
        if (err) *err = "Could not write " + name_ + ": the audio ended in the middle of a sample.";
        return false;
    }
    // Even after a cut at the very end a last stream follows: its delay and
    // padding stand in for the silence the cut left out, and the file keeps
    // the frames one stream would have.
    const std::size_t have = filling_->pcm.size() / static_cast<std::size_t>(channels_);
    const bool ok = submit(have, true, err) && writeout(0, err);
    stop();
    if (!ok || !completeinfo(err)) return false;
    if (!settings_.tags.empty()) {
        unsigned char tag[128];
        const std::size_t size = lame_get_id3v1_tag(tags_.get(), tag, sizeof tag);
        if (size <= sizeof tag && !writebytes(tag, size, err)) return false;
    }
    return true;
}

void Mp3Encoder::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
}

}  // namespace

bool checkmp3(int samplerate, int kbps, std::string* err) {
    const int version = mpegversion(samplerate);
    if (version < 0) {
        if (err)
            *err = "MP3 takes 8,000, 11,025, 12,000, 16,000, 22,050, 24,000, 32,000, 44,100 or 48,000 Hz, not " +
                   withcommas(static_cast<std::uint64_t>(samplerate)) + ".";
        return false;
    }
    if (kbps != 0 && !bitrateallowed(version, kbps)) {
        if (err)
            *err = "MP3 at " + withcommas(static_cast<std::uint64_t>(samplerate)) + " Hz takes " +
                   bitratelist(version) + " kbps, not " + std::to_string(kbps) + ".";
        return false;
    }
    return true;
}

std::unique_ptr<AudioEncoder> openmp3encoder(const EncoderSettings& settings, int fd, const std::string& name,
                                             std::string* err) {
    auto encoder = std::make_unique<Mp3Encoder>(fd, name, settings);
    if (!encoder->open(err)) return nullptr;
    return encoder;
}

}  // namespace kelvox
