// kelvox.conf: the file as lines (kept as written when keys change), where it
// lives, kelvox-cli reading it before its arguments, and the settings the
// windows keep in it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

#include "app/configfile.h"
#include "app/platform.h"
#include "app/windowsettings.h"
#include "cli/cli.h"
#include "testutil.h"

namespace kelvox {
namespace {

using test::TempDir;

// These tests pin down one configuration file from its bytes up to the programs that use it. Text
// is parsed into lines and entries, changed through keys and written back, then located, loaded
// and saved on disk. The middle tests run kelvox-cli in a temporary folder and compare exit
// status, messages and output bytes with runs that give the same settings as arguments. The last
// ones turn a file into window settings and back, where writing takes the settings before and
// after a change and touches only what differs between them. Messages are compared in full in most
// of the failure tests, so rewording one in the program means changing it here too.
ConfigFile parsed(const std::string& text) {
    ConfigFile file;
    std::string err;
    EXPECT_TRUE(file.parse(text, "kelvox.conf", &err)) << err;
    return file;
}

// ---- The file as lines ----

TEST(ConfigFile, ReadsKeysValuesCommentsAndBlanks) {
    const ConfigFile file = parsed(
        "\xEF\xBB\xBF# my settings\r\n"
        "\r\n"
        "  wpm=20  \r\n"
        "\ttitle =  Lesson #1 = CQ  \r\n"
        "comment =\r\n"
        "   # indented comment\r\n"
        "artist = JA1ZZZ");
    const std::vector<ConfigFile::Entry> entries = file.entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].key, "wpm");
    EXPECT_EQ(entries[0].value, "20");
    EXPECT_EQ(entries[0].line, 3);
    // A value runs to its line's end, '#' and '=' included, without the blanks around it.
    EXPECT_EQ(entries[1].value, "Lesson #1 = CQ");
    // A key with nothing after its '=' is still an entry, holding an empty value. That differs
    // from a key that is absent, for which find returns null below.
    EXPECT_EQ(entries[2].value, "");
    EXPECT_EQ(entries[3].line, 7);
    EXPECT_EQ(*file.find("artist"), "JA1ZZZ");
    EXPECT_EQ(file.find("speed"), nullptr);
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores
// and must be unique within its suite.
struct BadFileCase {
    const char* name;
    std::string text;
    std::string message;  // all of it, after "'kelvox.conf' "
};

class BadFiles : public testing::TestWithParam<BadFileCase> {};

// The file name in the message is the one handed to parse, which gets its text as a string; no
// file of that name is opened here.
TEST_P(BadFiles, AreRefusedWithTheLineNumber) {
    ConfigFile file;
    std::string err;
    EXPECT_FALSE(file.parse(GetParam().text, "kelvox.conf", &err));
    EXPECT_EQ(err, "'kelvox.conf' " + GetParam().message);
}

// Starts at the colon so that each case can put its own "line N" in front. The kelvox-cli cases
// further down use it too, which ties both to one wording.
const std::string kNotKeyValue =
    ": a line must be KEY = VALUE with the long name of one of kelvox-cli's options as KEY (wpm = 20), a "
    "comment starting with '#', or blank.";

INSTANTIATE_TEST_SUITE_P(
    Config, BadFiles,
    testing::Values(BadFileCase{"NoEquals", "# ok\nwpm 20\n", "line 2" + kNotKeyValue},
                    BadFileCase{"NoKey", "\n\n = 20\n", "line 3" + kNotKeyValue},
                    BadFileCase{"DashesKept", "--wpm = 20\n", "line 1" + kNotKeyValue},
                    BadFileCase{"BlankInKey", "w pm = 20\n", "line 1" + kNotKeyValue},
                    BadFileCase{"GivenTwice", "ramp = 5\r\n# again\r\nramp = 6\r\n",
                                "line 3: 'ramp' is set a second time (first on line 1)."},
                    BadFileCase{"NotUtf8", "title = ok\ntitle2 = Gr\xFC\xDF" "e\n",
                                "line 2: the line is not valid UTF-8; save the file as UTF-8."}),
    [](const testing::TestParamInfo<BadFileCase>& p) { return std::string(p.param.name); });

// Parsing has to keep everything it does not use: the byte order mark, blanks around '=', line
// ends that differ from line to line, a missing last line end and a lone CR. Saving a file after
// changing one key relies on this, since the other lines are written from what was kept.
TEST(ConfigFile, GivesBackItsTextByteForByte) {
    for (const std::string& text :
         {std::string(), std::string("wpm = 20\n"), std::string("\xEF\xBB\xBFwpm=20\r\n# c\r\n\r\n"),
          std::string("  ramp\t=\t5  \n#x\nsigns = itu"), std::string("\n\n\n"), std::string("a = 1\r\nb = 2\nc = 3"),
          std::string("a = 1\r\nb = 2\r"), std::string("\r")})
        EXPECT_EQ(parsed(text).text(), text);
}

TEST(ConfigFile, SettingAKeyChangesOnlyItsValue) {
    // "5   # soft" is the whole value of ramp, because a '#' after a value starts no comment.
    // Setting ramp to 8 therefore replaces that text as well, while the indent and the two blanks
    // after '=' stay.
    ConfigFile file = parsed("# practice\r\n  ramp =  5   # soft\r\nsigns=itu\r\n\r\nunknown-key = kept\r\ncomment =\r\n");
    file.set("ramp", "8");
    file.set("signs", "classic");
    // The line "comment =" has no blank after its '=', so one is put in before the new value.
    // "signs=itu" is written tight around a value and stays tight.
    file.set("comment", "QRL?");
    EXPECT_EQ(file.text(), "# practice\r\n  ramp =  8\r\nsigns=classic\r\n\r\nunknown-key = kept\r\ncomment = QRL?\r\n");
    EXPECT_EQ(*file.find("ramp"), "8");
}

TEST(ConfigFile, ANewKeyGoesAtTheEndInTheFilesLineEnds) {
    ConfigFile file = parsed("# mine\r\nwpm = 20");
    // The line break inside the value becomes a blank; written as it is, "lines" would stand on a
    // line of its own, which is not KEY = VALUE and would make the file unreadable. The old last
    // line had no end, so it gets a CRLF first, or the new key would join the value of wpm.
    file.set("title", "two\nlines");  // a value stays on its line
    EXPECT_EQ(file.text(), "# mine\r\nwpm = 20\r\ntitle = two lines\r\n");
    // A file cut between the CR and the LF of its last line.
    ConfigFile cut = parsed("wpm = 20\r\nartist = JA1ZZZ\r");
    // The CR left at the end is taken as part of a line end and not of the value. Adding a key
    // then completes it to CRLF instead of putting a second line end after it.
    EXPECT_EQ(*cut.find("artist"), "JA1ZZZ");
    cut.set("ramp", "5");
    EXPECT_EQ(cut.text(), "wpm = 20\r\nartist = JA1ZZZ\r\nramp = 5\r\n");
    // With no line to copy the ending from, a new key ends in a plain LF.
    ConfigFile empty = parsed("");
    empty.set("stereo", "yes");
    EXPECT_EQ(empty.text(), "stereo = yes\n");
}

TEST(ConfigFile, RemovingAKeyRemovesItsLineAlone) {
    ConfigFile file = parsed("# a\nbitrate = 32\n# b\nformat = mp3\n");
    file.remove("bitrate");
    file.remove("effective");  // not there: nothing happens
    EXPECT_EQ(file.text(), "# a\n# b\nformat = mp3\n");
    EXPECT_EQ(file.lineof("format"), 3);
}

TEST(ConfigFile, AMissingFileIsNoErrorAndAFolderIs) {
    TempDir dir;
    // Starts with an entry in it, so that the empty list after loading shows that a missing file
    // clears what the object held before.
    ConfigFile file = parsed("wpm = 20\n");
    bool missing = false;
    std::string err;
    ASSERT_TRUE(loadconfig(dir.file("none.conf"), &file, &missing, &err)) << err;
    EXPECT_TRUE(missing);
    EXPECT_TRUE(file.entries().empty());
    // The flag is still true from the load before, so this also checks that loadconfig sets it to
    // false when it fails for another reason than a missing file.
    EXPECT_FALSE(loadconfig(dir.path(), &file, &missing, &err));
    EXPECT_FALSE(missing);
    EXPECT_NE(err.find("Could not read the configuration file '" + dir.path() + "'"), std::string::npos) << err;
}

// Neither config nor config/kelvox exists yet, so saveconfig has to make both levels.
TEST(ConfigFile, IsSavedWholeIntoAFolderMadeForIt) {
    TempDir dir;
    const std::string path = dir.file("config/kelvox/kelvox.conf");
    ConfigFile file = parsed("# mine\nwpm = 20\n");
    file.set("ramp", "5");
    std::string err;
    ASSERT_TRUE(saveconfig(path, file, &err)) << err;
    EXPECT_EQ(test::readfile(path), "# mine\nwpm = 20\nramp = 5\n");
    // The folder holds the finished file and nothing else, so a save leaves no helper file behind.
    EXPECT_EQ(TempDir::entriesof(dir.file("config/kelvox")), std::vector<std::string>{"kelvox.conf"});
    ConfigFile back;
    // Starts true so that the check below proves loadconfig cleared it for a file that exists.
    bool missing = true;
    ASSERT_TRUE(loadconfig(path, &back, &missing, &err)) << err;
    EXPECT_FALSE(missing);
    EXPECT_EQ(back.text(), file.text());
}

// ---- Where it lives ----

TEST(ConfigPath, FollowsXdgConfigHomeThenHome) {
    if (test::kWindows) GTEST_SKIP() << "Windows keeps settings under %APPDATA%";
    test::ScopedEnv xdg("XDG_CONFIG_HOME"), home("HOME");
    // HOME stays set while XDG_CONFIG_HOME goes through absolute, relative, empty and unset. The
    // last three all fall back to .config below HOME.
    home.set("/home/ja1zzz");
    xdg.set("/etc/xdg-me");
    EXPECT_EQ(configpath(), "/etc/xdg-me/kelvox/kelvox.conf");
    xdg.set("relative/config");  // not absolute: the base directory rules ignore it
    EXPECT_EQ(configpath(), "/home/ja1zzz/.config/kelvox/kelvox.conf");
    xdg.set("");
    EXPECT_EQ(configpath(), "/home/ja1zzz/.config/kelvox/kelvox.conf");
    xdg.set(std::nullopt);
    EXPECT_EQ(configpath(), "/home/ja1zzz/.config/kelvox/kelvox.conf");
    // With both variables unset there is no place for the file, and the path is empty, not a
    // relative one that would depend on the current folder.
    home.set(std::nullopt);
    EXPECT_EQ(configpath(), "");
}

TEST(ConfigPath, FollowsAppData) {
    if (!test::kWindows) GTEST_SKIP() << "only Windows has %APPDATA%";
    test::ScopedEnv appdata("APPDATA");
    // The expected path holds the same name, so the variable must be read without losing
    // characters that a narrow code page might lack.
    appdata.set("C:\\Users\\J\u00f6rg\\AppData\\Roaming");  // a name beyond ASCII survives
    EXPECT_EQ(configpath(), "C:\\Users\\J\u00f6rg\\AppData\\Roaming\\kelvox\\kelvox.conf");
    appdata.set(std::nullopt);
    EXPECT_EQ(configpath(), "");
}

// ---- kelvox-cli with a file ----

class CliConfig : public testing::Test {
protected:
    // Runs kelvox-cli with `config` as its usual configuration file.
    int run(const std::vector<std::string>& args, const std::string& config) {
        // Only the error stream is cleared, so it holds the latest run alone. What goes to text
        // piles up across runs, and a test that reads it has to clear it itself.
        errors.str("");
        CliIo io{0, 1, &text, &errors, nullptr};
        io.config = config;
        return runcli(args, io);
    }
    // The bytes kelvox-cli writes for `args` (then -o OUT and the input).
    std::string audio(std::vector<std::string> args, const std::string& config, const std::string& out = "out.wav") {
        // The arguments are a copy, so adding to them leaves the caller's list alone. The added -o
        // comes after the case's own arguments and its extension takes part in choosing the
        // format, so a caller that wants MP3 passes a matching out name.
        args.insert(args.end(), {"-q", "-o", dir.file(out), input});
        const int status = run(args, config);
        EXPECT_EQ(status, 0) << errors.str();
        const std::string bytes = test::readfile(dir.file(out));
        // Removed once read, so that the next call cannot be given the bytes of this one and the
        // folder's listing stays as it was.
        std::filesystem::remove(dir.file(out));
        return bytes;
    }
    // Writes to the same path each time, so a second call in one test replaces the first
    // configuration. The returned path is what run takes as its config.
    std::string conf(const std::string& lines) {
        test::writefile(dir.file("kelvox.conf"), lines);
        return dir.file("kelvox.conf");
    }
    // Each test gets its own input text, written before its body runs; the path is already set by
    // then, as the members are built before SetUp is called.
    void SetUp() override { test::writefile(input, "cq de ja1zzz k"); }

