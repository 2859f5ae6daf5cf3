// Ogg Vorbis straight through libvorbis, with libogg laying out the pages:
// the three Vorbis headers, then the audio packets as libvorbis gives them,
// each page written out as soon as libogg completes it.
//
// libsndfile wrote Vorbis before, and gave every file a serial number drawn
// from the clock, so the same audio never gave the same bytes twice. The
// encoder is driven here as libsndfile drove it (variable bitrate at a
// quality, samples scaled by 1/32767), so the audio packets are unchanged.

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>

#include "render/encodersupport.h"
#include "render/oggpages.h"

namespace kelvox {

namespace {

// The stream's serial number: fixed, so that the same audio always gives
// the same bytes.
constexpr int kSerialNumber = 0x6b6c766f;

// Vorbis is tuned by a quality from 0 to 1; libvorbis states the nominal
// bitrate each quality stands for at a sample rate and channel count. The
// bitrate a user asks for is met by the quality whose nominal bitrate it is.
// The default: small (about a quarter of the FLAC file on a long text) while
// tones from 400 to 2,000 Hz still decode cleanly, in time and at an even
// level (bench/listen). libvorbis's modes for 16 and 22.05 kHz smear a keyed
// tone at that quality (at 16 kHz a sixth of an 800 Hz tone's energy goes
// elsewhere), and take 0.5 to keep it clean.
double defaultvorbisquality(int samplerate) { return samplerate >= 16000 && samplerate <= 22050 ? 0.5 : 0.1; }

long vorbisnominal(int samplerate, int channels, double quality) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    long nominal = 0;
    if (vorbis_encode_init_vbr(&vi, channels, samplerate, static_cast<float>(quality)) == 0)
        nominal = vi.bitrate_nominal;
    vorbis_info_clear(&vi);
    return nominal;
}

// The quality for `kbps`, or false with the range that can be had.
bool vorbisquality(int samplerate, int channels, int kbps, double* quality, std::string* range) {
    const long lo = vorbisnominal(samplerate, channels, 0.0), hi = vorbisnominal(samplerate, channels, 1.0);
    if (lo <= 0 || hi <= 0) {
        *range = "Ogg Vorbis has no bitrate setting for " + describelayout(samplerate, channels) + ".";
        return false;
    }
    const long lokbps = (lo + 500) / 1000, hikbps = (hi + 500) / 1000;
    if (kbps < lokbps || kbps > hikbps) {
        *range = "Ogg Vorbis at " + describelayout(samplerate, channels) + " takes " + std::to_string(lokbps) +
                 " to " + std::to_string(hikbps) + " kbps, not " + std::to_string(kbps) + ".";
        return false;
    }
    const long want = std::clamp(1000L * kbps, lo, hi);
    double a = 0.0, b = 1.0;  // nominal(a) <= want <= nominal(b); the mapping rises with quality
    for (int i = 0; i < 40; ++i) {
        const double mid = (a + b) / 2;
        (vorbisnominal(samplerate, channels, mid) < want ? a : b) = mid;
    }
    *quality = b;
    return true;
}

class VorbisFileEncoder final : public AudioEncoder {
public:
    VorbisFileEncoder(int fd, std::string name, int channels)
        : out_(fd, name), name_(std::move(name)), channels_(channels), frames_(channels) {
        vorbis_info_init(&info_);
        vorbis_comment_init(&comment_);
    }
    ~VorbisFileEncoder() override {
        if (started_) {
            vorbis_block_clear(&block_);
            vorbis_dsp_clear(&dsp_);
            ogg_stream_clear(&stream_);
        }
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
    }
    VorbisFileEncoder(const VorbisFileEncoder&) = delete;
    VorbisFileEncoder& operator=(const VorbisFileEncoder&) = delete;

    bool open(const EncoderSettings& settings, std::string* err);
    bool write(std::span<const ByteSpan> parts, std::string* err) override;
    bool finish(std::string* err) override;
    int writeerror() const override { return out_.error(); }

private:
    bool fail(const std::string& why, std::string* err) {
        if (err) *err = why;
        return false;
    }
    bool encoderfailed(int code, std::string* err) {
        return fail("Could not write " + name_ + ": the Vorbis encoder failed (code " + std::to_string(code) + ").",
                    err);
    }
    bool take(const std::int16_t* samples, std::size_t frames, std::string* err);
    // Encodes what libvorbis has enough audio for and writes out the pages
    // libogg completes.
    bool drain(std::string* err);
    bool pages(bool flush, std::string* err);

