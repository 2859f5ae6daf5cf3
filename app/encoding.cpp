#include "app/encoding.h"

#include <iconv.h>

#include <array>
#include <memory>

namespace kelvox {

bool parseencoding(std::string_view name, TextEncoding* encoding) {
    if (name == "auto")
        *encoding = TextEncoding::automatic;
    else if (name == "cp932")
        *encoding = TextEncoding::cp932;
    else if (name == "utf-8")
        *encoding = TextEncoding::utf8;
    else
        return false;
    return true;
}

Utf8Step decodeutf8(const unsigned char* p, std::size_t n, char32_t* cp, std::size_t* length) {
    const unsigned char b = p[0];
    if (b < 0x80) {
        *cp = b;
        *length = 1;
        return Utf8Step::complete;
    }
    std::size_t need;
    char32_t value;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        need = 2;
        value = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 3;
        value = b & 0x0Fu;
        if (b == 0xE0) low = 0xA0;   // below: overlong
        if (b == 0xED) high = 0x9F;  // above: surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 4;
        value = b & 0x07u;
        if (b == 0xF0) low = 0x90;   // below: overlong
        if (b == 0xF4) high = 0x8F;  // above: past U+10FFFF
    } else {
        return Utf8Step::invalid;  // a continuation byte, an overlong lead, or no UTF-8 at all
    }
    for (std::size_t k = 1; k < need; ++k) {
        if (k == n) return Utf8Step::incomplete;
        const unsigned char c = p[k];
        if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return Utf8Step::invalid;
        value = (value << 6) | (c & 0x3Fu);
    }
    *cp = value;
    *length = need;
    return Utf8Step::complete;
}

namespace {

constexpr unsigned char kVoiced = 0xDE;      // ﾞ
constexpr unsigned char kSemiVoiced = 0xDF;  // ﾟ

struct HalfWidth {
    unsigned char base = 0;  // 0: no half-width form
    unsigned char mark = 0;  // 0, kVoiced or kSemiVoiced
};

constexpr char32_t kKatakanaFirst = 0x30A1;  // ァ
constexpr char32_t kKatakanaLast = 0x30FA;   // ヺ
constexpr char32_t kHiraganaOffset = 0x60;   // ぁ U+3041 sits 0x60 below ァ U+30A1

// The full-width katakana block follows the order of the kana table: each
// small kana just before its full-size kana, each voiced (and semi-voiced)
// kana right after its base. Walking that order row by row pairs every code
// point with its half-width byte; the half-width bytes run in the same order
// without the voiced forms: ｱ-ｵ 0xB1, ｶ-ｺ 0xB6, ｻ-ｿ 0xBB, ﾀ-ﾄ 0xC0, ﾅ-ﾉ 0xC5,
// ﾊ-ﾎ 0xCA, ﾏ-ﾓ 0xCF, ﾔﾕﾖ 0xD4, ﾗ-ﾛ 0xD7, ﾜ 0xDC, ｦ 0xA6, ﾝ 0xDD, and the
// small ｧ-ｫ 0xA7, ｬｭｮ 0xAC, ｯ 0xAF.
constexpr std::array<HalfWidth, kKatakanaLast - kKatakanaFirst + 1> buildkatakana() {
    std::array<HalfWidth, kKatakanaLast - kKatakanaFirst + 1> t{};
    std::size_t i = 0;
    // clang-format off
    auto put = [&](int base, int mark = 0) {
        t[i++] = {static_cast<unsigned char>(base), static_cast<unsigned char>(mark)};
    };
    for (int k = 0; k < 5; ++k) put(0xA7 + k), put(0xB1 + k);  // ァア ィイ ゥウ ェエ ォオ
    for (int k = 0; k < 10; ++k) put(0xB6 + k), put(0xB6 + k, kVoiced);  // カガ … ソゾ
    put(0xC0), put(0xC0, kVoiced), put(0xC1), put(0xC1, kVoiced);       // タダ チヂ
    put(0xAF);                                                          // ッ
    for (int k = 2; k < 5; ++k) put(0xC0 + k), put(0xC0 + k, kVoiced);  // ツヅ テデ トド
    for (int k = 0; k < 5; ++k) put(0xC5 + k);                          // ナ … ノ
    for (int k = 0; k < 5; ++k) put(0xCA + k), put(0xCA + k, kVoiced), put(0xCA + k, kSemiVoiced);
    for (int k = 0; k < 5; ++k) put(0xCF + k);                 // マ … モ
    for (int k = 0; k < 3; ++k) put(0xAC + k), put(0xD4 + k);  // ャヤ ュユ ョヨ
    for (int k = 0; k < 5; ++k) put(0xD7 + k);                 // ラ … ロ
    // ヮ ヵ ヶ have no half-width form and are sent as their full-size kana;
    // ヰ and ヱ have none either and are not silently read as ｲ and ｴ.
    put(0xDC);                                          // ヮ
    put(0xDC);                                          // ワ
    put(0), put(0);                                     // ヰ ヱ
    put(0xA6), put(0xDD), put(0xB3, kVoiced);           // ヲ ン ヴ
    put(0xB6), put(0xB9);                               // ヵ ヶ
    put(0xDC, kVoiced), put(0), put(0), put(0xA6, kVoiced);  // ヷ ヸ ヹ ヺ (ヰ, ヱ + ゛ have no form)
    // clang-format on
    if (i != t.size()) throw "the walk must cover the whole block";
    return t;
}

constexpr auto kKatakana = buildkatakana();

std::size_t one(unsigned char b, unsigned char out[2]) {
    out[0] = b;
    return 1;
}

}  // namespace