    // Has to be declared before input, which is built from it: members are initialised in the
    // order of their declaration.
    TempDir dir;
    const std::string input = dir.file("cq.txt");
    std::ostringstream text, errors;
};

// The file with args must give the same audio as same with no file at all. Comparing bytes needs
// no knowledge of how a setting changes the sound.
struct PrecedenceCase {
    const char* name;
    std::string file;
    std::vector<std::string> args;  // on the command line
    std::vector<std::string> same;  // the same settings without a file
};

class Precedence : public CliConfig, public testing::WithParamInterface<PrecedenceCase> {};

// Both runs write out.wav in turn, and audio removes it after each, so they cannot see each
// other's output. Either may go first: the one for same is given no configuration, whether or not
// the file is already on disk.
TEST_P(Precedence, TheFileComesFirstAndTheCommandLineOverrides) {
    const PrecedenceCase& c = GetParam();
    EXPECT_EQ(audio(c.args, conf(c.file)), audio(c.same, ""));
}

// A word counts as five characters, which is how the units are compared: -w 20 over the file's
// speed = 60 equals -s 100. A speed on the command line replaces the file's speed even when the
// other unit was used there, although the two together within one file are refused.
INSTANTIATE_TEST_SUITE_P(
    Config, Precedence,
    testing::Values(
        PrecedenceCase{"FileAlone", "# practice\nfrequency = 600\nwpm = 18\neffective = 10\nramp = 5\n", {},
                       {"-f", "600", "-w", "18", "-e", "10", "--ramp", "5"}},
        PrecedenceCase{"CommandLineOverrides", "frequency = 600\nramp = 5\n", {"-f", "700", "--ramp=2"},
                       {"-f", "700", "--ramp", "2"}},
        PrecedenceCase{"SpeedOverFilesWpm", "wpm = 20\n", {"-s", "120"}, {"-s", "120"}},
        PrecedenceCase{"WpmOverFilesSpeed", "speed = 60\n", {"-w", "20"}, {"-s", "100"}},
        // The file's effective speed is in the file's unit (10 wpm: 50 a
        // minute), whatever the command line's speed is in.
        PrecedenceCase{"FilesEffectiveInItsOwnUnit", "wpm = 20\neffective = 10\n", {"-s", "150"},
                       {"-s", "150", "-e", "50"}},
        PrecedenceCase{"CommandLinesEffectiveInTheFilesUnit", "wpm = 20\n", {"-e", "10"}, {"-w", "20", "-e", "10"}},
        PrecedenceCase{"Switches", "stereo = yes\nwabun-switch = no\n", {}, {"--stereo"}},
        PrecedenceCase{"SignsAndTags", "signs = itu\nwabun-switch = yes\ntitle = Lesson 1\nartist = JA1ZZZ\n", {},
                       {"--signs", "itu", "--wabun-switch", "--title", "Lesson 1", "--artist", "JA1ZZZ"}},
        // -o out.wav chooses WAV over the file's MP3, and the file's bitrate,
        // which was the MP3's, goes with it.
        PrecedenceCase{"OutputsFormatOverFilesAndItsBitrate", "format = mp3\nbitrate = 32\n", {}, {}}),
    [](const testing::TestParamInfo<PrecedenceCase>& p) { return std::string(p.param.name); });

TEST_F(CliConfig, TheFilesFormatAndBitrateMakeTheOutput) {
    const std::string config = conf("format = mp3\nbitrate = 32\n");
    // Without -o the output is named after the input, with the extension of the file's format:
    // cq.txt gives cq.mp3 in the same folder.
    ASSERT_EQ(run({"-q", input}, config), 0) << errors.str();
    const std::string written = test::readfile(dir.file("cq.mp3"));
    // The second run writes to the same name, so the first result goes away and the later read can
    // only find the second.
    std::filesystem::remove(dir.file("cq.mp3"));
    ASSERT_EQ(run({"-q", "--no-config", "--format", "mp3", "-b", "32", input}, ""), 0) << errors.str();
    EXPECT_EQ(written, test::readfile(dir.file("cq.mp3")));
    // Guards against a bitrate that is quietly dropped: if 32 had no effect, or were the default,
    // both runs above would agree and prove nothing.
    EXPECT_NE(written, audio({"--format", "mp3"}, "", "default.mp3"));
}

TEST_F(CliConfig, WithoutAFileEveryOutputIsAsItWas) {
    // The sound made with no configuration path at all is the measure for the two cases below.
    const std::string wav = audio({}, "");
    // Leaves out -q, which audio adds, so that the summary is written to the error stream.
    run({input}, "");
    // Copied now because the next run clears the stream.
    const std::string said = errors.str();
    // The usual file is missing: nothing changes, not even the summary.
    EXPECT_EQ(audio({}, dir.file("missing/kelvox.conf")), wav);
    run({input}, dir.file("missing/kelvox.conf"));
    EXPECT_EQ(errors.str(), said);
    EXPECT_EQ(said.find("settings read"), std::string::npos);
    // An empty file is read, and changes nothing but the summary's first line.
    EXPECT_EQ(audio({}, conf("# nothing set\n")), wav);
    run({input}, dir.file("kelvox.conf"));
    EXPECT_EQ(errors.str(), "kelvox-cli: settings read from '" + dir.file("kelvox.conf") + "'.\n" + said);
}

TEST_F(CliConfig, ConfigReadsAnotherFileAndNoConfigNone) {
    // Every run below that is given this file and still sounds at 700 Hz, or as the default, shows
    // that it was not read.
    const std::string usual = conf("frequency = 600\n");
    test::writefile(dir.file("other.conf"), "frequency = 700\n");
    const std::string at700 = audio({"-f", "700"}, "");
    // The file named by --config takes the place of the usual one; their settings are not merged.
    // The next line gives the same option in its joined form, with no usual file.
    EXPECT_EQ(audio({"--config", dir.file("other.conf")}, usual), at700);
    EXPECT_EQ(audio({"--config=" + dir.file("other.conf")}, ""), at700);
    EXPECT_EQ(audio({"--no-config"}, usual), audio({}, ""));
    EXPECT_EQ(audio({"--no-config", "-f", "700"}, usual), at700);
    run({input}, usual);
    // Searching backwards from position 0 can only match at the very start, so this asks whether
    // the messages begin with that line. The summary that follows is left open.
    EXPECT_EQ(errors.str().rfind("kelvox-cli: settings read from '" + usual + "'.\n", 0), 0u) << errors.str();
}

struct ConfigErrorCase {
    const char* name;
    std::string file;
    std::vector<std::string> args;
    std::string message;  // the whole first line, after "kelvox-cli: 'FILE' "
};

class ConfigErrors : public CliConfig, public testing::WithParamInterface<ConfigErrorCase> {};

TEST_P(ConfigErrors, NameTheFileAndLineAndWriteNothing) {
    const ConfigErrorCase& c = GetParam();
    std::vector<std::string> args = c.args;
    args.push_back(input);
    EXPECT_EQ(run(args, conf(c.file)), 2);
    EXPECT_EQ(errors.str(), "kelvox-cli: '" + dir.file("kelvox.conf") + "' " + c.message +
                                "\nTry 'kelvox-cli --help'.\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"cq.txt", "kelvox.conf"}));
}

INSTANTIATE_TEST_SUITE_P(
    Config, ConfigErrors,
    testing::Values(
        ConfigErrorCase{"UnknownKey", "# mine\nloud = yes\n", {}, "line 2: unknown option 'loud'."},
        ConfigErrorCase{"AbbreviatedKey", "freq = 600\n", {}, "line 1: unknown option 'freq'."},
        ConfigErrorCase{"Output", "wpm = 20\noutput = x.wav\n", {},
                        "line 2: --output belongs on the command line; a configuration file cannot set it."},
        ConfigErrorCase{"Help", "help = yes\n", {},
                        "line 1: --help belongs on the command line; a configuration file cannot set it."},
        ConfigErrorCase{"Config", "config = other.conf\n", {},
                        "line 1: --config belongs on the command line; a configuration file cannot set it."},
        // A value the option refuses, in the option's own words, even when
        // the command line would replace it.
        ConfigErrorCase{"ValueOutOfRange", "\n\nramp = 50\n", {"--ramp", "5"},
                        "line 3: The ramp must be a whole number from 0 to 20 ms, not '50'."},
        ConfigErrorCase{"NotANumber", "frequency = 8k\n", {},
                        "line 1: The frequency must be a whole number from 100 to 5000 Hz, not '8k'."},
        ConfigErrorCase{"UnknownSigns", "signs = wabun\n", {}, "line 1: The signs must be classic or itu, not 'wabun'."},
        ConfigErrorCase{"Switch", "stereo = on\n", {}, "line 1: --stereo is a switch: it takes yes or no, not 'on'."},
        ConfigErrorCase{"EmptyMap", "map =\n", {}, "line 1: option --map needs a file name."},
        ConfigErrorCase{"EmptyEffective", "wpm = 20\neffective =\n", {},
                        "line 2: The effective speed must be a whole number from 2 to 200 words per minute, not ''."},
        ConfigErrorCase{"SpeedAndWpm", "speed = 100\n# then\nwpm = 20\n", {},
                        "line 3: give the speed either with speed (characters per minute) or with wpm (words per "
                        "minute), not both."},
        ConfigErrorCase{"EffectiveAboveSpeed", "effective = 12\nwpm = 10\n", {},
                        "line 1: The effective speed (12) must not be more than the character speed (10): it "
                        "stretches the spaces, it cannot shorten them."},
        ConfigErrorCase{"BitrateForWav", "bitrate = 32\n", {},
                        "line 1: --bitrate is for the lossy formats (ogg, opus, mp3), not wav."},
        ConfigErrorCase{"BitrateTheFormatRefuses", "bitrate = 300\nformat = opus\n", {},
                        "line 1: Opus takes 6 to 256 kbps, not 300."},
        ConfigErrorCase{"NotKeyValue", "wpm 20\n", {}, "line 1" + kNotKeyValue},
        ConfigErrorCase{"GivenTwice", "wpm = 20\nwpm = 25\n", {},
                        "line 2: 'wpm' is set a second time (first on line 1)."}),
    [](const testing::TestParamInfo<ConfigErrorCase>& p) { return std::string(p.param.name); });

TEST_F(CliConfig, ACommandLineAtOddsWithTheFileSaysTheFileWasRead) {
    // The file is valid alone, as 50 is below its own speed of 60. Only -s 40 puts the speed under
    // the effective speed, so no single line of the file is to blame and the message names the
    // file without a line number.
    const std::string config = conf("speed = 60\neffective = 50\n");
    EXPECT_EQ(run({"-s", "40", input}, config), 2);
    EXPECT_EQ(errors.str(),
              "kelvox-cli: The effective speed (50 characters per minute) must not be more than the character "
              "speed (40 characters per minute): it stretches the spaces, it cannot shorten them.\n"
              "kelvox-cli: the settings in '" + config +
                  "' were read before the command line (--no-config reads none).\n"
                  "Try 'kelvox-cli --help'.\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"cq.txt", "kelvox.conf"}));
}

TEST_F(CliConfig, FileTroubleStopsTheRunButNotTheHelp) {
    // A folder where the usual file should be cannot be read.
    std::filesystem::create_directory(dir.file("folder.conf"));
    EXPECT_EQ(run({input}, dir.file("folder.conf")), 2);
    EXPECT_NE(errors.str().find("Could not read the configuration file '" + dir.file("folder.conf") + "'"),
              std::string::npos)
        << errors.str();
    // A missing file is an error when --config names it, unlike the usual file, which may be
    // absent without a word.
    EXPECT_EQ(run({"--config", dir.file("none.conf"), input}, ""), 2);
    EXPECT_EQ(errors.str(), "kelvox-cli: the configuration file '" + dir.file("none.conf") +
                                "' does not exist. Nothing was written.\n");
    // Neither a.conf nor another configuration exists here, and the message is still about the two
    // options, so they are checked against each other before any file is opened.
    EXPECT_EQ(run({"--config", dir.file("a.conf"), "--no-config", input}, ""), 2);
    EXPECT_EQ(errors.str().rfind("kelvox-cli: give either --config FILE or --no-config, not both.\n", 0), 0u);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"cq.txt", "folder.conf"}));
    // Help and version read no file, so a broken one cannot hide them.
    const std::string broken = conf("ramp = 99\n");
    EXPECT_EQ(run({"--help"}, broken), 0);
    EXPECT_EQ(run({"--version"}, broken), 0);
}

