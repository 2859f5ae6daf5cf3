#pragma once
// What a conversion did, for the user: how many characters were sent, which
// characters of the text have no Morse code (as the user wrote them), and
// how long and how large the audio is.

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/encoding.h"
#include "render/wav.h"

namespace kelvox {

// A character of the text as it was written, for counting: a Unicode code
// point, or one or two bytes that are no character in the encoding read.
using CharKey = std::uint32_t;
constexpr CharKey unicodekey(char32_t cp) { return cp; }
constexpr CharKey bytekey(unsigned char b) { return 0x8000'0000u | b; }
constexpr CharKey bytekey(unsigned char first, unsigned char second) {
    return 0xC000'0000u | static_cast<CharKey>(first << 8) | second;
}

// The character as the user would see it, in UTF-8; what has no printable
// form is named by its code ("U+FEFF", "byte 0x80", "bytes 0x85 0x40").
std::string showchar(CharKey key);

// A speed in characters per minute as words per minute: "20", or "20.2".
std::string wpmof(int cpm);

struct UncodedChar {
    std::string shown;  // as showchar() gives it
    std::uint64_t count = 0;
};

// A Latin letter with marks that was sent as its base letter.
struct FoldedChar {
    std::string shown;  // the letter as written
    char as = 0;        // the letter A-Z sent for it
    std::uint64_t count = 0;
};

struct TextSummary {
    // How the text was read; automatic when it held only ASCII, which reads
    // the same either way.
    TextEncoding readas = TextEncoding::automatic;
    // Characters sent: those whose every byte has a code (ガ, sent as ｶﾞ, is one).
    std::uint64_t sent = 0;
    std::vector<UncodedChar> uncoded;  // printable characters without a code, most frequent first
    std::uint64_t uncodedtotal = 0;    // their occurrences, with any kinds beyond those listed
    // Dits and dahs keyed, as a conversion counts them: 0 when the text is
    // empty or none of its characters has a code, and the audio is silence.
    std::uint64_t marks = 0;
    // Characters whose bytes the encoding read does not define: a sign that
    // the text is in another one, perhaps `likely` (a guess; automatic: none).
    std::uint64_t foreign = 0;
    TextEncoding likely = TextEncoding::automatic;
    std::vector<FoldedChar> folded;    // letters sent as their base letter, most frequent first
    // As a conversion keys the marks (commands in the text and a climbing
    // speed change them): the character speeds (characters per minute) and
    // the tones (Hz), from the lowest, and the speed of the first mark and
    // of the last (0 when nothing was keyed).
    std::vector<int> speeds, tones;
    int firstspeed = 0, lastspeed = 0;
};

// Counts characters while a text is read. Space and ampersand are spacing,
// neither sent nor uncoded; control characters are not listed.
class CharTally {
public:
    void sent() { ++sent_; }
    void uncoded(CharKey key) {
        ++uncodedtotal_;
        if (const std::size_t slot = smallslot(key); slot != kNotSmall) {
            Entry& e = small_[slot];
            if (e.count++ == 0) e.order = uncodedtotal_;
        } else {
            uncodedother(key);
        }
    }
    // A letter sent (and counted by sent()) as its base letter. There are a
    // few hundred such letters at most, so memory stays bounded.
    void folded(CharKey key) {
        Entry& e = folded_[key];
        if (e.count++ == 0) e.order = ++foldedkinds_;
    }
    TextSummary summary(TextEncoding readas) const;

    // Distinct uncoded characters remembered; a text with more (every kanji
    // under the sun) still counts them all in uncodedtotal, so memory stays
    // bounded whatever the text holds.
    static constexpr std::size_t maxkinds = 10'000;

private:
    struct Entry {
        std::uint64_t count = 0;
        std::uint64_t order = 0;  // first appearance, to keep ties in the text's order
    };
    std::uint64_t sent_ = 0, uncodedtotal_ = 0;
    // Single bytes (code points below 256 and code-page-932 bytes) are
    // counted in place: a text of nothing but '/' must not pay a hash lookup
    // per byte.
    void uncodedother(CharKey key);
    static std::size_t smallslot(CharKey key) {
        if (key < 0x100) return key;
        if ((key & 0xFFFF'FF00u) == 0x8000'0000u) return 0x100 | (key & 0xFF);
        return kNotSmall;
    }
    static constexpr std::size_t kNotSmall = 0x200;
    std::array<Entry, 0x200> small_{};
    std::unordered_map<CharKey, Entry> uncoded_;
    std::unordered_map<CharKey, Entry> folded_;
    std::uint64_t foldedkinds_ = 0;
};

// "ッ ×3, / ×2" (at most `maxkinds` kinds, then "and N more"); "" when none.
std::string uncodedlist(const TextSummary& summary, std::size_t maxkinds = 20);

// When the text seems to be in another encoding than it was read in: one
// sentence saying so and which --encoding to try; "" otherwise.
std::string encodinghint(const TextSummary& summary);
// "ô ×3 sent as O, ž ×1 sent as Z" (at most `maxkinds` kinds, then "and N
// more"); "" when no letter was sent as its base letter.
std::string foldedlist(const TextSummary& summary, std::size_t maxkinds = 20);

// For the window, after a conversion: what to tell the user when characters
// had no code (which ones and how often), or "" when everything was sent.
std::string uncodedmessage(const TextSummary& summary);

// "keyed at 15, 20 and 25 wpm, with tones of 600 and 800 Hz": the speeds
// (in words per minute, PARIS) and tones the marks were keyed at; "" when
// nothing was keyed.
std::string stretchesmessage(const TextSummary& summary);
// "the speed was 20 wpm at the start and 27 wpm at the end": the first and
// the last speed keyed; "" when nothing was keyed.
std::string climbmessage(const TextSummary& summary);

// For both front ends, after a conversion: what to tell the user when
// nothing was keyed, so that the file written holds only silence; "" when
// something was.
std::string nothingkeyedmessage(const TextSummary& summary);

}  // namespace kelvox
