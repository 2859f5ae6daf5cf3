/*
 * Converts text one code point at a time: each direction decodes a whole character from its input,
 * checks it, then encodes it in the other form. The two wide-string functions add nothing but a
 * copy, unit for unit, into or out of a 16-bit string.
 */
#include "app/utf16.h"

namespace kelvox {

bool utf8to16(std::string_view utf8, std::u16string* out) {
    out->clear();
    // Enough for any input: one to three bytes give one unit, and four bytes give two.
    out->reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // Bytes after the lead, and the least code point that needs them.
        std::size_t more = 0;
        char32_t c = 0, least = 0;
        if (lead < 0x80) {
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1, c = lead & 0x1Fu, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2, c = lead & 0x0Fu, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3, c = lead & 0x07u, least = 0x10000;
        } else {
            return false;
        }
        // Since i is below the size, the subtraction cannot wrap. With two bytes left and a lead
        // that needs two more, 2 <= 2 refuses the cut character before the loop reads past the
        // end.
        if (utf8.size() - i <= more) return false;
        for (std::size_t k = 1; k <= more; ++k) {
            const auto b = static_cast<unsigned char>(utf8[i + k]);
            if ((b & 0xC0u) != 0x80u) return false;
            c = (c << 6) | (b & 0x3Fu);
        }
        // The lead's range alone does not rule these out: E0 80 AF decodes to 0x2F, below its
        // least of 0x800, ED A0 80 to the surrogate 0xD800, and F4 90 80 80 to 0x110000.
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (c < 0x10000) {
            out->push_back(static_cast<char16_t>(c));
        } else {
            // U+1F600 leaves 0xF600 here: its upper ten bits, 0x3D, give D83D and its lower ten,
            // 0x200, give DE00.
            c -= 0x10000;
            out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FFu)));
        }
        i += more + 1;
    }
    return true;
}

std::string utf16to8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            // The low half is used up here, so the index steps over it; otherwise it would come
            // round again as an unpaired surrogate.
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00u);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring widen(std::string_view utf8) {
    std::u16string wide;
    utf8to16(utf8, &wide);
    return {wide.begin(), wide.end()};
}

std::string narrow(std::wstring_view wide) { return utf16to8(std::u16string(wide.begin(), wide.end())); }

}  // namespace kelvox