TEST_F(CliConfig, ListSignsListsTheFilesSignSet) {
    // run does not clear this stream, so it is emptied before each listing; otherwise the second
    // would include the first and be longer whatever the sign set.
    text.str("");
    ASSERT_EQ(run({"--list-signs"}, ""), 0);
    const std::string classic = text.str();
    text.str("");
    ASSERT_EQ(run({"--list-signs"}, conf("signs = itu\n")), 0);
    EXPECT_GT(text.str().size(), classic.size());
    EXPECT_NE(text.str().find("@\t.--.-.\t"), std::string::npos) << text.str();
}

// ---- What the windows keep in it ----

WindowSettings windowsettings(const std::string& text, std::vector<std::string>* problems) {
    return readwindowsettings(parsed(text), "kelvox.conf", problems);
}

TEST(WindowSettings, AreReadAsKelvoxCliReadsThem) {
    std::vector<std::string> problems;
    const WindowSettings s = windowsettings(
        "frequency = 650\nwpm = 20\neffective = 10\nstereo = yes\nramp = 5\nsigns = itu\nwabun-switch = yes\n"
        "format = mp3\nbitrate = 48\ntitle = Lesson\nartist = JA1ZZZ\nalbum = Drills\ncomment = 73\n"
        "noise = 10\n",
        &problems);
    EXPECT_TRUE(problems.empty());
    // The form holds frequency, speed and stereo in that order, with the speed in characters a
    // minute: 20 wpm times 5 gives 100. The noise line brings no problem although no setting
    // checked here comes from it.
    EXPECT_EQ(s.form, (FormSettings{650, 100, true}));
    EXPECT_EQ(s.options.effective, 50);  // 10 wpm
    EXPECT_EQ(s.options.rampms, 5);
    EXPECT_EQ(s.options.signs, SignSet::itu);
    EXPECT_TRUE(s.options.wabunswitch);
    EXPECT_EQ(s.options.format, AudioFileFormat::mp3);
    EXPECT_EQ(s.options.bitrate, 48);
    EXPECT_EQ(s.options.tags.title + "|" + s.options.tags.artist + "|" + s.options.tags.album + "|" +
                  s.options.tags.comment,
              "Lesson|JA1ZZZ|Drills|73");
}

