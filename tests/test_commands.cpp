// Commands written in the text (--commands) and the climbing speed
// (--speed-step): what the element list carries for them, the errors with
// their places, and the audio measured sample by sample: each stretch's
// tone and unit, silences to the sample, subtitles through every change.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>

#include "app/conversion.h"
#include "app/subtitles.h"
#include "app/textstream.h"
#include "render/timeline.h"
#include "testutil.h"

namespace kelvox {
namespace {

using test::TempDir;

constexpr int kCtrl(Control c) { return static_cast<int>(c); }

// A unit of whole cycles, from first principles: round(6 f / s) cycles, then
// round(cycles R / f) frames, both ties to even.
std::int64_t unitof(int frequency, int cpm, int rate) {
    return roundhalfeven(roundhalfeven(6LL * frequency, cpm) * rate, frequency);
}

// The samples (the first channel) of a WAV file.
std::vector<std::int16_t> samplesof(const std::string& wav) {
    const int channels = test::le16(wav, 22);
    const std::uint32_t size = test::le32(wav, 40);
    std::vector<std::int16_t> out;
    for (std::size_t at = 44; at + 1 < 44 + size; at += 2 * static_cast<std::size_t>(channels))
        out.push_back(test::le16(wav, at));
    return out;
}

// A mark found in the audio: where it starts, how long it is and how many
// whole cycles of its tone it holds, and its loudest sample.
struct Mark {
    std::int64_t start = 0, frames = 0;
    int cycles = 0, peak = 0;
    std::int64_t end() const { return start + frames; }
};

// Every mark starts at phase zero, with a sample of 0; inside a mark a
// sample rounds to 0 at most once in a row. So silence is two zeros or more,
// and a mark runs from the last zero of a silence to the next silence.
std::vector<Mark> marksof(const std::vector<std::int16_t>& s) {
    std::vector<Mark> marks;
    const auto n = static_cast<std::int64_t>(s.size());
    std::int64_t j = 0;
    auto at = [&](std::int64_t i) { return s[static_cast<std::size_t>(i)]; };
    while (j < n) {
        if (at(j) != 0 || (j + 1 < n && at(j + 1) != 0)) {
            // A tone from j (the zero it starts with, if any).
            Mark m;
            m.start = j;
            std::int64_t k = j + 1;
            while (k < n && !(at(k) == 0 && (k + 1 == n || at(k + 1) == 0))) ++k;
            m.frames = k - j;
            for (std::int64_t i = j + 1; i < k; ++i) {
                if (at(i - 1) < 0 && at(i) >= 0) ++m.cycles;
                m.peak = std::max(m.peak, std::abs(static_cast<int>(at(i))));
            }
            ++m.cycles;  // the first cycle starts with the mark
            marks.push_back(m);
            j = k;
        } else {
            ++j;
        }
    }
    return marks;
}

class Commands : public testing::Test {
protected:
    Commands() { table.fillcodetable(); }

    // The element list of a text read with commands, as the conversion streams it.
    std::vector<int> elementsof(const std::string& text, const CommandRules& rules = {}) {
        test::writefile(dir.file("in.txt"), text);
        StreamOptions options;
        options.commands = rules;
        return test::sequenceof(dir.file("in.txt"), table, options);
    }

    // The text converted to a WAV; its samples.
    std::vector<std::int16_t> render(const std::string& text, ConversionSettings settings) {
        test::writefile(dir.file("in.txt"), text);
        settings.commands = true;
        std::string err;
        EXPECT_TRUE(renderfile(dir.file("in.txt"), table, settings, dir.file("out.wav"), &err)) << err;
        return samplesof(test::readfile(dir.file("out.wav")));
    }

    // What the first pass says of a text, or its error.
    ReadStatus plan(const std::string& text, const ConversionSettings& settings, ConversionPlan* p,
                    std::string* err) {
        test::writefile(dir.file("in.txt"), text);
        TextInput input;
        EXPECT_EQ(input.openfile(dir.file("in.txt"), err), ReadStatus::ok);
        return plantext(input, table, settings, p, err);
    }

