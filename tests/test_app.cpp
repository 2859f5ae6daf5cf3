#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/conversion.h"
#include "app/naming.h"
#include "app/outputfile.h"
#include "app/player.h"
#include "app/textreader.h"
#include "testutil.h"

namespace kelvox {
namespace {

using test::TempDir;

struct ReadCase {
    const char* name;
    std::string file;
    std::string text;  // what reaches the encoder
};

class Reading : public testing::TestWithParam<ReadCase> {};

TEST_P(Reading, GivesTheTextToEncode) {
    const ReadCase& c = GetParam();
    TextReader whole;
    std::string out;
    whole.feed(c.file, out);
    EXPECT_EQ(out, c.text);
    // Block boundaries anywhere, even between CR and LF, change nothing.
    TextReader bytewise;
    std::string pieces;
    for (char ch : c.file) bytewise.feed(std::string_view(&ch, 1), pieces);
    EXPECT_EQ(pieces, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Reading,
    testing::Values(
        ReadCase{"Empty", "", ""},
        // Every line end reaches the encoder as one LF.
        ReadCase{"CrLfEndsALine", "cq\r\nde\r\n", "CQ\nDE\n"},
        ReadCase{"CrAloneEndsALine", "cq\rde", "CQ\nDE"},
        ReadCase{"LfAloneEndsALine", "cq\nde\n", "CQ\nDE\n"},
        ReadCase{"CrCrLfIsTwoLineEnds", "a\r\r\nb", "A\n\nB"},
        ReadCase{"LfCrIsTwoLineEnds", "a\n\rb", "A\n\nB"},
        ReadCase{"CtrlZEndsTheText", "ab\x1a" "cd\r\nef", "AB"},
        ReadCase{"NulDropsTheRestOfItsLine", std::string("ab\0cd\r\nef", 9), "AB\nEF"},
        ReadCase{"NulDropsOnlyUpToAnLf", std::string("ab\0cd\nef\ngh", 11), "AB\nEF\nGH"},
        ReadCase{"OnlyAsciiLettersChange", "z{`@\xA1\xB1", "Z{`@\xA1\xB1"},
        // No character of code page 932 is one of these bytes alone; they
        // have no code (their values stand for É × ヰ ヱ with the itu signs).
        ReadCase{"BytesOfNoCharacter", "\xA0\xFD\xFE\xFF" "a", "\x80\x80\x80\x80" "A"},
        // A double-byte character is one character: 0x82 0x61 is Ｂ, 0x82 0x9F
        // is ぁ (sent as ｱ); its trail byte is never a character of its own.
        ReadCase{"DoubleByteIsOneCharacter", "\x82" "a\x82\x9f" "b", "B\xB1" "B"},
        ReadCase{"KanjiHasNoCode", "\xE0" "a\xE9\xB1" "c", "\x80\x80" "C"},
        ReadCase{"UnassignedPairHasNoCode", "\xFC" "bc", "\x80" "C"},
        ReadCase{"KatakanaIsNotALeadByte", "\xB1" "a", "\xB1" "A"},
        ReadCase{"SmallKanaAreSentFullSize", "\xA7\xA8\xA9\xAA\xAB\xAC\xAD\xAE\xAF",
                 "\xB1\xB2\xB3\xB4\xB5\xD4\xD5\xD6\xC2"},
        ReadCase{"LeadByteCutByALineEnd", "\x82\r\na", "\x80\nA"},
        ReadCase{"NulAfterLeadByte", std::string("\x82\0a\r\nb", 6), "\x80\nB"}),
    [](const testing::TestParamInfo<ReadCase>& p) { return std::string(p.param.name); });

TEST(Reading, NothingIsReadAfterCtrlZ) {
    TextReader reader;
    std::string out;
    EXPECT_FALSE(reader.feed("ab\x1a", out));
    EXPECT_FALSE(reader.feed("cd", out));
    EXPECT_EQ(out, "AB");
}

class Naming : public testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(Naming, ReplacesOrAddsTheExtension) { EXPECT_EQ(wavpath(GetParam().first), GetParam().second); }

INSTANTIATE_TEST_SUITE_P(
    Paths, Naming,
    testing::Values(std::pair{"C:\\text\\call.txt", "C:\\text\\call.wav"},
                    std::pair{"C:\\text\\call", "C:\\text\\call.wav"},
                    std::pair{"C:\\old.dir\\call", "C:\\old.dir\\call.wav"},
                    std::pair{"C:\\text\\a.b.txt", "C:\\text\\a.b.wav"},
                    std::pair{"/home/old.dir/call", "/home/old.dir/call.wav"},
                    std::pair{"/home/text/call.txt", "/home/text/call.wav"},
                    std::pair{"notes.txt", "notes.wav"},
                    std::pair{"a.b/c", "a.b/c.wav"},
                    std::pair{"x:y.z/w", "x:y.z/w.wav"},
                    std::pair{"old.wav", "old.wav"}));

class Conversion : public testing::Test {
protected:
    Conversion() { table.fillcodetable(); }

    std::vector<int> encodeText(const std::string& bytes) {
        const std::string path = dir.file("in.txt");
        test::writefile(path, bytes);
        std::string err;
        EXPECT_EQ(encodefile(path, table, elements, &err), ReadStatus::ok) << err;
        std::vector<int> out;
        for (std::int32_t k = 1; k < elements.nextslot(); ++k) out.push_back(elements.slot(k));
        return out;
    }

    TempDir dir;
    CodeTable table;
    ElementList elements;
};

TEST_F(Conversion, FilesThatMeanTheSameGiveTheSameElements) {
    EXPECT_EQ(encodeText("cq de"), encodeText("CQ DE"));
    // Every kind of line end, and a tab, is a word gap; a blank line or a
    // line end after a space adds nothing more.
    EXPECT_EQ(encodeText("CQ\r\nDE\r\n"), encodeText("CQ DE "));
    EXPECT_EQ(encodeText("CQ\nDE\n"), encodeText("CQ DE "));
    EXPECT_EQ(encodeText("CQ\rDE"), encodeText("CQ DE"));
    EXPECT_EQ(encodeText("CQ\tDE"), encodeText("CQ DE"));
    EXPECT_EQ(encodeText("CQ\n\n\r\nDE"), encodeText("CQ DE"));
    EXPECT_EQ(encodeText("CQ \nDE"), encodeText("CQ DE"));
    // Characters without a code keep the word gap before them.
    EXPECT_EQ(encodeText("AB \"CD\""), encodeText("AB CD"));
    EXPECT_EQ(encodeText("AB [CD"), encodeText("AB CD"));
    EXPECT_NE(encodeText("AB CD"), encodeText("ABCD"));
    EXPECT_EQ(encodeText(""), std::vector<int>{3});
}

TEST_F(Conversion, ALongLineWithoutLineEndsIsReadInBlocks) {
    // Far longer than one read block, with a lower-case letter on each side
    // of every block boundary.
    std::string text;
    for (int i = 0; i < 100'000; ++i) text += "e ";
    std::vector<int> expected{3};
    for (int i = 0; i < 100'000; ++i) {
        expected.push_back(1);
        expected.push_back(7);
    }
    EXPECT_EQ(encodeText(text), expected);
}

TEST_F(Conversion, MissingFileCannotBeOpened) {
    std::string err;
    EXPECT_EQ(encodefile(dir.file("none.txt"), table, elements, &err), ReadStatus::cantopen);
    EXPECT_NE(err.find("none.txt"), std::string::npos);
    EXPECT_NE(err.find("No such file"), std::string::npos);
}

TEST_F(Conversion, AFolderAsInputIsAReadError) {
    std::string err;
    EXPECT_EQ(encodefile(dir.path(), table, elements, &err), ReadStatus::failed);
    EXPECT_NE(err.find("Is a directory"), std::string::npos) << err;
}

TEST_F(Conversion, ATextTooLongForTheListFailsWithAMessage) {
    std::string err;
    test::writefile(dir.file("long.txt"), std::string(600'000, 'e'));
    EXPECT_EQ(encodefile(dir.file("long.txt"), table, elements, &err), ReadStatus::failed);
    EXPECT_NE(err.find("too long"), std::string::npos) << err;
}

TEST_F(Conversion, RefusesToWriteOverTheInput) {
    const std::string input = dir.file("notes.wav");
    test::writefile(input, "CQ");
    std::string err;
    ASSERT_EQ(encodefile(input, table, elements, &err), ReadStatus::ok);
    EXPECT_FALSE(renderfile(elements, {}, wavpath(input), input, &err));
    EXPECT_NE(err.find("input"), std::string::npos) << err;
    EXPECT_EQ(test::readfile(input), "CQ");
    // Also through another name for the same file.
    ASSERT_EQ(::symlink(input.c_str(), dir.file("link.wav").c_str()), 0);
    EXPECT_FALSE(renderfile(elements, {}, dir.file("link.wav"), input, &err));
    EXPECT_EQ(test::readfile(input), "CQ");
}

TEST_F(Conversion, AnOutputInAMissingFolderFailsWithItsName) {
    encodeText("E");
    std::string err;
    EXPECT_FALSE(renderfile(elements, {}, dir.file("no/such/out.wav"), "", &err));
    EXPECT_NE(err.find("no/such/out.wav"), std::string::npos) << err;
}

TEST_F(Conversion, AudioTooLongIsRefusedAndNothingIsWritten) {
    std::string text;
    for (int i = 0; i < 99; ++i) text += "E" + std::string(4681, ' ');
    encodeText(text);
    std::string err;
    EXPECT_FALSE(renderfile(elements, {}, dir.file("big.wav"), "", &err));
    EXPECT_NE(err.find("mono"), std::string::npos) << err;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.txt"});
}

// Waits for a file a detached program writes.
std::string awaitfile(const std::string& path) {
    for (int i = 0; i < 100 && !test::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return test::readfile(path);
}

TEST(Launcher, StartsThePlayerInTheProgramFolderWithThePathAsOneArgument) {
    TempDir programs;
    const std::string log = programs.file("log");
    test::writefile(programs.file("mplayer2.exe"),
                    "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$#\" \"$1\" \"$(pwd)\" > " + log + ".tmp\nmv " +
                        log + ".tmp " + log + "\n");
    ::chmod(programs.file("mplayer2.exe").c_str(), 0755);
    SystemLauncher launcher(programs.path() + "/");
    std::string err;
    const std::string wav = "/tmp/a b; $(touch x) 'c'.wav";
    ASSERT_TRUE(launcher.play(wav, &err)) << err;
    EXPECT_EQ(awaitfile(log), "1|" + wav + "|" + programs.path() + "\n");
}

TEST(Launcher, AProgramThatIsNotThereIsReported) {
    std::string err;
    EXPECT_FALSE(spawndetached({"/nonexistent/player", "x.wav"}, "", &err));
    EXPECT_NE(err.find("/nonexistent/player"), std::string::npos);
    EXPECT_FALSE(spawndetached({"kelvox-no-such-program"}, "", &err));
}

// Stub programs in a folder that is the whole PATH, so that the players of
// this machine stay out of the way. Each stub appends its name, its number
// of arguments and its first argument to a log.
class Players : public testing::Test {
protected:
    void SetUp() override {
        const char* path = std::getenv("PATH");
        oldpath_ = path ? path : "";
        ::setenv("PATH", bin.path().c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", oldpath_.c_str(), 1); }

    void stub(const std::string& name, const std::string& then = "exit 0", const std::string& folder = "") {
        const std::string path = (folder.empty() ? bin.path() : folder) + "/" + name;
        test::writefile(path, "#!/bin/sh\nprintf '%s|%s|%s\\n' " + name + " \"$#\" \"$1\" >> " + log() +
                                  "\n" + then + "\n");
        ::chmod(path.c_str(), 0755);
    }
    std::string log() const { return bin.file("log"); }

    TempDir bin;

private:
    std::string oldpath_;
};

struct ChoiceCase {
    const char* name;
    std::vector<std::string> installed;
    std::string playervar;
    std::string chosen;
};

class PlayerChoice : public Players, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(PlayerChoice, TheFirstPlayerFoundPlaysThePathAsItsOneArgument) {
    const ChoiceCase& c = GetParam();
    for (const std::string& name : c.installed) stub(name);
    SoundPlayer player(c.playervar);
    std::string err;
    const std::string wav = "/tmp/a b; $(touch x) 'c'.wav";
    ASSERT_TRUE(player.play(wav, &err)) << err;
    const std::string expected = c.chosen + "|1|" + wav + "\n";
    // Sound-server players are waited for; the desktop's handler is not.
    EXPECT_EQ(c.chosen == "xdg-open" ? awaitfile(log()) : test::readfile(log()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Stubs, PlayerChoice,
    testing::Values(ChoiceCase{"PipeWire", {"xdg-open", "play", "aplay", "paplay", "pw-play"}, "", "pw-play"},
                    ChoiceCase{"PulseAudio", {"xdg-open", "play", "aplay", "paplay"}, "", "paplay"},
                    ChoiceCase{"Alsa", {"xdg-open", "play", "aplay"}, "", "aplay"},
                    ChoiceCase{"Sox", {"xdg-open", "play"}, "", "play"},
                    ChoiceCase{"DesktopHandler", {"xdg-open"}, "", "xdg-open"},
                    ChoiceCase{"Chosen", {"pw-play", "lesson-player"}, "lesson-player", "lesson-player"}),
    [](const testing::TestParamInfo<ChoiceCase>& p) { return std::string(p.param.name); });

TEST_F(Players, KelvoxPlayerMayBeAPathAndARelativeWavBecomesAbsolute) {
    TempDir elsewhere;
    stub("mine", "exit 0", elsewhere.path());
    stub("pw-play");
    std::string err;
    ASSERT_TRUE(SoundPlayer(elsewhere.file("mine")).play("-x.wav", &err)) << err;
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(test::readfile(log()), "mine|1|" + std::string(cwd) + "/-x.wav\n");
}

TEST_F(Players, KelvoxPlayerIsOneProgramNotACommandLine) {
    stub("aplay");
    for (const std::string& value : {std::string("nonesuch"), std::string("aplay -q")}) {
        std::string err;
        EXPECT_FALSE(SoundPlayer(value).play("/tmp/x.wav", &err));
        EXPECT_NE(err.find("KELVOX_PLAYER names '" + value + "'"), std::string::npos) << err;
    }
    EXPECT_FALSE(test::exists(log()));  // nothing else was played instead
}

TEST_F(Players, APlayerIsWaitedForAndItsFailureReported) {
    struct Case {
        std::string then, message;
    };
    for (const Case& c : {Case{"/bin/sleep 0.3; printf done >> " + log(), ""},
                          Case{"exit 3", "aplay failed with exit status 3."},
                          Case{"kill -KILL $$", "aplay was stopped by signal 9"}}) {
        ::unlink(log().c_str());
        stub("aplay", c.then);
        std::string err;
        EXPECT_EQ(SoundPlayer("").play("/tmp/x.wav", &err), c.message.empty()) << c.then;
        EXPECT_EQ(err.substr(0, c.message.size()), c.message) << err;
        EXPECT_EQ(test::readfile(log()),
                  "aplay|1|/tmp/x.wav\n" + std::string(c.message.empty() ? "done" : ""));
    }
}

TEST_F(Players, WithoutAnyPlayerTheFailureIsReported) {
    std::string err;
    EXPECT_FALSE(SoundPlayer("").play("/tmp/x.wav", &err));
    EXPECT_NE(err.find("xdg-open"), std::string::npos) << err;
}

}  // namespace
}  // namespace kelvox