TEST(WindowSettings, WhatCannotBeUsedIsToldAndLeftAtItsDefault) {
    std::vector<std::string> problems;
    const WindowSettings s =
        windowsettings("# mine\nfrequency = 50\nramp = 5\nstereo = maybe\nbitrate = 500\nformat = mp3\n", &problems);
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "'kelvox.conf' line 2: The frequency must be a whole number from 100 to 5000 Hz, not '50'.",
                            "'kelvox.conf' line 4: --stereo is a switch: it takes yes or no, not 'maybe'.",
                            "'kelvox.conf' line 5: MP3 at 11,025 Hz takes 8, 16, 24, 32, 40, 48, 56 or 64 kbps, not 500."}));
    EXPECT_EQ(s.form, FormSettings{});
    EXPECT_EQ(s.options.rampms, 5);
    // 0 stands for no bitrate chosen, so a refused value leaves the format's own default in force.
    EXPECT_EQ(s.options.bitrate, 0);
}

TEST(WindowSettings, ASpeedBeyondTheWindowsRangeIsBroughtIntoIt) {
    std::vector<std::string> problems;
    // Both values are above the window's limit and come down to it. kelvox-cli may take such
    // speeds, so the change is not listed as a problem.
    const WindowSettings fast = windowsettings("speed = 500\neffective = 400\n", &problems);
    EXPECT_EQ(fast.form.speed, kMaxSpeed);
    EXPECT_EQ(fast.options.effective, kMaxSpeed);  // never above the speed
    // 2 wpm is 10 characters a minute, below the smallest speed the window offers.
    EXPECT_EQ(windowsettings("wpm = 2\n", &problems).form.speed, kMinSpeed);
    EXPECT_TRUE(problems.empty());
}