    TempDir dir;
    CodeTable table;
};

struct ElementsCase {
    const char* name;
    std::string text;
    std::vector<int> elements;
    bool noise = false;
};

class CommandElements : public Commands, public testing::WithParamInterface<ElementsCase> {};

TEST_P(CommandElements, StandBeforeTheNextSignAfterItsGap) {
    CommandRules rules;
    rules.noise = GetParam().noise;
    EXPECT_EQ(elementsof(GetParam().text, rules), GetParam().elements);
}

const int kSpeed = kCtrl(Control::speed), kEffective = kCtrl(Control::effective), kTone = kCtrl(Control::tone),
          kVolume = kCtrl(Control::volume), kSilence = kCtrl(Control::silence), kSnr = kCtrl(Control::snr);

INSTANTIATE_TEST_SUITE_P(
    Text, CommandElements,
    testing::Values(
        // Speeds go in characters per minute: 20 wpm is 100.
        ElementsCase{"InsideAWord", "E|w20E", {3, 1, 3, kSpeed, 100, 1, 3}},
        // A command that is a word of its own keeps one word gap.
        ElementsCase{"AWordOfItsOwn", "E |w20 E", {3, 1, 7, kSpeed, 100, 1, 3}},
        ElementsCase{"BeforeAWord", "E |w20E", {3, 1, 7, kSpeed, 100, 1, 3}},
        ElementsCase{"AfterAWord", "E|w20 E", {3, 1, 7, kSpeed, 100, 1, 3}},
        // Only the one blank after it goes with it: the others stay.
        ElementsCase{"MoreBlanksStay", "E  |w20  E", {3, 1, 21, kSpeed, 100, 1, 3}},
        ElementsCase{"SeveralAsOneWord", "E |w20 |f600 E", {3, 1, 7, kSpeed, 100, kTone, 600, 1, 3}},
        ElementsCase{"JoinedAsOneWord", "E |w20|f600 E", {3, 1, 7, kSpeed, 100, kTone, 600, 1, 3}},
        ElementsCase{"AtTheStartTheLeadInStays", "|w20 E", {3, kSpeed, 100, 1, 3}},
        ElementsCase{"OnALineOfItsOwn", "E\r\n|S500\r\nE", {3, 1, 7, kSilence, 500, 1, 3}},
        ElementsCase{"TheLastOfAKindCounts", "E|w20|f700|w25E", {3, 1, 3, kSpeed, 125, kTone, 700, 1, 3}},
        ElementsCase{"EverySilenceCounts", "E|S100|S200E", {3, 1, 3, kSilence, 100, kSilence, 200, 1, 3}},
        ElementsCase{"EffectiveOff", "E|e0E", {3, 1, 3, kEffective, 0, 1, 3}},
        ElementsCase{"Volume", "E|v1E", {3, 1, 3, kVolume, 1, 1, 3}},
        // 60,000 ms is more than a signed slot holds: its 16 bits unsigned.
        ElementsCase{"TheLongestSilence", "E|S60000E", {3, 1, 3, kSilence, 60000 - 65536, 1, 3}},
        ElementsCase{"NoiseDownToMinus20", "E|n-20E", {3, 1, 3, kSnr, -20, 1, 3}, true},
        // The number ends at the first character that is no digit.
        ElementsCase{"TheNumberEndsAtALetter", "|w20EE", {3, kSpeed, 100, 1, 3, 1, 3}},
        // At the end of the text a command still goes in: a silence there is heard.
        ElementsCase{"AtTheEnd", "E|S500", {3, 1, 3, kSilence, 500}},
        ElementsCase{"ABarItself", "E||E", {3, 1, 3, 1, 3}},
        ElementsCase{"AcrossAJoin", "A&|f600R", {3, 1, 1, 3, 1, kTone, 600, 1, 1, 3, 1, 1, 3}},
        // C -.-. Q --.- D -.. E .
        ElementsCase{"InAPhrase", "CQ |w25 DE", {3, 3, 1, 1, 1, 3, 1, 1, 3, 3, 1, 3, 1, 1, 1, 3, 7, kSpeed, 125,
                                                 3, 1, 1, 1, 1, 3, 1, 3}}),
    [](const testing::TestParamInfo<ElementsCase>& param) { return std::string(param.param.name); });

struct ErrorCase {
    const char* name;
    std::string text;
    std::string place;  // "line L, column C"
    std::string why;    // a piece of what the message says
    bool noise = false;
};

class CommandErrors : public Commands, public testing::WithParamInterface<ErrorCase> {};

TEST_P(CommandErrors, NameTheLineAndColumnAndWhatIsAllowed) {
    const ErrorCase& c = GetParam();
    ConversionSettings settings;
    settings.commands = true;
    settings.render.speed = 100;  // 20 wpm
    settings.render.band.noise = c.noise;
    ConversionPlan p;
    std::string err;
    EXPECT_EQ(plan(c.text, settings, &p, &err), ReadStatus::badcommand);
    EXPECT_EQ(err.find("'" + dir.file("in.txt") + "', " + c.place + ": "), 0u) << err;
    EXPECT_NE(err.find(c.why), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Text, CommandErrors,
    testing::Values(
        ErrorCase{"NoSuchLetter", "E|x5", "line 1, column 2", "'|x' is no command; the commands are |w"},
        ErrorCase{"NoLetter", "E| E", "line 1, column 2", "'|' starts a command, but a blank follows it"},
        ErrorCase{"BarAtTheEnd", "AB\nC|", "line 2, column 2", "but the text ends there"},
        ErrorCase{"ControlAfterABar", "AB |\x01", "line 1, column 4", "but 'U+0001' follows it"},
        ErrorCase{"BarAtALineEnd", "AB\r\n|\r\nC", "line 2, column 1", "the end of the line follows it"},
        ErrorCase{"NoNumber", "AB\r\nCD |w E", "line 2, column 4",
                  "|w needs a whole number after it: the character speed, 2 to 200 words per minute."},
        ErrorCase{"SpeedTooLow", "|w1 E", "line 1, column 1",
                  "|w1 is out of range: the character speed is 2 to 200 words per minute."},
        ErrorCase{"SpeedTooHigh", "E |w201", "line 1, column 3", "|w201 is out of range"},
        ErrorCase{"HugeNumber", "E |w99999999999999", "line 1, column 3", "out of range"},
        ErrorCase{"ToneTooLow", "|f99", "line 1, column 1", "the tone is 100 to 5000 Hz"},
        ErrorCase{"ToneTooHigh", "|f5001", "line 1, column 1", "|f5001 is out of range"},
        ErrorCase{"VolumeZero", "|v0", "line 1, column 1", "the volume is 1 to 100 percent of full level"},
        ErrorCase{"VolumeOver", "|v101", "line 1, column 1", "|v101 is out of range"},
        ErrorCase{"NoSilence", "|S0", "line 1, column 1", "the silence is 1 to 60000 milliseconds"},
        ErrorCase{"SilenceTooLong", "|S60001", "line 1, column 1", "|S60001 is out of range"},
        ErrorCase{"EffectiveTooLow", "|e1", "line 1, column 1", "or 0 to turn it off"},
        ErrorCase{"NoiseWithoutNoise", "|n10 E", "line 1, column 1", "needs --noise"},
        ErrorCase{"NoiseTooLow", "|n-21 E", "line 1, column 1", "is -20 to 40 dB", true},
        ErrorCase{"NoiseTooHigh", "|n41 E", "line 1, column 1", "|n41 is out of range", true},
        ErrorCase{"EffectiveAboveTheSpeed", "EE |e25 E", "line 1, column 4",
                  "|e25 is above the character speed of 20 words per minute"},
        ErrorCase{"SpeedBelowTheEffective", "|e10 E\n|w8 E", "line 2, column 1",
                  "|w8 is below the effective speed of 10 words per minute"},
        ErrorCase{"CheckedAtTheEnd", "E |e10|w5", "line 1, column 7", "|w5 is below the effective speed"},
        // Columns count characters, not bytes; CR, LF and CR LF each end a line.
        ErrorCase{"ColumnsInCharacters", "\u00c4\u00d6|q", "line 1, column 3", "'|q' is no command"},
        ErrorCase{"EveryKindOfLineEnd", "A\rB\nC\r\nD\n\n |", "line 6, column 2", "the text ends there"}),
    [](const testing::TestParamInfo<ErrorCase>& param) { return std::string(param.param.name); });

TEST_F(Commands, WhatIsNotReadHoldsNoCommand) {
    ConversionSettings settings;
    settings.commands = true;
    ConversionPlan p;
    std::string err;
    // A NUL drops the rest of its line, a Ctrl-Z the rest of the text.
    EXPECT_EQ(plan(std::string("E\0|x\nE", 7), settings, &p, &err), ReadStatus::ok) << err;
    EXPECT_EQ(plan("E\x1a|x", settings, &p, &err), ReadStatus::ok) << err;
    // The speeds are checked once the commands before a character are all
    // read: lowering both in either order is fine.
    EXPECT_EQ(plan("|e10 E |w8|e5 E |e4|w6 E", settings, &p, &err), ReadStatus::ok) << err;
}

TEST_F(Commands, EachStretchKeepsWholeCyclesOfItsOwnToneAtItsOwnSpeed) {
    // 25 wpm on 800 Hz, then 600 Hz, then 15 wpm: 38 cycles in 524 frames,
    // 29 cycles in 533 frames (the tone moves the unit), 48 cycles in 882.
    ConversionSettings settings;
    settings.render.speed = 125;
    const std::vector<Mark> marks = marksof(render("EE |f600 EE |w15 EE", settings));
    const std::int64_t a = unitof(800, 125, 11025), b = unitof(600, 125, 11025), c = unitof(600, 75, 11025);
    ASSERT_EQ(std::vector<std::int64_t>({a, b, c}), std::vector<std::int64_t>({524, 533, 882}));
    const std::vector<std::int64_t> frames{a, a, b, b, c, c};
    const std::vector<int> cycles{38, 38, 29, 29, 48, 48};
    ASSERT_EQ(marks.size(), 6u);
    for (std::size_t i = 0; i < marks.size(); ++i) {
        EXPECT_EQ(marks[i].frames, frames[i]) << "mark " << i;
        EXPECT_EQ(marks[i].cycles, cycles[i]) << "mark " << i;
    }
    // The gaps: the lead-in and letter gaps of each stretch in its own unit;
    // the word gap before a command still in the unit before it.
    EXPECT_EQ(marks[0].start, 3 * a);
    const std::vector<std::int64_t> gaps{3 * a, 7 * a, 3 * b, 7 * b, 3 * c};
    for (std::size_t i = 0; i + 1 < marks.size(); ++i)
        EXPECT_EQ(marks[i + 1].start - marks[i].end(), gaps[i]) << "gap after mark " << i;
}

TEST_F(Commands, VolumeScalesTheTone) {
    const std::vector<std::int16_t> s = render("E|v50E|v1E|v100E", {});
    const std::vector<Mark> marks = marksof(s);
    ASSERT_EQ(marks.size(), 4u);
    const std::vector<double> levels{30000, 15000, 300, 30000};
    for (std::size_t i = 0; i < marks.size(); ++i) {
        EXPECT_EQ(marks[i].frames, 662) << "mark " << i;
        for (std::int64_t j = 0; j < marks[i].frames; ++j) {
            const double want = levels[i] * std::sin(2 * std::numbers::pi * 800 * static_cast<double>(j) / 11025);
            ASSERT_LE(std::fabs(s[static_cast<std::size_t>(marks[i].start + j)] - want), 0.5 + 1e-6)
                << "mark " << i << ", sample " << j;
        }
    }
}

struct SilenceCase {
    const char* name;
    std::string text;
    bool stereo;
    std::int64_t gap;  // frames from the end of the first mark to the start of the second
};

class Silences : public Commands, public testing::WithParamInterface<SilenceCase> {};

TEST_P(Silences, LastToTheSample) {
    ConversionSettings settings;
    settings.render.stereo = GetParam().stereo;
    const std::vector<Mark> marks = marksof(render(GetParam().text, settings));
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[1].start - marks[0].end(), GetParam().gap);
}

// A unit is 662 frames at 11,025 Hz, 2,646 at 44,100 Hz; a silence of N ms
// is N R / 1000 frames, rounded once, ties to even.
INSTANTIATE_TEST_SUITE_P(
    Text, Silences,
    testing::Values(SilenceCase{"AfterALetterGap", "E|S1000E", false, 3 * 662 + 11025},
                    SilenceCase{"TieDown", "E|S20E", false, 3 * 662 + 220},  // 220.5
                    SilenceCase{"TieUp", "E|S60E", false, 3 * 662 + 662},    // 661.5
                    SilenceCase{"OnItsOwnLine", "E\n|S500\nE", false, 7 * 662 + 5512},  // 5,512.5
                    SilenceCase{"EachRoundedApart", "E|S1|S2E", false, 3 * 662 + 11 + 22},  // 11.025, 22.05
                    SilenceCase{"TheLongest", "E|S60000E", false, 3 * 662 + 661500},
                    SilenceCase{"Stereo", "E |S1234 E", true, 7 * 2646 + 54419}),  // 54,419.4
    [](const testing::TestParamInfo<SilenceCase>& param) { return std::string(param.param.name); });

TEST(SilenceFrames, AreTheMillisecondsAtTheRateRoundedTiesToEven) {
    EXPECT_EQ(silenceframes(20, 11025), 220u);
    EXPECT_EQ(silenceframes(60, 11025), 662u);
    EXPECT_EQ(silenceframes(1, 48000), 48u);
    EXPECT_EQ(silenceframes(1234, 44100), 54419u);
    EXPECT_EQ(silenceframes(0, 44100), 0u);
}

TEST_F(Commands, WithoutThemABarIsACharacterAndNothingChanges) {
    ConversionSettings plain;
    const auto convert = [&](const std::string& text, const ConversionSettings& settings) {
        test::writefile(dir.file("in.txt"), text);
        std::string err;
        EXPECT_TRUE(renderfile(dir.file("in.txt"), table, settings, dir.file("out.wav"), &err)) << err;
        return test::readfile(dir.file("out.wav"));
    };
    // Without --commands '|' is a character without a code, as '/' is.
    EXPECT_EQ(convert("CQ |w20 DE|f600 K", plain), convert("CQ /w20 DE/f600 K", plain));
    // With them, a text that holds none converts byte for byte as before,
    // and "||" is the '|' of a text without them.
    ConversionSettings commands;
    commands.commands = true;
    commands.render.band.noise = true;
    plain.render.band.noise = true;
    EXPECT_EQ(convert("CQ CQ DE K1ABC K", commands), convert("CQ CQ DE K1ABC K", plain));
    EXPECT_EQ(convert("A||B", commands), convert("A|B", plain));
}

// The cues of a WebVTT track: (start, end) in ms.
std::vector<std::pair<std::uint64_t, std::uint64_t>> cuesof(const std::string& vtt) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> cues;
    auto ms = [](const std::string& t) {
        return ((std::stoull(t.substr(0, 2)) * 60 + std::stoull(t.substr(3, 2))) * 60 + std::stoull(t.substr(6, 2))) *
                   1000 +
               std::stoull(t.substr(9, 3));
    };
    for (std::size_t at = vtt.find(" --> "); at != std::string::npos; at = vtt.find(" --> ", at + 1))
        cues.emplace_back(ms(vtt.substr(at - 12, 12)), ms(vtt.substr(at + 5, 12)));
    return cues;
}

TEST_F(Commands, SubtitlesKeepTheirTimesThroughEveryChange) {
    ConversionSettings settings;
    settings.subtitles = dir.file("out.vtt");
    settings.render.effective = 40;  // 8 wpm, stretching the spaces
    const std::vector<std::int16_t> s =
        render("EE |w10 TT |S700 EE\n|f500 |e0 TT |w30|e20 ET", settings);
    const std::vector<Mark> marks = marksof(s);
    ASSERT_EQ(marks.size(), 10u);
    // Each word shows from the end of its last mark (rounded up to the
    // millisecond) to the end of the next word's, the last to the end.
    const auto ms = [](std::int64_t frame) { return static_cast<std::uint64_t>((frame * 1000 + 11024) / 11025); };
    const auto cues = cuesof(test::readfile(dir.file("out.vtt")));
    ASSERT_EQ(cues.size(), 5u);
    for (std::size_t w = 0; w < cues.size(); ++w) {
        EXPECT_EQ(cues[w].first, ms(marks[2 * w + 1].end())) << "word " << w;
        EXPECT_EQ(cues[w].second, w + 1 < cues.size() ? ms(marks[2 * w + 3].end()) : ms(static_cast<std::int64_t>(s.size())))
            << "word " << w;
    }
}

// The words of keyed audio: marks apart by less than five of their own units
// belong to one word.
std::vector<std::vector<Mark>> wordsof(const std::vector<Mark>& marks) {
    std::vector<std::vector<Mark>> words;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (i == 0 || marks[i].start - marks[i - 1].end() > 5 * marks[i - 1].frames) words.emplace_back();
        words.back().push_back(marks[i]);
    }
    return words;
}

