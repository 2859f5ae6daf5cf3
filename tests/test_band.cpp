// Band conditions, measured from the audio: the renderer's output is read
// back as samples and the noise, the tone, the fading and the other
// stations are found in it with the means a listener's tools would use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "render/band.h"
#include "render/wav.h"
#include "fft.h"
#include "testutil.h"

namespace kelvox {
namespace {

ElementList encoded(const std::string& text) {
    CodeTable table;
    table.fill(SignSet::classic);
    ElementList list;
    list.start();
    encodeline(table, list, text);
    encodeend(table, list);
    return list;
}

std::vector<unsigned char> renderbytes(const std::string& text, const RenderSettings& settings) {
    MemorySink sink;
    std::string err;
    EXPECT_TRUE(makewav(encoded(text), settings, sink, &err)) << err;
    return sink.bytes;
}

// The first channel's samples after the 44-byte header.
std::vector<double> rendered(const std::string& text, const RenderSettings& settings) {
    const std::vector<unsigned char> bytes = renderbytes(text, settings);
    const std::size_t step = settings.stereo ? 4 : 2;
    std::vector<double> samples;
    for (std::size_t at = 44; at + 1 < bytes.size(); at += step)
        samples.push_back(
            static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8)));
    return samples;
}

RenderSettings withband(const BandSettings& band) {
    RenderSettings s;
    s.band = band;
    return s;
}

constexpr std::size_t kSegment = 4096;

// The power spectrum of the stretches where the clean render is silent
// (runs of at least one segment), averaged over Hann-windowed segments and
// scaled so that its sum over all bins is the mean power of a sample.
std::vector<double> gapspectrum(const std::vector<double>& heard, const std::vector<double>& clean) {
    std::vector<double> window(kSegment), psd(kSegment / 2 + 1, 0.0);
    double wpower = 0;
    for (std::size_t i = 0; i < kSegment; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / kSegment);
        wpower += window[i] * window[i];
    }
    int segments = 0;
    std::size_t run = 0;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        run = clean[i] == 0 ? run + 1 : 0;
        if (run < kSegment) continue;
        std::vector<std::complex<double>> x(kSegment);
        for (std::size_t k = 0; k < kSegment; ++k) x[k] = heard[i + 1 - kSegment + k] * window[k];
        test::fft(x);
        for (std::size_t k = 0; k < psd.size(); ++k) {
            const double both = (k == 0 || k == kSegment / 2) ? 1 : 2;  // fold the negative frequencies in
            psd[k] += both * std::norm(x[k]) / (wpower * kSegment);
        }
        ++segments;
        run = 0;
    }
    EXPECT_GE(segments, 8) << "the text leaves too little silence to measure the noise";
    for (double& p : psd) p /= segments;
    return psd;
}

// The same over the whole of `x`, segment after segment.
std::vector<double> spectrum(const std::vector<double>& x) {
    return gapspectrum(x, std::vector<double>(x.size(), 0.0));
}

double binhz(int samplerate) { return static_cast<double>(samplerate) / kSegment; }

double powerbetween(const std::vector<double>& psd, double low, double high, int samplerate) {
    double sum = 0;
    for (std::size_t k = 0; k < psd.size(); ++k) {
        const double hz = static_cast<double>(k) * binhz(samplerate);
        if (hz >= low && hz <= high) sum += psd[k];
    }
    return sum;
}

// The gain of the clean tone in the heard audio: the least-squares fit of the
// clean render to it (the noise is independent of the tone and averages out).
double tonegain(const std::vector<double>& heard, const std::vector<double>& clean, std::size_t from = 0,
                std::size_t to = SIZE_MAX) {
    double hc = 0, cc = 0;
    for (std::size_t i = from; i < std::min(to, clean.size()); ++i) {
        hc += heard[i] * clean[i];
        cc += clean[i] * clean[i];
    }
    return hc / cc;
}

// Dahs with the pauses of repeated spaces between groups: much tone to fit
// and long silences to measure the noise in.
std::string marksandpauses() {
    std::string text;
    for (int i = 0; i < 4; ++i) text += std::string(12, 'T') + std::string(8, ' ');
    return text;
}