TEST(WindowSettings, OnlyWhatChangedIsWrittenAndEverythingElseStays) {
    const std::string text =
        "# my settings\n"
        "noise = 10\n"
        "\n"
        "frequency = 600\n"
        "ramp = 5\n"
        "future-option = whatever\n";
    std::vector<std::string> problems;
    const WindowSettings before = windowsettings(text, &problems);
    // Starting from a copy means that the fields set below are the only differences, and those
    // differences decide which keys are written.
    WindowSettings after = before;
    after.form.frequency = 700;
    after.form.stereo = true;
    after.options.rampms = 0;
    after.options.tags.title = "Lesson 2";
    ConfigFile file = parsed(text);
    // Keys that are already there change in place, while stereo and title are added at the end. A
    // ramp of 0 is written as a value and does not remove its line.
    writewindowsettings(before, after, &file);
    EXPECT_EQ(file.text(),
              "# my settings\n"
              "noise = 10\n"
              "\n"
              "frequency = 700\n"
              "ramp = 0\n"
              "future-option = whatever\n"
              "stereo = yes\n"
              "title = Lesson 2\n");
    // Nothing changed: nothing written, the file's own spelling kept.
    ConfigFile same = parsed(text);
    // The file is compared with nothing but the two settings, and as they are equal, no line is
    // rewritten even where the window would spell it otherwise.
    writewindowsettings(before, before, &same);
    EXPECT_EQ(same.text(), text);
}