// Words of five dits each, so that every mark is one unit long.
std::string dits(int words) {
    std::string text;
    for (int i = 0; i < words; ++i) text += "EEEEE ";
    return text;
}

// At 20 wpm and 800 Hz, rising 1 wpm a minute: each word goes at the speed
// its first mark's place in the audio asks for (a minute is 661,500 frames).
void expectclimb(const std::vector<std::vector<Mark>>& words, std::int64_t before, const std::string& where) {
    for (const std::vector<Mark>& word : words) {
        const auto cpm = static_cast<int>(100 + 5 * ((before + word.front().start) / 661500));
        for (const Mark& m : word) {
            ASSERT_EQ(m.frames, unitof(800, cpm, 11025)) << where << ": the word at " << word.front().start;
            ASSERT_EQ(m.cycles, roundhalfeven(4800, cpm)) << where << ": the word at " << word.front().start;
        }
    }
}

TEST_F(Commands, TheClimbingSpeedRisesAtTheFirstWordAfterEachStep) {
    ConversionSettings settings;
    settings.climb = {1, false};
    const std::vector<std::int16_t> s = render(dits(200), settings);
    const auto words = wordsof(marksof(s));
    ASSERT_EQ(words.size(), 200u);
    // Some four and a half minutes: the first minute at 20 wpm (units of
    // 662 frames), the last at 24 wpm (units of 551: 40 cycles of 800 Hz).
    ASSERT_GT(s.size(), 4u * 661500);
    ASSERT_LT(s.size(), 5u * 661500);
    EXPECT_EQ(words.front().front().frames, 662);
    EXPECT_EQ(words.back().back().frames, 551);
    expectclimb(words, 0, "one part");
    // The summary's first and last speeds.
    ConversionPlan p;
    std::string err;
    ASSERT_EQ(plan(dits(200), settings, &p, &err), ReadStatus::ok) << err;
    EXPECT_EQ(p.text.firstspeed, 100);
    EXPECT_EQ(p.text.lastspeed, 120);
    EXPECT_EQ(p.text.speeds, (std::vector<int>{100, 105, 110, 115, 120}));
    EXPECT_EQ(p.partframes.front(), s.size());
}