TEST(BandConditions, NoneLeaveTheBytesAsTheyWere) {
    BandSettings idle;
    idle.seed = 77;  // a seed or a bandwidth alone change nothing
    idle.bandwidth = 250;
    EXPECT_FALSE(idle.active());
    for (const bool stereo : {false, true}) {
        RenderSettings clean;
        clean.stereo = stereo;
        RenderSettings s = clean;
        s.band = idle;
        EXPECT_EQ(renderbytes("CQ DE K1ABC", s), renderbytes("CQ DE K1ABC", clean));
    }
    // The worked example: 'E' at the defaults starts its mark 0, 13209, 23719.
    const std::vector<double> e = rendered("E", withband(idle));
    ASSERT_EQ(e.size(), 9268u / 2);
    EXPECT_EQ(e[3 * 662], 0);
    EXPECT_EQ(e[3 * 662 + 1], 13209);
    EXPECT_EQ(e[3 * 662 + 2], 23719);
}

class Snr : public testing::TestWithParam<int> {};

TEST_P(Snr, InsideThePassbandIsTheOneAsked) {
    BandSettings band;
    band.noise = true;
    band.snr = GetParam();
    const std::string text = marksandpauses();
    const std::vector<double> clean = rendered(text, {});
    const std::vector<double> heard = rendered(text, withband(band));
    ASSERT_EQ(heard.size(), clean.size());
    const double amplitude = 30000 * tonegain(heard, clean);
    const double tone = amplitude * amplitude / 2;
    const double noise = powerbetween(gapspectrum(heard, clean), 800 - 250, 800 + 250, 11025);
    EXPECT_NEAR(10 * std::log10(tone / noise), GetParam(), 0.5);
}

INSTANTIATE_TEST_SUITE_P(BandConditions, Snr, testing::Values(-10, 0, 6, 20));

struct PassbandCase {
    int frequency, bandwidth;
};

class Passband : public testing::TestWithParam<PassbandCase> {};

// The noise's spectrum is highest on the tone, half as high (3 dB down) at
// the edges, half a bandwidth either side, and at least 30 dB down one
// bandwidth beyond them.
TEST_P(Passband, SitsOnTheToneWithItsWidth) {
    const auto [frequency, width] = GetParam();
    BandSettings band;
    band.noise = true;
    band.bandwidth = width;
    RenderSettings clean;
    clean.frequency = frequency;
    RenderSettings s = clean;
    s.band = band;
    const std::string text = marksandpauses();
    const std::vector<double> psd = gapspectrum(rendered(text, s), rendered(text, clean));
    // Smoothed over 15 Hz, so one bin's scatter does not decide an edge.
    const auto near = [&](double hz) {
        const double step = binhz(11025);
        const auto centre = static_cast<long>(std::lround(hz / step));
        const long half = std::lround(7.5 / step);
        double sum = 0;
        for (long k = centre - half; k <= centre + half; ++k) sum += psd[static_cast<std::size_t>(k)];
        return sum / static_cast<double>(2 * half + 1);
    };
    const double top = near(frequency);
    double low = frequency, high = frequency;
    while (near(low) > top / 2) low -= 1;
    while (near(high) > top / 2) high += 1;
    EXPECT_NEAR((low + high) / 2, frequency, 10);
    EXPECT_NEAR(high - low, width, std::max(15.0, 0.05 * width));
    EXPECT_LT(near(frequency + 1.5 * width), top / 1000);
    if (frequency - 1.5 * width > 20) {
        EXPECT_LT(near(frequency - 1.5 * width), top / 1000);
    }
}

INSTANTIATE_TEST_SUITE_P(BandConditions, Passband,
                         testing::Values(PassbandCase{800, 500}, PassbandCase{600, 250},
                                         PassbandCase{700, 100}, PassbandCase{1500, 1000}));

class Extremes : public testing::TestWithParam<int> {};