    FdSink out_;
    std::string name_;
    int channels_;
    FrameAssembler frames_;
    vorbis_info info_{};
    vorbis_comment comment_{};
    vorbis_dsp_state dsp_{};
    vorbis_block block_{};
    ogg_stream_state stream_{};
    bool started_ = false;  // dsp_, block_ and stream_ set up
    bool finished_ = false;
};

bool VorbisFileEncoder::open(const EncoderSettings& s, std::string* err) {
    double quality = defaultvorbisquality(s.samplerate);
    std::string range;
    if (s.bitrate > 0 && !vorbisquality(s.samplerate, s.channels, s.bitrate, &quality, &range))
        return fail("Cannot write " + name_ + ": " + range, err);
    if (vorbis_encode_init_vbr(&info_, s.channels, s.samplerate, static_cast<float>(quality)) != 0)
        return fail("Cannot write " + name_ + ": Ogg Vorbis has no setting for " +
                        describelayout(s.samplerate, s.channels) + ".",
                    err);
    for (const std::string& c : vorbiscomments(s.tags)) vorbis_comment_add(&comment_, c.c_str());
    if (vorbis_analysis_init(&dsp_, &info_) != 0)
        return fail("Cannot write " + name_ + ": the Vorbis encoder did not start.", err);
    vorbis_block_init(&dsp_, &block_);
    ogg_stream_init(&stream_, kSerialNumber);
    started_ = true;

    // The identification header alone on the first page (libogg's rule for
    // a stream's first page), the comments and codebooks after it, and the
    // audio from a fresh page.
    ogg_packet headers[3];
    if (vorbis_analysis_headerout(&dsp_, &comment_, &headers[0], &headers[1], &headers[2]) != 0)
        return fail("Cannot write " + name_ + ": the Vorbis encoder gave no headers.", err);
    for (ogg_packet& h : headers)
        if (ogg_stream_packetin(&stream_, &h) != 0) return fail("Cannot write " + name_ + ": out of memory.", err);
    return pages(true, err);
}

bool VorbisFileEncoder::pages(bool flush, std::string* err) { return writeoggpages(stream_, out_, flush, err); }

bool VorbisFileEncoder::write(std::span<const ByteSpan> parts, std::string* err) {
    if (finished_) return fail("Could not write " + name_ + ": the file is already complete.", err);
    return frames_.feed(parts, [&](const std::int16_t* samples, std::size_t frames) {
        return take(samples, frames, err);
    });
}

bool VorbisFileEncoder::take(const std::int16_t* samples, std::size_t frames, std::string* err) {
    float** buffer = vorbis_analysis_buffer(&dsp_, static_cast<int>(frames));
    const auto ch = static_cast<std::size_t>(channels_);
    // 32767 rather than 32768, as libsndfile scaled them: the encoder then
    // sees the very samples it saw before.
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < ch; ++c) buffer[c][i] = static_cast<float>(samples[i * ch + c]) / 32767.0f;
    if (const int code = vorbis_analysis_wrote(&dsp_, static_cast<int>(frames)); code != 0)
        return encoderfailed(code, err);
    return drain(err);
}

bool VorbisFileEncoder::drain(std::string* err) {
    int code = 0;
    while ((code = vorbis_analysis_blockout(&dsp_, &block_)) == 1) {
        if ((code = vorbis_analysis(&block_, nullptr)) != 0 || (code = vorbis_bitrate_addblock(&block_)) != 0)
            return encoderfailed(code, err);
        ogg_packet packet;
        // Each packet's granule position is libvorbis's own: the samples
        // decoded through it, the last one cut to where the audio ends.
        while ((code = vorbis_bitrate_flushpacket(&dsp_, &packet)) == 1) {
            if (ogg_stream_packetin(&stream_, &packet) != 0)
                return fail("Could not write " + name_ + ": out of memory.", err);
            if (!pages(false, err)) return false;
        }
        if (code != 0) return encoderfailed(code, err);
    }
    if (code != 0) return encoderfailed(code, err);
    return true;
}

bool VorbisFileEncoder::finish(std::string* err) {
    if (finished_) return fail("Could not write " + name_ + ": the file is already complete.", err);
    finished_ = true;
    if (frames_.pendingbytes() != 0)
        return fail("Could not write " + name_ + ": the audio ended in the middle of a sample.", err);
    // No more samples: libvorbis pads the last block and marks the end.
    if (const int code = vorbis_analysis_wrote(&dsp_, 0); code != 0) return encoderfailed(code, err);
    return drain(err) && pages(true, err);
}

}  // namespace

bool checkvorbis(int samplerate, int channels, int kbps, std::string* err) {
    double quality = 0;
    std::string range;
    if (kbps == 0) kbps = defaultvorbisbitrate(samplerate, channels);
    if (kbps > 0 && vorbisquality(samplerate, channels, kbps, &quality, &range)) return true;
    if (kbps <= 0) range = "Ogg Vorbis has no setting for " + describelayout(samplerate, channels) + ".";
    if (err) *err = range;
    return false;
}

int defaultvorbisbitrate(int samplerate, int channels) {
    return static_cast<int>((vorbisnominal(samplerate, channels, defaultvorbisquality(samplerate)) + 500) /
                            1000);
}

std::unique_ptr<AudioEncoder> openvorbisencoder(const EncoderSettings& settings, int fd, const std::string& name,
                                                std::string* err) {
    auto encoder = std::make_unique<VorbisFileEncoder>(fd, name, settings.channels);
    if (!encoder->open(settings, err)) return nullptr;
    return encoder;
}

}  // namespace kelvox