TEST_F(Commands, EachPartClimbsAgainUnlessTheClimbIsKept) {
    for (const bool keep : {false, true}) {
        ConversionSettings settings;
        settings.climb = {1, keep};
        settings.splitminutes = 2;
        test::writefile(dir.file("in.txt"), dits(200));
        std::string err;
        ASSERT_TRUE(renderfile(dir.file("in.txt"), table, settings, dir.file("out.wav"), &err)) << err;
        std::int64_t before = 0;  // frames of the parts before
        int parts = 0;
        for (int n = 1; test::exists(dir.file("out-00" + std::to_string(n) + ".wav")); ++n, ++parts) {
            const std::string part = dir.file("out-00" + std::to_string(n) + ".wav");
            const std::vector<std::int16_t> s = samplesof(test::readfile(part));
            const auto words = wordsof(marksof(s));
            ASSERT_FALSE(words.empty());
            // Started again, every part's first word goes at 20 wpm.
            if (!keep) {
                EXPECT_EQ(words.front().front().frames, 662) << part;
            }
            expectclimb(words, keep ? before : 0, part);
            before += static_cast<std::int64_t>(s.size());
            std::remove(part.c_str());
        }
        EXPECT_GE(parts, 2) << (keep ? "kept" : "started again");
    }
}
// Commands of every kind at random places, parts by length, a climb and
// subtitles at once: every count of the audio agrees with what is rendered
// (the conversion refuses a part whose rendered length is not the planned
// one), and the parts hold the whole.
TEST_F(Commands, EveryCountAgreesWithTheAudioWhateverTheMix) {
    std::mt19937 random(7);
    auto between = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    std::string text;
    int wpm = 20;
    for (int word = 0; word < 200; ++word) {
        for (int letter = between(1, 6); letter > 0; --letter) {
            if (between(0, 9) == 0) {
                switch (between(0, 4)) {
                    case 0: text += "|w" + std::to_string(wpm = between(10, 40)); break;
                    case 1: text += "|e" + std::to_string(between(0, 1) ? 0 : between(2, wpm)); break;
                    case 2: text += "|f" + std::to_string(between(300, 1200)); break;
                    case 3: text += "|v" + std::to_string(between(10, 100)); break;
                    default: text += "|S" + std::to_string(between(1, 3000)); break;
                }
            }
            text += static_cast<char>('A' + between(0, 25));
        }
        text += between(0, 7) == 0 ? "\n" : " ";
    }
    for (const bool keep : {false, true}) {
        ConversionSettings settings;
        settings.commands = true;
        settings.splitminutes = 1;
        settings.climb = {1, keep};
        settings.subtitles = dir.file("out.srt");
        ConversionPlan p;
        std::string err;
        ASSERT_EQ(plan(text, settings, &p, &err), ReadStatus::ok) << err;
        ASSERT_GE(p.partframes.size(), 3u);
        ASSERT_TRUE(renderfile(dir.file("in.txt"), table, settings, dir.file("out.wav"), &err)) << err;
        for (std::size_t k = 0; k < p.partframes.size(); ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "out-%03zu.wav", k + 1);
            const std::string part = dir.file(name);
            EXPECT_EQ(samplesof(test::readfile(part)).size(), p.partframes[k]) << part;
            EXPECT_LE(p.partframes[k], 661500u) << part;
            std::remove(part.c_str());
        }
    }
}
}  // namespace
}  // namespace kelvox
