#include <gtest/gtest.h>
#include <mpg123.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/conversion.h"
#include "app/outputfile.h"
#include "cli/cli.h"
#include "render/encoder.h"
#include "testutil.h"

namespace kelvox {
namespace {

using test::PipeReader;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kAmplitude = 30000;

// A keyed tone: marks of a sine that starts at phase zero, gaps of silence.
struct Keyed {
    int samplerate = 11025, channels = 1, frequency = 800;
    std::int64_t unit = 1102;  // frames
    struct Element {
        bool mark;
        std::int64_t start, frames;
    };
    std::vector<Element> elements;
    std::vector<std::int16_t> samples;  // interleaved

    std::int64_t frames() const { return static_cast<std::int64_t>(samples.size()) / channels; }
};

// Builds the audio of `units` (positive: a mark of that many units, negative:
// a gap), repeated until it is at least `minframes` long.
Keyed keyed(int samplerate, int channels, std::int64_t unit, const std::vector<int>& units,
            std::int64_t minframes = 0) {
    Keyed k;
    k.samplerate = samplerate;
    k.channels = channels;
    k.unit = unit;
    do {
        for (const int u : units) {
            const bool mark = u > 0;
            const std::int64_t n = std::abs(u) * unit;
            k.elements.push_back({mark, k.frames(), n});
            for (std::int64_t j = 0; j < n; ++j) {
                const double v = mark ? std::round(kAmplitude * std::sin(kTwoPi * k.frequency * static_cast<double>(j) /
                                                                         samplerate))
                                      : 0.0;
                for (int c = 0; c < channels; ++c) k.samples.push_back(static_cast<std::int16_t>(v));
            }
        }
    } while (k.frames() < minframes);
    return k;
}

// Two words of Morse-like keying with a lead-in: dits, dahs, and the gaps
// inside a sign, between signs and between words.
const std::vector<int> kWords = {-3, 1, -1, 3, -1, 3, -1, 1, -3, 1, -1, 3, -7, 3, -1, 1, -1, 1, -3, 1, -7};

std::vector<unsigned char> littleendian(const std::vector<std::int16_t>& samples) {
    std::vector<unsigned char> bytes;
    bytes.reserve(samples.size() * 2);
    for (const std::int16_t s : samples) {
        const auto u = static_cast<std::uint16_t>(s);
        bytes.push_back(static_cast<unsigned char>(u & 0xFF));
        bytes.push_back(static_cast<unsigned char>(u >> 8));
    }
    return bytes;
}

// Feeds the samples in pieces that end inside samples and frames, as a
// renderer's writes may.
bool feed(AudioEncoder& encoder, const std::vector<std::int16_t>& samples, std::string* err) {
    const std::vector<unsigned char> bytes = littleendian(samples);
    constexpr std::size_t kPiece = 40'001;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
        const ByteSpan parts[] = {{bytes.data() + at, std::min<std::size_t>(3, bytes.size() - at)},
                                  {bytes.data() + std::min(at + 3, bytes.size()),
                                   std::min(bytes.size(), at + kPiece) - std::min(at + 3, bytes.size())}};
        if (!encoder.write(parts, err)) return false;
    }
    return true;
}

// Encodes everything to `path`; false with *err on any failure.
bool encodeto(const std::string& path, const EncoderSettings& settings, const std::vector<std::int16_t>& samples,
              std::string* err) {
    const int fd = test::openwrite(path);
    if (fd < 0) return false;
    auto encoder = openencoder(settings, fd, "'" + path + "'", err);
    const bool ok = encoder && feed(*encoder, samples, err) && encoder->finish(err);
    test::closefd(fd);
    return ok;
}

EncoderSettings with(AudioFileFormat format, int samplerate, int channels, int bitrate) {
    EncoderSettings s;
    s.format = format;
    s.samplerate = samplerate;
    s.channels = channels;
    s.bitrate = bitrate;
    return s;
}

struct Decoded {
    int samplerate = 0, channels = 0;
    std::vector<std::int16_t> samples;
    std::int64_t frames() const { return channels ? static_cast<std::int64_t>(samples.size()) / channels : 0; }
    std::map<int, std::string> tags;
};

Decoded decode(const std::string& path) {
    Decoded d;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        ADD_FAILURE() << "cannot decode " << path << ": " << sf_strerror(nullptr);
        return d;
    }
    d.samplerate = info.samplerate;
    d.channels = info.channels;
    for (const int field :
         {SF_STR_TITLE, SF_STR_ARTIST, SF_STR_ALBUM, SF_STR_COMMENT, SF_STR_TRACKNUMBER, SF_STR_LICENSE})
        if (const char* s = sf_get_string(f, field)) d.tags[field] = s;
    std::vector<std::int16_t> block(8192 * static_cast<std::size_t>(info.channels));
    for (;;) {
        const sf_count_t n = sf_readf_short(f, block.data(), 8192);
        if (n <= 0) break;
        d.samples.insert(d.samples.end(), block.begin(), block.begin() + n * info.channels);
    }
    sf_close(f);
    return d;
}

// An MP3 decoded by libmpg123 in its gapless mode, which drops the encoder
// delay and padding that the file's Info frame states.
Decoded decodemp3(const std::string& path) {
    Decoded d;
    int error = MPG123_OK;
    mpg123_handle* h = mpg123_new(nullptr, &error);
    if (!h) {
        ADD_FAILURE() << "libmpg123: " << mpg123_plain_strerror(error);
        return d;
    }
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_param(h, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0) != MPG123_OK ||
        mpg123_open(h, path.c_str()) != MPG123_OK ||
        mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_SIGNED_16) {
        ADD_FAILURE() << "cannot decode " << path << ": " << mpg123_strerror(h);
        mpg123_delete(h);
        return d;
    }
    d.samplerate = static_cast<int>(rate);
    d.channels = channels;
    std::vector<std::int16_t> block(16384);
    for (;;) {
        std::size_t bytes = 0;
        const int status = mpg123_read(h, block.data(), block.size() * 2, &bytes);
        d.samples.insert(d.samples.end(), block.begin(),
                         block.begin() + static_cast<std::ptrdiff_t>(bytes / 2));
        if (status == MPG123_DONE) break;
        if (status != MPG123_OK && status != MPG123_NEW_FORMAT) {
            ADD_FAILURE() << "decoding " << path << ": " << mpg123_strerror(h);
            break;
        }
    }
    mpg123_close(h);
    mpg123_delete(h);
    return d;
}

