#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "cli/cli.h"
#include "cli/progress.h"
#include "testutil.h"

namespace kelvox {
namespace {

using test::TempDir;

struct ArgsCase {
    const char* name;
    std::vector<std::string> args;
    int frequency, speed;
    bool stereo, quiet;
    std::string input, output;
};

class GoodArgs : public testing::TestWithParam<ArgsCase> {};

TEST_P(GoodArgs, AreUnderstood) {
    const ArgsCase& c = GetParam();
    CliOptions o;
    std::string err;
    ASSERT_TRUE(parseargs(c.args, &o, &err)) << err;
    EXPECT_EQ(o.settings.frequency, c.frequency);
    EXPECT_EQ(o.settings.speed, c.speed);
    EXPECT_EQ(o.settings.stereo, c.stereo);
    EXPECT_EQ(o.quiet, c.quiet);
    EXPECT_EQ(o.input, c.input);
    EXPECT_EQ(o.output, c.output);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, GoodArgs,
    testing::Values(
        ArgsCase{"Defaults", {"in.txt"}, 800, 100, false, false, "in.txt", ""},
        ArgsCase{"Short", {"-f", "100", "-s", "300", "--stereo", "-o", "o.wav", "in"}, 100, 300, true, false,
                 "in", "o.wav"},
        ArgsCase{"Joined", {"-f5000", "-s25", "-oo.wav", "in"}, 5000, 25, false, false, "in", "o.wav"},
        ArgsCase{"Bundled", {"-qo", "o.wav", "in"}, 800, 100, false, true, "in", "o.wav"},
        ArgsCase{"BundledJoined", {"-qs60", "in"}, 800, 60, false, true, "in", ""},
        ArgsCase{"Long", {"--frequency=440", "--speed", "60", "--output=-", "-"}, 440, 60, false, false, "-",
                 "-"},
        ArgsCase{"Abbreviated", {"--spe", "60", "--freq=440", "--ster", "--qui", "in"}, 440, 60, true, true,
                 "in", ""},
        ArgsCase{"AfterTheInput", {"in", "-s", "60", "--stereo", "-qo", "o.wav"}, 800, 60, true, true, "in",
                 "o.wav"},
        ArgsCase{"StandardInputThenOptions", {"-", "-o", "o.wav"}, 800, 100, false, false, "-", "o.wav"},
        ArgsCase{"ValueStartingWithDash", {"-o", "-s", "in"}, 800, 100, false, false, "in", "-s"},
        ArgsCase{"DashDash", {"-q", "--", "-file"}, 800, 100, false, true, "-file", ""},
        ArgsCase{"DashDashBeforeAnOptionLikeInput", {"-s", "30", "--", "--speed=60"}, 800, 30, false, false,
                 "--speed=60", ""}),
    [](const testing::TestParamInfo<ArgsCase>& p) { return std::string(p.param.name); });

struct BadArgsCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> message;  // parts of the message
};

class BadArgs : public testing::TestWithParam<BadArgsCase> {};

TEST_P(BadArgs, AreRefusedWithExitStatus2) {
    std::ostringstream text, errors;
    const int status = runcli(GetParam().args, {0, 1, &text, &errors, nullptr});
    EXPECT_EQ(status, 2);
    const std::string said = errors.str();
    EXPECT_EQ(said.rfind("kelvox-cli: ", 0), 0u) << said;
    EXPECT_TRUE(said.ends_with(".\nTry 'kelvox-cli --help'.\n")) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
    for (const std::string& part : GetParam().message) EXPECT_NE(said.find(part), std::string::npos) << said;
    EXPECT_EQ(text.str(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cli, BadArgs,
    testing::Values(
        BadArgsCase{"FrequencyLow", {"-f", "99", "in"}, {"from 100 to 5000 Hz", "'99'"}},
        BadArgsCase{"FrequencyHigh", {"-f", "5001", "in"}, {"from 100 to 5000 Hz"}},
        BadArgsCase{"FrequencyNotANumber", {"-f", "8k", "in"}, {"from 100 to 5000 Hz"}},
        BadArgsCase{"FrequencyEmpty", {"--frequency=", "in"}, {"from 100 to 5000 Hz"}},
        BadArgsCase{"SpeedLow", {"-s", "20", "in"}, {"from 25 to 300"}},
        BadArgsCase{"SpeedFraction", {"-s", "30.5", "in"}, {"from 25 to 300"}},
        BadArgsCase{"SpeedHuge", {"-s", "99999999999999", "in"}, {"from 25 to 300"}},
        BadArgsCase{"MissingValue", {"in", "-s"}, {"option -s needs a value"}},
        BadArgsCase{"MissingValueInBundle", {"in", "-qo"}, {"option -o needs a value"}},
        BadArgsCase{"MissingValueLong", {"in", "--spe"}, {"option --speed needs a value"}},
        BadArgsCase{"OutputEmpty", {"--output=", "in"}, {"--output needs a file name"}},
        BadArgsCase{"Unknown", {"--loud", "in"}, {"unknown option '--loud'."}},
        BadArgsCase{"UnknownWithValue", {"--loud=yes", "in"}, {"unknown option '--loud'."}},
        BadArgsCase{"UnknownShort", {"-x", "in"}, {"unknown option '-x'."}},
        BadArgsCase{"UnknownInBundle", {"-qx", "in"}, {"unknown option '-x'."}},
        BadArgsCase{"Ambiguous", {"--s", "60", "in"}, {"'--s' is ambiguous", "--speed", "--stereo"}},
        BadArgsCase{"SwitchGivenAValue", {"--stereo=yes", "in"}, {"option --stereo takes no value"}},
        BadArgsCase{"NoInput", {}, {"no input"}},
        BadArgsCase{"TwoInputs", {"a", "b"}, {"only one"}},
        BadArgsCase{"OptionAfterDashDashIsAnInput", {"in", "--", "-s", "60"}, {"only one"}},
        BadArgsCase{"StdinWithoutOutput", {"-"}, {"-o"}},
        BadArgsCase{"PlayToStdout", {"--play", "-o", "-", "in"}, {"--play"}},
        BadArgsCase{"EncodingUnknown", {"--encoding", "latin1", "in"}, {"auto, cp932 or utf-8", "'latin1'"}},
        BadArgsCase{"EncodingEmpty", {"--encoding=", "in"}, {"auto, cp932 or utf-8"}},
        BadArgsCase{"EncodingMissing", {"in", "--encoding"}, {"needs a value"}},
        BadArgsCase{"DryRunWithPlay", {"--dry-run", "--play", "in"}, {"--dry-run"}},
        BadArgsCase{"SignsUnknown", {"--signs", "wabun", "in"}, {"classic or itu", "'wabun'"}},
        BadArgsCase{"WabunSwitchGivenAValue", {"--wabun-switch=yes", "in"}, {"--wabun-switch takes no value"}}),
    [](const testing::TestParamInfo<BadArgsCase>& p) { return std::string(p.param.name); });

TEST(Cli, SignsAndTheWabunSwitch) {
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

TEST(Cli, EachParseStartsAfresh) {
    // The first parse stops inside a bundle and after an operand; the next
    // must not carry on from there.
    CliOptions first;
    std::string err;
    EXPECT_FALSE(parseargs({"a", "-xq"}, &first, &err));
    CliOptions second;
    ASSERT_TRUE(parseargs({"-s", "60", "b"}, &second, &err)) << err;
    EXPECT_FALSE(second.quiet);
    EXPECT_EQ(second.settings.speed, 60);
    EXPECT_EQ(second.input, "b");
}

// Remembers what it was asked to play.
class FakeLauncher : public Launcher {
public:
    bool play(const std::string& path, std::string* err) override {
        played.push_back(path);
        if (fail) *err = "no player here.";
        return !fail;
    }
    bool openurl(const std::string&, std::string*) override { return true; }
    std::vector<std::string> played;
    bool fail = false;
};

class Run : public testing::Test {
protected:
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
    EXPECT_EQ(test::readfile(dir.file("e.wav")).size(), 9312u);
    EXPECT_EQ(errors.str() + text.str(), "");
    EXPECT_TRUE(launcher.played.empty());
}

TEST_F(Run, SettingsReachTheFile) {
    test::writefile(dir.file("e.txt"), "E");
    EXPECT_EQ(run({"--stereo", "-o", dir.file("s.wav"), dir.file("e.txt")}), 0);
    EXPECT_EQ(test::readfile(dir.file("s.wav")).size(), 74132u);
    EXPECT_EQ(run({"-f", "100", "-s", "300", "-o", dir.file("f.wav"), dir.file("e.txt")}), 0);
    EXPECT_EQ(test::le32(test::readfile(dir.file("f.wav")), 40), 7u * 220 * 2);
}

TEST_F(Run, StandardInputToStandardOutput) {
    test::writefile(dir.file("e.txt"), "E");
    const int in = ::open(dir.file("e.txt").c_str(), O_RDONLY);
    const int out = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(run({"-q", "-o", "-", "-"}, in, out), 0);
    ::close(in);
    ::close(out);
    EXPECT_EQ(errors.str(), "");
    ASSERT_EQ(run({dir.file("e.txt")}), 0);
    EXPECT_EQ(test::readfile(dir.file("out")), test::readfile(dir.file("e.wav")));
}

TEST_F(Run, AMissingInputCannotBeOpened) {
    EXPECT_EQ(run({dir.file("gone.txt")}), 1);
    EXPECT_NE(errors.str().find("Can't Open File."), std::string::npos);
    EXPECT_NE(errors.str().find("gone.txt"), std::string::npos);
    EXPECT_NE(errors.str().find("No such file or directory"), std::string::npos);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

TEST_F(Run, FailuresNameTheFileAndExit1) {
    test::writefile(dir.file("a.wav"), "CQ");
    EXPECT_EQ(run({dir.file("a.wav")}), 1);  // the derived output is the input
    EXPECT_NE(errors.str().find("a.wav"), std::string::npos);
    EXPECT_EQ(test::readfile(dir.file("a.wav")), "CQ");
    EXPECT_EQ(run({dir.path()}), 1);  // a folder as input
    EXPECT_NE(errors.str().find("Is a directory"), std::string::npos) << errors.str();
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"a.wav"});
}

TEST_F(Run, PlayStartsThePlayerOnTheFinishedFile) {
    test::writefile(dir.file("e.txt"), "E");
    EXPECT_EQ(run({"--play", dir.file("e.txt")}), 0);
    ASSERT_EQ(launcher.played, std::vector<std::string>{dir.file("e.wav")});
    EXPECT_EQ(test::readfile(dir.file("e.wav")).size(), 9312u);

    launcher.fail = true;
    EXPECT_EQ(run({"--play", dir.file("e.txt")}), 0);
    EXPECT_NE(errors.str().find("warning"), std::string::npos);
    EXPECT_TRUE(test::exists(dir.file("e.wav")));
}

TEST_F(Run, NoPlayerWhenTheRenderFailed) {
    test::writefile(dir.file("e.txt"), "E");
    EXPECT_EQ(run({"--play", "-o", dir.file("missing/e.wav"), dir.file("e.txt")}), 1);
    EXPECT_TRUE(launcher.played.empty());
}

TEST_F(Run, TheEncodingReachesTheReader) {
    // ア in UTF-8 is E3 82 A2. Read as UTF-8 it is ｱ --.--: 13 units of marks,
    // 7 of gaps and the 3-unit lead-in, 23 * 662 frames * 2 bytes + 44.
    // Read as code page 932 it is a double-byte character and 0xA2, neither
    // with a code: the lead-in alone, 3 * 662 * 2 + 44.
    test::writefile(dir.file("a.txt"), "ア");
    const std::pair<std::vector<std::string>, std::size_t> cases[] = {
        {{}, 30496}, {{"--encoding", "auto"}, 30496}, {{"--encoding=utf-8"}, 30496}, {{"--encoding", "cp932"}, 4016}};
    for (const auto& [flags, size] : cases) {
        std::vector<std::string> args = flags;
        args.insert(args.end(), {"-q", "-o", dir.file("a.wav"), dir.file("a.txt")});
        EXPECT_EQ(run(args), 0) << errors.str();
        EXPECT_EQ(test::readfile(dir.file("a.wav")).size(), size) << testing::PrintToString(flags);
    }
}

TEST_F(Run, ASummaryGoesToStandardError) {
    // ガ sends ｶ .-.. and ﾞ .. (12 + 6 units with the lead-in of 3: 21), 漢
    // and / have no code. 21 * 662 * 2 + 44 = 27,848 bytes; 21 * 662 / 11,025
    // = 1.26 seconds.
    test::writefile(dir.file("k.txt"), "ガ漢/");
    EXPECT_EQ(run({dir.file("k.txt")}), 0);
    EXPECT_EQ(errors.str(),
              "kelvox-cli: 1 character sent (text read as UTF-8).\n"
              "kelvox-cli: 2 characters have no Morse code: 漢 ×1, / ×1.\n"
              "kelvox-cli: wrote '" + dir.file("k.wav") + "': 1.3 seconds, 27,848 bytes.\n");
    EXPECT_EQ(test::readfile(dir.file("k.wav")).size(), 27848u);
    EXPECT_EQ(text.str(), "");
}

TEST_F(Run, TheItuSignsSendACallSignWithItsSlashAndAProsignAsOne) {
    test::writefile(dir.file("c.txt"), "ja1zz/1 <sk> <ar>");
    EXPECT_EQ(run({"--dry-run", dir.file("c.txt")}), 0);
    EXPECT_NE(errors.str().find("10 characters sent"), std::string::npos) << errors.str();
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
    EXPECT_EQ(run({"-q", "--wabun-switch", "-o", dir.file("do.wav"), dir.file("k.txt")}), 0);
    EXPECT_EQ(test::readfile(dir.file("do.wav")).size(), 57u * 662 * 2 + 44);
}

TEST_F(Run, DryRunSummarisesAndWritesNothing) {
    test::writefile(dir.file("k.txt"), "ガ漢/");
    EXPECT_EQ(run({"--dry-run", dir.file("k.txt")}), 0);
    EXPECT_NE(errors.str().find("2 characters have no Morse code"), std::string::npos) << errors.str();
    EXPECT_NE(errors.str().find("nothing written; '" + dir.file("k.wav") + "' would hold 1.3 seconds, 27,848 bytes"),
              std::string::npos)
        << errors.str();
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"k.txt"});

    const int out = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(run({"--dry-run", "-o", "-", dir.file("k.txt")}, 0, out), 0);
    ::close(out);
    EXPECT_EQ(test::readfile(dir.file("out")), "");

    EXPECT_EQ(run({"--dry-run", "-q", dir.file("k.txt")}), 0);
    EXPECT_EQ(errors.str(), "");
}

TEST_F(Run, DryRunStillRefusesWhatARunWould) {
    test::writefile(dir.file("a.wav"), "CQ");
    EXPECT_EQ(run({"--dry-run", dir.file("a.wav")}), 1);
    EXPECT_NE(errors.str().find("input text itself"), std::string::npos) << errors.str();
    EXPECT_EQ(test::readfile(dir.file("a.wav")), "CQ");
}

TEST_F(Run, AQuickRenderShowsNoProgressEvenOnATerminal) {
    test::writefile(dir.file("e.txt"), "E");
    text.str("");
    errors.str("");
    EXPECT_EQ(runcli({"-q", dir.file("e.txt")}, {0, 1, &text, &errors, &launcher, true}), 0);
    EXPECT_EQ(errors.str(), "");
}

TEST(Progress, AppearsAfterASecondAndIsWipedAtTheEnd) {
    using namespace std::chrono;
    steady_clock::time_point now{};
    std::ostringstream out;
    {
        ProgressLine line(out, "writing 'x.wav'", [&] { return now; });
        line.update(10, 100);
        now += milliseconds(999);
        line.update(20, 100);
        EXPECT_EQ(out.str(), "");  // quick work says nothing
        now += milliseconds(2);
        line.update(30, 100);
        line.update(30, 100);  // the same percentage is not written again
        line.update(1000, 1000);
        EXPECT_EQ(out.str(), "\rkelvox-cli: writing 'x.wav' 30%\rkelvox-cli: writing 'x.wav' 100%");
        out.str("");
    }
    EXPECT_EQ(out.str(), "\r" + std::string(32, ' ') + "\r");  // gone when done
}

TEST_F(Run, HelpAndVersion) {
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_NE(text.str().find("Usage: kelvox-cli"), std::string::npos);
    for (const char* flag : {"--encoding ENC", "auto (default), cp932 or utf-8", "-q, --quiet", "--dry-run",
                             "--signs SET", "classic (default) or itu", "--wabun-switch"})
        EXPECT_NE(text.str().find(flag), std::string::npos) << flag;
    // Short and long forms side by side, the texts in one column, a long text
    // continued under itself, and nothing wider than a terminal.
    EXPECT_NE(text.str().find("\n  -o, --output OUT    where the WAV goes; '-' writes it to standard output\n"
                              "                      (default: INPUT with the extension .wav)\n"),
              std::string::npos)
        << text.str();
    EXPECT_NE(text.str().find("\n      --stereo        44,100 Hz stereo"), std::string::npos) << text.str();
    std::istringstream lines(text.str());
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    EXPECT_EQ(run({"--version"}), 0);
    EXPECT_EQ(text.str(), "kelvox-cli 1.1.0.0\n");
}

}  // namespace
}  // namespace kelvox