TEST_P(Extremes, NoSampleClips) {
    BandSettings band;
    band.noise = true;
    band.snr = GetParam();
    const std::vector<double> heard = rendered(marksandpauses(), withband(band));
    const auto [low, high] = std::minmax_element(heard.begin(), heard.end());
    EXPECT_LT(*high, 32767);
    EXPECT_GT(*low, -32767);
    // And the room is used: the loudest sample is not far below full scale.
    EXPECT_GT(std::max(*high, -*low), 8000);
}

INSTANTIATE_TEST_SUITE_P(BandConditions, Extremes, testing::Values(-20, 40));

// Each mark's level from a fit to the clean mark: the deepest and the
// highest lie DEPTH dB apart over a text long enough for several fades.
class Fading : public testing::TestWithParam<int> {};

TEST_P(Fading, ReachesTheDepthAsked) {
    BandSettings band;
    band.qsb = GetParam();
    const std::string text(200, 'T');
    const std::vector<double> clean = rendered(text, {});
    const std::vector<double> heard = rendered(text, withband(band));
    double highest = -1000, lowest = 1000;
    std::size_t start = 0, silent = 1000;
    for (std::size_t i = 0; i <= clean.size(); ++i) {
        const bool quiet = i == clean.size() || clean[i] == 0;
        if (!quiet && silent > 100) start = i;
        silent = quiet ? silent + 1 : 0;
        if (silent == 101) {  // a mark ended 100 samples ago
            const double db = 20 * std::log10(tonegain(heard, clean, start, i));
            highest = std::max(highest, db);
            lowest = std::min(lowest, db);
        }
    }
    EXPECT_NEAR(highest - lowest, GetParam(), 1.0);
}

INSTANTIATE_TEST_SUITE_P(BandConditions, Fading, testing::Values(6, 20, 30));

// What the stations add (the heard audio less the main signal) peaks at the
// tones the summary names.
TEST(BandConditions, OtherStationsKeyAtTheirTones) {
    BandSettings band;
    band.qrm = 3;
    band.seed = 4;
    const std::string text = marksandpauses();
    const std::vector<double> clean = rendered(text, {});
    const std::vector<double> heard = rendered(text, withband(band));
    const double gain = tonegain(heard, clean);
    std::vector<double> others(heard.size());
    for (std::size_t i = 0; i < heard.size(); ++i) others[i] = heard[i] - gain * clean[i];
    const std::vector<double> psd = spectrum(others);
    std::vector<double> sorted = psd;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    const BandLevels levels = planband(band, 800, 100, 11025);
    ASSERT_EQ(levels.stations.size(), 3u);
    for (const QrmStation& s : levels.stations) {
        EXPECT_GE(std::abs(s.frequency - 800), 100);
        EXPECT_LE(std::abs(s.frequency - 800), 800);
        const auto bin = static_cast<std::size_t>(std::lround(s.frequency / binhz(11025)));
        const double peak = *std::max_element(psd.begin() + static_cast<long>(bin) - 2,
                                              psd.begin() + static_cast<long>(bin) + 3);
        EXPECT_GT(peak, 1000 * median) << s.frequency << " Hz";
    }
}

// Static crashes: bursts about as often as asked, in the passband.
TEST(BandConditions, StaticCrashesThroughThePassband) {
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        BandSettings band;
        band.qrn = 1;
        band.seed = seed;
        const std::string text(120, ' ');  // a minute of pauses
        const std::vector<double> heard = rendered(text, withband(band));
        const std::vector<double> psd = spectrum(heard);
        EXPECT_GT(powerbetween(psd, 550, 1050, 11025) / powerbetween(psd, 0, 5512.5, 11025), 0.9);
        // Bursts: 5 ms blocks whose RMS rises past a tenth of the loudest.
        constexpr std::size_t kBlock = 55;
        std::vector<double> rms;
        for (std::size_t at = 0; at + kBlock <= heard.size(); at += kBlock) {
            double sum = 0;
            for (std::size_t k = at; k < at + kBlock; ++k) sum += heard[k] * heard[k];
            rms.push_back(std::sqrt(sum / kBlock));
        }
        const double threshold = *std::max_element(rms.begin(), rms.end()) / 10;
        // A burst starts where the RMS rises past the threshold after 50 ms below
        // it: inside a crash the noise dips now and then, but not for so long.
        int bursts = 0;
        std::size_t below = 10;
        for (const double r : rms) {
            if (r > threshold) {
                bursts += below >= 10;
                below = 0;
            } else {
                ++below;
            }
        }
        const double seconds = static_cast<double>(heard.size()) / 11025;
        EXPECT_GT(bursts, 0.5 * seconds) << bursts << " in " << seconds << " s";
        EXPECT_LT(bursts, 1.5 * seconds) << bursts << " in " << seconds << " s";
    }
}