TEST(WindowSettings, OffAndDefaultsTakeTheirLinesAway) {
    const std::string text = "effective = 60\nformat = mp3\nbitrate = 32\ntitle = x\nsigns = itu\n";
    std::vector<std::string> problems;
    const WindowSettings before = windowsettings(text, &problems);
    WindowSettings after = before;
    // An effective speed of 0 means off, and a file says that by having no such line. Bitrate 0
    // and an empty title lose their lines the same way, while the unchanged signs line stays.
    after.options.effective = 0;
    after.options.format = AudioFileFormat::flac;
    after.options.bitrate = 0;
    after.options.tags.title.clear();
    ConfigFile file = parsed(text);
    writewindowsettings(before, after, &file);
    EXPECT_EQ(file.text(), "format = flac\nsigns = itu\n");
}

TEST(WindowSettings, AnEffectiveSpeedStaysInTheFilesUnit) {
    std::vector<std::string> problems;
    const std::string text = "wpm = 20\n";
    const WindowSettings before = windowsettings(text, &problems);
    WindowSettings after = before;
    // The file gives its speed in wpm, so the new key has to be in wpm too: 50 / 5 = 10. Writing
    // 50 there would be read back as 250 characters a minute.
    after.options.effective = 50;  // 10 wpm
    ConfigFile file = parsed(text);
    writewindowsettings(before, after, &file);
    EXPECT_EQ(file.text(), "wpm = 20\neffective = 10\n");
    // 47 characters a minute are no whole words a minute: the file turns to
    // characters a minute, at the same speed.
    after.options.effective = 47;
    ConfigFile again = parsed(text);
    writewindowsettings(before, after, &again);
    EXPECT_EQ(again.text(), "speed = 100\neffective = 47\n");
    // A new speed is written in characters a minute, its effective speed too.
    after.form.speed = 120;
    after.options.effective = 60;
    // The effective line keeps its place and only its value changes; the wpm line is removed and
    // speed is added at the end, which is why the two come out in this order.
    ConfigFile moved = parsed("wpm = 20\neffective = 10\n");
    writewindowsettings(before, after, &moved);
    EXPECT_EQ(moved.text(), "effective = 60\nspeed = 120\n");
    // Reading the result back gives the settings that were written, so the change of unit loses
    // nothing.
    EXPECT_EQ(windowsettings(moved.text(), &problems), after);
    EXPECT_TRUE(problems.empty());
    // Below the window's range the file's speed shows as 25; an effective
    // speed set there brings the speed the window converts with along.
    const WindowSettings slow = windowsettings("wpm = 4\n", &problems);
    WindowSettings farnsworth = slow;
    farnsworth.options.effective = 25;
    ConfigFile raised = parsed("wpm = 4\n");
    writewindowsettings(slow, farnsworth, &raised);
    EXPECT_EQ(raised.text(), "speed = 25\neffective = 25\n");
}

