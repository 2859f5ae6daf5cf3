#pragma once
// Cutting the sequence of a text into parts, each a sequence of its own.
//
// The element list hands its runs to a PartCutter, which gives them out as
// parts to one or more PartSinks (the audio, the subtitles, a counter). A new
// part begins
//   - at a word gap (a gap of 7 units or more, never inside a word) where the
//     part would otherwise last longer than it may (in frames, as the
//     renderer will make them: stretched spacing counts), and
//   - at a word gap where the part would otherwise hold more words than it
//     may (the words word() tells of), and
//   - at the mark after chapter() was called.
// The gap at the cut ends the part before it; every part after the first
// starts with a lead-in of 3 units. So the parts, put end to end, hold the
// whole sequence and 3 units more for every cut.
//
// Words travel with the elements: word() marks the place after the last mark
// handed on, and the sinks hear of it in that place, in whatever part it
// lands.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "morse/encoder.h"
#include "render/wav.h"

namespace kelvox {

class PartSink {
public:
    virtual ~PartSink() = default;
    // Part `number` (from 1) begins; its first element is a gap.
    virtual bool beginpart(int number, std::string* err) = 0;
    // The next elements of the part: gaps and marks taking turns.
    virtual bool elements(std::span<const std::int16_t> run, std::string* err) = 0;
    // The last mark given ended a word, `text` as the user wrote it.
    virtual bool word(const std::string& text, std::string* err) {
        (void)text, (void)err;
        return true;
    }
    // The part is complete.
    virtual bool endpart(std::string* err) = 0;
};

class PartCutter : public ElementSink {
public:
    // Parts last at most `maxframes` frames of `measure` and hold at most
    // `maxwords` words (0: no part is cut for its length, or its words).
    // The sinks and the layout must outlive it.
    PartCutter(std::vector<PartSink*> sinks, const WavLayout& measure, std::uint64_t maxframes,
               std::uint64_t maxwords = 0);

    // The runs of the list, as it hands them on.
    bool take(const ElementList& list, std::int32_t end) override;
    // A word ended with the last mark handed on.
    bool word(const std::string& text);
    // A new part begins at the next mark, unless the part has no mark yet.
    void chapter() { chapter_ = true; }
    // The rest of the list, pending gap and all; then the last part ends.
    bool finish(const ElementList& list);

    // Marks handed on so far (to tell a word that sent nothing).
    std::uint64_t marks() const { return marks_; }
    // Why the last call failed.
    const std::string& error() const { return err_; }

private:
    bool pass(std::span<const std::int16_t> elements, bool last);
    bool gap(std::int16_t units, bool boundary);
    bool mark(std::int16_t units);
    bool commitheld();
    bool handon(std::span<const std::int16_t> run);
    bool cut();

    // Whether a part of `frames` frames and `words` words would be too long.
    bool toolong(std::uint64_t frames, std::uint64_t words) const {
        return (maxframes_ > 0 && frames > maxframes_) || (maxwords_ > 0 && words > maxwords_);
    }
    std::uint64_t frames(std::int16_t units, bool mark) const {
        return units > 0 ? static_cast<std::uint64_t>(measure_.frames(units, mark)) : 0;
    }

    std::vector<PartSink*> sinks_;
    const WavLayout& measure_;
    std::uint64_t maxframes_;
    std::uint64_t maxwords_;
    std::string err_;
    std::uint64_t marks_ = 0;
    int part_ = 0;                  // the part being given out, 0 before the first
    bool started_ = false;          // the first lead-in was given out
    bool gapnext_ = true;           // the next element of the sequence is a gap
    bool chapter_ = false;          // cut before the next mark
    bool partmarks_ = false;        // the part has a mark
    std::uint64_t partframes_ = 0;  // frames given to the part
    std::uint64_t partwords_ = 0;   // words given to the part
    // The word that may yet move to the next part: its elements since the
    // last word gap, and the words that ended among them.
    std::vector<std::int16_t> held_;
    std::vector<std::pair<std::size_t, std::string>> heldwords_;
    std::uint64_t heldframes_ = 0;
    bool overrun_ = false;  // the word is longer than any part: it stays whole where it began
};

}  // namespace kelvox