// Checks every element of `k` in the decoded audio, shifted by `offset`
// frames: inside each mark a clean tone at the right level, inside each
// longer gap near-silence. The edges of each element are left out, where a
// lossy codec smears the hard keying. With `samephase`, each mark's tone must
// also keep its phase to within half a sample: the mark starts where it did.
void expectkeyed(const Keyed& k, const Decoded& d, std::int64_t offset, double margin_seconds,
                 bool samephase = false) {
    const auto margin = static_cast<std::int64_t>(margin_seconds * k.samplerate);
    int failures = 0;
    for (const Keyed::Element& e : k.elements) {
        const std::int64_t from = e.start + offset + margin, to = e.start + offset + e.frames - margin;
        if (to <= from || to > d.frames()) continue;
        for (int c = 0; c < d.channels && failures < 5; ++c) {
            auto at = [&](std::int64_t i) { return static_cast<double>(d.samples[static_cast<std::size_t>(i * d.channels + c)]); };
            if (e.mark) {
                // Least-squares fit of a*sin + b*cos at the tone frequency; what
                // the fit leaves is energy away from the tone.
                double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0, yy = 0;
                for (std::int64_t i = from; i < to; ++i) {
                    // Time from the mark's start, where its sine starts at phase 0.
                    const double t =
                        kTwoPi * k.frequency * static_cast<double>(i - offset - e.start) / k.samplerate;
                    const double s = std::sin(t), co = std::cos(t), y = at(i);
                    ss += s * s, cc += co * co, sc += s * co, ys += y * s, yc += y * co, yy += y * y;
                }
                const double det = ss * cc - sc * sc, a = (ys * cc - yc * sc) / det,
                             b = (yc * ss - ys * sc) / det;
                const double tone = a * ys + b * yc, away = yy - tone;
                const double level = std::hypot(a, b) / kAmplitude;
                if (level < 0.85 || level > 1.15 || away > 0.003 * tone) {
                    ADD_FAILURE() << "mark at frame " << e.start << " channel " << c << ": level " << level
                                  << ", energy away from the tone " << 10 * std::log10(away / tone) << " dB";
                    ++failures;
                }
                // A lag of one sample turns the phase by 2 pi f / rate.
                const double lag = -std::atan2(b, a) / (kTwoPi * k.frequency / k.samplerate);
                if (samephase && std::abs(lag) > 0.5) {
                    ADD_FAILURE() << "mark at frame " << e.start << " channel " << c << " comes " << lag
                                  << " samples late";
                    ++failures;
                }
            } else if (e.frames >= 3 * k.unit) {
                double yy = 0;
                for (std::int64_t i = from; i < to; ++i) yy += at(i) * at(i);
                const double rms = std::sqrt(yy / static_cast<double>(to - from));
                if (rms > 0.01 * kAmplitude) {
                    ADD_FAILURE() << "gap at frame " << e.start << " channel " << c << ": RMS " << rms;
                    ++failures;
                }
            }
        }
    }
}

struct RoundTrip {
    AudioFileFormat format;
    int samplerate, channels;
    std::int64_t offset;  // frames the decoded audio lags the input
    std::int64_t extra;   // frames the decoded audio may have beyond offset + input
};

std::string formatcase(const testing::TestParamInfo<RoundTrip>& param) {
    return std::string(extensionof(param.param.format)) + std::to_string(param.param.samplerate) +
           (param.param.channels == 1 ? "mono" : "stereo");
}

class Encoders : public testing::TestWithParam<RoundTrip> {
protected:
    test::TempDir dir;
    std::string path() const { return dir.file("out." + std::string(extensionof(GetParam().format))); }
    EncoderSettings settings() const {
        EncoderSettings s;
        s.format = GetParam().format;
        s.samplerate = GetParam().samplerate;
        s.channels = GetParam().channels;
        return s;
    }
};

TEST_P(Encoders, DecodeToTheKeyedToneAtItsTimes) {
    const RoundTrip c = GetParam();
    const Keyed k = keyed(c.samplerate, c.channels, c.samplerate / 10, kWords, 4 * c.samplerate);
    std::string err;
    ASSERT_TRUE(encodeto(path(), settings(), k.samples, &err)) << err;
    const Decoded d = decode(path());
    EXPECT_EQ(d.samplerate, c.samplerate);
    EXPECT_EQ(d.channels, c.channels);
    EXPECT_GE(d.frames(), k.frames() + c.offset);
    EXPECT_LE(d.frames(), k.frames() + c.offset + c.extra);
    if (c.format == AudioFileFormat::flac) {
        EXPECT_TRUE(d.samples == k.samples) << "FLAC must give back every sample";
    } else {
        expectkeyed(k, d, c.offset, 0.025);
    }
}

TEST(Tags, WithBytesThatAreNotUtf8KeepTheRest) {
    test::TempDir dir;
    EncoderSettings s;
    s.tags.title = "Lesson \xC3 \xFF\xFE 2";  // a cut-off character and two bytes UTF-8 never uses
    std::string err;
    ASSERT_TRUE(encodeto(dir.file("t.flac"), s, keyed(11025, 1, 1102, {-3, 1, -3}).samples, &err)) << err;
    EXPECT_EQ(decode(dir.file("t.flac")).tags.at(SF_STR_TITLE), "Lesson \uFFFD \uFFFD\uFFFD 2");
}