TEST(WindowSettings, OptionsFollowTheForm) {
    OptionSettings options;
    options.effective = 90;
    options.format = AudioFileFormat::mp3;
    options.bitrate = 16;  // mono MP3 takes it, stereo does not
    // At speed 100 in mono both values are allowed and stay. The next call lowers the speed to 60
    // and turns stereo on, which brings the effective speed down to 60 and drops the bitrate to 0
    // instead of picking a nearby one.
    fitoptions({800, 100, false}, &options);
    EXPECT_EQ(options.effective, 90);
    EXPECT_EQ(options.bitrate, 16);
    fitoptions({800, 60, true}, &options);
    EXPECT_EQ(options.effective, 60);
    EXPECT_EQ(options.bitrate, 0);
}

TEST(WindowSettings, TheStoreKeepsWhatAnotherProgramChangedMeanwhile) {
    TempDir dir;
    const std::string path = dir.file("kelvox/kelvox.conf");
    const SettingsStore store(path);
    std::vector<std::string> problems;
    // The file does not exist yet: loading gives the defaults and reports no problem.
    const WindowSettings first = store.load(&problems);
    EXPECT_EQ(first, WindowSettings{});
    EXPECT_TRUE(problems.empty());
    WindowSettings now;
    std::string err;
    // Nothing changed: no file is made.
    ASSERT_TRUE(store.save(first, first, &now, &err)) << err;
    EXPECT_FALSE(test::exists(path));

    WindowSettings after = first;
    after.options.rampms = 5;
    // The file's folder is missing as well and is made along with it. now receives the settings as
    // they stand after the save and serves as the starting point of the next one.
    ASSERT_TRUE(store.save(first, after, &now, &err)) << err;
    EXPECT_EQ(test::readfile(path), "ramp = 5\n");
    // kelvox-cli's user edits the file; the window then changes the tone.
    test::writefile(path, "ramp = 5\n# for the bus\nsigns = itu\n");
    WindowSettings later = now;
    later.form.frequency = 700;
    // now is both the old settings and the place for the result, so save has to finish with its
    // first argument before it fills the third. Only the frequency differs between now and later,
    // so the signs line added from outside is neither undone nor overwritten, and now picks it up.
    ASSERT_TRUE(store.save(now, later, &now, &err)) << err;
    EXPECT_EQ(test::readfile(path), "ramp = 5\n# for the bus\nsigns = itu\nfrequency = 700\n");
    EXPECT_EQ(now.options.signs, SignSet::itu);
    EXPECT_EQ(now.form.frequency, 700);
    EXPECT_EQ(store.load(&problems), now);

    // A file that no longer reads is left alone.
    test::writefile(path, "ramp = 5\nramp = 6\n");
    WindowSettings again = now;
    again.form.frequency = 800;
    EXPECT_FALSE(store.save(now, again, &now, &err));
    EXPECT_NE(err.find("line 2"), std::string::npos) << err;
    EXPECT_EQ(test::readfile(path), "ramp = 5\nramp = 6\n");
}

// The Options dialog refuses what kelvox-cli refuses, in its words.
struct OptionRefusalCase {
    const char* name;
    OptionTexts texts;
    FormSettings form;
    OptionField field;
    std::vector<std::string> cli;  // the command line kelvox-cli refuses the same way
};

// An empty effective text means that the effective speed is switched off; any other text switches
// it on. The pointers are read directly, so none may be null.
OptionTexts texts(const char* effective, const char* ramp, AudioFileFormat format, const char* bitrate) {
    OptionTexts t;
    t.effectiveon = *effective != '\0';
    t.effective = effective;
    t.ramp = ramp;
    t.format = format;
    t.bitrate = bitrate;
    return t;
}

