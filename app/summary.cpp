#include "app/summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "morse/letters.h"

namespace kelvox {

namespace {

std::string hexbyte(unsigned char b) {
    char s[8];
    std::snprintf(s, sizeof s, "0x%02X", b);
    return s;
}

// Characters that would show as nothing, or merge with their neighbour in a
// list, are named by their code point instead.
bool invisible(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0xA0) || cp == 0xAD || (cp >= 0x300 && cp <= 0x36F) ||
           (cp >= 0x2000 && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202F) ||
           (cp >= 0x205F && cp <= 0x206F) || (cp >= 0x20D0 && cp <= 0x20FF) ||
           (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0xFEFF || (cp >= 0xFFF0 && cp <= 0xFFFF) ||
           (cp >= 0xE0000 && cp <= 0xE01EF) || (cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xF0000;
}

}  // namespace

std::string showchar(CharKey key) {
    if ((key & 0x8000'0000u) != 0) {
        const auto first = static_cast<unsigned char>(key >> 8), last = static_cast<unsigned char>(key);
        if ((key & 0x4000'0000u) == 0) return "byte " + hexbyte(last);
        return "bytes " + hexbyte(first) + " " + hexbyte(last);
    }
    const auto cp = static_cast<char32_t>(key);
    if (invisible(cp)) {
        char s[16];
        std::snprintf(s, sizeof s, "U+%04X", static_cast<unsigned>(cp));
        return s;
    }
    return utf8encode(cp);
}

void CharTally::uncodedother(CharKey key) {
    auto it = uncoded_.find(key);
    if (it == uncoded_.end()) {
        if (uncoded_.size() >= maxkinds) return;
        it = uncoded_.emplace(key, Entry{0, uncodedtotal_}).first;
    }
    ++it->second.count;
}

TextSummary CharTally::summary(TextEncoding readas) const {
    TextSummary s;
    s.readas = readas;
    s.sent = sent_;
    s.uncodedtotal = uncodedtotal_;
    // Different keys can look the same to the user (the ASCII part of a text
    // read as UTF-8 and a later stretch read as bytes): count them as one.
    struct Shown {
        std::string shown;
        Entry entry;
    };
    std::vector<Shown> all;
    for (const auto& [key, entry] : uncoded_) all.push_back({showchar(key), entry});
    for (std::size_t slot = 0; slot < small_.size(); ++slot)
        if (small_[slot].count > 0)
            all.push_back({showchar(slot < 0x100 ? unicodekey(static_cast<char32_t>(slot))
                                                 : bytekey(static_cast<unsigned char>(slot))),
                           small_[slot]});
    std::sort(all.begin(), all.end(), [](const Shown& a, const Shown& b) {
        return a.shown != b.shown ? a.shown < b.shown : a.entry.order < b.entry.order;
    });
    std::vector<Shown> merged;
    for (Shown& one : all) {
        if (!merged.empty() && merged.back().shown == one.shown)
            merged.back().entry.count += one.entry.count;
        else
            merged.push_back(std::move(one));
    }
    std::sort(merged.begin(), merged.end(), [](const Shown& a, const Shown& b) {
        return a.entry.count != b.entry.count ? a.entry.count > b.entry.count : a.entry.order < b.entry.order;
    });
    for (Shown& one : merged) s.uncoded.push_back({std::move(one.shown), one.entry.count});
    std::vector<std::pair<CharKey, Entry>> folded(folded_.begin(), folded_.end());
    std::sort(folded.begin(), folded.end(), [](const auto& a, const auto& b) {
        return a.second.count != b.second.count ? a.second.count > b.second.count
                                                : a.second.order < b.second.order;
    });
    for (const auto& [key, entry] : folded)
        s.folded.push_back({showchar(key), latinbase(static_cast<char32_t>(key)), entry.count});
    return s;
}

std::string uncodedlist(const TextSummary& summary, std::size_t maxkinds) {
    std::string out;
    std::uint64_t listed = 0;
    for (std::size_t i = 0; i < summary.uncoded.size() && i < maxkinds; ++i) {
        if (i > 0) out += ", ";
        out += summary.uncoded[i].shown + " \u00D7" + withcommas(summary.uncoded[i].count);
        listed += summary.uncoded[i].count;
    }
    if (listed < summary.uncodedtotal) {
        if (!out.empty()) out += " and ";
        out += withcommas(summary.uncodedtotal - listed) + " more";
    }
    return out;
}

std::string encodinghint(const TextSummary& summary) {
    if (summary.foreign == 0) return "";
    const std::string start =
        "The text is probably in another encoding than " + encodingname(summary.readas) + "; ";
    if (summary.likely != TextEncoding::automatic)
        return start + "try reading it with --encoding " + optionname(summary.likely) + ".";
    return start + "name its encoding with --encoding (kelvox-cli --help lists them).";
}

std::string foldedlist(const TextSummary& summary, std::size_t maxkinds) {
    std::string out;
    std::uint64_t rest = 0;
    for (std::size_t i = 0; i < summary.folded.size(); ++i) {
        const FoldedChar& f = summary.folded[i];
        if (i >= maxkinds) {
            rest += f.count;
            continue;
        }
        if (i > 0) out += ", ";
        out += f.shown + " \u00D7" + withcommas(f.count) + " sent as " + std::string(1, f.as);
    }
    if (rest > 0) out += " and " + withcommas(rest) + " more";
    return out;
}

std::string uncodedmessage(const TextSummary& summary) {
    if (summary.uncodedtotal == 0) return "";
    const std::string count = summary.uncodedtotal == 1
                                  ? "One character has"
                                  : withcommas(summary.uncodedtotal) + " characters have";
    return count + " no Morse code: " + uncodedlist(summary) + ".";
}

std::string wpmof(int cpm) {
    char text[32];
    if (cpm % 5 == 0)
        std::snprintf(text, sizeof text, "%d", cpm / 5);
    else
        std::snprintf(text, sizeof text, "%.1f", cpm / 5.0);
    return text;
}

namespace {

// "15", "15 and 20", "15, 20 and 25".
template <typename Show>
std::string listof(const std::vector<int>& values, Show&& show) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += i + 1 == values.size() ? " and " : ", ";
        out += show(values[i]);
    }
    return out;
}

}  // namespace

std::string stretchesmessage(const TextSummary& summary) {
    if (summary.speeds.empty() || summary.tones.empty()) return "";
    return "keyed at " + listof(summary.speeds, wpmof) + " wpm, with " +
           (summary.tones.size() == 1 ? "a tone of " : "tones of ") +
           listof(summary.tones, [](int hz) { return withcommas(static_cast<std::uint64_t>(hz)); }) + " Hz";
}

std::string climbmessage(const TextSummary& summary) {
    if (summary.firstspeed == 0) return "";
    return "the speed was " + wpmof(summary.firstspeed) + " wpm at the start and " + wpmof(summary.lastspeed) +
           " wpm at the end";
}

std::string nothingkeyedmessage(const TextSummary& summary) {
    if (summary.marks > 0) return "";
    return summary.uncodedtotal == 0
               ? "Nothing was keyed: the text holds nothing to send, so the audio is silence."
               : "Nothing was keyed: no character of the text has a Morse code, so the audio is silence.";
}

}  // namespace kelvox