TEST_P(Encoders, AFailedWriteNamesTheOutputAndTheCause) {
    const Keyed k = keyed(GetParam().samplerate, GetParam().channels, GetParam().samplerate / 10, kWords,
                          20 * GetParam().samplerate);
    std::string err;
    // A file that may grow no further (a process-wide limit that Windows
    // does not have).
    if (test::kHaveFileSizeLimit) {
        {
            test::FileSizeLimit limit(4096);
            EXPECT_FALSE(encodeto(path(), settings(), k.samples, &err));
        }
        EXPECT_NE(err.find("'" + path() + "'"), std::string::npos) << err;
        EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    }

    // A descriptor that cannot be written at all.
    test::writefile(path(), "");
    const int fd = test::openread(path());
    ASSERT_GE(fd, 0);
    err.clear();
    auto encoder = openencoder(settings(), fd, "standard output", &err);
    const bool ok = encoder && feed(*encoder, k.samples, &err) && encoder->finish(&err);
    test::closefd(fd);
    EXPECT_FALSE(ok);
    EXPECT_NE(err.find("standard output"), std::string::npos) << err;
    EXPECT_NE(err.find("Bad file descriptor"), std::string::npos) << err;
}


TEST_P(Encoders, StreamToAPipeUnlessTheFormatMustSeek) {
    const Keyed k = keyed(GetParam().samplerate, GetParam().channels, GetParam().samplerate / 10, kWords);
    PipeReader pipe;
    std::string err;
    EncoderSettings s = settings();
    s.totalframes = static_cast<std::uint64_t>(k.frames());
    auto encoder = openencoder(s, pipe.fd(), "standard output", &err);
    if (GetParam().format == AudioFileFormat::flac) {
        EXPECT_EQ(encoder, nullptr);
        EXPECT_NE(err.find("standard output"), std::string::npos) << err;
        EXPECT_NE(err.find("pipe"), std::string::npos) << err;
        return;
    }
    ASSERT_NE(encoder, nullptr) << err;
    ASSERT_TRUE(feed(*encoder, k.samples, &err) && encoder->finish(&err)) << err;
    test::writefile(path(), pipe.take());
    const Decoded d = decode(path());
    EXPECT_GE(d.frames(), k.frames() + GetParam().offset);
    EXPECT_LE(d.frames(), k.frames() + GetParam().offset + GetParam().extra);
}

// An MP3's Info frame states the encoder delay and the padding, so that
// libsndfile (through libmpg123) gives back exactly the samples given.
INSTANTIATE_TEST_SUITE_P(Formats, Encoders,
                         testing::Values(RoundTrip{AudioFileFormat::flac, 11025, 1, 0, 0},
                                         RoundTrip{AudioFileFormat::flac, 44100, 2, 0, 0},
                                         RoundTrip{AudioFileFormat::ogg, 11025, 1, 0, 0},
                                         RoundTrip{AudioFileFormat::ogg, 44100, 2, 0, 0},
                                         RoundTrip{AudioFileFormat::opus, 48000, 1, 0, 0},
                                         RoundTrip{AudioFileFormat::opus, 48000, 2, 0, 0},
                                         RoundTrip{AudioFileFormat::mp3, 11025, 1, 0, 0},
                                         RoundTrip{AudioFileFormat::mp3, 44100, 2, 0, 0},
                                         // The other layouts --rate and --channels make.
                                         RoundTrip{AudioFileFormat::flac, 8000, 2, 0, 0},
                                         RoundTrip{AudioFileFormat::flac, 48000, 1, 0, 0},
                                         RoundTrip{AudioFileFormat::ogg, 8000, 1, 0, 0},
                                         RoundTrip{AudioFileFormat::ogg, 16000, 2, 0, 0},
                                         RoundTrip{AudioFileFormat::ogg, 22050, 1, 0, 0},
                                         RoundTrip{AudioFileFormat::ogg, 32000, 2, 0, 0},
                                         RoundTrip{AudioFileFormat::ogg, 48000, 1, 0, 0},
                                         RoundTrip{AudioFileFormat::opus, 8000, 1, 0, 0},
                                         RoundTrip{AudioFileFormat::opus, 8000, 2, 0, 0},
                                         RoundTrip{AudioFileFormat::opus, 16000, 2, 0, 0},
                                         RoundTrip{AudioFileFormat::mp3, 8000, 2, 0, 0},
                                         RoundTrip{AudioFileFormat::mp3, 16000, 1, 0, 0},
                                         RoundTrip{AudioFileFormat::mp3, 22050, 2, 0, 0},
                                         RoundTrip{AudioFileFormat::mp3, 32000, 1, 0, 0},
                                         RoundTrip{AudioFileFormat::mp3, 44100, 1, 0, 0},
                                         RoundTrip{AudioFileFormat::mp3, 48000, 2, 0, 0}),
                         formatcase);

EncoderSettings with(AudioFileFormat format, int samplerate, int channels, int bitrate);

// A lesson with commands, long enough to be encoded in several stretches
// cut at its silences, changes tone, speed and volume among them: its MP3
// decodes to the WAV's samples, as many and each in its place.
TEST(Commands, AnMp3OfALessonDecodesToTheSamplesOfItsWav) {
    test::TempDir dir;
    std::string lesson;
    for (int i = 0; i < 12; ++i) lesson += "|w15 |f600 PARIS CQ\n|S1500\n|w25 |f900 |v60 PARIS CQ\n|v100 |e10 TEST\n|e0";
    test::writefile(dir.file("lesson.txt"), lesson);
    CodeTable table;
    table.fillcodetable();
    ConversionSettings settings;
    settings.commands = true;
    std::string err;
    ASSERT_TRUE(renderfile(dir.file("lesson.txt"), table, settings, dir.file("lesson.wav"), &err)) << err;
    settings.format = AudioFileFormat::mp3;
    ASSERT_TRUE(renderfile(dir.file("lesson.txt"), table, settings, dir.file("lesson.mp3"), &err)) << err;
    const std::string wav = test::readfile(dir.file("lesson.wav"));
    const Decoded d = decodemp3(dir.file("lesson.mp3"));
    const std::int64_t frames = (static_cast<std::int64_t>(wav.size()) - 44) / 2;
    ASSERT_GT(frames * 2, 3 << 20);
    ASSERT_EQ(d.frames(), frames);
    double signal = 0, error = 0;
    for (std::int64_t j = 0; j < frames; ++j) {
        const double w = test::le16(wav, 44 + 2 * static_cast<std::size_t>(j)), m = d.samples[static_cast<std::size_t>(j)];
        signal += w * w;
        error += (m - w) * (m - w);
    }
    // A sample late would leave some 20 % of the energy (800 Hz at 11,025
    // Hz turns 0.46 radians a sample); the codec itself leaves little.
    EXPECT_LT(error / signal, 0.02) << "error energy " << 10 * std::log10(error / signal) << " dB";
}

