#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "morse/codetable.h"
#include "morse/encoder.h"

namespace kelvox {
namespace {

// Every byte that sends a sign, with the sign as dots and dashes.
const std::map<unsigned, std::string> kSigns = {
    {0x27, ".----."}, {0x28, "-.--.-"}, {0x29, ".-..-."}, {0x2C, "--..--"},
    {0x2E, ".-.-.-"}, {0x30, "-----"}, {0x31, ".----"}, {0x32, "..---"},
    {0x33, "...--"}, {0x34, "....-"}, {0x35, "....."}, {0x36, "-...."},
    {0x37, "--..."}, {0x38, "---.."}, {0x39, "----."}, {0x3F, "..--.."},
    {0x41, ".-"}, {0x42, "-..."}, {0x43, "-.-."}, {0x44, "-.."},
    {0x45, "."}, {0x46, "..-."}, {0x47, "--."}, {0x48, "...."},
    {0x49, ".."}, {0x4A, ".---"}, {0x4B, "-.-"}, {0x4C, ".-.."},
    {0x4D, "--"}, {0x4E, "-."}, {0x4F, "---"}, {0x50, ".--."},
    {0x51, "--.-"}, {0x52, ".-."}, {0x53, "..."}, {0x54, "-"},
    {0x55, "..-"}, {0x56, "...-"}, {0x57, ".--"}, {0x58, "-..-"},
    {0x59, "-.--"}, {0x5A, "--.."}, {0xA3, ".-.-.."}, {0xA4, ".-.-.-"},
    {0xA6, ".---"}, {0xB0, ".--.-"}, {0xB1, "--.--"}, {0xB2, ".-"},
    {0xB3, "..-"}, {0xB4, "-.---"}, {0xB5, ".-..."}, {0xB6, ".-.."},
    {0xB7, "-.-.."}, {0xB8, "...-"}, {0xB9, "-.--"}, {0xBA, "----"},
    {0xBB, "-.-.-"}, {0xBC, "--.-."}, {0xBD, "---.-"}, {0xBE, ".---."},
    {0xBF, "---."}, {0xC0, "-."}, {0xC1, "..-."}, {0xC2, ".--."},
    {0xC3, ".-.--"}, {0xC4, "..-.."}, {0xC5, ".-."}, {0xC6, "-.-."},
    {0xC7, "...."}, {0xC8, "--.-"}, {0xC9, "..--"}, {0xCA, "-..."},
    {0xCB, "--..-"}, {0xCC, "--.."}, {0xCD, "."}, {0xCE, "-.."},
    {0xCF, "-..-"}, {0xD0, "..-.-"}, {0xD1, "-"}, {0xD2, "-...-"},
    {0xD3, "-..-."}, {0xD4, ".--"}, {0xD5, "-..--"}, {0xD6, "--"},
    {0xD7, "..."}, {0xD8, "--."}, {0xD9, "-.--."}, {0xDA, "---"},
    {0xDB, ".-.-"}, {0xDC, "-.-"}, {0xDD, ".-.-."}, {0xDE, ".."},
    {0xDF, "..--."},};

CodeTable filled() {
    CodeTable t;
    t.fillcodetable();
    return t;
}

TEST(CodeTable, EveryByteSendsExactlyItsSign) {
    const CodeTable table = filled();
    for (unsigned b = 0; b < 256; ++b) {
        const auto it = kSigns.find(b);
        const std::int32_t word = table[static_cast<unsigned char>(b)];
        if (it == kSigns.end()) {
            EXPECT_EQ(word, 0) << "byte " << b;
            continue;
        }
        // Unpack base 3 by hand: every digit must be a dit (1) or a dah (2).
        std::string sign;
        for (std::int32_t c = word; c != 0; c /= 3) {
            ASSERT_NE(c % 3, 0) << "byte " << b;
            sign += c % 3 == 1 ? '.' : '-';
        }
        EXPECT_EQ(sign, it->second) << "byte " << b;
    }
}

TEST(CodeTable, WorkedExamples) {
    const CodeTable table = filled();
    EXPECT_EQ(table['E'], 1);
    EXPECT_EQ(table['T'], 2);
    EXPECT_EQ(table['A'], 7);
    EXPECT_EQ(table['B'], 41);
    EXPECT_EQ(table['?'], 400);
    EXPECT_EQ(table[0xCD], table['E']);  // ﾍ and E: one dit
    EXPECT_EQ(table['.'], table[0xA4]);  // full stop and ､ share .-.-.-
    // a, space, ampersand, LF, tab, slash, hyphen, ｡ and a lead byte
    for (const int b : {0x61, 0x20, 0x26, 0x0A, 0x09, 0x2F, 0x2D, 0xA1, 0x81})
        EXPECT_EQ(table[static_cast<unsigned char>(b)], 0) << b;
    EXPECT_EQ(symbols(table[0xDF]), "..--.");
    EXPECT_EQ(symbols(table[0xB0]), ".--.-");
}

// What the itu set sends besides the classic signs, as the international
// Morse code writes them (and, for ! ; _ $, as operators send them), and the
// Wabun ヰ ヱ. Bytes above 0x7F are the ones given to characters that single-
// byte code page 932 cannot write.
const std::map<unsigned, std::string> kItuAdded = {
    {'!', "-.-.--"}, {'"', ".-..-."}, {'$', "...-..-"}, {'(', "-.--."}, {')', "-.--.-"},
    {'+', ".-.-."}, {'-', "-....-"}, {'/', "-..-."}, {':', "---..."}, {';', "-.-.-."},
    {'=', "-...-"}, {'@', ".--.-."}, {'_', "..--.-"},
    {kEAcuteByte, "..-.."},  // É
    {kTimesByte, "-..-"},    // ×, sent as X
    {kWiByte, ".-..-"},      // ヰ
    {kWeByte, ".--.."},      // ヱ
};

std::string unpack(std::int32_t word) {
    std::string sign;
    for (std::int32_t c = word; c != 0; c /= 3) sign += c % 3 == 1 ? '.' : c % 3 == 2 ? '-' : '0';
    return sign;
}

TEST(CodeTable, TheItuSetIsTheClassicOneWithTheInternationalSigns) {
    CodeTable table;
    table.fill(SignSet::itu);
    EXPECT_EQ(table.signs(), SignSet::itu);
    for (unsigned b = 0; b < 256; ++b) {
        std::string want;
        if (const auto added = kItuAdded.find(b); added != kItuAdded.end())
            want = added->second;
        else if (const auto classic = kSigns.find(b); classic != kSigns.end())
            want = classic->second;
        EXPECT_EQ(unpack(table[static_cast<unsigned char>(b)]), want) << "byte " << b;
    }
    // Brackets: international in the itu set, Wabun in the classic one.
    EXPECT_EQ(symbols(table['(']), "-.--.");
    table.fill(SignSet::classic);  // and filling again forgets the itu signs
    EXPECT_EQ(table.signs(), SignSet::classic);
    EXPECT_EQ(symbols(table['(']), "-.--.-");
    EXPECT_EQ(symbols(table[')']), ".-..-.");
    for (const auto& [b, sign] : kItuAdded) {
        if (b == '(' || b == ')') continue;
        EXPECT_EQ(table[static_cast<unsigned char>(b)], 0) << "byte " << b;
    }
}

TEST(CodeTable, EmptyUntilFilled) {
    const CodeTable table;
    EXPECT_EQ(table['E'], 0);
}

std::vector<int> sequence(const ElementList& list) {
    std::vector<int> out;
    for (std::int32_t k = 1; k < list.nextslot(); ++k) out.push_back(list.slot(k));
    return out;
}

std::vector<int> encode(const std::vector<std::string>& lines, SignSet signs = SignSet::classic,
                        EncodeOptions options = {}) {
    CodeTable table;
    table.fill(signs);
    ElementList list;
    list.start();
    for (const std::string& line : lines) EXPECT_TRUE(encodeline(table, list, line, options));
    EXPECT_TRUE(encodeend(table, list, options));
    return sequence(list);
}

// The slots of keying written as gaps and signs in turn: "3 .-.-. 7 - 3" is
// the lead-in, A&R's five marks with one-unit gaps between them, a word gap,
// a dah and the character gap after it.
std::vector<int> keyed(const std::string& text) {
    std::vector<int> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string token = text.substr(at, end - at);
        if (token[0] == '.' || token[0] == '-') {
            for (std::size_t k = 0; k < token.size(); ++k) {
                if (k > 0) out.push_back(1);
                out.push_back(token[k] == '.' ? 1 : 3);
            }
        } else {
            out.push_back(std::stoi(token));
        }
        at = end + 1;
    }
    return out;
}

struct EncodeCase {
    const char* name;
    std::vector<std::string> lines;
    std::vector<int> slots;
};

class Encode : public testing::TestWithParam<EncodeCase> {};

TEST_P(Encode, GivesTheSlots) {
    const std::vector<int> got = encode(GetParam().lines);
    EXPECT_EQ(got, GetParam().slots);
    EXPECT_EQ(got.size() % 2, 1u);  // nextslot stays even: the list ends on a gap
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Encode,
    testing::Values(
        EncodeCase{"NoLines", {}, {3}},
        EncodeCase{"EmptyLine", {""}, {3}},
        EncodeCase{"E", {"E"}, {3, 1, 3}},
        EncodeCase{"A", {"A"}, {3, 1, 1, 3, 3}},
        EncodeCase{"WordGap", {"E E"}, {3, 1, 7, 1, 3}},
        EncodeCase{"TwoSpaces", {"E  E"}, {3, 1, 14, 1, 3}},
        EncodeCase{"LeadingSpace", {" E"}, {7, 1, 3}},
        EncodeCase{"AmpersandJoins", {"A&R"}, {3, 1, 1, 3, 1, 1, 1, 3, 1, 1, 3}},
        EncodeCase{"LeadingAmpersand", {"&E"}, {1, 1, 3}},
        EncodeCase{"SpaceAfterAmpersand", {"E& "}, {3, 1, 8}},
        EncodeCase{"AmpersandAfterSpaces", {"E  &T"}, {3, 1, 1, 3, 3}},
        // A line end (LF, as the reader gives every kind) or a tab is a word
        // gap at least; an uncoded byte is a character gap at least.
        EncodeCase{"LineEndIsAWordGap", {"E\nT"}, {3, 1, 7, 3, 3}},
        EncodeCase{"TabIsAWordGap", {"E\tT"}, {3, 1, 7, 3, 3}},
        EncodeCase{"TabKeepsWordGap", {"E \t"}, {3, 1, 7}},
        EncodeCase{"BlankLineAddsNothing", {"E\n\n\nT"}, {3, 1, 7, 3, 3}},
        EncodeCase{"LineEndAfterSpacesKeepsThem", {"E  \nT"}, {3, 1, 14, 3, 3}},
        EncodeCase{"SpacesAfterLineEndAdd", {"E\n T"}, {3, 1, 14, 3, 3}},
        EncodeCase{"LineEndUndoesJoin", {"E&\nT"}, {3, 1, 7, 3, 3}},
        EncodeCase{"TextStartsWithLineEnd", {"\nE"}, {7, 1, 3}},
        EncodeCase{"QuoteAfterSpaceKeepsWordGap", {"E \"T\""}, {3, 1, 7, 3, 3}},
        EncodeCase{"BracketAfterSpaceKeepsWordGap", {"E [T"}, {3, 1, 7, 3, 3}},
        EncodeCase{"UncodedBetweenSignsIsACharacterGap", {"E/T"}, {3, 1, 3, 3, 3}},
        EncodeCase{"UncodedUndoesJoin", {"E&/T"}, {3, 1, 3, 3, 3}},
        EncodeCase{"UncodedAtTheStartKeepsTheLeadIn", {"/E"}, {3, 1, 3}},
        EncodeCase{"KatakanaA", {"\xB1"}, {3, 3, 1, 3, 1, 1, 1, 3, 1, 3, 3}},
        // Pieces of one text join without a gap of their own.
        EncodeCase{"NoGapBetweenPieces", {"E", "T"}, {3, 1, 3, 3, 3}},
        EncodeCase{"SpaceAtLineEndCarriesOver", {"E ", "T"}, {3, 1, 7, 3, 3}}),
    [](const testing::TestParamInfo<EncodeCase>& p) { return std::string(p.param.name); });

struct KeyCase {
    const char* name;
    std::string text;
    std::string keying;  // as keyed() reads it
    SignSet signs = SignSet::itu;
    bool wabunswitch = false;
};

class Keying : public testing::TestWithParam<KeyCase> {};

TEST_P(Keying, SendsTheSigns) {
    const KeyCase& c = GetParam();
    EXPECT_EQ(encode({c.text}, c.signs, {c.wabunswitch}), keyed(c.keying));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Prosigns, Keying,
    testing::Values(
        KeyCase{"AR", "<AR>", "3 .-.-. 3"},
        KeyCase{"SK", "<SK>", "3 ...-.- 3"},
        KeyCase{"SOS", "<SOS>", "3 ...---... 3"},
        KeyCase{"BT", "<BT>", "3 -...- 3"},
        KeyCase{"HH", "<HH>", "3 ........ 3"},
        KeyCase{"BetweenWords", "E <KN> E", "3 . 7 -.--. 7 . 3"},
        KeyCase{"AfterAnUnclosedOne", "<<AR>", "3 .-.-. 3"},
        KeyCase{"LettersAndDigits", "<5NN>", "3 .....-.-. 3"},
        // Nineteen symbols fit one code word; twenty are no prosign.
        KeyCase{"NineteenSymbols", "<000J>", "3 ---------------.--- 3"},
        KeyCase{"TwentySymbols", "<0000>", "3 ----- 3 ----- 3 ----- 3 ----- 3"},
        // An unclosed '<' is a character without a code, and the letters
        // after it are ordinary letters.
        KeyCase{"UnclosedAtTheEnd", "<AR", "3 .- 3 .-. 3"},
        KeyCase{"UnclosedAtALineEnd", "<AR\nE>", "3 .- 3 .-. 7 . 3"},
        KeyCase{"SpaceInside", "<A R>", "3 .- 7 .-. 3"},
        KeyCase{"MarkInside", "<A/R>", "3 .- 3 -..-. 3 .-. 3"},
        KeyCase{"NothingInside", "E <>E", "3 . 7 . 3"},
        KeyCase{"KeepsAWordGapBeforeIt", "E <A", "3 . 7 .- 3"},
        KeyCase{"ClassicHasNone", "<AR>", "3 .- 3 .-. 3", SignSet::classic}),
    [](const testing::TestParamInfo<KeyCase>& p) { return std::string(p.param.name); });

// ｱ --.--, ｲ .-, ｰ .--.-, ﾞ .., DO -..---, SN ...-.
INSTANTIATE_TEST_SUITE_P(
    WabunSwitch, Keying,
    testing::Values(
        KeyCase{"IntoWabun", "CQ \xB1\xB2", "3 -.-. 3 --.- 7 -..--- 7 --.-- 3 .- 3", SignSet::classic, true},
        KeyCase{"BackToLatin", "\xB1\xB2 CQ", "3 --.-- 3 .- 7 ...-. 7 -.-. 3 --.- 3", SignSet::classic, true},
        KeyCase{"NoSpaceBefore", "CQ\xB1", "3 -.-. 3 --.- 7 -..--- 7 --.-- 3", SignSet::classic, true},
        KeyCase{"LongPauseStays", "E  \xB1", "3 . 14 -..--- 7 --.-- 3", SignSet::classic, true},
        KeyCase{"JoinIsUndone", "E&\xB1", "3 . 7 -..--- 7 --.-- 3", SignSet::classic, true},
        KeyCase{"DigitsAreLatin", "\xB1" "1", "3 --.-- 7 ...-. 7 .---- 3", SignSet::classic, true},
        KeyCase{"AcrossALineEnd", "E\n\xB1", "3 . 7 -..--- 7 --.-- 3", SignSet::classic, true},
        // A text that starts in kana (or Latin) needs no switch.
        KeyCase{"StartsInKana", "\xB1 E", "3 --.-- 7 ...-. 7 . 3", SignSet::classic, true},
        // Marks belong to neither side: ｰ and ﾞ after Latin, ﾞ ｰ and the
        // full stop before it, switch nothing.
        KeyCase{"MarksDoNotSwitch", "E\xB0\xDE", "3 . 3 .--.- 3 .. 3", SignSet::classic, true},
        KeyCase{"MarksBeforeLatin", "\xB1\xDE\xB0.E", "3 --.-- 3 .. 3 .--.- 3 .-.-.- 7 ...-. 7 . 3",
                SignSet::classic, true},
        // A kana byte without a code sends nothing, so nothing to switch for.
        KeyCase{"UncodedKanaByte", "E\xA7", "3 . 3", SignSet::classic, true},
        KeyCase{"Off", "CQ \xB1", "3 -.-. 3 --.- 7 --.-- 3", SignSet::classic, false},
        // ヰ is kana, É Latin.
        KeyCase{"Wi", "E\xFE", "3 . 7 -..--- 7 .-..- 3", SignSet::itu, true},
        KeyCase{"EAcute", "\xB1\xA0", "3 --.-- 7 ...-. 7 ..-.. 3", SignSet::itu, true},
        // Written switches are not doubled; other prosigns switch nothing.
        KeyCase{"WrittenSwitches", "CQ <DO> \xB1 <SN> E", "3 -.-. 3 --.- 7 -..--- 7 --.-- 7 ...-. 7 . 3",
                SignSet::itu, true},
        KeyCase{"ProsignIsNeither", "\xB1 <AR> \xB2", "3 --.-- 7 .-.-. 7 .- 3", SignSet::itu, true}),
    [](const testing::TestParamInfo<KeyCase>& p) { return std::string(p.param.name); });
// clang-format on

// The options a teacher sets for the spacing: longer word gaps, runs of
// blanks squeezed, BT between paragraphs.
struct LessonCase {
    const char* name;
    std::string text;
    std::string keying;  // as keyed() reads it
    EncodeOptions options;
    SignSet signs = SignSet::classic;
};

EncodeOptions wordgap(int units) {
    EncodeOptions o;
    o.wordgap = units;
    return o;
}
EncodeOptions squeezed(int units = 7) {
    EncodeOptions o = wordgap(units);
    o.squeeze = true;
    return o;
}
EncodeOptions paragraphs(EncodeOptions o = {}) {
    o.paragraphsign = true;
    return o;
}
EncodeOptions switched(EncodeOptions o) {
    o.wabunswitch = true;
    return o;
}

class Lessons : public testing::TestWithParam<LessonCase> {};

TEST_P(Lessons, SpaceTheSigns) {
    const LessonCase& c = GetParam();
    EXPECT_EQ(encode({c.text}, c.signs, c.options), keyed(c.keying));
}

// ｱ --.--, DO -..---, BT -...-; '/' has no code in the classic signs.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    WordGap, Lessons,
    testing::Values(
        LessonCase{"Space", "E E", "3 . 10 . 3", wordgap(10)},
        LessonCase{"EachFurtherSpaceAddsOne", "E  E", "3 . 20 . 3", wordgap(10)},
        LessonCase{"LineEnd", "E\nE", "3 . 10 . 3", wordgap(10)},
        LessonCase{"TabAfterSpacesAddsNothing", "E \tE", "3 . 10 . 3", wordgap(10)},
        LessonCase{"SpaceAfterAJoin", "E& E", "3 . 11 . 3", wordgap(10)},
        LessonCase{"LeadIn", " E", "10 . 3", wordgap(10)},
        LessonCase{"Longest", "E E", "3 . 70 . 3", wordgap(70)},
        LessonCase{"AroundTheWabunSwitch", "E\xB1", "3 . 12 -..--- 12 --.-- 3", switched(wordgap(12))},
        LessonCase{"CharacterGapsStay", "EE", "3 . 3 . 3", wordgap(10)}),
    [](const testing::TestParamInfo<LessonCase>& p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Squeeze, Lessons,
    testing::Values(
        LessonCase{"Indentation", "E\n    E", "3 . 7 . 3", squeezed()},
        LessonCase{"BlankLines", "E\n\n \n\t E", "3 . 7 . 3", squeezed()},
        LessonCase{"SpacesAndTabs", "E  \t  E", "3 . 7 . 3", squeezed()},
        LessonCase{"LeadingBlanks", "  \n E", "7 . 3", squeezed()},
        LessonCase{"FormFeedInsideARun", "E \f\n E", "3 . 7 . 3", squeezed()},
        // Two runs, even though the mark between them sends nothing.
        LessonCase{"RunsApart", "E / E", "3 . 14 . 3", squeezed()},
        LessonCase{"AfterAJoin", "E&   E", "3 . 8 . 3", squeezed()},
        LessonCase{"OfLongerWordGaps", "E \n E", "3 . 9 . 3", squeezed(9)}),
    [](const testing::TestParamInfo<LessonCase>& p) { return std::string(p.param.name); });

INSTANTIATE_TEST_SUITE_P(
    ParagraphSign, Lessons,
    testing::Values(
        LessonCase{"BlankLine", "CQ\n\nDE", "3 -.-. 3 --.- 7 -...- 7 -.. 3 . 3", paragraphs()},
        LessonCase{"LineOfBlanks", "E\n \t\f\nE", "3 . 14 -...- 7 . 3", paragraphs()},
        LessonCase{"RunOfBlankLinesSendsOne", "E\n\n\n\nE", "3 . 7 -...- 7 . 3", paragraphs()},
        LessonCase{"IndentedParagraph", "E\n\n  E", "3 . 21 -...- 7 . 3", paragraphs()},
        LessonCase{"IndentedAndSqueezed", "E\n\n  E", "3 . 7 -...- 7 . 3", paragraphs(squeezed())},
        LessonCase{"WithLongerWordGaps", "E\n\nE", "3 . 10 -...- 10 . 3", paragraphs(wordgap(10))},
        LessonCase{"NoneBeforeTheFirstSign", "\n\n\nE", "7 . 3", paragraphs()},
        LessonCase{"NoneAfterTheLastSign", "E\n\n\n", "3 . 7", paragraphs()},
        LessonCase{"NotAtALineEnd", "E\nE", "3 . 7 . 3", paragraphs()},
        LessonCase{"NotAtALineOfAMarkWithoutCode", "E\n/\nE", "3 . 7 . 3", paragraphs()},
        LessonCase{"Off", "E\n\nE", "3 . 7 . 3", {}},
        LessonCase{"BeforeTheWabunSwitch", "E\n\n\xB1", "3 . 7 -...- 7 -..--- 7 --.-- 3", switched(paragraphs())},
        LessonCase{"BeforeAProsign", "E\n\n<AR>", "3 . 7 -...- 7 .-.-. 3", paragraphs(), SignSet::itu}),
    [](const testing::TestParamInfo<LessonCase>& p) { return std::string(p.param.name); });
// clang-format on

TEST(Encode, PiecesGiveTheSameListWithTheLessonOptions) {
    const std::string text = "CQ\n \n\n   DE <A\n\n\xB1  \t\n E&\n\nR";
    EncodeOptions options = paragraphs(squeezed(9));
    options.wabunswitch = true;
    for (const EncodeOptions& o : {options, paragraphs(wordgap(11))}) {
        const std::vector<int> whole = encode({text}, SignSet::itu, o);
        for (std::size_t cut = 0; cut <= text.size(); ++cut)
            EXPECT_EQ(encode({text.substr(0, cut), text.substr(cut)}, SignSet::itu, o), whole) << cut;
    }
}

TEST(Encode, PiecesWithProsignsAndSwitchesGiveTheSameListAsTheWhole) {
    const std::string text = "CQ <SOS> \xB1\xB2 E<A\nR <AR";
    const std::vector<int> whole = encode({text}, SignSet::itu, {true});
    for (std::size_t cut = 0; cut <= text.size(); ++cut)
        EXPECT_EQ(encode({text.substr(0, cut), text.substr(cut)}, SignSet::itu, {true}), whole) << cut;
}

TEST(Encode, StartForgetsAnOpenBracketAndTheSide) {
    CodeTable table;
    table.fill(SignSet::itu);
    ElementList list;
    list.start();
    ASSERT_TRUE(encodeline(table, list, "\xB1 <A", {true}));
    list.start();
    ASSERT_TRUE(encodeline(table, list, "E>", {true}));
    ASSERT_TRUE(encodeend(table, list, {true}));
    EXPECT_EQ(sequence(list), keyed("3 . 3"));  // no SN, and '>' alone has no code
}

TEST(Encode, PiecesOfALineGiveTheSameListAsTheWhole) {
    const std::string text = "CQ CQ DE JA1&AR  \xB1\xB2 ?";
    for (std::size_t cut = 0; cut <= text.size(); ++cut)
        EXPECT_EQ(encode({text.substr(0, cut), text.substr(cut)}), encode({text})) << cut;
}

TEST(Encode, RunOfSpacesSaturatesInsteadOfWrapping) {
    // After a sign, n spaces make a gap of 7n: 4,681 spaces reach 32,767 exactly.
    EXPECT_EQ(encode({"E" + std::string(4681, ' ')}), (std::vector<int>{3, 1, 32767}));
    EXPECT_EQ(encode({"E" + std::string(4682, ' ')}), (std::vector<int>{3, 1, 32767}));
    EXPECT_EQ(encode({"E" + std::string(10000, ' ') + "E"}), (std::vector<int>{3, 1, 32767, 1, 3}));
    EXPECT_EQ(encode({"E&" + std::string(4681, ' ')}), (std::vector<int>{3, 1, 32767}));
}

TEST(Encode, StopsWhenTheListIsFull) {
    const CodeTable table = filled();
    ElementList list;
    list.start();
    // Each E takes two slots; slots 1..1,000,000 hold the lead-in and 499,999 of them.
    ASSERT_TRUE(encodeline(table, list, std::string(499'999, 'E')));
    EXPECT_EQ(list.nextslot(), 1'000'000);
    EXPECT_FALSE(list.full());
    EXPECT_TRUE(encodeline(table, list, "   "));  // spaces take no slot
    EXPECT_FALSE(encodeline(table, list, "E"));
    EXPECT_TRUE(list.full());
    EXPECT_FALSE(encodeline(table, list, ""));  // stays full until restarted
    list.start();
    EXPECT_FALSE(list.full());
    EXPECT_EQ(sequence(list), std::vector<int>{3});
}

// Collects what a list hands on, checking each run's shape.
class Collector : public ElementSink {
public:
    bool take(const ElementList& list, std::int32_t end) override {
        EXPECT_EQ(end % 2, 0) << "a run ends on a mark";
        largest = std::max(largest, end);
        for (std::int32_t k = 1; k <= end; ++k) slots.push_back(list.slot(k));
        ++runs;
        return !refuse;
    }
    std::vector<int> slots;
    std::int32_t largest = 0;
    int runs = 0;
    bool refuse = false;
};

TEST(Encode, ASmallListWithASinkGivesTheSequenceOfAWholeOne) {
    const CodeTable table = filled();
    // Long joined signs, runs of spaces and katakana, cut at every place in
    // turn by lists of a few sizes.
    std::string text;
    for (int i = 0; i < 40; ++i) text += "CQ DE JA1&AR  ±² 0&0&0&0 ?? ";
    const std::vector<int> whole = encode({text});
    for (const std::int32_t size : {42, 43, 64, 101}) {
        Collector sink;
        ElementList small(size);
        small.setsink(&sink);
        for (std::size_t at = 0; at < text.size(); at += 7)
            ASSERT_TRUE(encodeline(table, small, std::string_view(text).substr(at, 7)));
        EXPECT_FALSE(small.full());
        std::vector<int> all = sink.slots;
        const std::vector<int> rest = sequence(small);
        all.insert(all.end(), rest.begin(), rest.end());
        EXPECT_EQ(all, whole) << size;
        EXPECT_LE(sink.largest, size);
        EXPECT_GT(sink.runs, 10);
    }
}

TEST(Encode, DrainKeepsOnlyThePendingGap) {
    const CodeTable table = filled();
    Collector sink;
    ElementList list;
    encodeline(table, list, "E");
    EXPECT_FALSE(list.drain());  // no sink: nothing moves
    EXPECT_EQ(sequence(list), (std::vector<int>{3, 1, 3}));
    list.setsink(&sink);
    encodeline(table, list, "E ");
    ASSERT_TRUE(list.drain());
    EXPECT_EQ(sink.slots, (std::vector<int>{3, 1, 3, 1}));
    EXPECT_EQ(sequence(list), std::vector<int>{7});
    EXPECT_TRUE(list.drain());  // nothing new: no run handed on
    EXPECT_EQ(sink.runs, 1);
    encodeline(table, list, " T");  // the word gap still grows after the drain
    EXPECT_EQ(sequence(list), (std::vector<int>{14, 3, 3}));
    sink.refuse = true;
    EXPECT_FALSE(list.drain());
}

TEST(Encode, ASinkThatRefusesStopsTheEncoding) {
    const CodeTable table = filled();
    Collector sink;
    sink.refuse = true;
    ElementList small(64);
    small.setsink(&sink);
    EXPECT_FALSE(encodeline(table, small, std::string(100, 'E')));
    EXPECT_EQ(sink.runs, 1);
}

TEST(Encode, TotalUnitsIsTheSumOfTheSlots) {
    const CodeTable table = filled();
    ElementList list;
    list.start();
    // PARIS with its word gap is 50 units; before the space its last gap is
    // a character gap (3, not 7). Plus the lead-in of 3.
    encodeline(table, list, "PARIS");
    EXPECT_EQ(list.totalunits(), 3u + 46u);
    encodeline(table, list, " ");
    EXPECT_EQ(list.totalunits(), 3u + 50u);
}

}  // namespace
}  // namespace kelvox
