#pragma once
// The element list and the line encoder.
//
// The element list is a run of durations in Morse units, slots numbered from
// 1: odd slots are gaps (silence), even slots are marks (tone). A started list
// holds the three-unit lead-in gap in slot 1; the last slot is always a gap,
// the "pending gap" that the next sign, space or ampersand acts on.

#include <cstdint>
#include <string_view>
#include <memory>

#include "morse/codetable.h"

namespace kelvox {

class ElementList {
public:
    // Slots available; a symbol takes two (its mark and the gap after it).
    static constexpr std::int32_t capacity = 1'000'000;
    // Gaps saturate here instead of wrapping the 16-bit slot.
    static constexpr std::int16_t maxgap = 32767;

    ElementList();

    // Starts a new sequence: nextslot 2, slot 1 the three-unit lead-in.
    void start();

    // The next free slot (always even: the next mark). Slots 1..nextslot()-1
    // are the sequence.
    std::int32_t nextslot() const { return nextslot_; }
    std::int16_t slot(std::int32_t k) const { return slots_[static_cast<std::size_t>(k)]; }
    std::int16_t pendinggap() const { return slot(nextslot_ - 1); }

    // True once a text needed more slots than the list holds; cleared by start().
    bool full() const { return full_; }

    // Sum of slots 1..nextslot()-1.
    std::uint64_t totalunits() const;

private:
    friend bool encodeline(const CodeTable&, ElementList&, std::string_view);
    // Index 0 unused, so slot k is slots_[k]. Left uninitialised: only slots
    // below nextslot are ever read, and untouched pages cost nothing.
    std::unique_ptr<std::int16_t[]> slots_;
    std::int32_t nextslot_ = 2;
    bool full_ = false;
};

// Appends the signs of a piece of upper-cased text. A line end reaches the
// encoder as one LF byte: it and a tab make the pending gap a word gap (7)
// at least; a space makes a character gap a word gap and lengthens any other
// gap by 7; '&' sets it to 1 (a join); a byte without a code sends nothing and
// makes it 3 at least. Feeding a text in pieces gives the same list as
// feeding it whole. Returns false (and sets full())
// when the list has no room left; the text is then too long to send.
bool encodeline(const CodeTable& codetable, ElementList& elements, std::string_view line);

}  // namespace kelvox