class OptionRefusals : public CliConfig, public testing::WithParamInterface<OptionRefusalCase> {};

// The dialog's message is compared with what kelvox-cli prints for matching arguments, with its
// own prefix and hint around it. A wording changed in only one of the two fails here.
TEST_P(OptionRefusals, AreKelvoxClisOwn) {
    const OptionRefusalCase& c = GetParam();
    OptionSettings options;
    // Starts as none so that the comparison shows the refusal named the field at fault.
    OptionField field = OptionField::none;
    std::string err;
    EXPECT_FALSE(readoptiontexts(c.texts, c.form, &options, &field, &err));
    EXPECT_EQ(field, c.field);
    std::vector<std::string> args = c.cli;
    args.push_back(input);
    EXPECT_EQ(run(args, ""), 2);
    EXPECT_EQ(errors.str(), "kelvox-cli: " + err + "\nTry 'kelvox-cli --help'.\n");
}

// The form counts as well as the texts: 120 is refused because the form's speed is 100, and 16
// kbps only because stereo is on, as mono MP3 takes it. Each command line repeats the parts of the
// form that lead to its refusal.
INSTANTIATE_TEST_SUITE_P(
    Config, OptionRefusals,
    testing::Values(
        OptionRefusalCase{"EffectiveAboveSpeed", texts("120", "0", AudioFileFormat::wav, ""), {800, 100, false},
                          OptionField::effective, {"-s", "100", "-e", "120"}},
        OptionRefusalCase{"EffectiveTooSlow", texts("9", "0", AudioFileFormat::wav, ""), {800, 100, false},
                          OptionField::effective, {"-e", "9"}},
        OptionRefusalCase{"EffectiveNotANumber", texts("slow", "0", AudioFileFormat::wav, ""), {800, 100, false},
                          OptionField::effective, {"-e", "slow"}},
        OptionRefusalCase{"RampTooLong", texts("", "25", AudioFileFormat::wav, ""), {800, 100, false},
                          OptionField::ramp, {"--ramp", "25"}},
        OptionRefusalCase{"BitrateNotANumber", texts("", "5", AudioFileFormat::ogg, "fast"), {800, 100, false},
                          OptionField::bitrate, {"--format", "ogg", "-b", "fast"}},
        OptionRefusalCase{"BitrateStereoMp3", texts("", "5", AudioFileFormat::mp3, "16"), {800, 100, true},
                          OptionField::bitrate, {"--stereo", "--format", "mp3", "-b", "16"}},
        OptionRefusalCase{"BitrateOpus", texts("", "5", AudioFileFormat::opus, "300"), {800, 100, false},
                          OptionField::bitrate, {"--format", "opus", "-b", "300"}}),
    [](const testing::TestParamInfo<OptionRefusalCase>& p) { return std::string(p.param.name); });

TEST(WindowSettings, OptionTextsReadBack) {
    OptionSettings options;
    options.effective = 60;
    options.rampms = 5;
    options.signs = SignSet::itu;
    options.wabunswitch = true;
    options.format = AudioFileFormat::ogg;
    options.bitrate = 30;
    options.tags.title = "Lesson";
    options.tags.comment = "73";
    const FormSettings form{800, 100, false};
    OptionSettings back;
    OptionField field = OptionField::none;
    std::string err;
    // Going to texts and back must give equal settings, tags included, or opening the dialog and
    // confirming it would change something by itself.
    ASSERT_TRUE(readoptiontexts(optiontexts(options, form), form, &back, &field, &err)) << err;
    EXPECT_EQ(back, options);
    // Off, the effective speed shows the form's speed, to start from; a
    // bitrate of a lossless format is not read.
    OptionTexts t = optiontexts(OptionSettings{}, form);
    EXPECT_FALSE(t.effectiveon);
    EXPECT_EQ(t.effective, "100");
    t.bitrate = "junk";
    // back still holds the settings from the round trip above, so its equality with the defaults
    // shows that every field is written again, with the unread bitrate as 0.
    ASSERT_TRUE(readoptiontexts(t, form, &back, &field, &err)) << err;
    EXPECT_EQ(back, OptionSettings{});
}

TEST(WindowSettings, TheConversionKeepsTheBitrateForItsFormat) {
    WindowSettings s;
    s.form = {700, 120, true};
    s.options.effective = 60;
    s.options.rampms = 5;
    s.options.wabunswitch = true;
    s.options.format = AudioFileFormat::mp3;
    s.options.bitrate = 64;
    s.options.tags.artist = "JA1ZZZ";
    // Asked for the format the options were made for, the conversion takes over form, options and
    // tags as they are.
    const ConversionSettings mp3 = windowconversion(s, AudioFileFormat::mp3);
    EXPECT_EQ(mp3.render.frequency, 700);
    EXPECT_EQ(mp3.render.speed, 120);
    EXPECT_TRUE(mp3.render.stereo);
    EXPECT_EQ(mp3.render.effective, 60);
    EXPECT_EQ(mp3.render.rampms, 5);
    EXPECT_TRUE(mp3.keying.wabunswitch);
    EXPECT_EQ(mp3.bitrate, 64);
    EXPECT_EQ(mp3.tags.artist, "JA1ZZZ");
    // The 64 kbps were chosen for MP3 and may not suit another format, so a conversion to Ogg gets
    // 0 and uses its default.
    EXPECT_EQ(windowconversion(s, AudioFileFormat::ogg).bitrate, 0);
}

}  // namespace
}  // namespace kelvox
