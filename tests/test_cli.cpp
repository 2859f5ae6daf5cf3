/*
 * Tests a command-line program that turns text into Morse audio, at three levels: parseargs alone,
 * runcli inside the test process, and the built program started through the system. Parser tests
 * compare the filled CliOptions or expect exit status 2 with a short message. Tests on the Run
 * fixture get a scratch folder, captured text and error streams and a fake player, and judge a run
 * by its status, its messages and the bytes it leaves on disk. Expected sizes come from counting
 * Morse units, while keyingof and morseof read a WAV back into gaps, marks, dots and dashes where
 * the timing itself matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "cli/cli.h"
#include "cli/progress.h"
#include "render/wav.h"
#include "testutil.h"

namespace kelvox {
namespace {

using test::TempDir;

// One accepted command line and the options it must give. The rows are filled by position, so a
// new field belongs at the end with a default, as effective and rampms have, or the existing rows
// stop compiling or shift their values.
struct ArgsCase {
    const char* name;
    // The arguments without the program's name: the row {"in.txt"} expects the single input
    // in.txt.
    std::vector<std::string> args;
    // The speed is in characters per minute even where the row passes words: a word counts as five
    // characters, so -w 13 is expected as 65.
    int frequency, speed;
    bool stereo, quiet;
    std::vector<std::string> inputs;
    std::string output;
    // Zero stands for an option that was not given: no effective speed, no ramp.
    int effective = 0, rampms = 0;
};

class GoodArgs : public testing::TestWithParam<ArgsCase> {};

// The parse is asserted, so a refused command line ends the test with the parser's own message
// instead of a list of mismatched fields.
TEST_P(GoodArgs, AreUnderstood) {
    const ArgsCase& c = GetParam();
    CliOptions o;
    std::string err;
    ASSERT_TRUE(parseargs(c.args, &o, &err)) << err;
    EXPECT_EQ(o.settings.frequency, c.frequency);
    EXPECT_EQ(o.settings.speed, c.speed);
    EXPECT_EQ(o.settings.stereo, c.stereo);
    EXPECT_EQ(o.quiet, c.quiet);
    EXPECT_EQ(o.inputs, c.inputs);
    EXPECT_EQ(o.output, c.output);
    EXPECT_EQ(o.settings.effective, c.effective);
    EXPECT_EQ(o.settings.rampms, c.rampms);
}

// A bundle such as -qs60 is -q followed by -s with the value 60, and a long option may be cut to a
// prefix that fits one option alone, as --ster. An option that needs a value takes the next
// argument whatever it looks like, so "-o", "-s" names an output called -s. With words, -e is
// converted in the same way as the speed, wherever it stands: -e 5 with -w 13 gives 25 and 65.
INSTANTIATE_TEST_SUITE_P(
    Cli, GoodArgs,
    testing::Values(
        ArgsCase{"Defaults", {"in.txt"}, 800, 100, false, false, {"in.txt"}, ""},
        ArgsCase{"Short", {"-f", "100", "-s", "300", "--stereo", "-o", "o.wav", "in"}, 100, 300, true, false,
                 {"in"}, "o.wav"},
        ArgsCase{"Joined", {"-f5000", "-s25", "-oo.wav", "in"}, 5000, 25, false, false, {"in"}, "o.wav"},
        ArgsCase{"Bundled", {"-qo", "o.wav", "in"}, 800, 100, false, true, {"in"}, "o.wav"},
        ArgsCase{"BundledJoined", {"-qs60", "in"}, 800, 60, false, true, {"in"}, ""},
        ArgsCase{"Long", {"--frequency=440", "--speed", "60", "--output=-", "-"}, 440, 60, false, false, {"-"},
                 "-"},
        ArgsCase{"Abbreviated", {"--wp", "12", "--freq=440", "--ster", "--qui", "in"}, 440, 60, true, true,
                 {"in"}, ""},
        ArgsCase{"AfterTheInput", {"in", "-s", "60", "--stereo", "-qo", "o.wav"}, 800, 60, true, true, {"in"},
                 "o.wav"},
        ArgsCase{"StandardInputThenOptions", {"-", "-o", "o.wav"}, 800, 100, false, false, {"-"}, "o.wav"},
        ArgsCase{"ValueStartingWithDash", {"-o", "-s", "in"}, 800, 100, false, false, {"in"}, "-s"},
        ArgsCase{"DashDash", {"-q", "--", "-file"}, 800, 100, false, true, {"-file"}, ""},
        ArgsCase{"DashDashBeforeAnOptionLikeInput", {"-s", "30", "--", "--speed=60"}, 800, 30, false, false,
                 {"--speed=60"}, ""},
        ArgsCase{"OptionsAfterDashDashAreInputs", {"in", "--", "-s", "60"}, 800, 100, false, false,
                 {"in", "-s", "60"}, ""},
        ArgsCase{"SeveralInputs", {"a", "-", "b", "-o", "d"}, 800, 100, false, false, {"a", "-", "b"}, "d"},
        // The command line's speeds: 10 to 1,000 per minute, or 2 to 200 words.
        ArgsCase{"SlowestSpeed", {"-s", "10", "in"}, 800, 10, false, false, {"in"}, ""},
        ArgsCase{"FastestSpeed", {"--speed=1000", "in"}, 800, 1000, false, false, {"in"}, ""},
        ArgsCase{"WordsPerMinute", {"-w", "20", "in"}, 800, 100, false, false, {"in"}, ""},
        ArgsCase{"SlowestWords", {"--wpm=2", "in"}, 800, 10, false, false, {"in"}, ""},
        ArgsCase{"FastestWords", {"-w200", "in"}, 800, 1000, false, false, {"in"}, ""},
        ArgsCase{"EffectiveInWords", {"-w", "13", "-e", "5", "in"}, 800, 65, false, false, {"in"}, "", 25},
        ArgsCase{"EffectiveBeforeWords", {"--effective=5", "-w", "13", "in"}, 800, 65, false, false, {"in"}, "",
                 25},
        ArgsCase{"EffectiveInCharacters", {"-s", "65", "-e", "25", "in"}, 800, 65, false, false, {"in"}, "", 25},
        ArgsCase{"EffectiveEqual", {"-e", "100", "in"}, 800, 100, false, false, {"in"}, "", 100},
        ArgsCase{"Ramp", {"--ramp", "5", "in"}, 800, 100, false, false, {"in"}, "", 0, 5},
        ArgsCase{"RampLongest", {"--ramp=20", "in"}, 800, 100, false, false, {"in"}, "", 0, 20}),
    [](const testing::TestParamInfo<ArgsCase>& p) { return std::string(p.param.name); });

// One command line that must be refused. The message holds fragments and not the whole text, so
// wording around them may change without touching the row.
struct BadArgsCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> message;  // parts of the message
};

class BadArgs : public testing::TestWithParam<BadArgsCase> {};

// Goes through runcli and not parseargs, because the exit status, the program's prefix and the
// hint at the end are put together there. The launcher is null, which holds as long as a refused
// command line stops before anything is played.
TEST_P(BadArgs, AreRefusedWithExitStatus2) {
    std::ostringstream text, errors;
    // The members are, in order, the descriptors for standard input and output, the stream for
    // text that was asked for, the stream for messages, and the player.
    const int status = runcli(GetParam().args, {0, 1, &text, &errors, nullptr});
    EXPECT_EQ(status, 2);
    const std::string said = errors.str();
    // rfind with position 0 can match at the very start alone, which makes it a test for a prefix.
    EXPECT_EQ(said.rfind("kelvox-cli: ", 0), 0u) << said;
    EXPECT_TRUE(said.ends_with(".\nTry 'kelvox-cli --help'.\n")) << said;
    // Two line ends mean one line for the reason and one for the hint, so a message that breaks
    // over lines or prints the whole help fails here.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
    for (const std::string& part : GetParam().message) EXPECT_NE(said.find(part), std::string::npos) << said;
    EXPECT_EQ(text.str(), "");
}

// Ranges are tried one step outside: 99 and 5001 for a tone of 100 to 5000 Hz, while the accepted
// ends are tried among the good command lines. A limit is quoted in the unit the user chose, so -e
// 13 with -w 12 names 12 and not 60. Bitrate limits depend on the sample rate and channels: 8 kbps
// is fine for MP3 at 11,025 Hz but refused at 48,000 Hz. A tone of 4000 Hz at a rate of 8000 is
// refused because it must lie below half the rate.
INSTANTIATE_TEST_SUITE_P(
    Cli, BadArgs,
    testing::Values(
        BadArgsCase{"FrequencyLow", {"-f", "99", "in"}, {"from 100 to 5000 Hz", "'99'"}},
        BadArgsCase{"FrequencyHigh", {"-f", "5001", "in"}, {"from 100 to 5000 Hz"}},
        BadArgsCase{"FrequencyNotANumber", {"-f", "8k", "in"}, {"from 100 to 5000 Hz"}},
        BadArgsCase{"FrequencyEmpty", {"--frequency=", "in"}, {"from 100 to 5000 Hz"}},
        BadArgsCase{"SpeedLow", {"-s", "9", "in"}, {"from 10 to 1000 characters per minute"}},
        BadArgsCase{"SpeedHigh", {"-s", "1001", "in"}, {"from 10 to 1000"}},
        BadArgsCase{"SpeedFraction", {"-s", "30.5", "in"}, {"from 10 to 1000"}},
        BadArgsCase{"SpeedHuge", {"-s", "99999999999999", "in"}, {"from 10 to 1000"}},
        BadArgsCase{"WordsLow", {"-w", "1", "in"}, {"from 2 to 200 words per minute"}},
        BadArgsCase{"WordsHigh", {"-w", "201", "in"}, {"from 2 to 200 words per minute"}},
        BadArgsCase{"SpeedAndWords", {"-s", "100", "-w", "20", "in"}, {"-s", "-w", "not both"}},
        BadArgsCase{"EffectiveAboveSpeed", {"-s", "60", "-e", "61", "in"}, {"character speed (60)"}},
        BadArgsCase{"EffectiveAboveWords", {"-e", "13", "-w", "12", "in"}, {"character speed (12)"}},
        BadArgsCase{"EffectiveDefaultSpeed", {"-e", "101", "in"}, {"character speed (100)"}},
        BadArgsCase{"EffectiveWordsLow", {"-w", "20", "-e", "1", "in"}, {"from 2 to 200 words per minute"}},
        BadArgsCase{"EffectiveNotANumber", {"-e", "slow", "in"}, {"from 10 to 1000", "'slow'"}},
        BadArgsCase{"EffectiveEmpty", {"--effective=", "in"}, {"from 10 to 1000", "''"}},
        BadArgsCase{"RampHigh", {"--ramp", "21", "in"}, {"from 0 to 20 ms"}},
        BadArgsCase{"RampNegative", {"--ramp=-1", "in"}, {"from 0 to 20 ms"}},
        BadArgsCase{"NoiseLow", {"--noise", "-21", "in"}, {"from -20 to 40 dB", "'-21'"}},
        BadArgsCase{"NoiseNotANumber", {"--noise=loud", "in"}, {"from -20 to 40 dB"}},
        BadArgsCase{"BandwidthLow", {"--bandwidth", "99", "in"}, {"from 100 to 3000 Hz"}},
        BadArgsCase{"QsbHigh", {"--qsb", "31", "in"}, {"from 0 to 30 dB"}},
        BadArgsCase{"QrmHigh", {"--qrm", "11", "in"}, {"from 0 to 10"}},
        BadArgsCase{"QrnHigh", {"--qrn", "11", "in"}, {"from 0 to 10 crashes a second"}},
        BadArgsCase{"SeedNegative", {"--seed", "-1", "in"}, {"from 0 to 2147483647"}},
        BadArgsCase{"MissingValue", {"in", "-s"}, {"option -s needs a value"}},
        BadArgsCase{"MissingValueInBundle", {"in", "-qo"}, {"option -o needs a value"}},
        BadArgsCase{"MissingValueLong", {"in", "--freq"}, {"option --frequency needs a value"}},
        BadArgsCase{"OutputEmpty", {"--output=", "in"}, {"--output needs a file name"}},
        BadArgsCase{"Unknown", {"--loud", "in"}, {"unknown option '--loud'."}},
        BadArgsCase{"UnknownWithValue", {"--loud=yes", "in"}, {"unknown option '--loud'."}},
        BadArgsCase{"UnknownShort", {"-x", "in"}, {"unknown option '-x'."}},
        BadArgsCase{"UnknownInBundle", {"-qx", "in"}, {"unknown option '-x'."}},
        BadArgsCase{"Ambiguous", {"--s", "60", "in"}, {"'--s' is ambiguous", "--speed", "--stereo"}},
        BadArgsCase{"SwitchGivenAValue", {"--stereo=yes", "in"}, {"option --stereo takes no value"}},
        BadArgsCase{"NoInput", {}, {"no input"}}, BadArgsCase{"StdinWithoutOutput", {"-"}, {"-o"}},
        BadArgsCase{"StdinAmongOthersWithoutOutput", {"a", "-"}, {"-o"}},
        BadArgsCase{"StdinTwice", {"-", "a", "-", "-o", "d"}, {"only once"}},
        BadArgsCase{"SeveralToStdout", {"a", "b", "-o", "-"}, {"standard output", "folder"}},
        // -o ending in '/' means a folder, and so does -o with several texts.
        BadArgsCase{"OutputFolderMissing", {"-o", "kelvox-no-such-folder/", "in"},
                    {"the folder 'kelvox-no-such-folder/' does not exist"}},
        BadArgsCase{"OutputFolderMissingForSeveral", {"-o", "kelvox-no-such-folder", "a", "b"},
                    {"must name a folder", "the folder 'kelvox-no-such-folder' does not exist"}},
        BadArgsCase{"PlayToStdout", {"--play", "-o", "-", "in"}, {"--play"}},
        BadArgsCase{"EncodingUnknown", {"--encoding", "latin9", "in"},
                    {"'latin9'", "auto, utf-8, utf-16", "cp932", "cp949", "latin-1", "koi8-r", "windows-1256"}},
        BadArgsCase{"EncodingEmpty", {"--encoding=", "in"}, {"''", "auto, utf-8"}},
        BadArgsCase{"EncodingMissing", {"in", "--encoding"}, {"needs a value"}},
        BadArgsCase{"DryRunWithPlay", {"--dry-run", "--play", "in"}, {"--dry-run"}},
        BadArgsCase{"SignsUnknown", {"--signs", "wabun", "in"}, {"classic or itu", "'wabun'"}},
        BadArgsCase{"WabunSwitchGivenAValue", {"--wabun-switch=yes", "in"}, {"--wabun-switch takes no value"}},
        // What an encoder cannot take is refused before the text is read
        // (there is no file "in").
        BadArgsCase{"OpusBitrateHigh", {"--format", "opus", "-b", "300", "in"}, {"Opus takes 6 to 256 kbps, not 300."}},
        BadArgsCase{"OpusBitrateLowInStereo", {"--stereo", "--format=opus", "-b5", "in"},
                    {"Opus takes 6 to 256 kbps, not 5."}},
        BadArgsCase{"Mp3BitrateTooHighForMono", {"-b", "128", "-o", "x.mp3", "in"},
                    {"MP3 at 11,025 Hz takes 8, 16, 24, 32, 40, 48, 56 or 64 kbps, not 128."}},
        BadArgsCase{"Mp3BitrateOffTheTable", {"--stereo", "-b", "33", "-o", "x.mp3", "in"},
                    {"MP3 at 44,100 Hz takes 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256 or 320 kbps"}},
        BadArgsCase{"OggBitrateLow", {"-b", "19", "--format", "ogg", "in"},
                    {"Ogg Vorbis at 11,025 Hz mono takes 20 to 50 kbps, not 19."}},
        BadArgsCase{"OggBitrateHighInStereo", {"--stereo", "-b", "501", "-o", "x.ogg", "in"},
                    {"Ogg Vorbis at 44,100 Hz stereo takes 64 to 500 kbps, not 501."}},
        BadArgsCase{"BitrateNotANumber", {"-b", "16k", "--format", "mp3", "in"}, {"whole number of kbps", "'16k'"}},
        BadArgsCase{"BitrateZero", {"-b", "0", "--format", "mp3", "in"}, {"whole number of kbps", "'0'"}},
        BadArgsCase{"WordGapShort", {"--word-gap", "6", "in"}, {"from 7 to 70 units", "'6'"}},
        BadArgsCase{"WordGapLong", {"--word-gap=71", "in"}, {"from 7 to 70 units"}},
        BadArgsCase{"SplitWordsZero", {"--split-words", "0", "in"}, {"from 1 to 1000000 words"}},
        BadArgsCase{"SplitWordsToStdout", {"--split-words", "9", "-o", "-", "in"}, {"--split-words", "standard output"}},
        BadArgsCase{"RateUnknown", {"--rate", "12000", "in"}, {"8000, 11025, 16000", "'12000'"}},
        BadArgsCase{"ChannelsThree", {"--channels", "3", "in"}, {"from 1 to 2", "'3'"}},
        BadArgsCase{"StereoInOneChannel", {"--stereo", "--channels", "1", "in"}, {"--stereo", "--channels 1"}},
        BadArgsCase{"ToneAboveHalfTheRate", {"-f", "4000", "--rate", "8000", "in"}, {"4000 Hz", "8,000 Hz", "half"}},
        BadArgsCase{"OpusAtARateItHasNot", {"--rate", "44100", "-o", "x.opus", "in"}, {"Opus takes", "not 44,100."}},
        BadArgsCase{"Mp3BitrateForTheRate", {"--rate", "48000", "-b", "8", "-o", "x.mp3", "in"},
                    {"MP3 at 48,000 Hz takes 32, 40", "not 8."}},
        BadArgsCase{"SpeedTwice", {"-w", "15,20,15", "in"}, {"speed 15 is given twice"}},
        BadArgsCase{"SpeedListEmptyItem", {"-s", "100,,120", "in"}, {"from 10 to 1000", "''"}},
        BadArgsCase{"SpeedListTrailingComma", {"-w", "15,", "in"}, {"from 2 to 200 words per minute"}},
        BadArgsCase{"SpeedListItemOutOfRange", {"-w", "15,201", "in"}, {"from 2 to 200", "'201'"}},
        BadArgsCase{"EffectiveAboveTheLowestSpeed", {"-w", "20,15,25", "-e", "16", "in"},
                    {"lowest character speed (15)"}},
        BadArgsCase{"SeveralSpeedsToStdout", {"-s", "100,120", "-o", "-", "in"}, {"several speeds", "standard output"}},
        BadArgsCase{"SpeedStepZero", {"--speed-step", "0", "in"}, {"from 1 to 1440 minutes", "'0'"}},
        BadArgsCase{"SpeedStepKeptWithoutAStep", {"--speed-step-keep", "in"}, {"--speed-step-keep", "--speed-step"}},
        BadArgsCase{"CommandsGivenAValue", {"--commands=yes", "in"}, {"option --commands takes no value"}}),
    [](const testing::TestParamInfo<BadArgsCase>& p) { return std::string(p.param.name); });

// The sign set and the switch are independent of each other and of where the input stands; the
// last row gives both after the input, with --wab as a short form.
TEST(Cli, SignsAndTheWabunSwitch) {
    // The outer pair joins the arguments to the expected result, and the inner pair is the sign
    // set and whether the switch is on.
    const std::pair<std::vector<std::string>, std::pair<SignSet, bool>> cases[] = {
        {{"in"}, {SignSet::classic, false}},
        {{"--signs", "itu", "in"}, {SignSet::itu, false}},
        {{"--signs=classic", "--wabun-switch", "in"}, {SignSet::classic, true}},
        {{"in", "--wab", "--signs=itu"}, {SignSet::itu, true}},
    };
    for (const auto& [args, want] : cases) {
        CliOptions o;
        std::string err;
        ASSERT_TRUE(parseargs(args, &o, &err)) << err;
        EXPECT_EQ(o.signs, want.first) << testing::PrintToString(args);
        EXPECT_EQ(o.wabunswitch, want.second) << testing::PrintToString(args);
    }
}

// Covers options whose results depend on one another: the list of speeds, the effective speed in
// the same unit, and the rate that limits the tone.
TEST(Cli, LessonOptions) {
    CliOptions o;
    std::string err;
    ASSERT_TRUE(parseargs({"--word-gap", "12", "--para", "--squeeze", "--split-words=50", "in"}, &o, &err)) << err;
    EXPECT_EQ(o.wordgap, 12);
    // --para is enough for --paragraph-sign, and neither switch takes a value.
    EXPECT_TRUE(o.paragraphsign && o.squeeze);
    EXPECT_EQ(o.splitwords, 50);
    // Several speeds: each in characters a minute, -e in the same unit for each.
    o = {};
    ASSERT_TRUE(parseargs({"-w", "15,25,20", "-e", "10", "in"}, &o, &err)) << err;
    // The speeds keep the order of the command line and are not sorted: 15, 25 and 20 words become
    // 75, 125 and 100 characters. The effective 10 words become 50, below the lowest of them.
    EXPECT_EQ(o.speeds, (std::vector<int>{75, 125, 100}));
    EXPECT_EQ(o.settings.effective, 50);
    // The same object serves several parses, so it is emptied in between; otherwise a check could
    // pass on a value left by the parse before.
    o = {};
    // An effective speed equal to the lowest in the list, 60, is still accepted. The limit is the
    // lowest speed and not the first one, which is 120 here.
    ASSERT_TRUE(parseargs({"-s", "120,60", "-e", "60", "in"}, &o, &err)) << err;
    EXPECT_EQ(o.speeds, (std::vector<int>{120, 60}));
    o = {};
    ASSERT_TRUE(parseargs({"-w", "15", "in"}, &o, &err)) << err;
    // A single speed leaves the list empty and goes into settings.speed instead, so code that
    // loops over the speeds has to treat an empty list as that one speed.
    EXPECT_TRUE(o.speeds.empty());
    EXPECT_EQ(o.settings.speed, 75);
    o = {};
    // 3999 Hz is the highest whole tone below half of 8000, the other side of the refused 4000.
    ASSERT_TRUE(parseargs({"--rate", "8000", "--channels", "2", "-f", "3999", "in"}, &o, &err)) << err;
    EXPECT_EQ(samplerateof(o.settings), 8000);
    EXPECT_EQ(channelsof(o.settings), 2);
}

TEST(Cli, EachParseStartsAfresh) {
    // The first parse stops inside a bundle and after an operand; the next
    // must not carry on from there.
    CliOptions first;
    std::string err;
    // 'a' is taken as an input, then the unknown x stops the parse with q still unread in the same
    // bundle. A parser that kept its place between calls, as getopt does in global variables,
    // would go on from that q.
    EXPECT_FALSE(parseargs({"a", "-xq"}, &first, &err));
    CliOptions second;
    ASSERT_TRUE(parseargs({"-s", "60", "b"}, &second, &err)) << err;
    // A true here would mean that the q left over from the first command line was read as part of
    // the second.
    EXPECT_FALSE(second.quiet);
    EXPECT_EQ(second.settings.speed, 60);
    // Shows that 'a' from the failed parse did not stay among the inputs.
    EXPECT_EQ(second.inputs, std::vector<std::string>{"b"});
}

// One command line with the audio format and bitrate it must lead to; a bitrate of 0 means that
// none was asked for.
struct FormatCase {
    const char* name;
    std::vector<std::string> args;
    AudioFileFormat format;
    int bitrate;
};

class FormatArgs : public testing::TestWithParam<FormatCase> {};

// The format comes from --format or, without it, from the extension of the -o name, and falls back
// to WAV when neither tells.
TEST_P(FormatArgs, TheOutputsNameOrFormatChooses) {
    CliOptions o;
    std::string err;
    ASSERT_TRUE(parseargs(GetParam().args, &o, &err)) << err;
    EXPECT_EQ(o.format, GetParam().format);
    EXPECT_EQ(o.bitrate, GetParam().bitrate);
}

// The extension is compared without regard to case and is looked for in the last part of the path
// alone, so a.mp3/book has none and gives WAV. The range of a bitrate moves with the layout: 8
// kbps is taken for mono MP3 and 320 for stereo, since --stereo raises the rate from 11,025 to
// 44,100 Hz as well.
INSTANTIATE_TEST_SUITE_P(
    Cli, FormatArgs,
    testing::Values(FormatCase{"Default", {"in.txt"}, AudioFileFormat::wav, 0},
                    FormatCase{"ByName", {"-o", "book.flac", "in"}, AudioFileFormat::flac, 0},
                    FormatCase{"ByNameInCapitals", {"-o", "BOOK.OGG", "in"}, AudioFileFormat::ogg, 0},
                    FormatCase{"UnknownNameIsWav", {"-o", "book.bin", "in"}, AudioFileFormat::wav, 0},
                    FormatCase{"DotInAFolder", {"-o", "a.mp3/book", "in"}, AudioFileFormat::wav, 0},
                    FormatCase{"ByOption", {"--format", "mp3", "-b", "32", "in"}, AudioFileFormat::mp3, 32},
                    FormatCase{"OptionOverAnUnknownName", {"--format=opus", "-o", "x.bin", "in"},
                               AudioFileFormat::opus, 0},
                    FormatCase{"BothAgree", {"--format", "ogg", "-o", "x.ogg", "-b", "50", "in"},
                               AudioFileFormat::ogg, 50},
                    // The ends of each format's range are taken.
                    FormatCase{"OpusLowest", {"--format", "opus", "-b", "6", "in"}, AudioFileFormat::opus, 6},
                    FormatCase{"OpusHighestInStereo", {"--stereo", "--format", "opus", "-b", "256", "in"},
                               AudioFileFormat::opus, 256},
                    FormatCase{"OggLowest", {"--format", "ogg", "-b", "20", "in"}, AudioFileFormat::ogg, 20},
                    FormatCase{"OggHighestInStereo", {"--stereo", "-o", "x.ogg", "-b", "500", "in"},
                               AudioFileFormat::ogg, 500},
                    FormatCase{"Mp3Lowest", {"--format", "mp3", "-b", "8", "in"}, AudioFileFormat::mp3, 8},
                    FormatCase{"Mp3HighestInStereo", {"--stereo", "--format", "mp3", "-b", "320", "in"},
                               AudioFileFormat::mp3, 320}),
    [](const testing::TestParamInfo<FormatCase>& p) { return std::string(p.param.name); });

// Remembers what it was asked to play.
class FakeLauncher : public Launcher {
public:
    // Records the path even when it is told to fail, so a test can see that a player was asked for
    // in either case.
    bool play(const std::string& path, std::string* err) override {
        // This has to come before the push_back, as an empty list is what marks the first play.
        // Later plays leave the answer alone, because by then the watched file may rightly exist.
        if (played.empty() && !expectmissing.empty()) missingwhenplayed = !test::exists(expectmissing);
        played.push_back(path);
        if (fail) *err = "no player here.";
        return !fail;
    }
    bool openurl(const std::string&, std::string*) override { return true; }
    std::vector<std::string> played;
    // When set, play reports an error of its own, which lets a test see how the run treats a
    // player that does not start.
    bool fail = false;
    std::string expectmissing;  // a file that should not be there yet at the first play
    // Stays false when no file is watched, and also when the watched file was already there at the
    // first play.
    bool missingwhenplayed = false;
};

// The framework builds a new fixture for each test, so a test starts with its own scratch folder,
// empty streams and a player that has played nothing.
class Run : public testing::Test {
protected:
    // Runs the command line in this process and returns its exit status. The streams are emptied
    // first, so they hold the messages of the latest run alone; copy errors.str() before the next
    // call if it is still needed. The scratch folder and the list of played paths do carry over
    // from one run to the next within a test.
    int run(const std::vector<std::string>& args, int in = 0, int out = 1) {
        text.str("");
        errors.str("");
        return runcli(args, {in, out, &text, &errors, &launcher});
    }
    TempDir dir;
    FakeLauncher launcher;
    std::ostringstream text, errors;
};

TEST_F(Run, QuietWritesTheWavNextToTheInputAndSaysNothing) {
    test::writefile(dir.file("e.txt"), "e");
    EXPECT_EQ(run({"-q", dir.file("e.txt")}), 0);
    // 'E' is a lead-in of 3 units, a dit of 1 and a closing letter gap of 3. A unit at 100
    // characters per minute and 800 Hz is 48 cycles, 661.5 frames at 11,025 Hz, rounded to 662, so
    // the size is 7 * 662 * 2 + 44 = 9,312.
    EXPECT_EQ(test::readfile(dir.file("e.wav")).size(), 9312u);
    EXPECT_EQ(errors.str() + text.str(), "");
    EXPECT_TRUE(launcher.played.empty());
}

TEST_F(Run, SettingsReachTheFile) {
    test::writefile(dir.file("e.txt"), "E");
    EXPECT_EQ(run({"--stereo", "-o", dir.file("s.wav"), dir.file("e.txt")}), 0);
    // Stereo means 44,100 Hz and 4 bytes a frame. The 48 cycles of a unit then last 2,646 frames,
    // and 7 * 2,646 * 4 + 44 = 74,132.
    EXPECT_EQ(test::readfile(dir.file("s.wav")).size(), 74132u);
    EXPECT_EQ(run({"-f", "100", "-s", "300", "-o", dir.file("f.wav"), dir.file("e.txt")}), 0);
    // Offset 40 of the header holds the length of the samples in bytes. At 300 characters per
    // minute a unit of the 100 Hz tone is 2 cycles, 220.5 frames, and the tie goes to the even
    // 220.
    EXPECT_EQ(test::le32(test::readfile(dir.file("f.wav")), 40), 7u * 220 * 2);
}

// The same text is converted once through two descriptors and once by file name, and both must
// give the same bytes, header included.
TEST_F(Run, StandardInputToStandardOutput) {
    test::writefile(dir.file("e.txt"), "E");
    const int in = test::openread(dir.file("e.txt"));
    const int out = test::openwrite(dir.file("out"));
    EXPECT_EQ(run({"-q", "-o", "-", "-"}, in, out), 0);
    // Both descriptors belong to the test and are closed before the result is read.
    test::closefd(in);
    test::closefd(out);
    EXPECT_EQ(errors.str(), "");
    // This run empties the error stream, which is why the silence of the first one is checked
    // beforehand.
    ASSERT_EQ(run({dir.file("e.txt")}), 0);
    EXPECT_EQ(test::readfile(dir.file("out")), test::readfile(dir.file("e.wav")));
}

// An input that is not there is a failed run with status 1, unlike a wrong command line with
// status 2, and it leaves no empty output behind.
TEST_F(Run, AMissingInputCannotBeOpened) {
    EXPECT_EQ(run({dir.file("gone.txt")}), 1);
    EXPECT_NE(errors.str().find("Can't Open File."), std::string::npos);
    EXPECT_NE(errors.str().find("gone.txt"), std::string::npos);
    EXPECT_NE(errors.str().find("No such file or directory"), std::string::npos);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

TEST_F(Run, FailuresNameTheFileAndExit1) {
    test::writefile(dir.file("a.wav"), "CQ");
    // The output name is made by replacing the extension with .wav, which for a text called a.wav
    // gives the text itself. Without a refusal the text would be overwritten by its own audio.
    EXPECT_EQ(run({dir.file("a.wav")}), 1);  // the derived output is the input
    EXPECT_NE(errors.str().find("a.wav"), std::string::npos);
    EXPECT_EQ(test::readfile(dir.file("a.wav")), "CQ");
    EXPECT_EQ(run({dir.path()}), 1);  // a folder as input
    EXPECT_NE(errors.str().find("Is a directory"), std::string::npos) << errors.str();
    // Neither failure may leave a new entry, be it an output or a temporary file.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.wav"});
}

// The player gets the path of the output, and the audio is the result that counts: a player that
// fails costs a warning, but the status stays 0 and the WAV stays.
TEST_F(Run, PlayStartsThePlayerOnTheFinishedFile) {
    test::writefile(dir.file("e.txt"), "E");
    EXPECT_EQ(run({"--play", dir.file("e.txt")}), 0);
    ASSERT_EQ(launcher.played, std::vector<std::string>{dir.file("e.wav")});
    EXPECT_EQ(test::readfile(dir.file("e.wav")).size(), 9312u);

    // From here on the fake refuses to play. The WAV of the first run is still there and is
    // written again.
    launcher.fail = true;
    EXPECT_EQ(run({"--play", dir.file("e.txt")}), 0);
    EXPECT_NE(errors.str().find("warning"), std::string::npos);
    EXPECT_TRUE(test::exists(dir.file("e.wav")));
}

TEST_F(Run, NoPlayerWhenTheRenderFailed) {
    test::writefile(dir.file("e.txt"), "E");
    // The folder of the output does not exist, which shows when the output is opened and so gives
    // status 1. A bare folder name ending in '/' is checked earlier, with the command line, and
    // gives 2.
    EXPECT_EQ(run({"--play", "-o", dir.file("missing/e.wav"), dir.file("e.txt")}), 1);
    EXPECT_TRUE(launcher.played.empty());
}

TEST_F(Run, TheEncodingReachesTheReader) {
    // ア in UTF-8 is E3 82 A2. Read as UTF-8 it is ｱ --.--: 13 units of marks,
    // 7 of gaps and the 3-unit lead-in, 23 * 662 frames * 2 bytes + 44.
    // Read as code page 932 it is a double-byte character and 0xA2, neither
    // with a code: the lead-in alone, 3 * 662 * 2 + 44.
    test::writefile(dir.file("a.txt"), "ア");
    // Each entry is the extra arguments and the size they must give. No option, auto and utf-8
    // have to agree, and cp932 proves that the choice reaches the reader, as it changes what is
    // keyed.
    const std::pair<std::vector<std::string>, std::size_t> cases[] = {
        {{}, 30496}, {{"--encoding", "auto"}, 30496}, {{"--encoding=utf-8"}, 30496}, {{"--encoding", "cp932"}, 4016}};
    for (const auto& [flags, size] : cases) {
        std::vector<std::string> args = flags;
        args.insert(args.end(), {"-q", "-o", dir.file("a.wav"), dir.file("a.txt")});
        EXPECT_EQ(run(args), 0) << errors.str();
        EXPECT_EQ(test::readfile(dir.file("a.wav")).size(), size) << testing::PrintToString(flags);
    }
}

// The text is written as raw bytes. Its literal is broken after \xDF because a hex escape takes in
// as many hex digits as follow, and the 'e' of the word is one.
TEST_F(Run, ATextInAnotherEncodingIsToldWhichToName) {
    // Grüße in Latin-1 is no UTF-8: read as code page 932, whose pair
    // 0xFC 0xDF is no character, and the summary names the encoding to try.
    test::writefile(dir.file("g.txt"), "Gr\xFC\xDF" "e aus M\xFC" "nchen");
    // The suggestion comes on a line of its own and in the form in which the option is typed, so
    // it is compared whole, up to its line end.
    const std::string hint =
        "kelvox-cli: The text is probably in another encoding than code page 932; try reading it with "
        "--encoding windows-1252.\n";
    EXPECT_EQ(run({"-q", "--dry-run", dir.file("g.txt")}), 0);
    EXPECT_EQ(errors.str(), "");  // --quiet says nothing
    EXPECT_EQ(run({"--dry-run", dir.file("g.txt")}), 0);
    EXPECT_NE(errors.str().find("(text read as code page 932).\n"), std::string::npos) << errors.str();
    EXPECT_NE(errors.str().find(hint), std::string::npos) << errors.str();
    // The name is taken in capitals and without its hyphen, while the summary prints it as
    // Latin-1.
    EXPECT_EQ(run({"--dry-run", "--encoding", "LATIN1", dir.file("g.txt")}), 0);
    EXPECT_NE(errors.str().find("(text read as Latin-1).\n"), std::string::npos) << errors.str();
    // Once the user has named an encoding, the summary makes no further guess.
    EXPECT_EQ(errors.str().find("another encoding"), std::string::npos) << errors.str();
}

TEST_F(Run, ASummaryGoesToStandardError) {
    // ガ sends ｶ .-.. and ﾞ .. (12 + 6 units with the lead-in of 3: 21), 漢
    // and / have no code. 21 * 662 * 2 + 44 = 27,848 bytes; 21 * 662 / 11,025
    // = 1.26 seconds.
    test::writefile(dir.file("k.txt"), "ガ漢/");
    EXPECT_EQ(run({dir.file("k.txt")}), 0);
    // The whole output is compared, so the order of the lines counts as well: what was sent, what
    // has no code, what was written. ガ counts as one character although it goes out as two signs.
    EXPECT_EQ(errors.str(),
              "kelvox-cli: 1 character sent (text read as UTF-8).\n"
              "kelvox-cli: 2 characters have no Morse code: 漢 ×1, / ×1.\n"
              "kelvox-cli: wrote '" + dir.file("k.wav") + "': 1.3 seconds, 27,848 bytes.\n");
    EXPECT_EQ(test::readfile(dir.file("k.wav")).size(), 27848u);
    // Messages stay out of the stream for text that was asked for, such as the help.
    EXPECT_EQ(text.str(), "");
}

TEST_F(Run, ATextWithNothingToKeyIsWrittenAsSilenceWithAWarning) {
    // Silence: the lead-in alone, 3 units of 662 frames, 2 bytes each; or
    // the pause two spaces make, a word gap (7) and another.
    const std::pair<const char*, std::size_t> cases[] = {{"", 3}, {"漢字", 3}, {"  \r\n", 14}};
    for (const auto& [book, units] : cases) {
        test::writefile(dir.file("s.txt"), book);
        // Both runs write the same s.wav, so the size is checked with and without -q.
        for (const bool quiet : {false, true}) {
            std::vector<std::string> args{dir.file("s.txt")};
            if (quiet) args.push_back("-q");
            EXPECT_EQ(run(args), 0) << errors.str();
            EXPECT_EQ(test::readfile(dir.file("s.wav")).size(), units * 662 * 2 + 44);
            const std::string said = errors.str();
            const std::size_t at = said.find("kelvox-cli: warning: Nothing was keyed: ");
            EXPECT_NE(at, std::string::npos) << said;
            EXPECT_NE(said.find("silence.\n", at), std::string::npos) << said;
            // With -q the warning has to be the very first output, which shows that the summary
            // before it was left out. Without -q it may follow other lines.
            EXPECT_TRUE(!quiet || at == 0) << "-q leaves the warning alone: " << said;
        }
    }
    // s.txt still holds the blanks of the last case. A dry run gives the same warning, even when
    // it is told to be quiet.
    EXPECT_EQ(run({"-q", dir.file("s.txt"), "--dry-run"}), 0);
    EXPECT_NE(errors.str().find("Nothing was keyed"), std::string::npos) << errors.str();
    // One keyed character is enough to drop the warning, even when others in the text have no
    // code.
    test::writefile(dir.file("s.txt"), "E 漢字");
    EXPECT_EQ(run({dir.file("s.txt")}), 0);
    EXPECT_EQ(errors.str().find("warning"), std::string::npos) << errors.str();
}

// The classic set skips the slash and the angle brackets and sends the letters between them one by
// one: 6 from the call sign and 4 from sk and ar make 10. The ITU set sends ja1zz/1 as 7
// characters and each bracketed pair as one sign, which makes 9.
TEST_F(Run, TheItuSignsSendACallSignWithItsSlashAndAProsignAsOne) {
    test::writefile(dir.file("c.txt"), "ja1zz/1 <sk> <ar>");
    EXPECT_EQ(run({"--dry-run", dir.file("c.txt")}), 0);
    EXPECT_NE(errors.str().find("10 characters sent"), std::string::npos) << errors.str();
    // The list puts the higher counts first: the slash comes first in the text but last here, with
    // a count of 1.
    EXPECT_NE(errors.str().find("5 characters have no Morse code: < ×2, > ×2, / ×1."), std::string::npos)
        << errors.str();
    EXPECT_EQ(run({"--dry-run", "--signs", "itu", dir.file("c.txt")}), 0);
    EXPECT_NE(errors.str().find("9 characters sent"), std::string::npos) << errors.str();  // <sk> is one
    EXPECT_EQ(errors.str().find("no Morse code"), std::string::npos) << errors.str();
}

TEST_F(Run, TheWabunSwitchAddsDoBeforeKana) {
    // E ア: the lead-in 3, E 1, the word gap 7, ｱ --.-- (13 units of marks,
    // 4 between them, 3 after): 31 units. DO -..--- adds 14 units of marks,
    // 5 between them and a word gap after it: 57 units. At 662 frames a unit,
    // 2 bytes a frame, plus the header.
    test::writefile(dir.file("k.txt"), "E ア");
    EXPECT_EQ(run({"-q", "-o", dir.file("plain.wav"), dir.file("k.txt")}), 0);
    EXPECT_EQ(test::readfile(dir.file("plain.wav")).size(), 31u * 662 * 2 + 44);
    // The switch is the one difference from the run before, so the 26 further units are the sign
    // DO and its word gap.
    EXPECT_EQ(run({"-q", "--wabun-switch", "-o", dir.file("do.wav"), dir.file("k.txt")}), 0);
    EXPECT_EQ(test::readfile(dir.file("do.wav")).size(), 57u * 662 * 2 + 44);
}

// A dry run gives the duration and size a real run would, here the same 27,848 bytes as the
// written k.wav of the summary test, but leaves the folder as it was.
TEST_F(Run, DryRunSummarisesAndWritesNothing) {
    test::writefile(dir.file("k.txt"), "ガ漢/");
    EXPECT_EQ(run({"--dry-run", dir.file("k.txt")}), 0);
    EXPECT_NE(errors.str().find("2 characters have no Morse code"), std::string::npos) << errors.str();
    EXPECT_NE(errors.str().find("nothing written; '" + dir.file("k.wav") + "' would hold 1.3 seconds, 27,848 bytes"),
              std::string::npos)
        << errors.str();
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"k.txt"});

    // With '-' as output the descriptor must stay empty, or a dry run in a pipe would hand bytes
    // to the next program.
    const int out = test::openwrite(dir.file("out"));
    EXPECT_EQ(run({"--dry-run", "-o", "-", dir.file("k.txt")}, 0, out), 0);
    test::closefd(out);
    EXPECT_EQ(test::readfile(dir.file("out")), "");

    // Together the two options leave the exit status as the sole result.
    EXPECT_EQ(run({"--dry-run", "-q", dir.file("k.txt")}), 0);
    EXPECT_EQ(errors.str(), "");
}

TEST_F(Run, PartsAreListedInTheSummary) {
    // Part 1: lead-in 3, E, the line end's word gap 7: 11 units, 11 * 662 *
    // 2 + 44 = 14,608 bytes, 0.66 s. Part 2: lead-in 3, T, the last gap 3: 9
    // units, 11,960 bytes, 0.54 s. 20 units in all: 1.20 s.
    test::writefile(dir.file("e.txt"), "E\r\nt");
    // The heading is matched without regard to case: --chapter T finds the line 't'. The lead-in
    // is sent again at the start of the second part, so that a part can be played alone.
    EXPECT_EQ(run({"--chapter", "T", dir.file("e.txt")}), 0) << errors.str();
    const std::string list = "kelvox-cli:   '" + dir.file("e-001.wav") + "': 0.7 seconds, 14,608 bytes\n" +
                             "kelvox-cli:   '" + dir.file("e-002.wav") + "': 0.5 seconds, 11,960 bytes\n";
    EXPECT_EQ(errors.str(), "kelvox-cli: 2 characters sent (text read as plain ASCII).\n"
                            "kelvox-cli: wrote 2 parts, 1.2 seconds in all:\n" + list);
    EXPECT_EQ(test::readfile(dir.file("e-001.wav")).size(), 14608u);
    EXPECT_EQ(test::readfile(dir.file("e-002.wav")).size(), 11960u);
    // The subtitle name is accepted, but the folder listing below shows that no e.vtt was made.
    EXPECT_EQ(run({"--dry-run", "--chapter", "T", "--subtitles", dir.file("e.vtt"), dir.file("e.txt")}), 0);
    EXPECT_NE(errors.str().find("dry run, nothing written; 2 parts would hold 1.2 seconds in all:\n" + list),
              std::string::npos)
        << errors.str();
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"e-001.wav", "e-002.wav", "e.txt"}));
}

TEST_F(Run, TagsAndSubtitlesReachTheirFiles) {
    test::writefile(dir.file("e.txt"), "E T");
    EXPECT_EQ(run({"-q", "--title", "Hi", "--subtitles", dir.file("e.srt"), dir.file("e.txt")}), 0)
        << errors.str();
    const std::string wav = test::readfile(dir.file("e.wav"));
    // The title stands at the end, after the samples. The list's size 0x10 covers INFO, INAM, a
    // length field and 4 bytes of text: the length 3 counts "Hi" and its closing zero, and one
    // more zero pads it to an even size. The literal holds zero bytes, so its length of 24 is
    // given.
    EXPECT_EQ(wav.substr(wav.size() - 24), std::string("LIST\x10\0\0\0INFOINAM\x03\0\0\0Hi\0\0", 24));
    // The times fit a cue that starts when its word has been sounded. E ends after 4 units, 4 *
    // 662 / 11,025 = 0.2402 s, and T after 14 units, 0.8406 s, both rounded up to the next
    // millisecond. The cue of E lasts until that of T begins.
    EXPECT_EQ(test::readfile(dir.file("e.srt")).rfind("1\n00:00:00,241 --> 00:00:00,841\nE\n\n2\n", 0), 0u);
    // The subtitles may not take the audio's place.
    EXPECT_EQ(run({"--subtitles", dir.file("e.vtt"), "-o", dir.file("e.vtt"), dir.file("e.txt")}), 1);
    EXPECT_NE(errors.str().find("both"), std::string::npos) << errors.str();
}

// The size of compressed audio cannot be worked out beforehand, so the summary takes it from the
// finished output, and the test compares it with the length on disk.
TEST_F(Run, CompressedFormatsAreNamedAndSizedFromTheFinishedFile) {
    test::writefile(dir.file("e.txt"), "CQ DE JA1ZZ");
    // --format without -o names the output after the format.
    EXPECT_EQ(run({"--format", "flac", dir.file("e.txt")}), 0) << errors.str();
    const std::string flac = test::readfile(dir.file("e.flac"));
    // These four bytes open a FLAC stream, so the option changed the encoding and not just the
    // name.
    EXPECT_EQ(flac.substr(0, 4), "fLaC");
    EXPECT_NE(errors.str().find("wrote '" + dir.file("e.flac") + "': ") , std::string::npos) << errors.str();
    EXPECT_NE(errors.str().find(withcommas(flac.size()) + " bytes."), std::string::npos) << errors.str();
    // Parts of MP3, each a file of its own with its own frames.
    EXPECT_EQ(run({"-q", "--split-minutes", "1", "-o", dir.file("p.mp3"), dir.file("e.txt")}), 0) << errors.str();
    EXPECT_TRUE(test::exists(dir.file("p-001.mp3")));
    // The text lasts under 8 seconds, so one part of at most a minute holds it. The output is
    // numbered all the same, which keeps the naming independent of the length.
    EXPECT_FALSE(test::exists(dir.file("p-002.mp3")));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"e.flac", "e.txt", "p-001.mp3"}));
    // A dry run knows no compressed size. CQ DE JA1ZZ: the lead-in 3, CQ
    // 11 + 3 + 13, a word gap 7, DE 7 + 3 + 1, 7, JA1ZZ 13 + 3 + 5 + 3 + 17 +
    // 3 + 11 + 3 + 11, the last gap 3: 127 units of 662 frames, 7.63 s.
    EXPECT_EQ(run({"--dry-run", "-o", dir.file("x.ogg"), dir.file("e.txt")}), 0);
    // The sentence ends right after the seconds: no byte count is given for Ogg.
    EXPECT_NE(errors.str().find("would hold 7.6 seconds.\n"), std::string::npos) << errors.str();
}

// The text is named like its own output, as in the test of real runs. A dry run that reported
// success here would promise something the real run refuses.
TEST_F(Run, DryRunStillRefusesWhatARunWould) {
    test::writefile(dir.file("a.wav"), "CQ");
    EXPECT_EQ(run({"--dry-run", dir.file("a.wav")}), 1);
    EXPECT_NE(errors.str().find("input text itself"), std::string::npos) << errors.str();
    EXPECT_EQ(test::readfile(dir.file("a.wav")), "CQ");
}

TEST_F(Run, ADryRunSaysWhenTheWavWouldBeTooLongAndExits1AsTheRunWould) {
    // The lead-in of 3 units, then 99 times E (1) and the longest pause
    // (32,767): 3,244,035 units of 662 frames, 2 bytes each, and the 44-byte
    // header make 4,295,102,384 bytes, 54 h 06 min 29 s at 11,025 Hz.
    std::string book;
    // A blank lasts 7 units, so 4,681 of them make the 32,767 of the longest pause: a text of
    // under half a megabyte is enough for more than 4 GB of audio.
    for (int i = 0; i < 99; ++i) book += "E" + std::string(4681, ' ');
    test::writefile(dir.file("long.txt"), book);
    const std::string wav = "'" + dir.file("long.wav") + "'";
    for (const bool quiet : {false, true}) {
        std::vector<std::string> args{"--dry-run", dir.file("long.txt")};
        if (quiet) args.push_back("-q");
        EXPECT_EQ(run(args), 1);
        // The first check below compares "the summary is missing" with quiet, so it asks for the
        // summary without -q and for its absence with it. The reason for the failure is asked for
        // in both cases.
        const std::string said = errors.str();
        // The summary as ever, then why a real run would fail and the ways out.
        EXPECT_EQ(said.find("would hold 54 h 06 min 29 s, 4,295,102,384 bytes.\n") == std::string::npos,
                  quiet)
            << said;
        // The limit comes from the WAV header, whose 32-bit size leaves out the first 8 bytes:
        // 4,294,967,295 + 8 = 4,294,967,303. This text would pass it by 135,081 bytes.
        for (const char* part :
             {"4,294,967,303 bytes", "a real run would fail", ".flac", ".mp3", "--split-minutes"})
            EXPECT_NE(said.find(part), std::string::npos) << part << " in " << said;
        EXPECT_NE(said.find(wav), std::string::npos) << said;
        // Advice to change to mono would be of no use for an output that has one channel.
        EXPECT_EQ(said.find("mono"), std::string::npos) << "it is mono already: " << said;
    }
    // As FLAC it would be written.
    EXPECT_EQ(run({"--dry-run", "-q", "--format", "flac", dir.file("long.txt")}), 0) << errors.str();
    // Four dry runs, refused or not, leave the folder with the text alone.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"long.txt"});
}

TEST_F(Run, AQuickRenderShowsNoProgressEvenOnATerminal) {
    test::writefile(dir.file("e.txt"), "E");
    text.str("");
    errors.str("");
    // Calls runcli directly because run() leaves the last member at its default. Set to true it
    // tells the program that its messages go to a terminal, where progress may be shown.
    EXPECT_EQ(runcli({"-q", dir.file("e.txt")}, {0, 1, &text, &errors, &launcher, true}), 0);
    EXPECT_EQ(errors.str(), "");
}

TEST_F(Run, SpacingAndRampReachTheFile) {
    // 'E E' at 13 wpm spaced to 5: units of 1,020 samples for the dits,
    // 15,908 for the lead-in and the letter gap, 37,119 for the word gap.
    test::writefile(dir.file("ee.txt"), "E E");
    // In order: lead-in, dit, word gap, dit, letter gap. The dits keep 13 words per minute, 74
    // cycles or 1,020 samples, while the pauses are stretched until the whole comes down to 5.
    const std::size_t size = 2 * (2 * 1020 + 2 * 15908 + 37119) + 44;
    // The same speeds in words and in characters, 13 * 5 = 65 and 5 * 5 = 25, so both runs must
    // give one size.
    for (const auto& speed : {std::vector<std::string>{"-w", "13", "-e", "5"},
                              std::vector<std::string>{"-s", "65", "-e", "25"}}) {
        std::vector<std::string> args = speed;
        args.insert(args.end(), {"-q", "-o", dir.file("ee.wav"), dir.file("ee.txt")});
        ASSERT_EQ(run(args), 0) << errors.str();
        EXPECT_EQ(test::readfile(dir.file("ee.wav")).size(), size);
    }
    // 5 ms at 11,025 Hz: 55 samples of rise; the dit's second sample is 11,
    // not the hard 13,209.
    ASSERT_EQ(run({"-q", "--ramp", "5", "-o", dir.file("r.wav"), dir.file("ee.txt")}), 0) << errors.str();
    // The offset passes the header, the lead-in of 3 units and one sample of 2 bytes. The first
    // sample of a mark is 0 with or without a ramp and would show nothing.
    EXPECT_EQ(test::le16(test::readfile(dir.file("r.wav")), 44 + 3 * 662 * 2 + 2), 11);
}

TEST_F(Run, BandConditionsReachTheFileAndTheSummary) {
    test::writefile(dir.file("cq.txt"), "CQ DE K1ABC");
    // The reference that the later outputs are compared with, byte for byte.
    ASSERT_EQ(run({"-q", "-o", dir.file("clean.wav"), dir.file("cq.txt")}), 0) << errors.str();
    // A bandwidth or a seed alone changes nothing.
    ASSERT_EQ(
        run({"-q", "--bandwidth", "300", "--seed", "9", "-o", dir.file("idle.wav"), dir.file("cq.txt")}), 0)
        << errors.str();
    EXPECT_EQ(test::readfile(dir.file("idle.wav")), test::readfile(dir.file("clean.wav")));
    // The same seed twice: the noise is random in sound but has to be repeatable, so both outputs
    // must be equal. These runs are not quiet, because the summary of the second is read below.
    for (const char* name : {"a.wav", "b.wav"})
        ASSERT_EQ(
            run({"--noise", "6", "--qrm", "1", "--seed", "3", "-o", dir.file(name), dir.file("cq.txt")}), 0)
            << errors.str();
    const std::string heard = test::readfile(dir.file("a.wav"));
    // Noise and other stations are mixed into the samples that are there and add no time.
    EXPECT_EQ(heard.size(), test::readfile(dir.file("clean.wav")).size());
    EXPECT_NE(heard, test::readfile(dir.file("clean.wav")));
    EXPECT_EQ(heard, test::readfile(dir.file("b.wav")));
    const std::string said = errors.str();
    EXPECT_NE(said.find("kelvox-cli: band conditions (seed 3): tone peak "), std::string::npos) << said;
    EXPECT_NE(said.find(" RMS in 500 Hz (SNR +6 dB); other stations at "), std::string::npos) << said;
}

// Extra arguments and the notes on speed they must bring; an empty text means that the summary has
// nothing to say.
struct SpeedNoteCase {
    const char* name;
    std::vector<std::string> args;
    std::string said;
};

// Takes the parameter through WithParamInterface, because Run already derives from testing::Test
// and TestWithParam would bring that base in a second time.
class SpeedNotes : public Run, public testing::WithParamInterface<SpeedNoteCase> {};

TEST_P(SpeedNotes, TheSummarySaysWhatTheSettingsMakeOfTheSpeed) {
    test::writefile(dir.file("e.txt"), "E");
    std::vector<std::string> args = GetParam().args;
    args.insert(args.end(), {"--dry-run", dir.file("e.txt")});
    ASSERT_EQ(run(args), 0) << errors.str();
    const std::string said = errors.str();
    // Keeps what stands before the line on the characters sent, so a note that is not expected
    // fails the test as much as a missing one. If that line were absent, find would give npos and
    // the whole output would be compared.
    EXPECT_EQ(said.substr(0, said.find("kelvox-cli: 1 character sent")), GetParam().said);
}

// A unit is rounded to whole cycles of the tone, then to whole samples, so the real speed can
// differ from the one asked for. At the defaults it is 6 * 11,025 / 662 = 99.9 per minute, and the
// first row shows that so small a difference brings no note. An effective speed equal to the
// character speed stretches nothing and is passed over as well.
INSTANTIATE_TEST_SUITE_P(
    Cli, SpeedNotes,
    testing::Values(
        SpeedNoteCase{"Plain", {}, ""},
        SpeedNoteCase{"EffectiveEqual", {"-s", "60", "-e", "60"}, ""},
        SpeedNoteCase{"Words", {"-w", "13", "-e", "5"},
                      "kelvox-cli: characters at 13 wpm, spaced out to 5 wpm overall.\n"},
        SpeedNoteCase{"Characters", {"-s", "65", "-e", "25"},
                      "kelvox-cli: characters at 65 characters per minute, spaced out to 25 characters per "
                      "minute overall.\n"},
        // 100 Hz at 1,000 per minute: one cycle of 10 ms a unit, 110 samples:
        // 6 * 11,025 / 110 = 601.4 per minute.
        SpeedNoteCase{"WholeCycles", {"-f", "100", "-s", "1000"},
                      "kelvox-cli: every Morse unit holds whole cycles of the 100 Hz tone, so the characters go "
                      "at 601.4 characters per minute, not 1000 characters per minute; a higher tone comes "
                      "closer.\n"},
        SpeedNoteCase{"WholeCyclesInWords", {"-f", "100", "-w", "200"},
                      "kelvox-cli: every Morse unit holds whole cycles of the 100 Hz tone, so the characters go "
                      "at 120.3 wpm, not 200 wpm; a higher tone comes closer.\n"},
        // 800 Hz at 1,000 per minute: 5 cycles in 69 samples (958.7 per
        // minute); a quarter of that dit is 17 samples, 1.5 ms.
        SpeedNoteCase{"ShortRamp", {"-s", "1000", "--ramp", "5"},
                      "kelvox-cli: every Morse unit holds whole cycles of the 800 Hz tone, so the characters go "
                      "at 958.7 characters per minute, not 1000 characters per minute; a higher tone comes "
                      "closer.\n"
                      "kelvox-cli: the ramp is shortened to 1.5 ms, a quarter of a dit at this speed.\n"}),
    [](const testing::TestParamInfo<SpeedNoteCase>& p) { return std::string(p.param.name); });

// The missing text stands between two good ones, so the run has to go on after the failure and
// still end with status 1.
TEST_F(Run, SeveralTextsEachToTheirOwnFileAndAFailureStopsOnlyItsOwn) {
    test::writefile(dir.file("a.txt"), "E");
    test::writefile(dir.file("b.txt"), "T");
    test::makefolder(dir.file("out"));
    const std::string a = dir.file("a.txt"), gone = dir.file("gone.txt"), b = dir.file("b.txt");
    // The total in the last line is summed before it is rounded: 0.42 and 0.54 seconds are shown
    // as 0.4 and 0.5, yet together they give 0.96, shown as 1.0.
    EXPECT_EQ(run({"-o", dir.file("out"), a, gone, b}), 1);
    // 'E': 7 units, 'T': 9 units of 662 samples.
    EXPECT_EQ(errors.str(),
              "kelvox-cli: '" + a + "': 1 character sent (text read as plain ASCII).\n"
              "kelvox-cli: wrote '" + dir.file("out/a.wav") + "': 0.4 seconds, 9,312 bytes.\n"
              "kelvox-cli: Can't Open File. '" + gone + "': No such file or directory.\n"
              "kelvox-cli: '" + b + "': 1 character sent (text read as plain ASCII).\n"
              "kelvox-cli: wrote '" + dir.file("out/b.wav") + "': 0.5 seconds, 11,960 bytes.\n"
              "kelvox-cli: 3 texts: 2 written (1.0 seconds, 21,272 bytes), 1 failed.\n");
    EXPECT_EQ(test::readfile(dir.file("out/b.wav")).size(), 11960u);

    // Beside their texts, quietly, and all of them done: status 0.
    EXPECT_EQ(run({"-q", a, b}), 0);
    EXPECT_EQ(errors.str(), "");
    // The new WAVs lie beside their texts, and the folder from the first run is still listed.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.txt", "a.wav", "b.txt", "b.wav", "out"}));
}

// A wrong command in a text counts like a wrong option: status 2, even though the two other texts
// were written.
TEST_F(Run, CommandsAreSummedUpAndAWrongOneIsRefusedWithStatus2) {
    test::writefile(dir.file("lesson.txt"), "|w15 |f600 K M\n|S1000\n|w20 |e10 KMKM\n|f700 |e0 MK");
    test::writefile(dir.file("bad.txt"), "KM\n K |f50 M");
    test::writefile(dir.file("plain.txt"), "K M");
    test::makefolder(dir.file("out"));
    const std::string lesson = dir.file("lesson.txt"), bad = dir.file("bad.txt"), plain = dir.file("plain.txt");
    EXPECT_EQ(run({"--commands", "-w", "25", "-o", dir.file("out"), lesson, bad, plain}), 2);
    const std::string said = errors.str();
    // The text sets its speed and tone before its first letter, so the 25 wpm of the command line
    // does not appear for it.
    EXPECT_NE(said.find("kelvox-cli: keyed at 15 and 20 wpm, with tones of 600 and 700 Hz.\n"), std::string::npos)
        << said;
    // Lines and columns count from 1 and the leading blank counts too: in " K |f50 M" the bar is
    // the fourth character. Without this position a wrong command in a long text would be hard to
    // find.
    EXPECT_NE(said.find("kelvox-cli: '" + bad + "', line 2, column 4: |f50 is out of range: the tone is 100 to "
                        "5000 Hz. Nothing was written.\n"),
              std::string::npos)
        << said;
    // A text without commands keys at the speed and tone given.
    EXPECT_NE(said.find("kelvox-cli: keyed at 25 wpm, with a tone of 800 Hz.\n"), std::string::npos) << said;
    EXPECT_NE(said.find("3 texts: 2 written"), std::string::npos) << said;
    // No bad.wav, although its first line could have been keyed: the commands are checked before
    // an output appears.
    EXPECT_EQ(test::TempDir::entriesof(dir.file("out")), (std::vector<std::string>{"lesson.wav", "plain.wav"}));
    // Without --commands the bars are characters without a code.
    EXPECT_EQ(run({"-q", "-o", dir.file("out"), bad}), 0) << errors.str();
}

// The noise level holds for the whole text, so a lower SNR further on is reached with a lower
// tone, and the tone is lowered from the start.
TEST_F(Run, ANoisierStretchLowersTheToneForTheWholeText) {
    test::writefile(dir.file("n.txt"), "CQ CQ |n0 DE K1ABC");
    ASSERT_EQ(run({"--commands", "--noise", "20", "--dry-run", dir.file("n.txt")}), 0) << errors.str();
    // The tone peak that SNR 0 leaves from the start, as --noise 0 has it.
    const std::string said = errors.str();
    // said was copied above because this run empties the stream. It supplies the expected peak, so
    // the test does not depend on a level worked out by hand.
    ASSERT_EQ(run({"--noise", "0", "--dry-run", dir.file("n.txt")}), 0) << errors.str();
    // 10 is the length of "tone peak ", and the five characters after it are the figure itself.
    const std::string peak = errors.str().substr(errors.str().find("tone peak ") + 10, 5);
    EXPECT_NE(said.find("kelvox-cli: the text lowers the SNR to 0 dB, so the tone peak is " + peak + " throughout.\n"),
              std::string::npos)
        << said << "\n" << errors.str();
}

TEST_F(Run, TheClimbingSpeedIsSummedUp) {
    std::string words;
    // PARIS and its word gap come to 50 units, the usual measure of a word. After the rise the
    // remaining 20 words or so take about 57 seconds at 21 wpm, so the text is over before a
    // second rise.
    for (int i = 0; i < 40; ++i) words += "PARIS ";
    test::writefile(dir.file("climb.txt"), words);
    // 40 words at 20 wpm: two minutes, a rise after each.
    EXPECT_EQ(run({"--speed-step", "1", "-w", "20", "--dry-run", dir.file("climb.txt")}), 0) << errors.str();
    EXPECT_NE(errors.str().find("kelvox-cli: the speed was 20 wpm at the start and 21 wpm at the end.\n"),
              std::string::npos)
        << errors.str();
}

// An input without a name needs one for its output, and the folder receives it as stdin.wav.
TEST_F(Run, StandardInputAmongSeveralIsCalledStdin) {
    test::writefile(dir.file("e.txt"), "E");
    test::writefile(dir.file("t.txt"), "T");
    test::makefolder(dir.file("out"));
    // The descriptor holds the text 'T', so the size of stdin.wav, 9 units, tells it apart from
    // the 7 units of e.wav.
    const int in = test::openread(dir.file("t.txt"));
    EXPECT_EQ(run({"-q", dir.file("e.txt"), "-", "-o", dir.file("out/")}, in), 0) << errors.str();
    test::closefd(in);
    EXPECT_EQ(test::readfile(dir.file("out/stdin.wav")).size(), 11960u);
    EXPECT_EQ(test::readfile(dir.file("out/e.wav")).size(), 9312u);
}

struct CollisionCase {
    const char* name;
    std::vector<std::string> args;  // in the scratch folder; a/x.txt, b/x.txt, x.txt, x.text exist
    std::string message;
};

class Collisions : public Run, public testing::WithParamInterface<CollisionCase> {};

// The output names of the whole run are worked out and compared before the first text is
// converted, so a clash found late cannot leave half of the outputs behind.
TEST_P(Collisions, AreRefusedBeforeAnythingIsWritten) {
    for (const char* folder : {"a", "b", "out"}) test::makefolder(dir.file(folder));
    for (const char* name : {"a/x.txt", "b/x.txt", "x.txt", "x.text"}) test::writefile(dir.file(name), "E");
    std::vector<std::string> args;
    // Anything that does not start with a dash becomes a path in the scratch folder, including the
    // folder after -o. An option whose value is no path must therefore be written in one piece:
    // -w15,20 passes unchanged, while a separate 15,20 would be turned into a path.
    for (const std::string& arg : GetParam().args) args.push_back(arg.starts_with("-") ? arg : dir.file(arg));
    EXPECT_EQ(run(args), 2);
    EXPECT_NE(errors.str().find(GetParam().message), std::string::npos) << errors.str();
    EXPECT_NE(errors.str().find("Nothing was written"), std::string::npos) << errors.str();
    // The empty name stands for the scratch folder itself, so the places beside the texts are
    // searched along with the output folder.
    for (const char* folder : {"", "a", "b", "out"})
        for (const std::string& name : TempDir::entriesof(dir.file(folder)))
            EXPECT_FALSE(name.ends_with(".wav")) << folder << "/" << name;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, Collisions,
    testing::Values(
        CollisionCase{"SameNameInOneFolder", {"a/x.txt", "b/x.txt", "-o", "out"}, "both be written to"},
        CollisionCase{"SameFolderSpelledTwice", {"x.txt", "-o", "out", "a/../out/../x.text"}, "x.wav"},
        CollisionCase{"ExtensionsReplacedBesideTheText", {"x.text", "x.txt"}, "x.wav"},
        CollisionCase{"TheSameTextTwice", {"a/x.txt", "a/./x.txt"}, "a/./x.wav"},
        CollisionCase{"AtSeveralSpeeds", {"-w15,20", "a/x.txt", "b/x.txt", "-o", "out"}, "out/x-15wpm.wav"}),
    [](const testing::TestParamInfo<CollisionCase>& p) { return std::string(p.param.name); });

TEST_F(Run, SeveralTextsNeedAFolderForOutput) {
    test::writefile(dir.file("a.txt"), "E");
    test::writefile(dir.file("b.txt"), "T");
    // one.wav does not exist and so cannot be the folder that two texts need. Taking it as a file
    // would let the second text replace the first.
    EXPECT_EQ(run({dir.file("a.txt"), dir.file("b.txt"), "-o", dir.file("one.wav")}), 2);
    EXPECT_NE(errors.str().find("must name a folder"), std::string::npos) << errors.str();
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(Run, EachTextIsPlayedOnceItIsWritten) {
    test::writefile(dir.file("a.txt"), "E");
    test::writefile(dir.file("b.txt"), "T");
    launcher.expectmissing = dir.file("b.wav");  // b is not written before a has played
    EXPECT_EQ(run({"-q", "--play", dir.file("a.txt"), dir.file("b.txt")}), 0);
    EXPECT_EQ(launcher.played, (std::vector<std::string>{dir.file("a.wav"), dir.file("b.wav")}));
    // This can be true only if b.wav did not exist at the first play. Writing both outputs first
    // and playing them afterwards would give the same list of paths but fail here.
    EXPECT_TRUE(launcher.missingwhenplayed);
}

// The keying a WAV sounds, read from its first channel: the lengths in
// frames of its gaps and marks, taking turns from the lead-in. Every mark
// starts with a sample of 0 and, at any tone and rate, never has two in a
// row; silence has more.
std::vector<std::int64_t> keyingof(const std::string& wav) {
    // The offsets are those of a plain 44-byte header with 16-bit samples: channels at 22, length
    // of the samples at 40. Chunks after the samples, such as tags, are not counted as frames.
    const auto channels = static_cast<std::size_t>(test::le16(wav, 22));
    const std::size_t frames = test::le32(wav, 40) / (2 * channels);
    auto silent = [&](std::size_t i) { return test::le16(wav, 44 + 2 * channels * i) == 0; };
    std::vector<std::int64_t> runs;
    std::size_t from = 0;  // where the mark before the next gap began
    for (std::size_t i = 0; i < frames;) {
        // A sounding frame is passed over; a mark's length is found later, from where it began to
        // where the next gap starts.
        if (!silent(i)) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < frames && silent(j)) ++j;
        // A single zero is the tone crossing the line inside a mark. Two or more are a gap.
        if (j - i >= 2) {
            // The run of zeros takes in the first sample of the next mark, so one frame is given
            // back. For 'E' at the defaults frames 0 to 1,986 are zero: j is 1,987, the lead-in is
            // 1,986, and the mark is counted from frame 1,986. At the end of the audio no mark
            // follows, and the gap keeps its full length.
            const std::size_t end = j < frames ? j - 1 : j;  // the next mark's first sample is 0
            // Before the first gap there is no mark to record. The result thus starts with a gap
            // and has marks at the odd places, as morseof expects; audio that began with a mark
            // would lose it.
            if (!runs.empty()) runs.push_back(static_cast<std::int64_t>(i - from));
            runs.push_back(static_cast<std::int64_t>(end - i));
            from = end;
        }
        // Continues after the zeros, which are at least one frame, so the loop moves on for short
        // runs as well.
        i = j;
    }
    // For 'E' at the defaults this is 1,986, 662, 1,986. A mark that ran to the very end would be
    // missing, but the renderer closes with a gap.
    return runs;
}

// The keying as Morse: a mark of less than two units is a dit; a gap of two
// to five units parts two signs, a longer one two words (" / ").
std::string morseof(const std::vector<std::int64_t>& runs, std::int64_t unit) {
    std::string out;
    // Visits the marks, which stand at the odd places, and asks for a gap after each.
    for (std::size_t k = 1; k + 1 < runs.size(); k += 2) {
        out += runs[k] < 2 * unit ? '.' : '-';
        // After the last mark the closing gap parts nothing, so no blank or slash is added for it.
        if (k + 2 >= runs.size()) break;
        // The limits lie halfway between the nominal gaps of 1, 3 and 7 units, so a frame lost to
        // rounding does not matter. A gap of one unit stays inside a sign and writes nothing. The
        // gaps of 'A', 3, 1 and 3 units around its two marks, give ".-".
        if (runs[k + 1] >= 5 * unit)
            out += " / ";
        else if (runs[k + 1] >= 2 * unit)
            out += ' ';
    }
    return out;
}

// Extra arguments and the two gap lengths they must give. The letter gap is there to show that
// --word-gap leaves it alone.
struct WordGapCase {
    const char* name;
    std::vector<std::string> args;
    std::int64_t letter, word;  // the gaps' frames
};

class WordGaps : public Run, public testing::WithParamInterface<WordGapCase> {};

TEST_P(WordGaps, LastTheirUnitsAndLetterGapsStay) {
    test::writefile(dir.file("e.txt"), "EE E");
    std::vector<std::string> args = GetParam().args;
    args.insert(args.end(), {"-q", "-o", dir.file("e.wav"), dir.file("e.txt")});
    ASSERT_EQ(run(args), 0) << errors.str();
    const std::vector<std::int64_t> runs = keyingof(test::readfile(dir.file("e.wav")));
    // Three marks with a gap before, between and after them: the letter gap stands at 2 and the
    // word gap at 4. The size is asserted because the next lines read those places.
    ASSERT_EQ(runs.size(), 7u);
    EXPECT_EQ(runs[2], GetParam().letter);
    EXPECT_EQ(runs[4], GetParam().word);
}

// Units of 662 frames at the defaults. At 13 wpm spaced to 5 a spacing unit
// lasts (300 * 65 - 186 * 25) / (65 * 25) / 19 s: 3 of them are 15,908.1
// frames, 10 are 53,027.1.
INSTANTIATE_TEST_SUITE_P(
    Cli, WordGaps,
    testing::Values(WordGapCase{"Default", {}, 3 * 662, 7 * 662},
                    WordGapCase{"Ten", {"--word-gap", "10"}, 3 * 662, 10 * 662},
                    WordGapCase{"Longest", {"--word-gap=70"}, 3 * 662, 70 * 662},
                    WordGapCase{"InStretchedUnits", {"-w", "13", "-e", "5", "--word-gap", "10"}, 15908, 53027}),
    [](const testing::TestParamInfo<WordGapCase>& p) { return std::string(p.param.name); });

TEST_F(Run, ABlankLineSendsBtBetweenWordGaps) {
    test::writefile(dir.file("p.txt"), "CQ\r\n\r\n\r\nDE\n\n");
    ASSERT_EQ(run({"-q", "--paragraph-sign", "-o", dir.file("p.wav"), dir.file("p.txt")}), 0) << errors.str();
    const std::vector<std::int64_t> runs = keyingof(test::readfile(dir.file("p.wav")));
    // Several blank lines in a row send one BT, not one each.
    EXPECT_EQ(morseof(runs, 662), "-.-. --.- / -...- / -.. .");
    // The last line end gives its word gap of 7 units, and the blank line at the end has no
    // paragraph after it to announce.
    EXPECT_EQ(runs.back(), 7 * 662) << "no BT after the last word";
    ASSERT_EQ(run({"-q", "-o", dir.file("p.wav"), dir.file("p.txt")}), 0) << errors.str();
    // Without the option the blank lines only lengthen the pause, and morseof writes a long gap as
    // one slash whatever its length.
    EXPECT_EQ(morseof(keyingof(test::readfile(dir.file("p.wav"))), 662), "-.-. --.- / -.. .");
    // The BT before a chapter's heading opens its part.
    ASSERT_EQ(run({"-q", "--paragraph-sign", "--chapter", "DE", dir.file("p.txt")}), 0) << errors.str();
    // The first part ends with CQ: a BT left here would announce a paragraph that lies in the next
    // part.
    EXPECT_EQ(morseof(keyingof(test::readfile(dir.file("p-001.wav"))), 662), "-.-. --.-");
    EXPECT_EQ(morseof(keyingof(test::readfile(dir.file("p-002.wav"))), 662), "-...- / -.. .");
}

// Blanks, tabs and line ends in a row count as one space, at the start and end of the text too,
// which is why the text to compare with has a space at both ends.
TEST_F(Run, SqueezeGivesAnIndentedTextTheAudioOfSingleSpaces) {
    test::writefile(dir.file("indented.txt"), "    CQ CQ\n\n        DE   JA1ZZ\r\n\t\tK  \n\n");
    test::writefile(dir.file("single.txt"), " CQ CQ DE JA1ZZ K ");
    // Both texts go through the option, so the comparison is between two squeezed results.
    for (const char* name : {"indented", "single"})
        ASSERT_EQ(run({"-q", "--squeeze", "-o", dir.file(std::string(name) + ".wav"),
                       dir.file(std::string(name) + ".txt")}),
                  0)
            << errors.str();
    const std::string single = test::readfile(dir.file("single.wav"));
    EXPECT_EQ(test::readfile(dir.file("indented.wav")), single);
    // Without it every blank after the first adds its pause.
    ASSERT_EQ(run({"-q", "-o", dir.file("loose.wav"), dir.file("indented.txt")}), 0) << errors.str();
    // Ten word gaps is a low bound: the four leading blanks alone give three pauses too many, and
    // the two line ends with the eight blanks after them nine more.
    EXPECT_GT(test::readfile(dir.file("loose.wav")).size(), single.size() + 10 * 7 * 662 * 2);
}

// The most words a part may hold, and the words expected in each part in order; the length of the
// list is the number of parts.
struct SplitWordsCase {
    int most;
    std::vector<int> words;  // in each part
};

class SplitWords : public Run, public testing::WithParamInterface<SplitWordsCase> {};

// The words are CQ, CQ, DE, JA1ZZ, K, R, TU, 5NN, E and T. The lone slash has no code in the
// classic set, and if it counted as a word the parts would break one word early.
TEST_P(SplitWords, MakePartsOfAtMostNWords) {
    // Ten words that send a sign; the blanks, the blank line and the mark
    // without a code between them are no words.
    test::writefile(dir.file("t.txt"), "CQ CQ  DE\n\n  JA1ZZ / K\r\nR TU 5NN\tE\nT\n");
    const int most = GetParam().most;
    ASSERT_EQ(run({"-q", "--split-words", std::to_string(most), "--title", "Lesson", dir.file("t.txt")}), 0)
        << errors.str();
    const std::vector<int>& words = GetParam().words;
    // Takes the part's number, counted from 1, and gives its name with three digits, as in
    // t-001.wav.
    const auto part = [](std::size_t k) {
        char name[32];
        std::snprintf(name, sizeof name, "t-%03zu.wav", k);
        return std::string(name);
    };
    std::vector<std::string> names;
    for (std::size_t k = 1; k <= words.size(); ++k) names.push_back(part(k));
    // Goes last because the listing is in sorted order, and '-' comes before '.'.
    names.push_back("t.txt");
    // Asserted, since the loop below opens the parts by these names.
    ASSERT_EQ(dir.entries(), names);
    for (std::size_t k = 0; k < words.size(); ++k) {
        const std::string wav = test::readfile(dir.file(part(k + 1)));
        const std::string morse = morseof(keyingof(wav), 662);
        // morseof writes one slash between two words, so the words are one more than the slashes;
        // the pause at the end of a part adds none.
        EXPECT_EQ(std::count(morse.begin(), morse.end(), '/') + 1, words[k]) << "part " << k + 1 << ": " << morse;
        const std::string number = std::to_string(k + 1);
        // The tag is its name, a 4-byte length with the low byte first, and the digits. The length
        // counts the closing zero, so part 1 has 2 and part 10 has 3.
        EXPECT_NE(wav.find("ITRK" + std::string{static_cast<char>(number.size() + 1), 0, 0, 0} + number),
                  std::string::npos)
            << "part " << k + 1 << " is tagged with its number";
    }
}

// Ten words cut at 3 leave a last part of one word, while 5 and 10 divide evenly and must not
// leave an empty part. The largest value taken, 1,000,000, still writes a numbered part.
INSTANTIATE_TEST_SUITE_P(Cli, SplitWords,
                         testing::Values(SplitWordsCase{1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
                                         SplitWordsCase{3, {3, 3, 3, 1}}, SplitWordsCase{5, {5, 5}},
                                         SplitWordsCase{9, {9, 1}}, SplitWordsCase{10, {10}},
                                         SplitWordsCase{1000000, {10}}),
                         [](const testing::TestParamInfo<SplitWordsCase>& p) {
                             return "AtMost" + std::to_string(p.param.most);
                         });

// Each output of a run at three speeds is compared byte for byte with a run at that speed alone,
// so nothing may carry over from one speed to the next, be it timing or tags.
TEST_F(Run, SeveralSpeedsWriteOneOutputEachAsASingleRunWould) {
    test::writefile(dir.file("lesson.txt"), "CQ CQ DE JA1ZZ K");
    test::makefolder(dir.file("single"));
    ASSERT_EQ(run({"-w", "15,20,25", "-e", "10", "--title", "Lesson", dir.file("lesson.txt")}), 0) << errors.str();
    EXPECT_NE(errors.str().find("kelvox-cli: '" + dir.file("lesson.txt") + "' at 20 wpm: 12 characters sent"),
              std::string::npos)
        << errors.str();
    EXPECT_NE(errors.str().find("kelvox-cli: 1 text at 3 speeds: 3 written ("), std::string::npos) << errors.str();
    for (const char* wpm : {"15", "20", "25"}) {
        const std::string single = dir.file(std::string("single/") + wpm + ".wav");
        // With a single speed the -o name is used as it stands, without a speed added to it.
        ASSERT_EQ(run({"-q", "-w", wpm, "-e", "10", "--title", "Lesson", "-o", single, dir.file("lesson.txt")}), 0);
        EXPECT_EQ(test::readfile(dir.file(std::string("lesson-") + wpm + "wpm.wav")), test::readfile(single)) << wpm;
    }
    // In characters a minute, into a named file: the speed goes before the extension.
    ASSERT_EQ(run({"-q", "-s", "120,60", "-o", dir.file("cq.mp3"), dir.file("lesson.txt")}), 0) << errors.str();
    // The ending follows the unit of the option: cpm after -s, wpm after -w.
    EXPECT_TRUE(test::exists(dir.file("cq-120cpm.mp3")) && test::exists(dir.file("cq-60cpm.mp3")));
}

TEST_F(Run, ASpeedThatFailsStopsOnlyItsOwnOutput) {
    test::writefile(dir.file("e.txt"), "E");
    // A folder already has the name of the middle output, which makes that one speed fail while
    // the ones before and after it can still be written.
    test::makefolder(dir.file("e-20wpm.wav"));
    EXPECT_EQ(run({"-q", "-w", "15,20,25", dir.file("e.txt")}), 1);
    EXPECT_NE(errors.str().find("it is a folder"), std::string::npos) << errors.str();
    EXPECT_TRUE(test::exists(dir.file("e-15wpm.wav")) && test::exists(dir.file("e-25wpm.wav")));
}

// Extra arguments and the layout they must give. The unit is in frames, so it does not change with
// the number of channels.
struct LayoutCase {
    std::vector<std::string> args;
    int rate, channels;
    std::int64_t unit;  // frames: round(round(6 * 800 / 100) * rate / 800), ties to even
};

class Layouts : public Run, public testing::WithParamInterface<LayoutCase> {};

TEST_P(Layouts, KeepWholeCyclesInEveryUnit) {
    const LayoutCase& c = GetParam();
    test::writefile(dir.file("a.txt"), "A");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-q", "-o", dir.file("a.wav"), dir.file("a.txt")});
    ASSERT_EQ(run(args), 0) << errors.str();
    const std::string wav = test::readfile(dir.file("a.wav"));
    // Header offsets: the rate at 24, the channels at 22, and the bytes per second at 28, which
    // have to agree with the other two for a player to keep time.
    EXPECT_EQ(test::le32(wav, 24), static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(test::le16(wav, 22), c.channels);
    EXPECT_EQ(test::le32(wav, 28), static_cast<std::uint32_t>(c.rate * 2 * c.channels));
    // The lead-in, a dit, a gap of one unit, a dah, the letter gap.
    const std::vector<std::int64_t> runs = keyingof(wav);
    // Exact lengths, with no tolerance: one frame too many in a unit would cut into the cycle of
    // the tone.
    EXPECT_EQ(runs, (std::vector<std::int64_t>{3 * c.unit, c.unit, c.unit, 3 * c.unit, 3 * c.unit}));
    // keyingof reads the first channel alone, so the second is compared with it here, frame by
    // frame of 4 bytes.
    if (c.channels == 2) {
        for (std::size_t at = 44; at + 4 <= wav.size(); at += 4)
            ASSERT_EQ(test::le16(wav, at), test::le16(wav, at + 2)) << "frame " << (at - 44) / 4;
    }
}

// --channels 2 alone keeps 11,025 Hz, unlike --stereo, which brings 44,100 Hz with it unless
// --rate names another. At 11,025 Hz the 48 cycles come to 661.5 frames and give 662; at 22,050 Hz
// they are exactly 1,323.
INSTANTIATE_TEST_SUITE_P(
    Cli, Layouts,
    testing::Values(LayoutCase{{"--rate", "8000"}, 8000, 1, 480},
                    LayoutCase{{"--rate", "11025", "--channels", "2"}, 11025, 2, 662},
                    LayoutCase{{"--channels=2"}, 11025, 2, 662},
                    LayoutCase{{"--rate", "16000"}, 16000, 1, 960},
                    LayoutCase{{"--rate", "22050", "--channels", "2"}, 22050, 2, 1323},
                    LayoutCase{{"--rate", "32000"}, 32000, 1, 1920},
                    LayoutCase{{"--rate", "44100", "--channels", "1"}, 44100, 1, 2646},
                    LayoutCase{{"--stereo", "--rate", "48000"}, 48000, 2, 2880},
                    LayoutCase{{"--rate", "48000", "--channels", "1"}, 48000, 1, 2880}),
    [](const testing::TestParamInfo<LayoutCase>& p) {
        // Two rows are 11,025 Hz in stereo, so the row's index is added to keep the names apart;
        // the framework refuses two tests of one name.
        return std::to_string(p.param.rate) + (p.param.channels == 1 ? "Mono" : "Stereo") +
               std::to_string(p.index);
    });

TEST_F(Run, TheDefaultLayoutsKeepTheirBytes) {
    test::writefile(dir.file("cq.txt"), "CQ DE JA1ZZ");
    // Writes over the same x.wav each time and returns its bytes. It uses EXPECT_EQ because an
    // ASSERT returns without a value, which a function with a result does not allow.
    const auto wav = [&](std::vector<std::string> args) {
        args.insert(args.end(), {"-q", "-o", dir.file("x.wav"), dir.file("cq.txt")});
        EXPECT_EQ(run(args), 0) << errors.str();
        return test::readfile(dir.file("x.wav"));
    };
    // The defaults spelled out must give the same bytes as no options at all, and --stereo the
    // same as its rate and channels.
    EXPECT_EQ(wav({"--rate", "11025", "--channels", "1"}), wav({}));
    EXPECT_EQ(wav({"--rate", "44100", "--channels", "2"}), wav({"--stereo"}));
    // 127 units of 662 frames of two channels.
    EXPECT_EQ(wav({"--channels", "2"}).size(), 44u + 4 * 662 * 127);
}

TEST(Progress, AppearsAfterASecondAndIsWipedAtTheEnd) {
    using namespace std::chrono;
    // The test's own clock. The line is given a function that reads this variable by reference, so
    // adding to it moves the time without waiting.
    steady_clock::time_point now{};
    std::ostringstream out;
    {
        ProgressLine line(out, "writing 'x.wav'", [&] { return now; });
        line.update(10, 100);
        now += milliseconds(999);
        line.update(20, 100);
        EXPECT_EQ(out.str(), "");  // quick work says nothing
        // Brings the time to 1,001 ms, just past the limit that 999 ms stayed under.
        now += milliseconds(2);
        line.update(30, 100);
        line.update(30, 100);  // the same percentage is not written again
        // Other numbers but a new percentage, 100, so the line is written again, starting with a
        // return so that it covers the old one.
        line.update(1000, 1000);
        EXPECT_EQ(out.str(), "\rkelvox-cli: writing 'x.wav' 30%\rkelvox-cli: writing 'x.wav' 100%");
        // Emptied just before the line goes out of scope, so that what follows comes from its
        // destructor alone.
        out.str("");
    }
    // 32 is the length of "kelvox-cli: writing 'x.wav' 100%", the longest text shown. Fewer blanks
    // would leave the end of it on the terminal.
    EXPECT_EQ(out.str(), "\r" + std::string(32, ' ') + "\r");  // gone when done
}

// Both are asked for, so they go to the text stream with status 0, in contrast to the messages on
// the error stream.
TEST_F(Run, HelpAndVersion) {
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_NE(text.str().find("Usage: kelvox-cli"), std::string::npos);
    for (const char* flag : {"--encoding ENC", "auto (default), utf-8, utf-16,", "-q, --quiet", "--dry-run",
                             "--signs SET", "classic (default) or itu", "--wabun-switch"})
        EXPECT_NE(text.str().find(flag), std::string::npos) << flag;
    // Short and long forms side by side, the texts in one column, a long text
    // continued under itself, and nothing wider than a terminal.
    EXPECT_NE(text.str().find("\n  -o, --output OUT       where the audio goes; its extension (.wav, .flac, .ogg,\n"
                              "                         .opus, .mp3) picks the format; '-' writes it to\n"),
              std::string::npos)
        << text.str();
    EXPECT_NE(text.str().find("\n      --stereo           44,100 Hz stereo"), std::string::npos) << text.str();
    for (const char* flag : {"-w, --wpm WPM", "-e, --effective SPEED", "--ramp MS", "KELVOX_PLAYER"})
        EXPECT_NE(text.str().find(flag), std::string::npos) << flag;
    std::istringstream lines(text.str());
    // 80 is the width of a usual terminal. The length is counted in bytes, so a character outside
    // ASCII would count more than once.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    EXPECT_EQ(run({"--version"}), 0);
    EXPECT_EQ(text.str(), "kelvox-cli 1.1.0.0\n");
}

// ---- The program itself ----
// kelvox-cli started as a user starts it: its arguments through the system
// (UTF-16 into wmain on Windows), its messages into files.

class Program : public testing::Test {
protected:
    // Puts the path of the built program, set by the build, in front of the arguments, then starts
    // it and returns its status and messages.
    static test::Ran run(std::vector<std::string> args) {
        args.insert(args.begin(), KELVOX_CLI_PROGRAM);
        return test::runprogram(args);
    }
    TempDir dir;
};

// 'E' at the defaults: 7 units of 662 frames of 2 bytes, and the 44-byte header.
constexpr std::size_t kWavOfE = 7 * 662 * 2 + 44;

TEST_F(Program, NamesInAnyScriptGoInAndOut) {
    // Beside the input, in a folder with a Japanese name.
    test::makefolder(dir.file("\u7df4\u7fd2"));                                 // 練習
    const std::string japanese = dir.file("\u7df4\u7fd2/\u30e2\u30fc\u30eb\u30b9.txt");  // モールス.txt
    test::writefile(japanese, "E");
    test::Ran r = run({"-q", japanese});
    EXPECT_EQ(r.status, 0) << r.errors;
    // The output takes its name from the input, so folder and name have to survive the way in and
    // the way out again.
    EXPECT_EQ(test::readfile(dir.file("\u7df4\u7fd2/\u30e2\u30fc\u30eb\u30b9.wav")).size(), kWavOfE);

    // Accented names, and an output named so that replaces a file there.
    const std::string accented = dir.file("caf\u00e9 na\u00efve.txt");
    const std::string output = dir.file("\u00c6r\u00f8sk\u00f8bing \u0395\u03bb\u03bb\u03ac\u03b4\u03b1.wav");
    test::writefile(accented, "E");
    // The old content is shorter than a header, so the size checked below proves that it was
    // replaced.
    test::writefile(output, "the user's old file");
    r = run({"-q", "-o", output, accented});
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(test::readfile(output).size(), kWavOfE);
    const std::vector<std::string> entries = dir.entries();
    // The folder, the accented text and the output: the conversion added no other entry.
    EXPECT_EQ(entries.size(), 3u);
    // Temporary files have names that start with a dot, so one left behind would show up here.
    EXPECT_TRUE(std::none_of(entries.begin(), entries.end(), [](const std::string& e) { return e[0] == '.'; }))
        << "a temporary file was left";

    // A name in a message comes out as it went in.
    const std::string missing = dir.file("\u898b\u3064\u304b\u3089\u306a\u3044.txt");  // 見つからない.txt
    r = run({"-q", missing});
    EXPECT_EQ(r.status, 1);
    // The message goes through a file as bytes, so the name must come back in the same UTF-8 the
    // test passed in.
    EXPECT_NE(r.errors.find(missing), std::string::npos) << r.errors;
}

// Windows' NUL is a device in every folder: written in place, never
// replaced by a file of that name.
TEST_F(Program, TheNullDeviceIsWrittenInPlace) {
    if (!test::kWindows) GTEST_SKIP() << "POSIX's null device is tried in the output tests, on a node of their own";
    test::writefile(dir.file("e.txt"), "E");
    // The device is reached by its bare name and also by a path into a folder, and both must be
    // written to without an error.
    for (const std::string& target : {std::string("NUL"), dir.file("NUL")}) {
        const test::Ran r = run({"-q", "-o", target, dir.file("e.txt")});
        EXPECT_EQ(r.status, 0) << target << ": " << r.errors;
    }
    // A NUL entry, or a temporary file meant to become one, would appear in this list.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"e.txt"});
}

// A user's Ctrl-C, or Ctrl-Break on Windows (SIGTERM elsewhere), in the
// middle of a long conversion.
struct StopCase {
    const char* name;
    // Picks the event to send: false for the interrupt, true for the break or, outside Windows,
    // SIGTERM.
    bool breakin;
    int posixstatus;  // 128 + the signal
};

class Stopped : public Program, public testing::WithParamInterface<StopCase> {};

// The audio is written to a temporary file and takes the target's name at the end, so a stop in
// the middle must leave the old target whole and clear the temporary file away.
TEST_P(Stopped, LeaveTheOldTargetAndNoTemporaryFile) {
    // Twenty hours of MP3: long enough to be stopped while it is written.
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "PARIS PARIS PARIS PARIS PARIS\r\n";
    test::writefile(dir.file("long.txt"), text);
    const std::string target = dir.file("out.mp3");
    // Known content, so that any touch to the target can be seen afterwards.
    test::writefile(target, "the user's old file");
    // A named temporary file everywhere, so that the test sees the writing start.
    test::ScopedEnv named("KELVOX_NO_TMPFILE", "1");
    test::Process program;
    std::string err;
    ASSERT_TRUE(program.start({KELVOX_CLI_PROGRAM, "-q", "-o", target, dir.file("long.txt")},
                              dir.file("stdout"), dir.file("stderr"), &err, GetParam().breakin))
        << err;
    // Looks for the temporary file, named after the target with a dot in front and more behind:
    // .out.mp3. and a suffix. Its appearance shows that the conversion has got as far as writing.
    const auto writing = [&] {
        for (const std::string& name : dir.entries())
            if (name.starts_with(".out.mp3.")) return true;
        return false;
    };
    // Waits up to 1,200 * 50 ms, one minute, and gives up early if the program ends by itself.
    // Sending the event before the writing starts would leave the clearing away untested.
    for (int i = 0; i < 1200 && program.running() && !writing(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(writing()) << "the conversion did not start writing: " << test::readfile(dir.file("stderr"));
    const bool sent = GetParam().breakin ? program.breakin(&err) : program.interrupt(&err);
    if (!sent && GetParam().breakin && test::kWindows)
        GTEST_SKIP() << "this system sends no Ctrl-Break (wine 8 delivers only Ctrl-C): " << err;
    ASSERT_TRUE(sent) << err;
    // The wait has a limit, so a program that ignores the event fails the test instead of blocking
    // it.
    ASSERT_TRUE(program.waitfor(60)) << "the program went on after the event";
    // Windows ends a process on Ctrl-C or Ctrl-Break with STATUS_CONTROL_C_EXIT.
    EXPECT_EQ(program.wait(), test::kWindows ? static_cast<int>(0xC000013A) : GetParam().posixstatus);
    // Compared inside EXPECT_TRUE, so a failure prints the message and not the contents of a large
    // MP3.
    EXPECT_TRUE(test::readfile(target) == "the user's old file") << "the old target was changed";
    // stdout and stderr are the program's captured output. A name starting with .out.mp3. here
    // would be the temporary file left behind.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"long.txt", "out.mp3", "stderr", "stdout"}));
}

// Outside Windows the expected statuses are 130 for SIGINT, signal 2, and 143 for SIGTERM, signal
// 15, as a shell reports a program ended by a signal.
INSTANTIATE_TEST_SUITE_P(Program, Stopped,
                         testing::Values(StopCase{"CtrlC", false, 128 + 2}, StopCase{"CtrlBreak", true, 128 + 15}),
                         [](const testing::TestParamInfo<StopCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kelvox
