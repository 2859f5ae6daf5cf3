#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/wav.h"
#include "testutil.h"

namespace kelvox {
namespace {

using test::le16;
using test::le32;

ElementList encoded(const std::string& text, SignSet signs = SignSet::classic) {
    CodeTable table;
    table.fill(signs);
    ElementList list;
    list.start();
    encodeline(table, list, text);
    encodeend(table, list);
    return list;
}

std::string render(const std::string& text, RenderSettings settings, SignSet signs = SignSet::classic) {
    MemorySink sink;
    std::string err;
    EXPECT_TRUE(makewav(encoded(text, signs), settings, sink, &err)) << err;
    return std::string(sink.bytes.begin(), sink.bytes.end());
}

struct TimingCase {
    int frequency, speed;
    bool stereo;
    int unitcycles, unitsamples;
};

class Timing : public testing::TestWithParam<TimingCase> {};

TEST_P(Timing, UnitHoldsWholeCyclesRoundedHalfToEven) {
    const TimingCase c = GetParam();
    const WavLayout w = planwav(encoded(""), {c.frequency, c.speed, c.stereo});
    EXPECT_EQ(w.unitcycles, c.unitcycles);
    EXPECT_EQ(w.unitsamples, c.unitsamples);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, Timing,
    testing::Values(TimingCase{800, 100, false, 48, 662},   // 661.5 -> 662
                    TimingCase{800, 100, true, 48, 2646},
                    TimingCase{100, 300, false, 2, 220},    // 220.5 -> 220
                    TimingCase{440, 60, false, 44, 1102},   // 1102.5 -> 1102
                    TimingCase{100, 80, false, 8, 882},     // 7.5 -> 8
                    TimingCase{100, 48, false, 12, 1323},   // 12.5 -> 12
                    TimingCase{123, 25, true, 30, 10756},   // the longest unit in range
                    TimingCase{5000, 25, false, 1200, 2646}));

TEST(Wav, HeaderOfTheLetterE) {
    for (const bool stereo : {false, true}) {
        const std::string wav = render("E", {800, 100, stereo});
        const std::uint32_t data = stereo ? 74088 : 9268;  // 7 units of 2646 or 662 frames
        ASSERT_EQ(wav.size(), data + 44);
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        EXPECT_EQ(le32(wav, 4), data + 36);
        EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(le32(wav, 16), 16u);
        EXPECT_EQ(le16(wav, 20), 1);
        EXPECT_EQ(le16(wav, 22), stereo ? 2 : 1);
        EXPECT_EQ(le32(wav, 24), stereo ? 44100u : 11025u);
        EXPECT_EQ(le32(wav, 28), stereo ? 176400u : 22050u);
        EXPECT_EQ(le16(wav, 32), stereo ? 4 : 2);
        EXPECT_EQ(le16(wav, 34), 16);
        EXPECT_EQ(wav.substr(36, 4), "data");
        EXPECT_EQ(le32(wav, 40), data);
    }
}

TEST(Wav, FirstSamplesOfTheLetterE) {
    // Lead-in of 3 units, then the dit.
    const std::string mono = render("E", {});
    const std::vector<int> monoExpected = {0, 13209, 23719, 29384, 29046, 22774};
    for (std::size_t j = 0; j < monoExpected.size(); ++j)
        EXPECT_EQ(le16(mono, 44 + 3 * 662 * 2 + 2 * j), monoExpected[j]) << j;

    const std::string stereo = render("E", {800, 100, true});
    const std::vector<int> stereoExpected = {0, 3412, 6780, 10060, 13209};
    for (std::size_t j = 0; j < stereoExpected.size(); ++j) {
        const std::size_t frame = 44 + 3 * 2646 * 4 + 4 * j;
        EXPECT_EQ(le16(stereo, frame), stereoExpected[j]) << j;
        EXPECT_EQ(le16(stereo, frame + 2), stereoExpected[j]) << j;
    }
}

TEST(Wav, EmptyTextIsThreeUnitsOfSilence) {
    for (const bool stereo : {false, true}) {
        const std::string wav = render("", {800, 100, stereo});
        EXPECT_EQ(le32(wav, 40), stereo ? 31752u : 3972u);
        EXPECT_EQ(wav.size(), le32(wav, 40) + 44);
        EXPECT_EQ(wav.find_first_not_of('\0', 44), std::string::npos);
    }
}

// Samples worked out here from the definition, independently of the renderer.
int expectedSample(int f, int rate, long j) {
    const long double phase = static_cast<long double>(f) * 6.283185307179586477L * j / rate;
    return static_cast<int>(std::nearbyintl(30000.0L * sinl(phase)));
}

struct Piece {
    std::string text;
    RenderSettings settings;
    SignSet signs = SignSet::classic;
};

class Samples : public testing::TestWithParam<Piece> {};

TEST_P(Samples, EveryElementIsSilenceOrATonePhaseRestartedAtZero) {
    const std::string& text = GetParam().text;
    const RenderSettings s = GetParam().settings;
    const std::string wav = render(text, s, GetParam().signs);
    const ElementList list = encoded(text, GetParam().signs);
    const WavLayout w = planwav(list, s);
    ASSERT_EQ(wav.size(), w.datasize + 44);
    std::size_t at = 44;
    for (std::int32_t k = 1; k < list.nextslot(); ++k) {
        const long frames = long{list.slot(k)} * w.unitsamples;
        for (long j = 0; j < frames; ++j) {
            const int want = k % 2 == 0 ? expectedSample(s.frequency, w.samplerate, j) : 0;
            for (int c = 0; c < w.channels; ++c, at += 2)
                ASSERT_EQ(le16(wav, at), want) << "slot " << k << " frame " << j;
        }
    }
    EXPECT_EQ(at, wav.size());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Samples,
    testing::Values(Piece{"A&R  \xB1 5", {800, 100, false}}, Piece{"A&R  \xB1 5", {1234, 37, true}},
                    Piece{"A&R  \xB1 5", {5000, 300, false}},
                    // A prosign of 45 dahs: longer than any sign kept whole.
                    Piece{"0&0&0&0&0&0&0&0&0 E", {800, 100, false}},
                    // Long joined signs at the slowest stereo settings: more
                    // distinct audio than the renderer keeps at once.
                    Piece{"0&0&0&0 9&9&9&9 8&8&8&8 0&0&0&0 ET", {123, 25, true}},
                    // Signs of 9 (<SOS>), 7 ($) and 19 marks, each twice,
                    // so the second comes from the renderer's store of signs.
                    Piece{"<SOS>$<000J> <SOS>$<000J>", {800, 100, false}, SignSet::itu}));

// Fails once it has taken `limit` bytes.
class FailingSink : public ByteSink {
public:
    explicit FailingSink(std::size_t limit) : limit_(limit) {}
    bool write(std::span<const ByteSpan> parts, std::string* err) override {
        for (const ByteSpan& p : parts) taken_ += p.size;
        if (taken_ <= limit_) return true;
        *err = "disk full";
        return false;
    }

private:
    std::size_t limit_, taken_ = 0;
};

TEST(Wav, AWriteFailureStopsTheRenderWithItsReason) {
    for (const std::size_t limit : {0, 43, 44, 100'000}) {
        FailingSink sink(limit);
        std::string err;
        EXPECT_FALSE(makewav(encoded(std::string(200, 'T')), {}, sink, &err)) << limit;
        EXPECT_EQ(err, "disk full");
    }
}

// Counts the bytes and keeps the header, so audio of gigabytes can be
// rendered without storing it.
class CountingSink : public ByteSink {
public:
    bool write(std::span<const ByteSpan> parts, std::string*) override {
        for (const ByteSpan& p : parts) {
            for (std::size_t i = 0; i < p.size && header.size() < 44; ++i)
                header += static_cast<char>(p.data[i]);
            count += p.size;
        }
        return true;
    }
    std::string header;
    std::uint64_t count = 0;
};

// "E" and 4,681 spaces add one mark unit and a saturated gap of 32,767.
std::string saturatedRuns(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "E" + std::string(4681, ' ');
    return text;
}

TEST(Wav, AudioBeyondTheWavSizeLimitIsRefusedBeforeAnyWrite) {
    // Mono at the defaults: 1,324 bytes a unit. 98 runs make 3 + 98 * 32,768
    // units = 4,251,717,508 bytes, under the limit of 2^32 - 1 - 36; 99 runs
    // make 4,295,102,340 bytes, over it.
    CountingSink under;
    std::string err;
    ASSERT_TRUE(makewav(encoded(saturatedRuns(98)), {}, under, &err)) << err;
    EXPECT_EQ(under.count, 4'251'717'508u + 44);
    EXPECT_EQ(le32(under.header, 40), 4'251'717'508u);
    EXPECT_EQ(le32(under.header, 4), 4'251'717'508u + 36);

    CountingSink over;
    EXPECT_FALSE(makewav(encoded(saturatedRuns(99)), {}, over, &err));
    EXPECT_EQ(over.count, 0u);
    // 3,244,035 units of 662/11025 s; the size with the header.
    EXPECT_NE(err.find("54 h 06 min 29 s, 4,295,102,384 bytes"), std::string::npos) << err;
    EXPECT_NE(err.find("4,294,967,303 bytes a WAV file can hold"), std::string::npos) << err;
    EXPECT_NE(err.find("mono"), std::string::npos) << err;
}

TEST(Wav, SameInputGivesTheSameBytes) {
    EXPECT_EQ(render("CQ DE JA1", {700, 120, true}), render("CQ DE JA1", {700, 120, true}));
}

}  // namespace
}  // namespace kelvox