// The same audio and settings give the same bytes, run after run: nothing
// in a file may come from the clock or chance (an Ogg stream's serial
// number, say).
class SameBytes : public testing::TestWithParam<RoundTrip> {};

TEST_P(SameBytes, TheSameAudioGivesTheSameFile) {
    const RoundTrip c = GetParam();
    test::TempDir dir;
    const Keyed k = keyed(c.samplerate, c.channels, c.samplerate / 10, kWords);
    EncoderSettings s = with(c.format, c.samplerate, c.channels, 0);
    s.tags = {"Lesson", "Kelvox", "", "", 2, 5};
    const std::string ext(extensionof(c.format));
    std::string err;
    ASSERT_TRUE(encodeto(dir.file("a." + ext), s, k.samples, &err)) << err;
    ASSERT_TRUE(encodeto(dir.file("b." + ext), s, k.samples, &err)) << err;
    EXPECT_TRUE(test::readfile(dir.file("a." + ext)) == test::readfile(dir.file("b." + ext)));
}

INSTANTIATE_TEST_SUITE_P(Formats, SameBytes,
                         testing::Values(RoundTrip{AudioFileFormat::flac, 11025, 1, 0, 0},
                                         RoundTrip{AudioFileFormat::ogg, 11025, 1, 0, 0},
                                         RoundTrip{AudioFileFormat::opus, 48000, 1, 0, 0},
                                         RoundTrip{AudioFileFormat::mp3, 11025, 1, 0, 0}),
                         formatcase);

// FLAC, Ogg Vorbis and Opus keep their tags as Vorbis comments.
class VorbisComments : public testing::TestWithParam<RoundTrip> {};

