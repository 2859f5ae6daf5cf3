#pragma once
// The Morse sign sent for every byte of the (upper-cased) text.
//
// A code word packs a sign's symbols as base-3 digits, the first symbol in
// the least significant digit: 1 is a dit, 2 is a dah. 0 means that the byte
// sends nothing. The katakana rows are the Wabun code for the single-byte
// half-width katakana of code page 932 (0xA1-0xDF).
//
// Two sets of signs:
//   classic  the 93 signs: letters, digits, ' ( ) , . ? and the Wabun kana,
//            with ( and ) sent as the Wabun brackets -.--.- and .-..-.
//   itu      the classic signs and the rest of the international Morse
//            code (the marks : - / " = + @, the multiplication sign, sent as
//            X, and É), the marks operators add to it (! ; _ $) and the kana
//            ヰ ヱ. ( and ) are the international -.--. and -.--.- here; the
//            Wabun brackets are the signs of ) and " in this set, which is
//            how the reader sends the full-width （ ） (app/encoding.h).
// A code word of the itu set has up to 7 symbols ($ ...-..-, 1849).

#include <array>
#include <cstdint>
#include <string>

namespace kelvox {

enum class SignSet { classic, itu };

// Bytes for the characters of the itu set that single-byte code page 932
// cannot write. No character of code page 932 is one byte of these values;
// the reader turns such a raw byte into one without a code, so only these
// characters ever reach the table as them.
constexpr unsigned char kEAcuteByte = 0xA0;  // É and é
constexpr unsigned char kTimesByte = 0xFD;   // ×
constexpr unsigned char kWiByte = 0xFE;      // ヰ and ゐ
constexpr unsigned char kWeByte = 0xFF;      // ヱ and ゑ

class CodeTable {
public:
    // Clears every entry, then stores the code words of the set. Until this
    // has run the table sends nothing.
    void fill(SignSet signs);
    // The 93 classic code words.
    void fillcodetable() { fill(SignSet::classic); }

    std::int32_t operator[](unsigned char byte) const { return words_[byte]; }
    SignSet signs() const { return signs_; }

private:
    std::array<std::int32_t, 256> words_{};
    SignSet signs_ = SignSet::classic;
};

// The number of symbols of a code word (0 for 0).
int signlength(std::int32_t codeword);

// The sign of a code word as text, first symbol first: "." for a dit and
// "-" for a dah ("" for 0).
std::string symbols(std::int32_t codeword);

}  // namespace kelvox
