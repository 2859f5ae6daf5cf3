#pragma once
// The encodings a text can be read in, and how a UTF-8 character becomes
// the code-page-932 bytes the code table is indexed by.
//
// The code table knows kana only as the single-byte half-width katakana of
// code page 932, so a UTF-8 character is turned into the bytes the same text
// would have if it were saved in code page 932 with half-width katakana:
// full-width katakana and hiragana become half-width katakana, a voiced or
// semi-voiced kana its base kana followed by the mark byte, full-width ASCII
// plain ASCII. The small kana that half-width katakana cannot write (ヮ ヵ ヶ)
// become the full-size kana they are sent as (ﾜ ｶ ｹ). A character with no
// such form becomes one byte that has no code (kNoFormByte), so it acts like
// any other uncoded byte.
//
// With the itu set of signs (morse/codetable.h) a few more characters have a
// sign, written in UTF-8 or as double-byte characters of code page 932, and
// become bytes that single-byte code page 932 leaves free:
//   É U+00C9 and é U+00E9   kEAcuteByte 0xA0
//   × U+00D7                kTimesByte 0xFD
//   ヰ U+30F0 and ゐ U+3090  kWiByte 0xFE     (ヸ: 0xFE ﾞ)
//   ヱ U+30F1 and ゑ U+3091  kWeByte 0xFF     (ヹ: 0xFF ﾞ)
// and the full-width brackets, which keep the Wabun bracket signs while the
// ASCII ( ) become the international ones, become the two ASCII marks whose
// international signs those are:
//   （ U+FF08 -.--.-         ')' 0x29
//   ） U+FF09 .-..-.         '"' 0x22
// In code page 932 no character is the single byte 0xA0, 0xFD, 0xFE or 0xFF;
// such a raw byte in a text is read as one without a code (rawbyte()), so
// these values stand only for the characters above, in either set.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "morse/codetable.h"

namespace kelvox {

enum class TextEncoding {
    automatic,  // UTF-8 if the text proves to be, code page 932 otherwise
    cp932,      // the bytes as they are
    utf8,
};

// "auto", "cp932" or "utf-8" (as on the command line); false for anything else.
bool parseencoding(std::string_view name, TextEncoding* encoding);

// Stands in for a character with no code-page-932 form. It has no code, is
// not a double-byte lead byte (so it cannot swallow the byte after it), is
// no line-end or end-of-text byte, and upper-casing leaves it alone.
constexpr unsigned char kNoFormByte = 0x80;

constexpr bool iscp932lead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
constexpr bool iscp932trail(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

enum class Utf8Step {
    complete,    // a whole, valid character
    incomplete,  // a valid start that needs more bytes
    invalid,     // no valid character starts here
};

// Looks at the character that starts at `p` (n bytes available, n >= 1).
// A complete character sets *cp and *length. Overlong forms, surrogates and
// code points above U+10FFFF are invalid.
Utf8Step decodeutf8(const unsigned char* p, std::size_t n, char32_t* cp, std::size_t* length);

// Writes the code-page-932 bytes that stand for `cp` to `out` and returns
// how many (1 or 2): kNoFormByte when the character has no such form. With
// the itu set, also the bytes of the characters only it sends (above).
std::size_t cp932form(char32_t cp, unsigned char out[2], SignSet signs = SignSet::classic);

// A single byte of a code-page-932 text as the encoder gets it: a byte that
// is no character of its own there but stands for one of the itu set's
// characters (0xA0, 0xFD-0xFF) becomes kNoFormByte; any other byte stays.
constexpr unsigned char rawbyte(unsigned char b) {
    return b == kEAcuteByte || b == kTimesByte || b == kWiByte || b == kWeByte ? kNoFormByte : b;
}

// The Unicode character of a double-byte character of code page 932 (lead
// byte, trail byte), or 0 when the pair stands for none.
char32_t cp932decode(unsigned char lead, unsigned char trail);

// Wabun has no small kana: operators send them as their full-size kana. Maps
// the half-width small kana 0xA7-0xAF to ｱｲｳｴｵﾔﾕﾖﾂ and leaves any other
// byte as it is.
constexpr unsigned char fullsizekana(unsigned char b) {
    constexpr unsigned char kFull[] = {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xD4, 0xD5, 0xD6, 0xC2};
    return b >= 0xA7 && b <= 0xAF ? kFull[b - 0xA7] : b;
}

// The UTF-8 bytes of a code point.
std::string utf8encode(char32_t cp);

}  // namespace kelvox