TEST_P(VorbisComments, HoldTheTags) {
    test::TempDir dir;
    EncoderSettings s;
    s.format = GetParam().format;
    s.samplerate = GetParam().samplerate;
    s.tags = {"モールス練習 1", "Kelvox Learner", "Übungen", "800 Hz, 20 WPM", 7, 12};
    const std::string path = dir.file("t." + std::string(extensionof(s.format)));
    std::string err;
    ASSERT_TRUE(encodeto(path, s, keyed(s.samplerate, 1, s.samplerate / 10, {-3, 1, -3}).samples, &err)) << err;
    const Decoded d = decode(path);
    EXPECT_EQ(d.tags.at(SF_STR_TITLE), "モールス練習 1");
    EXPECT_EQ(d.tags.at(SF_STR_ARTIST), "Kelvox Learner");
    EXPECT_EQ(d.tags.at(SF_STR_ALBUM), "Übungen");
    EXPECT_EQ(d.tags.at(SF_STR_COMMENT), "800 Hz, 20 WPM");
    EXPECT_EQ(d.tags.at(SF_STR_TRACKNUMBER), "7");
    // libsndfile reads no track total: look for the comment itself, with its
    // length (little-endian) before it.
    const std::string file = test::readfile(path);
    EXPECT_NE(file.find(std::string("\x0D\0\0\0TRACKTOTAL=12", 17)), std::string::npos);
    EXPECT_EQ(d.tags.count(SF_STR_LICENSE), 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, VorbisComments,
                         testing::Values(RoundTrip{AudioFileFormat::flac, 11025, 1, 0, 0},
                                         RoundTrip{AudioFileFormat::ogg, 11025, 1, 0, 0},
                                         RoundTrip{AudioFileFormat::opus, 48000, 1, 0, 0}),
                         formatcase);

// An MP3 decoded without its encoder's delay and padding (as players that
// read its Info frame do) holds exactly the samples given, each mark where
// it was. Long audio is cut into stretches encoded side by side and joined;
// wherever the joins fall, this must hold.
struct TimingCase {
    const char* name;
    int samplerate, channels, bitrate;
    std::vector<int> units;
    std::int64_t unit, minframes;
    bool topipe;  // where the Info frame cannot be completed afterwards
};

class Mp3Timing : public testing::TestWithParam<TimingCase> {};

TEST_P(Mp3Timing, DecodesToExactlyTheSamplesGiven) {
    const TimingCase& c = GetParam();
    const Keyed k = keyed(c.samplerate, c.channels, c.unit, c.units, c.minframes);
    test::TempDir dir;
    EncoderSettings s = with(AudioFileFormat::mp3, c.samplerate, c.channels, c.bitrate);
    s.tags.title = "Timing";  // the Info frame follows an ID3v2 tag
    std::string err;
    if (c.topipe) {
        s.totalframes = static_cast<std::uint64_t>(k.frames());
        PipeReader pipe;
        auto encoder = openencoder(s, pipe.fd(), "standard output", &err);
        ASSERT_NE(encoder, nullptr) << err;
        ASSERT_TRUE(feed(*encoder, k.samples, &err) && encoder->finish(&err)) << err;
        test::writefile(dir.file("t.mp3"), pipe.take());
    } else {
        ASSERT_TRUE(encodeto(dir.file("t.mp3"), s, k.samples, &err)) << err;
    }
    const Decoded d = decodemp3(dir.file("t.mp3"));
    EXPECT_EQ(d.samplerate, c.samplerate);
    EXPECT_EQ(d.channels, c.channels);
    EXPECT_LE(std::abs(d.frames() - k.frames()), 1)
        << d.frames() << " frames decoded, " << k.frames() << " given";
    expectkeyed(k, d, 0, 0.025, true);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Mp3Timing,
    testing::Values(TimingCase{"Mono", 11025, 1, 0, kWords, 1102, 4 * 11025, false},
                    TimingCase{"Stereo", 44100, 2, 0, kWords, 4410, 4 * 44100, false},
                    // An 8 kbps frame is too small for the Info frame, which
                    // then takes a larger bitrate of its own.
                    TimingCase{"Mono8kbps", 11025, 1, 8, kWords, 1102, 4 * 11025, false},
                    TimingCase{"MonoToAPipe", 11025, 1, 0, kWords, 1102, 4 * 11025, true},
                    TimingCase{"StereoToAPipe", 44100, 2, 0, kWords, 4410, 4 * 44100, true},
                    // Over 3 MB of samples: several stretches of about 1 MB each.
                    TimingCase{"WordGaps", 11025, 1, 0, kWords, 1102, 1'700'000, false},
                    // No silence long enough to cut at: one stream runs on
                    // through every stretch.
                    TimingCase{"OnlyShortGaps", 11025, 1, 0, {1, -1, 3, -1}, 662, 1'700'000, false},
                    // Units of one frame (576 samples) with a gap of two at
                    // the end of each round (5,184 samples): the first cut
                    // after the first 1 MB of samples (524,288) falls on the
                    // very end, at 102 rounds.
                    TimingCase{
                        "CutAtTheVeryEnd", 11025, 1, 0, {1, -1, 3, -1, 1, -2}, 576, 102 * 5184, false}),
    [](const testing::TestParamInfo<TimingCase>& param) { return std::string(param.param.name); });

// Opus is encoded in stretches cut at silences, each from a fresh encoder,
// and joined into one stream: the file still decodes to exactly the samples
// given, every mark in place.
class OpusStretches : public testing::TestWithParam<TimingCase> {};

TEST_P(OpusStretches, DecodeToExactlyTheSamplesGiven) {
    const TimingCase& c = GetParam();
    const Keyed k = keyed(c.samplerate, c.channels, c.unit, c.units, c.minframes);
    test::TempDir dir;
    std::string err;
    ASSERT_TRUE(encodeto(dir.file("t.opus"), with(AudioFileFormat::opus, c.samplerate, c.channels, c.bitrate),
                         k.samples, &err))
        << err;
    const Decoded d = decode(dir.file("t.opus"));
    EXPECT_EQ(d.channels, c.channels);
    EXPECT_EQ(d.frames(), k.frames());
    expectkeyed(k, d, 0, 0.025);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpusStretches,
    // Some 35 s at 48,000 Hz: stretches of about 11 s cut in word gaps.
    testing::Values(TimingCase{"WordGaps", 48000, 1, 0, kWords, 4800, 1'700'000, false},
                    TimingCase{"WordGapsStereo", 48000, 2, 0, kWords, 4800, 1'700'000, false},
                    // Gaps too short to cut at (13 ms): one stretch runs to its
                    // longest, and the next starts inside the keying.
                    TimingCase{"OnlyShortGaps", 48000, 1, 0, {1, -1, 3, -1}, 660, 2'200'000, false}),
    [](const testing::TestParamInfo<TimingCase>& param) { return std::string(param.param.name); });

// The RMS of decoded frames [from, to) of channel 0, as a share of the
// full-scale tone's.
double rmslevel(const Decoded& d, std::int64_t from, std::int64_t to) {
    double yy = 0;
    for (std::int64_t i = from; i < to; ++i) {
        const double y = d.samples[static_cast<std::size_t>(i * d.channels)];
        yy += y * y;
    }
    return std::sqrt(yy / static_cast<double>(to - from)) / (kAmplitude / std::sqrt(2.0));
}

// Long silences are not encoded: their packets are copies of one silent
// packet, and the sound after each starts a fresh encoder, whose packets are
// reused when the same sound comes again. Marks that differ only in level
// must not be taken for one another, and a sound that begins in the last,
// unfinished packet after a long silence still decodes in its place.
TEST(Opus, SoundAfterLongSilencesDecodesInPlace) {
    const int rate = 48000;
    const std::int64_t mark = 4800, silence = rate;  // 100 ms marks, 1 s silences
    const double levels[] = {1.0, 0.5, 1.0, 0.5};
    std::vector<std::int16_t> samples;
    for (const double level : levels) {
        samples.resize(samples.size() + silence, 0);
        for (std::int64_t j = 0; j < mark; ++j)
            samples.push_back(static_cast<std::int16_t>(
                std::round(level * kAmplitude * std::sin(kTwoPi * 800 * static_cast<double>(j) / rate))));
    }
    // Then 12.5 ms of tone starting on a packet boundary, in a packet that
    // never fills.
    const std::int64_t tailstart = static_cast<std::int64_t>(samples.size()) + silence;
    samples.resize(static_cast<std::size_t>(tailstart), 0);
    for (int j = 0; j < 600; ++j)
        samples.push_back(static_cast<std::int16_t>(std::round(kAmplitude * std::sin(kTwoPi * 800 * j / rate))));
    ASSERT_EQ(tailstart % 960, 0);

    test::TempDir dir;
    std::string err;
    ASSERT_TRUE(encodeto(dir.file("t.opus"), with(AudioFileFormat::opus, rate, 1, 0), samples, &err)) << err;
    const Decoded d = decode(dir.file("t.opus"));
    ASSERT_EQ(d.frames(), static_cast<std::int64_t>(samples.size()));
    const std::int64_t margin = rate / 100;
    std::int64_t at = 0;
    for (const double level : levels) {
        EXPECT_LT(rmslevel(d, at + margin, at + silence - margin), 0.01) << "silence before frame " << at + silence;
        at += silence;
        EXPECT_NEAR(rmslevel(d, at + margin, at + mark - margin), level, 0.1 * level) << "mark at frame " << at;
        at += mark;
    }
    EXPECT_LT(rmslevel(d, at + margin, tailstart - margin), 0.01);
    EXPECT_GT(rmslevel(d, tailstart + 100, tailstart + 500), 0.5) << "the last sound is missing";
}

// CRC-16/ARC bit by bit (polynomial 0x8005 reflected, starting at 0): the
// checksum of LAME's extension. Its check value, of "123456789", is 0xBB3D.
std::uint16_t crc16arc(const std::string& bytes) {
    unsigned crc = 0;
    for (const char ch : bytes) {
        crc ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return static_cast<std::uint16_t>(crc);
}

TEST(Mp3Info, StatesTheFileAndItsChecksums) {
    ASSERT_EQ(crc16arc("123456789"), 0xBB3D);
    test::TempDir dir;
    std::string err;
    const Keyed k = keyed(11025, 1, 1102, kWords, 4 * 11025);
    ASSERT_TRUE(encodeto(dir.file("t.mp3"), with(AudioFileFormat::mp3, 11025, 1, 0), k.samples, &err)) << err;
    const std::string file = test::readfile(dir.file("t.mp3"));
    auto be = [&](std::size_t at, int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = v << 8 | static_cast<unsigned char>(file[at + static_cast<std::size_t>(i)]);
        return v;
    };
    // MPEG-2.5 mono at 16 kbps: frames of 72 * 16,000 / 11,025 = 104 bytes
    // (105 with padding), side information 9 bytes after the 4 of the head.
    ASSERT_GT(file.size(), 200u);
    EXPECT_EQ(be(0, 2) & 0xFFFE, 0xFFE2u);  // sync, MPEG-2.5, layer III
    ASSERT_EQ(file.substr(13, 4), "Info");
    ASSERT_EQ(be(17, 4), 0x0Bu);  // frame count, byte count, quality
    // 576 samples a frame: the encoder delay (576), the samples and at least
    // 576 of padding.
    const std::uint32_t frames = be(21, 4);
    EXPECT_EQ(frames, (576 + k.frames() + 576 + 575) / 576);
    EXPECT_EQ(be(25, 4), file.size());
    const std::size_t lame = 33;
    EXPECT_EQ(file.substr(lame, 4), "LAME");
    EXPECT_EQ(be(lame + 21, 3) >> 12, 576u);
    EXPECT_EQ(be(lame + 21, 3) & 0xFFF, frames * 576 - 576 - k.frames());
    EXPECT_EQ(be(lame + 28, 4), file.size());
    EXPECT_EQ(be(lame + 32, 2), crc16arc(file.substr(104)));
    EXPECT_EQ(be(lame + 34, 2), crc16arc(file.substr(0, lame + 34)));
}

// The frames of an ID3v2 tag, text decoded to UTF-8.
std::map<std::string, std::string> id3v2frames(const std::string& file) {
    std::map<std::string, std::string> frames;
    if (file.size() < 10 || file.compare(0, 3, "ID3") != 0) return frames;
    const int version = file[3];
    auto syncsafe = [&](std::size_t at) {
        std::size_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = (v << 7) | (static_cast<unsigned char>(file[at + i]) & 0x7F);
        return v;
    };
    auto be32 = [&](std::size_t at) {
        std::size_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(file[at + i]);
        return v;
    };
    auto text = [](int encoding, std::string raw) {
        std::string out;
        if (encoding == 0) {  // Latin-1
            for (const char ch : raw) {
                const auto u = static_cast<unsigned char>(ch);
                if (u < 0x80) out += ch;
                else out += static_cast<char>(0xC0 | (u >> 6)), out += static_cast<char>(0x80 | (u & 0x3F));
            }
        } else if (encoding == 1 || encoding == 2) {  // UTF-16 with a byte-order mark, or big-endian
            bool big = encoding == 2;
            std::size_t i = 0;
            if (encoding == 1 && raw.size() >= 2) {
                big = static_cast<unsigned char>(raw[0]) == 0xFE;
                i = 2;
            }
            for (; i + 1 < raw.size(); i += 2) {
                auto unit = [&](std::size_t at) {
                    const auto a = static_cast<unsigned char>(raw[at]), b = static_cast<unsigned char>(raw[at + 1]);
                    return static_cast<char32_t>(big ? (a << 8 | b) : (b << 8 | a));
                };
                char32_t c = unit(i);
                if (c >= 0xD800 && c < 0xDC00 && i + 3 < raw.size()) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
                    i += 2;
                }
                if (c == 0) break;
                if (c < 0x80) {
                    out += static_cast<char>(c);
                } else if (c < 0x800) {
                    out += static_cast<char>(0xC0 | (c >> 6));
                    out += static_cast<char>(0x80 | (c & 0x3F));
                } else if (c < 0x10000) {
                    out += static_cast<char>(0xE0 | (c >> 12));
                    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (c & 0x3F));
                } else {
                    out += static_cast<char>(0xF0 | (c >> 18));
                    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (c & 0x3F));
                }
            }
        } else {
            out = raw;
        }
        while (!out.empty() && out.back() == '\0') out.pop_back();
        return out;
    };
    const std::size_t end = 10 + syncsafe(6);
    for (std::size_t at = 10; at + 10 <= end && at + 10 <= file.size() && file[at] != '\0';) {
        const std::string id = file.substr(at, 4);
        const std::size_t size = version == 4 ? syncsafe(at + 4) : be32(at + 4);
        const std::string body = file.substr(at + 10, size);
        at += 10 + size;
        if (body.empty()) continue;
        const int encoding = body[0];
        std::string raw = body.substr(1);
        if (id == "COMM") {
            // Language, then a description ended by a NUL (two in UTF-16).
            raw = raw.substr(3);
            const bool wide = encoding == 1 || encoding == 2;
            std::size_t i = 0;
            while (i < raw.size() && !(raw[i] == '\0' && (!wide || (i + 1 < raw.size() && raw[i + 1] == '\0'))))
                i += wide ? 2 : 1;
            raw = raw.substr(std::min(raw.size(), i + (wide ? 2 : 1)));
        }
        frames[id] = text(encoding, raw);
    }
    return frames;
}