std::size_t cp932form(char32_t cp, unsigned char out[2], SignSet signs) {
    if (signs == SignSet::itu) {
        // clang-format off
        switch (cp) {
            case 0x00C9:                                 // É
            case 0x00E9: return one(kEAcuteByte, out);   // é
            case 0x00D7: return one(kTimesByte, out);    // ×
            case 0xFF08: return one(')', out);           // （, the Wabun bracket -.--.-
            case 0xFF09: return one('"', out);           // ）, the Wabun bracket .-..-.
            case 0x30F0:                                 // ヰ
            case 0x3090: return one(kWiByte, out);       // ゐ
            case 0x30F1:                                 // ヱ
            case 0x3091: return one(kWeByte, out);       // ゑ
            case 0x30F8: out[0] = kWiByte, out[1] = kVoiced; return 2;  // ヸ
            case 0x30F9: out[0] = kWeByte, out[1] = kVoiced; return 2;  // ヹ
            default: break;
        }
        // clang-format on
    }
    if (cp < 0x80) return one(static_cast<unsigned char>(cp), out);
    if (cp >= 0xFF01 && cp <= 0xFF5E) return one(static_cast<unsigned char>(cp - 0xFF01 + 0x21), out);
    if (cp >= 0xFF61 && cp <= 0xFF9F) return one(static_cast<unsigned char>(cp - 0xFF61 + 0xA1), out);
    // Hiragana read as the katakana at the same place in its block; ゔ and
    // the small ゕ ゖ are there too.
    char32_t kana = cp;
    if (cp >= kKatakanaFirst - kHiraganaOffset && cp <= 0x3096) kana = cp + kHiraganaOffset;
    if (kana >= kKatakanaFirst && kana <= kKatakanaLast) {
        const HalfWidth h = kKatakana[kana - kKatakanaFirst];
        if (h.base == 0) return one(kNoFormByte, out);
        out[0] = h.base;
        if (h.mark == 0) return 1;
        out[1] = h.mark;
        return 2;
    }
    // clang-format off
    switch (cp) {
        case 0x3000: return one(0x20, out);         // ideographic space
        case 0x3001: return one(0xA4, out);         // 、
        case 0x3002: return one(0xA1, out);         // 。
        case 0x300C: return one(0xA2, out);         // 「
        case 0x300D: return one(0xA3, out);         // 」
        case 0x30FB: return one(0xA5, out);         // ・
        case 0x30FC: return one(0xB0, out);         // ー
        case 0x3099:                                // combining ゛ (decomposed text)
        case 0x309B: return one(kVoiced, out);      // ゛
        case 0x309A:                                // combining ゜
        case 0x309C: return one(kSemiVoiced, out);  // ゜
        default: return one(kNoFormByte, out);      // also the iteration marks ゝゞヽヾ
    }
    // clang-format on
}

namespace {

constexpr int kLeads = (0x9F - 0x81 + 1) + (0xFC - 0xE0 + 1);
constexpr int kTrails = 0xFC - 0x40 + 1;

int leadindex(unsigned char lead) { return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + (0x9F - 0x81 + 1); }

// Every double-byte character of code page 932, decoded once with iconv (the
// system's own table of the code page) the first time one is met.
std::unique_ptr<char32_t[]> buildcp932table() {
    auto table = std::make_unique<char32_t[]>(static_cast<std::size_t>(kLeads) * kTrails);
    const iconv_t cd = ::iconv_open("UTF-32LE", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return table;  // all 0: no character decodes
    for (int l = 0; l < kLeads; ++l) {
        const int lead = l < 0x9F - 0x81 + 1 ? 0x81 + l : 0xE0 + l - (0x9F - 0x81 + 1);
        for (int t = 0; t < kTrails; ++t) {
            const int trail = 0x40 + t;
            if (!iscp932trail(static_cast<unsigned char>(trail))) continue;
            char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            unsigned char out[8];
            char* inp = in;
            char* outp = reinterpret_cast<char*>(out);
            std::size_t inleft = 2, outleft = sizeof out;
            ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
            if (::iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<std::size_t>(-1) || inleft != 0 ||
                sizeof out - outleft != 4)
                continue;
            table[static_cast<std::size_t>(l) * kTrails + static_cast<std::size_t>(t)] =
                static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
        }
    }
    ::iconv_close(cd);
    return table;
}

}  // namespace

char32_t cp932decode(unsigned char lead, unsigned char trail) {
    if (!iscp932lead(lead) || !iscp932trail(trail)) return 0;
    static const std::unique_ptr<char32_t[]> table = buildcp932table();
    return table[static_cast<std::size_t>(leadindex(lead)) * kTrails + (trail - 0x40u)];
}

std::string utf8encode(char32_t cp) {
    std::string s;
    auto cont = [&](int shift) { s += static_cast<char>(0x80 | ((cp >> shift) & 0x3F)); };
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        cont(0);
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        cont(6), cont(0);
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        cont(12), cont(6), cont(0);
    }
    return s;
}

}  // namespace kelvox
