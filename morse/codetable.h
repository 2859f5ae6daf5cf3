#pragma once
// The Morse sign sent for every byte of the (upper-cased) text.
//
// A code word packs a sign's symbols as base-3 digits, the first symbol in
// the least significant digit: 1 is a dit, 2 is a dah. 0 means that the byte
// sends nothing. The katakana rows are the Wabun code for the single-byte
// half-width katakana of code page 932 (0xA1-0xDF).

#include <array>
#include <cstdint>
#include <string>

namespace kelvox {

class CodeTable {
public:
    // Clears every entry, then stores the 93 code words. Until this has run
    // the table sends nothing.
    void fillcodetable();

    std::int32_t operator[](unsigned char byte) const { return words_[byte]; }

private:
    std::array<std::int32_t, 256> words_{};
};

// The sign of a code word as text, first symbol first: "." for a dit and
// "-" for a dah ("" for 0).
std::string symbols(std::int32_t codeword);

}  // namespace kelvox
