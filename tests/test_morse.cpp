#include <gtest/gtest.h>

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

TEST(CodeTable, EmptyUntilFilled) {
    const CodeTable table;
    EXPECT_EQ(table['E'], 0);
}

std::vector<int> sequence(const ElementList& list) {
    std::vector<int> out;
    for (std::int32_t k = 1; k < list.nextslot(); ++k) out.push_back(list.slot(k));
    return out;
}

std::vector<int> encode(const std::vector<std::string>& lines) {
    const CodeTable table = filled();
    ElementList list;
    list.start();
    for (const std::string& line : lines) EXPECT_TRUE(encodeline(table, list, line));
    return sequence(list);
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
