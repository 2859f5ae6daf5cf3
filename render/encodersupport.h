#pragma once
// Pieces the encoders share; not part of the encoders' contract.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/bytesink.h"
#include "render/encoder.h"

namespace kelvox {

// Turns the data chunk's bytes (16-bit little-endian, frames interleaved) into
// whole frames of samples. A write may end inside a sample or a frame; the
// rest waits for the next write.
class FrameAssembler {
public:
    explicit FrameAssembler(int channels) : channels_(static_cast<std::size_t>(channels)) {}

    // Calls emit(const std::int16_t* samples, std::size_t frames) with the
    // complete frames in `parts`, a bounded piece at a time; stops at the
    // first call that returns false and returns false.
    template <class Emit>
    bool feed(std::span<const ByteSpan> parts, Emit&& emit);

    // Bytes of an unfinished frame held back.
    std::size_t pendingbytes() const { return carry_.size(); }

private:
    static constexpr std::size_t kPieceSamples = 16384;
    std::size_t channels_;
    std::vector<unsigned char> carry_;  // start of a frame not yet complete
    std::vector<std::int16_t> samples_ = std::vector<std::int16_t>(kPieceSamples);
};

template <class Emit>
bool FrameAssembler::feed(std::span<const ByteSpan> parts, Emit&& emit) {
    const std::size_t framebytes = 2 * channels_;
    const std::size_t piece = kPieceSamples / channels_ * channels_;  // whole frames only
    std::size_t n = 0;                                                 // samples staged
    auto put = [&](unsigned char lo, unsigned char hi) {
        samples_[n++] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
    };
    auto flush = [&]() -> bool {
        const std::size_t frames = n / channels_;
        n = 0;
        return frames == 0 || emit(samples_.data(), frames);
    };
    for (const ByteSpan& part : parts) {
        const unsigned char* p = part.data;
        std::size_t left = part.size;
        // Complete the frame an earlier write began.
        while (!carry_.empty() && left > 0) {
            carry_.push_back(*p++);
            --left;
            if (carry_.size() == framebytes) {
                for (std::size_t i = 0; i < framebytes; i += 2) put(carry_[i], carry_[i + 1]);
                carry_.clear();
                if (n == piece && !flush()) return false;
            }
        }
        const std::size_t whole = left / framebytes * framebytes;
        for (std::size_t i = 0; i < whole; i += 2) {
            put(p[i], p[i + 1]);
            if (n == piece && !flush()) return false;
        }
        carry_.assign(p + whole, p + left);
    }
    return flush();
}

// Text for a tag: the bytes as UTF-8, each invalid sequence replaced by
// U+FFFD, so a tag never holds malformed text.
std::string validutf8(std::string_view text);

// The same text in UTF-16 (native order, no byte-order mark).
std::u16string utf16of(std::string_view utf8);

// True when every byte is ASCII.
bool allascii(std::string_view text);

// The tags as Vorbis comments ("TITLE=...", then ARTIST, ALBUM, COMMENT,
// TRACKNUMBER and TRACKTOTAL), each present only when set, text made valid
// UTF-8.
std::vector<std::string> vorbiscomments(const AudioTags& tags);

// "MP3", "Ogg Vorbis", ... for messages.
std::string_view formatname(AudioFileFormat format);

// "11,025 Hz mono", "44,100 Hz stereo", "48,000 Hz, 3 channels".
std::string describelayout(int samplerate, int channels);

// Backends of openencoder(): settings already checked for the general rules
// (a compressed format, a sample rate above zero, one or two channels).
std::unique_ptr<AudioEncoder> opensndfileencoder(const EncoderSettings& settings, int fd,
                                                 const std::string& name, std::string* err);
std::unique_ptr<AudioEncoder> openvorbisencoder(const EncoderSettings& settings, int fd, const std::string& name,
                                                std::string* err);
std::unique_ptr<AudioEncoder> openopusencoder(const EncoderSettings& settings, int fd, const std::string& name,
                                              std::string* err);
std::unique_ptr<AudioEncoder> openmp3encoder(const EncoderSettings& settings, int fd, const std::string& name,
                                             std::string* err);

// Opus's bitrates (kbps, all channels together): what it takes, and its
// defaults.
constexpr int kOpusMinKbps = 6, kOpusMaxKbps = 256, kOpusDefaultMono = 14, kOpusDefaultStereo = 16;
constexpr int kOpus8kDefault = 24;  // at 8,000 Hz, in mono and in stereo

// The format's own checks for checkencoder(); the channels are already one
// or two.
bool checkvorbis(int samplerate, int channels, int kbps, std::string* err);
bool checkopus(int samplerate, int kbps, std::string* err);
bool checkmp3(int samplerate, int kbps, std::string* err);

// The nominal bitrate (kbps) of Vorbis at the quality chosen as its default;
// 0 when the codec has no setting for the layout.
int defaultvorbisbitrate(int samplerate, int channels);

}  // namespace kelvox