// A Morse decoder still reads the text through noise 10 dB below the tone
// in 500 Hz.
TEST(BandConditions, ADecoderReadsTheTextAtTenDecibels) {
    if (std::system("multimon-ng -h >/dev/null 2>&1") != 0 &&
        std::system("command -v multimon-ng >/dev/null") != 0)
        GTEST_SKIP() << "multimon-ng is not installed";
    test::TempDir dir;
    for (const std::uint32_t seed : {1u, 2u}) {
        BandSettings band;
        band.noise = true;
        band.snr = 10;
        band.seed = seed;
        RenderSettings s = withband(band);
        s.samplerate = 22050;  // what the decoder reads raw
        const std::vector<unsigned char> bytes = renderbytes("VVV CQ CQ DE K1ABC K1ABC K VVV", s);
        test::writefile(dir.file("heard.raw"), std::string(bytes.begin() + 44, bytes.end()));
        const std::string command =
            "multimon-ng -q -t raw -c -a MORSE_CW '" + dir.file("heard.raw") + "' 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string decoded;
        char chunk[256];
        while (const std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) decoded.append(chunk, n);
        pclose(pipe);
        EXPECT_NE(decoded.find("CQ CQ DE K1ABC K1ABC K"), std::string::npos)
            << "seed " << seed << ": " << decoded;
    }
}

TEST(BandConditions, TheSeedDecidesEveryByte) {
    BandSettings band;
    band.noise = true;
    band.snr = 3;
    band.qsb = 10;
    band.qrn = 2;
    band.qrm = 2;
    const std::string text = "CQ CQ DE K1ABC";
    const std::vector<unsigned char> first = renderbytes(text, withband(band));
    EXPECT_EQ(renderbytes(text, withband(band)), first);
    band.seed = 2;
    EXPECT_NE(renderbytes(text, withband(band)), first);
}

TEST(BandConditions, StreamingInPiecesGivesTheSameBytes) {
    BandSettings band;
    band.noise = true;
    band.snr = 0;
    band.qsb = 6;
    band.qrn = 3;
    band.qrm = 1;
    const ElementList list = encoded("PARIS PARIS PARIS");
    const std::span<const std::int16_t> run = list.run(list.nextslot() - 1);
    MemorySink whole, pieces;
    std::string err;
    for (MemorySink* sink : {&whole, &pieces}) {
        Renderer renderer(withband(band));
        renderer.begin(*sink);
        if (sink == &whole) {
            ASSERT_TRUE(renderer.render(run, &err)) << err;
        } else {
            for (std::size_t at = 0; at < run.size();
                 at += 7)  // odd pieces: marks and gaps take turns across them
                ASSERT_TRUE(renderer.render(run.subspan(at, std::min<std::size_t>(7, run.size() - at)), &err))
                    << err;
        }
        ASSERT_TRUE(renderer.flush(&err)) << err;
    }
    EXPECT_EQ(whole.bytes, pieces.bytes);
}