TEST(Mp3Tags, AreId3FramesInAnyScript) {
    for (const AudioTags& tags :
         {AudioTags{"Lesson 1", "Kelvox Learner", "Drills", "800 Hz, 20 WPM", 7, 12},
          AudioTags{"モールス練習 1", "Kelvox Learner", "Übungen", "和文 800 Hz", 12, 0}}) {
        test::TempDir dir;
        EncoderSettings s;
        s.format = AudioFileFormat::mp3;
        s.tags = tags;
        std::string err;
        ASSERT_TRUE(encodeto(dir.file("t.mp3"), s, keyed(11025, 1, 1102, {-3, 1, -3}).samples, &err)) << err;
        const std::string file = test::readfile(dir.file("t.mp3"));
        const auto frames = id3v2frames(file);
        EXPECT_EQ(frames.count("TIT2") ? frames.at("TIT2") : "", tags.title);
        EXPECT_EQ(frames.count("TPE1") ? frames.at("TPE1") : "", tags.artist);
        EXPECT_EQ(frames.count("TALB") ? frames.at("TALB") : "", tags.album);
        EXPECT_EQ(frames.count("COMM") ? frames.at("COMM") : "", tags.comment);
        EXPECT_EQ(frames.count("TRCK") ? frames.at("TRCK") : "",
                  std::to_string(tags.track) + (tags.tracks > 0 ? "/" + std::to_string(tags.tracks) : ""));
        // The audio still decodes after the tag.
        EXPECT_GT(decode(dir.file("t.mp3")).frames(), 3 * 1102);
    }
}

