#include <gtest/gtest.h>
#ifndef _WIN32
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/commandline.h"
#include "app/conversion.h"
#include "app/parts.h"
#include "app/textstream.h"
#include "app/naming.h"
#include "app/outputfile.h"
#include "app/player.h"
#include "app/subtitles.h"
#include "app/textreader.h"
#include "testutil.h"

namespace kelvox {
namespace {

using test::FileSizeLimit;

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

// A player's arguments reach it through one Windows command line, which the
// program's C run time splits again: 2n backslashes before a quote are n
// backslashes, 2n+1 are n and a literal quote; elsewhere they are as typed.
class WindowsArgument : public testing::TestWithParam<std::pair<std::wstring, std::wstring>> {};

TEST_P(WindowsArgument, IsQuotedSoThatItIsReadBackWhole) {
    EXPECT_EQ(quotedargument(GetParam().first), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, WindowsArgument,
    testing::Values(std::pair{std::wstring(), std::wstring(LR"("")")},
                    std::pair{std::wstring(LR"(C:\My Music\a b.wav)"), std::wstring(LR"("C:\My Music\a b.wav")")},
                    std::pair{std::wstring(LR"(C:\out\)"), std::wstring(LR"("C:\out\\")")},
                    std::pair{std::wstring(LR"(say "hi")"), std::wstring(LR"("say \"hi\"")")},
                    std::pair{std::wstring(LR"(a\\"b)"), std::wstring(LR"("a\\\\\"b")")}));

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

// What the parts of a text are made of, as the cutter gives them out.
class Collect : public PartSink {
public:
    struct Word {
        std::size_t part;  // from 1
        std::uint64_t at;  // units into the part
        std::string text;
    };
    bool beginpart(int number, std::string*) override {
        EXPECT_EQ(number, static_cast<int>(parts.size()) + 1);
        parts.emplace_back();
        return true;
    }
    bool elements(std::span<const std::int16_t> run, std::string*) override {
        parts.back().insert(parts.back().end(), run.begin(), run.end());
        return true;
    }
    bool word(const std::string& text, std::string*) override {
        std::uint64_t at = 0;
        for (const int e : parts.back()) at += static_cast<std::uint64_t>(e);
        EXPECT_EQ(parts.back().size() % 2, 0u) << "a word ends after a mark";
        words.push_back({parts.size(), at, text});
        return true;
    }
    bool endpart(std::string*) override { return true; }
    std::vector<std::vector<int>> parts;
    std::vector<Word> words;
};

std::uint64_t sum(const std::vector<int>& v) {
    std::uint64_t n = 0;
    for (const int e : v) n += static_cast<std::uint64_t>(e);
    return n;
}

class Conversion : public testing::Test {
protected:
    Conversion() { table.fillcodetable(); }

    // The text's sequence, through the whole streaming path.
    Collect stream(const std::string& bytes, std::uint64_t maxunits = 0, const StreamOptions& options = {},
                   std::uint64_t maxwords = 0) {
        const std::string path = dir.file("in.txt");
        test::writefile(path, bytes);
        std::string err;
        TextInput input;
        EXPECT_EQ(input.openfile(path, &err), ReadStatus::ok) << err;
        Collect collect;
        WavLayout unit;  // a frame a unit: the parts' lengths in units
        unit.unitsamples = 1;
        PartCutter cutter({&collect}, Timeline(unit), maxunits, maxwords);
        EXPECT_EQ(streamtext(input, table, options, cutter, nullptr, &err), ReadStatus::ok) << err;
        return collect;
    }
    std::vector<int> encodeText(const std::string& bytes) {
        Collect c = stream(bytes);
        EXPECT_EQ(c.parts.size(), 1u);
        return c.parts.empty() ? std::vector<int>{} : c.parts[0];
    }
    bool render(const std::string& output, std::string* err, const ConversionSettings& settings = {}) {
        return renderfile(dir.file("in.txt"), table, settings, output, err);
    }

    TempDir dir;
    CodeTable table;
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
    EXPECT_EQ(encodefile(dir.file("none.txt"), table, &err), ReadStatus::cantopen);
    EXPECT_NE(err.find("none.txt"), std::string::npos);
    EXPECT_NE(err.find("No such file"), std::string::npos);
}

TEST_F(Conversion, AFolderAsInputIsAReadError) {
    std::string err;
    // POSIX opens a folder and fails to read it; Windows does not open it.
    EXPECT_EQ(encodefile(dir.path(), table, &err), test::kWindows ? ReadStatus::cantopen : ReadStatus::failed);
    EXPECT_NE(err.find("Is a directory"), std::string::npos) << err;
}

// Reads everything from a descriptor on a thread of its own, keeping the
// first bytes and counting the rest.
class Drain {
public:
    explicit Drain(int fd) : thread_([this, fd] {
        std::vector<char> block(1 << 16);
        for (long n; (n = test::readfd(fd, block.data(), block.size())) > 0;) {
            const auto got = static_cast<std::size_t>(n);
            if (head.size() < 64) head.append(block.data(), std::min<std::size_t>(got, 64 - head.size()));
            bytes += got;
        }
        test::closefd(fd);
    }) {}
    void wait() { thread_.join(); }
    std::string head;
    std::uint64_t bytes = 0;

private:
    std::thread thread_;
};

TEST_F(Conversion, ATextLongerThanAWholeElementListConverts) {
    // 500,001 dits joined by '&' take 1 + 2 * 500,001 slots, more than the
    // 1,000,000 a whole list once held. Units: the lead-in 3, the dits and
    // the 500,000 one-unit joins, the last character gap 3: 1,000,007. At
    // 100 Hz and speed 300 a unit is 2 cycles, 220.5 frames, 220 to the even:
    // 1,000,007 * 220 * 2 bytes of data.
    std::string text = "E";
    for (int i = 0; i < 500'000; ++i) text += "&E";
    test::writefile(dir.file("in.txt"), text);
    ConversionSettings settings;
    settings.render = {100, 300, false};
    TextInput input;
    ConversionPlan plan;
    std::string err;
    ASSERT_EQ(input.openfile(dir.file("in.txt"), &err), ReadStatus::ok);
    ASSERT_EQ(plantext(input, table, settings, &plan, &err), ReadStatus::ok) << err;
    EXPECT_EQ(plan.layout.totalunits, 1'000'007u);
    int pipefd[2];
    test::makepipe(pipefd);
    Drain out(pipefd[0]);
    std::vector<WrittenFile> written;
    const bool done = writeaudio(input, table, settings, plan, {"-", pipefd[1]}, &written, &err);
    test::closefd(pipefd[1]);
    out.wait();
    ASSERT_TRUE(done) << err;
    const std::uint64_t data = 1'000'007ull * 220 * 2;
    EXPECT_EQ(out.bytes, data + 44);
    EXPECT_EQ(test::le32(out.head, 40), data);
    EXPECT_EQ(test::le32(out.head, 4), data + 36);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].bytes, data + 44);
}

TEST_F(Conversion, RefusesToWriteOverTheInput) {
    const std::string input = dir.file("notes.wav");
    test::writefile(input, "CQ");
    std::string err;
    EXPECT_FALSE(renderfile(input, table, {}, wavpath(input), &err));
    EXPECT_NE(err.find("input"), std::string::npos) << err;
    EXPECT_EQ(test::readfile(input), "CQ");
    // Also through another name for the same file: a hard link, and a
    // symbolic one where the system makes one.
    std::filesystem::create_hard_link(test::fspath(input), test::fspath(dir.file("hard.wav")));
    EXPECT_FALSE(renderfile(input, table, {}, dir.file("hard.wav"), &err));
    std::error_code ec;
    std::filesystem::create_symlink(test::fspath(input), test::fspath(dir.file("link.wav")), ec);
    if (!ec) {
        EXPECT_FALSE(renderfile(input, table, {}, dir.file("link.wav"), &err));
    }
    EXPECT_EQ(test::readfile(input), "CQ");
}

TEST_F(Conversion, AnOutputInAMissingFolderFailsWithItsName) {
    encodeText("E");
    std::string err;
    EXPECT_FALSE(render(dir.file("no/such/out.wav"), &err));
    EXPECT_NE(err.find("no/such/out.wav"), std::string::npos) << err;
}

TEST_F(Conversion, AudioTooLongIsRefusedAndNothingIsWritten) {
    std::string text;
    for (int i = 0; i < 99; ++i) text += "E" + std::string(4681, ' ');
    encodeText(text);
    // The ways out: mono only where the audio is not mono already.
    std::string err;
    EXPECT_FALSE(render(dir.file("big.wav"), &err));
    EXPECT_NE(err.find(".flac"), std::string::npos) << err;
    EXPECT_EQ(err.find("mono"), std::string::npos) << err;
    ConversionSettings stereo;
    stereo.render.stereo = true;
    EXPECT_FALSE(render(dir.file("big.wav"), &err, stereo));
    EXPECT_NE(err.find("mono"), std::string::npos) << err;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.txt"});
}

// The sequence a WAV's samples make: runs of silent and sounding units, as
// the gaps and marks they were rendered from (every element starts on a unit
// boundary, and a unit of tone has samples that are not 0).
std::vector<int> decodewav(const std::string& wav, int unitsamples) {
    const std::uint32_t data = test::le32(wav, 40);
    const int channels = test::le16(wav, 22);
    const std::size_t unitbytes = static_cast<std::size_t>(unitsamples) * 2 * static_cast<std::size_t>(channels);
    std::vector<int> out;
    bool before = true;  // as if a mark came first: the sequence starts with a gap
    for (std::size_t at = 44; at < 44 + data; at += unitbytes) {
        const bool sounding = wav.find_first_not_of('\0', at) < at + unitbytes;
        if (sounding == before && !out.empty())
            ++out.back();
        else
            out.push_back(1);
        before = sounding;
    }
    return out;
}

// A text of words of many lengths, with runs of spaces, prosigns and lines.
std::string book(int words) {
    const char* const vocabulary[] = {"CQ", "DE", "JA1ABC", "PARIS", "E", "73", "TU", "QRZ?", "A&R", "MORSE", "5NN"};
    std::string text;
    for (int i = 0; i < words; ++i) {
        text += vocabulary[(i * 7 + i / 3) % 11];
        text += i % 13 == 12 ? "\r\n" : i % 17 == 5 ? "   " : " ";
    }
    return text;
}

TEST_F(Conversion, PartsAreCutOnlyAtWordGapsWhereTheNextWordWouldNotFit) {
    const std::string text = book(400);
    const std::vector<int> whole = encodeText(text);
    // The longest word, JA1ABC, is 75 units: with the lead-in and a word gap
    // it fits in 85.
    for (const std::uint64_t most : {85u, 97u, 250u, 1000u}) {
        const Collect c = stream(text, most);
        ASSERT_GT(c.parts.size(), 1u) << most;
        std::vector<int> joined;
        for (std::size_t k = 0; k < c.parts.size(); ++k) {
            const std::vector<int>& part = c.parts[k];
            EXPECT_LE(sum(part), most) << most << " part " << k + 1;
            if (k > 0) {
                EXPECT_EQ(part[0], 3) << "a part starts with the lead-in";
                // The word that starts this part, with the gap after it, did
                // not fit into the part before.
                std::size_t end = 1;
                while (part[end + 1] < 7 && end + 2 < part.size()) end += 2;
                std::uint64_t word = 0;
                for (std::size_t j = 1; j <= end + 1; ++j) word += static_cast<std::uint64_t>(part[j]);
                EXPECT_GT(sum(c.parts[k - 1]) + word, most) << most << " part " << k + 1;
            }
            if (k + 1 < c.parts.size()) {
                EXPECT_GE(part.back(), 7) << "cut at a word gap";
            }
            joined.insert(joined.end(), part.begin() + (k > 0 ? 1 : 0), part.end());
        }
        EXPECT_EQ(joined, whole) << most;
    }
}

TEST_F(Conversion, PartsOfAtMostNWordsAreCutAtWordGaps) {
    const std::string text = book(50);  // 50 words, each sends a sign
    const std::vector<int> whole = encodeText(text);
    StreamOptions words;
    words.words = true;
    for (const auto& [most, units] :
         {std::pair<std::uint64_t, std::uint64_t>{7, 0}, {1, 0}, {50, 0}, {10, 120}}) {
        const Collect c = stream(text, units, words, most);
        std::vector<std::uint64_t> count(c.parts.size());
        for (const Collect::Word& w : c.words) ++count[w.part - 1];
        std::vector<int> joined;
        for (std::size_t k = 0; k < c.parts.size(); ++k) {
            EXPECT_GE(count[k], 1u) << most << " part " << k + 1;
            EXPECT_LE(count[k], most) << most << " part " << k + 1;
            if (units > 0) {
                EXPECT_LE(sum(c.parts[k]), units) << "part " << k + 1;
            }
            if (k + 1 < c.parts.size()) {
                EXPECT_GE(c.parts[k].back(), 7) << "cut at a word gap";
            }
            joined.insert(joined.end(), c.parts[k].begin() + (k > 0 ? 1 : 0), c.parts[k].end());
        }
        EXPECT_EQ(joined, whole) << most;
        EXPECT_EQ(c.words.size(), 50u);
        if (units == 0) {
            EXPECT_EQ(c.parts.size(), (50 + most - 1) / most) << most;
        }
    }
}

TEST_F(Conversion, AWordLongerThanAPartStaysWhole) {
    // 12 units a T with its gap: 100 T's make a word of 1,200 units.
    const std::string text = "E " + std::string(100, 'T') + " E";
    const Collect c = stream(text, 50);
    ASSERT_EQ(c.parts.size(), 3u);
    EXPECT_EQ(c.parts[0], (std::vector<int>{3, 1, 7}));
    EXPECT_EQ(c.parts[1].size(), 1u + 200u);
    EXPECT_EQ(c.parts[1].back(), 7);
    EXPECT_EQ(c.parts[2], (std::vector<int>{3, 1, 3}));
}

TEST_F(Conversion, AChapterStartsAPartAtItsLine) {
    const std::string text =
        "Chapter 1\r\nE E\r\nas the next chapter says\r\n  CHAPTER 2\r\nT\r\nchapters are fun\r\nI";
    const StreamOptions options{TextEncoding::automatic, {}, false, "chapter"};
    const Collect c = stream(text, 0, options);
    // The first line starts no empty part; "as the next chapter" and
    // "chapters" start none.
    ASSERT_EQ(c.parts.size(), 2u);
    // Each part is its lines' sequence, led in by 3 units; the blanks that
    // indent a chapter line end the part before.
    const std::vector<int> first = encodeText("Chapter 1\r\nE E\r\nas the next chapter says\r\n  ");
    const std::vector<int> second = encodeText("CHAPTER 2\r\nT\r\nchapters are fun\r\nI");
    EXPECT_EQ(c.parts[0], first);
    EXPECT_EQ(c.parts[1], second);
    // Chapters and a length limit together: both cut.
    const Collect both =
        stream("Chapter 1\r\nE\r\nCHAPTER 2\r\nT\r\nchapter 3\r\n" + book(100), 200, options);
    EXPECT_GT(both.parts.size(), 3u);
    EXPECT_NE(std::find(both.parts.begin(), both.parts.end(), encodeText("CHAPTER 2\r\nT\r\n")),
              both.parts.end());
}

TEST_F(Conversion, AChapterWordMustEndWhereItsLineHasIt) {
    // Whether the line "E" + `line` + " T" starts a second part at `line`.
    const struct {
        const char* word;
        const char* line;
        bool starts;
    } cases[] = {
        {"chapter", "chapter", true},            // the line's end
        {"chapter", "CHAPTER\tI", true},         // a blank
        {"chapter", "Chapter12", true},          // a digit
        {"chapter", "chapter: E", true},         // punctuation
        {"chapter", "chapters are fun", false},  // a letter carries the word on
        {"chapter", "chapterÉ", false},
        {"ｶ", "ｶﾞ", false},      // a voicing mark too
        {"第", "第一章", true},  // a kanji numeral is a digit
        {"第", "第ｱ", false},
        {"§", "§E", true},  // a word that ends in a mark ends there
    };
    for (const auto& c : cases) {
        const StreamOptions options{TextEncoding::automatic, {}, false, c.word};
        EXPECT_EQ(stream(std::string("E\r\n") + c.line + " T", 0, options).parts.size(), c.starts ? 2u : 1u)
            << c.word << " in " << c.line;
    }
    // The word alone at the very end of the text.
    EXPECT_EQ(stream("E\r\nchapter", 0, {TextEncoding::automatic, {}, false, "chapter"}).parts.size(), 2u);
}

TEST_F(Conversion, WordsEndAfterTheirLastSign) {
    // "e" ends after the lead-in 3 and its dit: unit 4. "A&R" is one word,
    // "/" sends nothing and is no word; ガッ ends after ｶ ﾞ ﾂ.
    const StreamOptions options{TextEncoding::automatic, {}, true, ""};
    const Collect c = stream("e A&R / ガッ\r\n\t!", 0, options);
    ASSERT_EQ(c.words.size(), 3u);
    EXPECT_EQ(c.words[0].text, "e");
    EXPECT_EQ(c.words[0].at, 4u);
    EXPECT_EQ(c.words[1].text, "A&R");
    // 4 + 7 + .-.-. (5 marks of 1+3+1+3+1 and 4 one-unit gaps) = 24.
    EXPECT_EQ(c.words[1].at, 24u);
    EXPECT_EQ(c.words[2].text, "ガッ");
}

TEST_F(Conversion, AWordEndsAfterTheLettersAnOpenBracketHeld) {
    // With the itu signs a '<' holds the letters after it until '>' or
    // something else ends the attempt, here the space: "<AR" is then '<',
    // which sends nothing, A (.-, 5 units) and R (.-., 7 units), ending at
    // 3 + 5 + 3 + 7 = 18. <AR> is one sign .-.-. of 13 units: 3 + 13 = 16.
    table.fill(SignSet::itu);
    const StreamOptions options{TextEncoding::automatic, {}, true, ""};
    const Collect open = stream("<AR E", 0, options);
    ASSERT_EQ(open.words.size(), 2u);
    EXPECT_EQ(open.words[0].text, "<AR");
    EXPECT_EQ(open.words[0].at, 18u);
    EXPECT_EQ(open.words[1].at, 26u);
    const Collect closed = stream("<AR> E", 0, options);
    ASSERT_EQ(closed.words.size(), 2u);
    EXPECT_EQ(closed.words[0].at, 16u);
    // Open at the end of the text, the letters still come before the end.
    const Collect last = stream("E <AR", 0, options);
    ASSERT_EQ(last.words.size(), 2u);
    EXPECT_EQ(last.words[1].at, 4u + 7u + 5u + 3u + 7u);
}

struct OpusCase {
    int frequency, speed;
    int unitsamples;
};

class OpusUnits : public testing::TestWithParam<OpusCase> {};

TEST_P(OpusUnits, HoldWholeCyclesAt48kHz) {
    ConversionSettings settings;
    settings.format = AudioFileFormat::opus;
    settings.render = {GetParam().frequency, GetParam().speed, false};
    const WavLayout layout = layoutof(rendersettings(settings));
    EXPECT_EQ(layout.samplerate, 48000);
    EXPECT_EQ(layout.unitsamples, GetParam().unitsamples);
}

// round(unitcycles * 48000 / f), ties to even.
INSTANTIATE_TEST_SUITE_P(
    Settings, OpusUnits,
    testing::Values(OpusCase{800, 100, 2880},    // 48 cycles: 48 * 60 = 2,880
                    OpusCase{440, 60, 4800},     // 44 cycles of 440 Hz: 0.1 s
                    OpusCase{1280, 102, 2812},   // 75 cycles (75.29): 2,812.5 to the even 2,812
                    OpusCase{1280, 100, 2888})); // 77 cycles (76.8): 2,887.5 to the even 2,888

class Files : public Conversion {
protected:
    std::string convert(const std::string& text, ConversionSettings settings, const std::string& output = "out.wav") {
        test::writefile(dir.file("in.txt"), text);
        std::string err;
        EXPECT_TRUE(render(dir.file(output), &err, settings)) << err;
        return err;
    }
};

TEST_F(Files, SplitPartsDecodeToTheWholeWithTheirLeadIns) {
    // At 100 Hz and speed 300 a unit is 220 frames: a minute holds
    // 60 * 11,025 / 220 = 3,006 units. The text is some 3 minutes.
    ConversionSettings settings;
    settings.render = {100, 300, false};
    const std::string text = book(200);
    convert(text, settings, "whole.wav");
    settings.splitminutes = 1;
    convert(text, settings, "book.wav");
    const std::vector<int> whole = decodewav(test::readfile(dir.file("whole.wav")), 220);
    std::vector<int> joined;
    int parts = 0;
    for (int k = 1; test::exists(dir.file(partpath("book.wav", k))); ++k, ++parts) {
        const std::string wav = test::readfile(dir.file(partpath("book.wav", k)));
        EXPECT_LE(test::le32(wav, 40), 3006u * 220 * 2) << k;
        const std::vector<int> part = decodewav(wav, 220);
        if (k > 1) {
            EXPECT_EQ(part[0], 3) << k;
        }
        joined.insert(joined.end(), part.begin() + (k > 1 ? 1 : 0), part.end());
    }
    EXPECT_GE(parts, 3);
    EXPECT_EQ(joined, whole);
    EXPECT_FALSE(test::exists(dir.file("book.wav")));
}

TEST_F(Files, StretchedSpacingCountsInTheLengthOfAPart) {
    // Characters at 300 a minute spaced out to 100: a unit is 220 frames,
    // and a gap of n >= 3 units n * 11,025 * (300 * 300 - 186 * 100) /
    // (19 * 300 * 100) frames. The parts must still last a minute at most,
    // and together hold the whole and one stretched lead-in a cut.
    ConversionSettings settings;
    settings.render = {100, 300, false, 100};
    const std::string text = book(100);
    convert(text, settings, "whole.wav");
    settings.splitminutes = 1;
    convert(text, settings, "book.wav");
    // The lead-in: 3 * 11,025 * 71,400 / 570,000 = 4,143.08 frames, 4,143.
    const std::uint64_t leadin = 4143;
    std::uint64_t data = 0;
    int parts = 0;
    for (int k = 1; test::exists(dir.file(partpath("book.wav", k))); ++k, ++parts) {
        const std::uint32_t size = test::le32(test::readfile(dir.file(partpath("book.wav", k))), 40);
        EXPECT_LE(size, 60u * 11025 * 2) << k;
        data += size;
    }
    EXPECT_GE(parts, 3);
    EXPECT_EQ(data, test::le32(test::readfile(dir.file("whole.wav")), 40) + (parts - 1) * leadin * 2);
}

TEST_F(Files, WavTagsAreAListChunkAfterTheData) {
    // 'E': 9,268 bytes of data. INAM "Hi" and IART "Me" take 8 + 3 bytes and
    // a pad byte each; LIST holds "INFO" and both: 28 bytes, 36 with its head.
    ConversionSettings settings;
    settings.tags.title = "Hi";
    settings.tags.artist = "Me";
    convert("E", settings);
    const std::string wav = test::readfile(dir.file("out.wav"));
    ASSERT_EQ(wav.size(), 9312u + 36u);
    EXPECT_EQ(test::le32(wav, 4), 9268u + 36u + 36u);
    EXPECT_EQ(test::le32(wav, 40), 9268u);
    const std::string list("LIST\x1C\0\0\0INFO"
                           "INAM\x03\0\0\0Hi\0\0"
                           "IART\x03\0\0\0Me\0\0",
                           36);
    EXPECT_EQ(wav.substr(9312), list);
    // Parts are numbered; without tags the bytes stay the canonical WAV.
    settings.tags = {};
    convert("E", settings, "plain.wav");
    const std::string plain = test::readfile(dir.file("plain.wav"));
    ASSERT_EQ(plain.size(), 9312u);
    EXPECT_EQ(test::le32(plain, 4), 9304u);
    EXPECT_TRUE(plain.substr(8) == wav.substr(8, 9304));
    settings.chapter = "X";
    settings.tags.comment = "odd";
    convert("E", settings, "part.wav");
    EXPECT_EQ(test::readfile(dir.file("part-001.wav")).substr(9312),
              std::string("LIST\x1A\0\0\0INFO"
                          "ICMT\x04\0\0\0odd\0"
                          "ITRK\x02\0\0\0" "1\0",
                          34));
}

TEST_F(Files, PartsStateTheNumberOfTracks) {
    ConversionSettings settings;
    settings.chapter = "T";
    settings.format = AudioFileFormat::mp3;
    settings.tags.title = "Hi";
    convert("E\r\nT E", settings, "p.mp3");
    // ID3v2's TRCK frame: its head (10 bytes), the text encoding (1), "n/N".
    for (const auto& [name, track] : {std::pair{"p-001.mp3", "1/2"}, std::pair{"p-002.mp3", "2/2"}}) {
        const std::string mp3 = test::readfile(dir.file(name));
        const std::size_t at = mp3.find("TRCK");
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_EQ(mp3.substr(at + 11, 3), track) << name;
    }
}

TEST_F(Files, SubtitlesShowEachWordFromItsLastSign) {
    // Defaults: a unit is 662 frames at 11,025 Hz. E ends at unit 4 (frame
    // 2,648: 240.18 ms), T at unit 14 (frame 9,268: 840.63 ms), the audio
    // at unit 17 (frame 11,254: 1,020.77 ms); rounded up, so that no word
    // shows before its last sample.
    ConversionSettings settings;
    settings.subtitles = dir.file("e.vtt");
    convert("E T", settings);
    EXPECT_EQ(test::readfile(dir.file("e.vtt")),
              "WEBVTT\n\n"
              "00:00:00.241 --> 00:00:00.841\nE\n\n"
              "00:00:00.841 --> 00:00:01.021\nT\n\n");
    settings.subtitles = dir.file("e.srt");
    convert("e A&R <", settings);
    // e: unit 4; A&R (.-.-.: 9 units of marks, 4 of gaps): 4 + 7 + 13 = 24
    // (frame 15,888: 1,441.09 ms); the end: 24 + 7 (the uncoded '<' keeps
    // the word gap) = 31 (frame 20,522: 1,861.40 ms).
    EXPECT_EQ(test::readfile(dir.file("e.srt")),
              "1\n00:00:00,241 --> 00:00:01,442\ne\n\n"
              "2\n00:00:01,442 --> 00:00:01,862\nA&R\n\n");
    settings.subtitles = dir.file("amp.vtt");
    convert("A&R", settings);
    EXPECT_NE(test::readfile(dir.file("amp.vtt")).find("\nA&amp;R\n"), std::string::npos);
}

TEST(CueTimes, RoundUpToTheMillisecondButKeepExactOnes) {
    struct Case {
        std::uint64_t frame;
        int samplerate;
        std::uint64_t ms;
    };
    for (const Case c : {Case{0, 11025, 0}, Case{441, 11025, 40}, Case{442, 11025, 41}, Case{11025, 11025, 1000},
                         Case{1, 48000, 1}, Case{48, 48000, 1}, Case{49, 48000, 2}})
        EXPECT_EQ(framemilliseconds(c.frame, c.samplerate), c.ms) << c.frame << " at " << c.samplerate << " Hz";
}

TEST_F(Files, EachPartHasItsOwnSubtitlesFromZero) {
    ConversionSettings settings;
    settings.chapter = "T";
    settings.subtitles = dir.file("s.srt");
    convert("E\r\nT E", settings, "p.wav");
    // Part 1: E ends at unit 4 (240.18 ms), the part with the line end's
    // word gap at 11 (frame 7,282: 660.50 ms). Part 2: lead-in 3, T ends at
    // unit 6 (frame 3,972: 360.27 ms), then 7 and E: unit 14 (840.63 ms); the
    // end 17 (1,020.77 ms). Rounded up.
    EXPECT_EQ(test::readfile(dir.file("s-001.srt")), "1\n00:00:00,241 --> 00:00:00,661\nE\n\n");
    EXPECT_EQ(test::readfile(dir.file("s-002.srt")),
              "1\n00:00:00,361 --> 00:00:00,841\nT\n\n2\n00:00:00,841 --> 00:00:01,021\nE\n\n");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.txt", "p-001.wav", "p-002.wav", "s-001.srt", "s-002.srt"}));
}

TEST_F(Files, AFailureLateInARunLeavesNoPartOfIt) {
    if (!test::kHaveFileSizeLimit) GTEST_SKIP() << "no file-size limit on this system to fail a write with";
    // Part 1 is short, part 2 far longer than the file size limit allows.
    test::writefile(dir.file("in.txt"), "E\r\nT " + std::string(2000, 'O'));
    test::writefile(dir.file("p-001.wav"), "an old part");
    ConversionSettings settings;
    settings.chapter = "T";
    settings.subtitles = dir.file("p.vtt");
    std::string err;
    {
        FileSizeLimit limit(1'000'000);
        EXPECT_FALSE(render(dir.file("p.wav"), &err, settings));
    }
    EXPECT_NE(err.find("p-002.wav"), std::string::npos) << err;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.txt", "p-001.wav"}));
    EXPECT_EQ(test::readfile(dir.file("p-001.wav")), "an old part");
}

// A file that cannot take the audio (here: over the size limit) reads the
// same in every format: the cause, that the old file stands, and what to do.
class FullFile : public Files, public testing::WithParamInterface<AudioFileFormat> {};

TEST_P(FullFile, KeepsTheOldFileAndSaysWhatToDo) {
    if (!test::kHaveFileSizeLimit) GTEST_SKIP() << "no file-size limit on this system to fail a write with";
    const std::string name = "out." + std::string(extensionof(GetParam()));
    const std::string target = dir.file(name);
    test::writefile(dir.file("in.txt"), std::string(3000, 'O'));  // some 15 minutes
    test::writefile(target, "the user's old file");
    ConversionSettings settings;
    settings.format = GetParam();
    std::string err;
    {
        FileSizeLimit limit(8192);
        EXPECT_FALSE(render(target, &err, settings));
    }
    EXPECT_NE(err.find("Could not write '" + target + "': File too large."), std::string::npos) << err;
    EXPECT_NE(err.find("The file there was left as it was."), std::string::npos) << err;
    EXPECT_NE(err.find("Choose a place that takes larger files"), std::string::npos) << err;
    EXPECT_EQ(test::readfile(target), "the user's old file");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.txt", name}));
}

INSTANTIATE_TEST_SUITE_P(Formats, FullFile,
                         testing::Values(AudioFileFormat::wav, AudioFileFormat::flac, AudioFileFormat::ogg,
                                         AudioFileFormat::opus, AudioFileFormat::mp3),
                         [](const testing::TestParamInfo<AudioFileFormat>& param) {
                             return std::string(extensionof(param.param));
                         });

TEST_F(Files, ALongPartIsRefusedBeforeAnythingIsWritten) {
    // The second chapter is over the WAV size limit (as in the test above).
    std::string text = "E\r\nT ";
    for (int i = 0; i < 99; ++i) text += "E" + std::string(4681, ' ');
    test::writefile(dir.file("in.txt"), text);
    ConversionSettings settings;
    settings.chapter = "T";
    std::string err;
    EXPECT_FALSE(render(dir.file("p.wav"), &err, settings));
    EXPECT_NE(err.find("'" + dir.file("p-002.wav") + "'"), std::string::npos) << err;
    EXPECT_NE(err.find(".flac"), std::string::npos) << err;
    EXPECT_NE(err.find("--split-minutes"), std::string::npos) << err;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.txt"});
}

TEST(Input, StandardInputIsKeptToBeReadTwice) {
    TempDir dir;
    int pipefd[2];
    test::makepipe(pipefd);
    ASSERT_EQ(test::writefd(pipefd[1], "CQ DE", 5), 5);
    test::closefd(pipefd[1]);
    TextInput input;
    std::string err;
    ASSERT_EQ(input.openfd(pipefd[0], "standard input", &err), ReadStatus::ok) << err;
    test::closefd(pipefd[0]);
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(input.rewind(&err)) << err;
        char text[16] = {};
        EXPECT_EQ(test::readfd(input.fd(), text, sizeof text), 5);
        EXPECT_STREQ(text, "CQ DE");
    }
}

TEST(Input, NoRoomForACopyOfStandardInputIsReported) {
    int pipefd[2];
    test::makepipe(pipefd);
    test::closefd(pipefd[1]);
    TextInput input;
    std::string err;
    {
        test::ScopedEnv tmpdir("TMPDIR", "/nonexistent/kelvox");
        EXPECT_EQ(input.openfd(pipefd[0], "standard input", &err), ReadStatus::failed);
    }
    test::closefd(pipefd[0]);
    EXPECT_NE(err.find("standard input"), std::string::npos) << err;
    EXPECT_NE(err.find("/nonexistent/kelvox"), std::string::npos) << err;
    EXPECT_NE(err.find("TMPDIR"), std::string::npos) << err;
}

TEST(Launcher, AProgramThatIsNotThereIsReported) {
    std::string err;
    EXPECT_FALSE(spawndetached({"/nonexistent/player", "x.wav"}, "", &err));
    EXPECT_NE(err.find("/nonexistent/player"), std::string::npos);
    EXPECT_FALSE(spawndetached({"kelvox-no-such-program"}, "", &err));
}

// The player KELVOX_PLAYER names (a program of the tests' own that logs its
// arguments) gets the WAV's absolute path as its one argument, however it
// is spelled, is waited for, and its failure is reported.
TEST(PlayerProgram, GetsThePathAsOneArgumentAndItsFailureIsReported) {
    TempDir dir;
    test::ScopedEnv log("KELVOX_STUB_LOG", dir.file("log")), status("KELVOX_STUB_STATUS", std::nullopt);
    // Spaces, a shell's and cmd's special characters, a name beyond ASCII.
    const std::string wav = dir.file("a b & c ^ %PATH% $(x) 'd' \u65e5\u672c.wav");
    SoundPlayer player(KELVOX_STUB_PLAYER);
    std::string err;
    ASSERT_TRUE(player.play(wav, &err)) << err;
    // As the system spells a full path: on Windows with backslashes only.
    const std::u8string full = test::fspath(wav).make_preferred().u8string();
    EXPECT_EQ(test::readfile(dir.file("log")), "1|" + std::string(full.begin(), full.end()) + "\n");
    status.set("3");
    EXPECT_FALSE(player.play(wav, &err));
    EXPECT_NE(err.find("failed with exit status 3."), std::string::npos) << err;
}

// The players below are shell scripts standing in for the real ones, with
// POSIX's PATH search and exit statuses; Windows hands a file to the shell's
// "open" instead, which only a desktop can show.
#ifndef _WIN32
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

// The window's Play: the player is not waited for, but how it ends is heard
// of, so that an xdg-open that finds no program does not fail unseen.
TEST_F(Players, TheWindowsPlayerIsWatchedToItsEnd) {
    struct Case {
        const char* program;
        std::string then, message;
    };
    TempDir programs;  // the window's folder
    const std::string gate = bin.file("gate");
    for (const Case& c :
         {Case{"xdg-open", "exit 0", ""},
          Case{"xdg-open", "echo \"xdg-open: no method available\" >&2; exit 3",
               "No program to play the audio was found"},
          Case{"xdg-open", "exit 5", "xdg-open failed with exit status 5."},
          Case{"mplayer2.exe", "exit 3", programs.file("mplayer2.exe") + " failed with exit status 3."}}) {
        SCOPED_TRACE(c.program + (": " + c.then));
        ::unlink(gate.c_str());
        ::unlink(programs.file("mplayer2.exe").c_str());
        // Each runs until the gate opens.
        stub(c.program, "while [ ! -e " + gate + " ]; do /bin/sleep 0.02; done\n" + c.then,
             c.program == std::string("mplayer2.exe") ? programs.path() : "");
        SystemLauncher launcher(programs.path() + "/");
        std::unique_ptr<RunningProgram> running;
        std::string err;
        ASSERT_TRUE(launcher.startplay("/tmp/x.wav", &running, &err)) << err;
        ASSERT_TRUE(running);
        pollfd end{running->endfd(), POLLIN, 0};
        EXPECT_EQ(::poll(&end, 1, 0), 0);  // still running
        test::writefile(gate, "");
        ASSERT_EQ(::poll(&end, 1, 10'000), 1);
        EXPECT_EQ(running->ended(&err), c.message.empty());
        EXPECT_EQ(err.substr(0, c.message.size()), c.message) << err;
    }
}

TEST_F(Players, WithoutAnyPlayerTheFailureIsReported) {
    std::string err;
    EXPECT_FALSE(SoundPlayer("").play("/tmp/x.wav", &err));
    EXPECT_NE(err.find("xdg-open"), std::string::npos) << err;
}

#endif

}  // namespace
}  // namespace kelvox
