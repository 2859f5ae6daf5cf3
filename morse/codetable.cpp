#include "morse/codetable.h"

namespace kelvox {

namespace {

struct Entry {
    unsigned char byte;
    std::int32_t word;
};

// International Morse for letters, digits and punctuation; Wabun for the
// half-width katakana. Several katakana share a code word with a Latin letter:
// that is how Wabun is assigned, not a clash.
constexpr Entry kEntries[] = {
    {0x27, 484}, {0x28, 644}, {0x29, 448}, {0x2C, 692}, {0x2E, 637},
    {0x30, 242}, {0x31, 241}, {0x32, 238}, {0x33, 229}, {0x34, 202},
    {0x35, 121}, {0x36, 122}, {0x37, 125}, {0x38, 134}, {0x39, 161},
    {0x3F, 400},
    {0x41, 7},   {0x42, 41},  {0x43, 50},  {0x44, 14},  {0x45, 1},
    {0x46, 49},  {0x47, 17},  {0x48, 40},  {0x49, 4},   {0x4A, 79},
    {0x4B, 23},  {0x4C, 43},  {0x4D, 8},   {0x4E, 5},   {0x4F, 26},
    {0x50, 52},  {0x51, 71},  {0x52, 16},  {0x53, 13},  {0x54, 2},
    {0x55, 22},  {0x56, 67},  {0x57, 25},  {0x58, 68},  {0x59, 77},
    {0x5A, 44},
    {0xA3, 394}, {0xA4, 637}, {0xA6, 79},
    {0xB0, 214}, {0xB1, 233}, {0xB2, 7},   {0xB3, 22},  {0xB4, 239},
    {0xB5, 124}, {0xB6, 43},  {0xB7, 131}, {0xB8, 67},  {0xB9, 77},
    {0xBA, 80},  {0xBB, 212}, {0xBC, 152}, {0xBD, 215}, {0xBE, 160},
    {0xBF, 53},  {0xC0, 5},   {0xC1, 49},  {0xC2, 52},  {0xC3, 232},
    {0xC4, 130}, {0xC5, 16},  {0xC6, 50},  {0xC7, 40},  {0xC8, 71},
    {0xC9, 76},  {0xCA, 41},  {0xCB, 206}, {0xCC, 44},  {0xCD, 1},
    {0xCE, 14},  {0xCF, 68},  {0xD0, 211}, {0xD1, 2},   {0xD2, 203},
    {0xD3, 149}, {0xD4, 25},  {0xD5, 230}, {0xD6, 8},   {0xD7, 13},
    {0xD8, 17},  {0xD9, 158}, {0xDA, 26},  {0xDB, 70},  {0xDC, 23},
    {0xDD, 151}, {0xDE, 4},   {0xDF, 157},
};

// What the itu set adds to the classic one, and the brackets it sends
// differently.
constexpr Entry kItuEntries[] = {
    {0x21, 698},          // ! -.-.--
    {0x22, 448},          // " .-..-.
    {0x24, 1849},         // $ ...-..-
    {0x28, 158},          // ( -.--.
    {0x29, 644},          // ) -.--.-
    {0x2B, 151},          // + .-.-.
    {0x2D, 608},          // - -....-
    {0x2F, 149},          // / -..-.
    {0x3A, 377},          // : ---...
    {0x3B, 455},          // ; -.-.-.
    {0x3D, 203},          // = -...-
    {0x40, 457},          // @ .--.-.
    {0x5F, 643},          // _ ..--.-
    {kEAcuteByte, 130},   // É ..-..
    {kTimesByte, 68},     // × -..-, as X
    {kWiByte, 205},       // ヰ .-..-
    {kWeByte, 133},       // ヱ .--..
};

}  // namespace

void CodeTable::fill(SignSet signs) {
    signs_ = signs;
    words_.fill(0);
    for (const Entry& e : kEntries) words_[e.byte] = e.word;
    if (signs == SignSet::itu)
        for (const Entry& e : kItuEntries) words_[e.byte] = e.word;
}

int signlength(std::int32_t codeword) {
    int n = 0;
    for (std::int32_t c = codeword; c > 0; c /= 3) ++n;
    return n;
}

std::string symbols(std::int32_t codeword) {
    std::string out;
    for (std::int32_t c = codeword; c > 0; c /= 3) out += ".-"[c % 3 == 2];
    return out;
}

}  // namespace kelvox