TEST(Mp3Tags, NoneWhenThereAreNoTags) {
    test::TempDir dir;
    EncoderSettings s;
    s.format = AudioFileFormat::mp3;
    std::string err;
    ASSERT_TRUE(encodeto(dir.file("t.mp3"), s, keyed(11025, 1, 1102, {-3, 1, -3}).samples, &err)) << err;
    const std::string file = test::readfile(dir.file("t.mp3"));
    ASSERT_GE(file.size(), 2u);
    // The file starts with an MP3 frame's sync bits, not a tag.
    EXPECT_EQ(static_cast<unsigned char>(file[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(file[1]) & 0xE0, 0xE0);
    EXPECT_EQ(file.find("TAG", file.size() - 128), std::string::npos);
}

struct SizeCase {
    AudioFileFormat format;
    int samplerate, channels, low, high;  // kbps
};

class Bitrate : public testing::TestWithParam<SizeCase> {};

TEST_P(Bitrate, SetsTheSizeOfTheFile) {
    const SizeCase c = GetParam();
    const Keyed k = keyed(c.samplerate, c.channels, c.samplerate / 10, kWords, 10 * c.samplerate);
    const double seconds = static_cast<double>(k.frames()) / c.samplerate;
    test::TempDir dir;
    std::vector<double> sizes;
    for (const int kbps : {c.low, c.high}) {
        EncoderSettings s;
        s.format = c.format;
        s.samplerate = c.samplerate;
        s.channels = c.channels;
        s.bitrate = kbps;
        std::string err;
        ASSERT_TRUE(encodeto(dir.file("b"), s, k.samples, &err)) << err;
        sizes.push_back(static_cast<double>(test::readfile(dir.file("b")).size()));
        // MP3 keeps a constant bitrate; the others spend less on silence.
        if (c.format == AudioFileFormat::mp3) {
            EXPECT_NEAR(sizes.back() * 8 / seconds / 1000, kbps, 0.15 * kbps) << kbps << " kbps";
        }
    }
    EXPECT_GT(sizes[1], 1.3 * sizes[0]);
}

INSTANTIATE_TEST_SUITE_P(Formats, Bitrate,
                         testing::Values(SizeCase{AudioFileFormat::mp3, 11025, 1, 8, 32},
                                         SizeCase{AudioFileFormat::mp3, 44100, 2, 48, 128},
                                         SizeCase{AudioFileFormat::opus, 48000, 1, 24, 96},
                                         SizeCase{AudioFileFormat::ogg, 11025, 1, 20, 50},
                                         SizeCase{AudioFileFormat::ogg, 44100, 2, 64, 256}));

struct RefusedCase {
    EncoderSettings settings;
    const char* says;
};

class Refused : public testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, SettingsAFormatCannotTake) {
    test::TempDir dir;
    const int fd = test::openwrite(dir.file("x"));
    ASSERT_GE(fd, 0);
    std::string err;
    EXPECT_EQ(openencoder(GetParam().settings, fd, "'book.x'", &err), nullptr);
    test::closefd(fd);
    EXPECT_NE(err.find("'book.x'"), std::string::npos) << err;
    EXPECT_NE(err.find(GetParam().says), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    testing::Values(RefusedCase{with(AudioFileFormat::opus, 11025, 1, 0), "Opus takes 8,000, 12,000, 16,000"},
                    RefusedCase{with(AudioFileFormat::opus, 48000, 1, 300), "6 to 256 kbps"},
                    RefusedCase{with(AudioFileFormat::opus, 48000, 2, 5), "6 to 256 kbps"},
                    RefusedCase{with(AudioFileFormat::mp3, 11025, 1, 17), "8, 16, 24, 32, 40, 48, 56 or 64 kbps"},
                    RefusedCase{with(AudioFileFormat::mp3, 44100, 2, 16), "32, 40, 48"},
                    RefusedCase{with(AudioFileFormat::mp3, 96000, 2, 0), "MP3 takes 8,000"},
                    RefusedCase{with(AudioFileFormat::ogg, 11025, 1, 500), "kbps"},
                    RefusedCase{with(AudioFileFormat::flac, 11025, 3, 0), "mono or stereo"},
                    RefusedCase{with(AudioFileFormat::wav, 11025, 1, 0), "WAV"}));

// Every layout that --rate and --channels make is written in every format,
// or refused before the text is read (exit status 2, nothing written): Opus
// has no 11,025, 22,050, 32,000 or 44,100 Hz.
TEST(Layouts, EveryFormatWritesEveryRateOrRefusesItAtOnce) {
    test::TempDir dir;
    test::writefile(dir.file("cq.txt"), "CQ");
    // A unit holds 48 cycles of 800 Hz: round(48 * rate / 800) frames, ties
    // to even; CQ with its lead-in and the gap after it is 33 units.
    const std::map<int, std::int64_t> unit = {{8000, 480},   {11025, 662},  {16000, 960}, {22050, 1323},
                                              {32000, 1920}, {44100, 2646}, {48000, 2880}};
    for (const AudioFileFormat format :
         {AudioFileFormat::flac, AudioFileFormat::ogg, AudioFileFormat::opus, AudioFileFormat::mp3}) {
        for (const auto& [rate, frames] : unit) {
            for (const int channels : {1, 2}) {
                const std::string out = dir.file("cq." + std::string(extensionof(format)));
                const std::string shown = out + " " + std::to_string(rate) + "/" + std::to_string(channels);
                std::ostringstream text, errors;
                const int status = runcli({"-q", "--rate", std::to_string(rate), "--channels",
                                           std::to_string(channels), "-o", out, dir.file("cq.txt")},
                                          {0, 1, &text, &errors, nullptr});
                if (format == AudioFileFormat::opus && rate != 8000 && rate != 16000 && rate != 48000) {
                    EXPECT_EQ(status, 2) << shown;
                    EXPECT_NE(errors.str().find("Opus takes 8,000, 12,000, 16,000, 24,000 or 48,000 Hz"),
                              std::string::npos)
                        << errors.str();
                    EXPECT_FALSE(test::exists(out)) << shown;
                    continue;
                }
                ASSERT_EQ(status, 0) << shown << ": " << errors.str();
                const Decoded d = format == AudioFileFormat::mp3 ? decodemp3(out) : decode(out);
                EXPECT_EQ(d.samplerate, rate) << shown;
                EXPECT_EQ(d.channels, channels) << shown;
                EXPECT_EQ(d.frames(), 33 * frames) << shown;
                ::unlink(out.c_str());
            }
        }
    }
}

TEST(Encoder, AudioEndingInsideASampleIsAnError) {
    test::TempDir dir;
    for (const AudioFileFormat format : {AudioFileFormat::flac, AudioFileFormat::mp3}) {
        const int fd = test::openwrite(dir.file("x"));
        std::string err;
        auto encoder = openencoder(with(format, 11025, 1, 0), fd, "'x'", &err);
        ASSERT_NE(encoder, nullptr) << err;
        const unsigned char bytes[3] = {1, 2, 3};
        const ByteSpan part{bytes, 3};
        EXPECT_TRUE(encoder->write(std::span<const ByteSpan>(&part, 1), &err)) << err;
        EXPECT_FALSE(encoder->finish(&err));
        EXPECT_NE(err.find("'x'"), std::string::npos) << err;
        test::closefd(fd);
    }
}

TEST(AudioFormat, NamesAndExtensions) {
    const std::pair<const char*, AudioFileFormat> known[] = {
        {"wav", AudioFileFormat::wav}, {"FLAC", AudioFileFormat::flac}, {"Ogg", AudioFileFormat::ogg},
        {"opus", AudioFileFormat::opus}, {"mP3", AudioFileFormat::mp3}};
    for (const auto& [name, format] : known) {
        AudioFileFormat parsed = AudioFileFormat::wav;
        EXPECT_TRUE(parseaudioformat(name, &parsed)) << name;
        EXPECT_EQ(parsed, format) << name;
        AudioFileFormat back = AudioFileFormat::wav;
        EXPECT_TRUE(parseaudioformat(extensionof(format), &back));
        EXPECT_EQ(back, format);
    }
    for (const char* name : {"", "mp", "mp3 ", ".mp3", "wave", "oga", "vorbis"})
        EXPECT_FALSE(parseaudioformat(name, nullptr)) << name;
}

TEST(AudioFormat, DefaultBitrates) {
    EXPECT_EQ(defaultbitrate(AudioFileFormat::mp3, 11025, 1), 16);
    EXPECT_EQ(defaultbitrate(AudioFileFormat::mp3, 44100, 2), 64);
    EXPECT_EQ(defaultbitrate(AudioFileFormat::opus, 48000, 1), 14);
    EXPECT_EQ(defaultbitrate(AudioFileFormat::opus, 48000, 2), 16);
    EXPECT_EQ(defaultbitrate(AudioFileFormat::opus, 8000, 1), 24);
    EXPECT_EQ(defaultbitrate(AudioFileFormat::opus, 8000, 2), 24);
    EXPECT_EQ(defaultbitrate(AudioFileFormat::flac, 44100, 2), 0);
    EXPECT_EQ(defaultbitrate(AudioFileFormat::wav, 44100, 2), 0);
    // Vorbis states a nominal rate for its quality; ours lies within the
    // range an explicit bitrate may take.
    for (const auto& [rate, channels] :
         {std::pair{11025, 1}, std::pair{44100, 2}, std::pair{16000, 2}, std::pair{22050, 1}}) {
        const int kbps = defaultbitrate(AudioFileFormat::ogg, rate, channels);
        test::TempDir dir;
        std::string err;
        EXPECT_TRUE(encodeto(dir.file("d.ogg"), with(AudioFileFormat::ogg, rate, channels, kbps),
                             keyed(rate, channels, rate / 10, {-3, 1, -3}).samples, &err))
            << kbps << " kbps: " << err;
    }
}

}  // namespace
}  // namespace kelvox