// Commands in a text change the SNR (|n) and the tone (|f) as it goes: the
// noise follows, and the tone keeps the level that the lowest SNR leaves
// room for from the start.
TEST(BandConditions, ControlsChangeTheSnrAndMoveThePassbandWithTheTone) {
    CodeTable table;
    table.fill(SignSet::classic);
    ElementList list;
    list.start();
    const std::string text = marksandpauses();
    encodeline(table, list, text);
    const std::size_t first = rendered(text, {}).size();  // the frames before the change, but the last gap's
    list.control(Control::snr, 0);
    encodeline(table, list, text);
    list.control(Control::tone, 1400);
    encodeline(table, list, text);
    encodeend(table, list);
    BandSettings band;
    band.noise = true;
    band.snr = 20;
    band.lowestsnr = 0;
    std::vector<std::vector<double>> audio;
    for (const RenderSettings& s : {RenderSettings{}, withband(band)}) {
        MemorySink sink;
        std::string err;
        ASSERT_TRUE(makewav(list, s, sink, &err)) << err;
        audio.emplace_back();
        for (std::size_t at = 44; at + 1 < sink.bytes.size(); at += 2)
            audio.back().push_back(static_cast<std::int16_t>(
                static_cast<std::uint16_t>(sink.bytes[at] | sink.bytes[at + 1] << 8)));
    }
    const std::vector<double>&clean = audio[0], &heard = audio[1];
    ASSERT_EQ(clean.size(), heard.size());
    const std::size_t second = 2 * first - 3 * 662;  // no lead-in but the pause before it
    auto part = [](const std::vector<double>& v, std::size_t from, std::size_t to) {
        return std::vector<double>(v.begin() + static_cast<std::ptrdiff_t>(from),
                                   v.begin() + static_cast<std::ptrdiff_t>(std::min(to, v.size())));
    };
    // The tone at one level throughout: the level an SNR of 0 dB leaves.
    BandSettings low = band;
    low.snr = 0;
    const double level = planband(low, 800, 100, 11025).tonepeak / 30000;
    EXPECT_NEAR(tonegain(heard, clean, 0, first), level, 0.01 * level);
    EXPECT_NEAR(tonegain(heard, clean, first, second), level, 0.01 * level);
    const double tone = 30000 * level * 30000 * level / 2;
    const auto snr = [&](std::size_t from, std::size_t to, int hz) {
        const double noise =
            powerbetween(gapspectrum(part(heard, from, to), part(clean, from, to)), hz - 250, hz + 250, 11025);
        return 10 * std::log10(tone / noise);
    };
    EXPECT_NEAR(snr(0, first, 800), 20, 0.7);
    EXPECT_NEAR(snr(first, second, 800), 0, 0.7);
    // After the tone moved, the noise sits on the new tone and hardly on the old.
    EXPECT_NEAR(snr(second, heard.size(), 1400), 0, 0.7);
    EXPECT_GT(snr(second, heard.size(), 800), 20);
}

TEST(BandConditions, StereoCarriesTheSameAudioOnBoth) {
    BandSettings band;
    band.noise = true;
    band.snr = 6;
    RenderSettings s = withband(band);
    s.stereo = true;
    const std::vector<unsigned char> bytes = renderbytes("TEST", s);
    for (std::size_t at = 44; at + 3 < bytes.size(); at += 4) {
        ASSERT_EQ(bytes[at], bytes[at + 2]);
        ASSERT_EQ(bytes[at + 1], bytes[at + 3]);
    }
}

TEST(BandConditions, RefusesValuesOutOfRange) {
    struct Case {
        BandSettings band;
        const char* says;
    };
    const auto with = [](auto change) {
        BandSettings b;
        change(b);
        return b;
    };
    const Case cases[] = {
        {with([](BandSettings& b) { b.snr = -21; }), "signal-to-noise ratio must be from -20 to 40 dB"},
        {with([](BandSettings& b) { b.snr = 41; }), "signal-to-noise ratio"},
        {with([](BandSettings& b) { b.bandwidth = 99; }), "bandwidth must be from 100 to 3000 Hz"},
        {with([](BandSettings& b) { b.qsb = 31; }), "fading depth"},
        {with([](BandSettings& b) { b.qrm = 11; }), "other stations"},
        {with([](BandSettings& b) { b.qrn = -1; }), "static"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_FALSE(checksettings(withband(c.band), &err));
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
}

}  // namespace
}  // namespace kelvox
