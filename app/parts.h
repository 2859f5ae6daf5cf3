#pragma once
// Cutting the sequence of a text into parts, each a sequence of its own.
//
// The element list hands its runs to a PartCutter, which gives them out as
// parts to one or more PartSinks (the audio, the subtitles, a counter). A new
// part begins
//   - at a word gap (a gap of 7 units or more, never inside a word) where the
//     part would otherwise last longer than it may (in frames, as the
//     renderer will make them: stretched spacing counts), and
//   - at the mark after chapter() was called.
// The gap at the cut ends the part before it; every part after the first
// starts with a lead-in of 3 units. So the parts, put end to end, hold the
// whole sequence and 3 units more for every cut.
//
// Words travel with the elements: word() marks the place after the last mark
// handed on, and the sinks hear of it in that place, in whatever part it
// lands.
//
// Lengths are measured with a Timeline, so controls in the sequence count
// as the renderer will key them. With a climbing speed (SpeedClimb) the
// cutter adds controls of its own: after every so many minutes of audio in
// a part, the speed rises at the next word's first mark, and a new part
// starts again at the speed set (or, to keep the climb, goes on at the speed
// reached). A rise is settled once the word's part is: a word that moves to
// the next part rises (or not) by its place there. Whether a word fits its
// part is judged at the speed before a rise, which only shortens it. The
// sinks see those controls like any other.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "morse/encoder.h"
#include "render/timeline.h"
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

// The character speed rises by 1 wpm after every `minutes` minutes of audio
// (0: never), counted from the start of each part, or with `keep` from the
// start of the audio, the speed reached carrying on into the next part.
struct SpeedClimb {
    int minutes = 0;
    bool keep = false;
};

class PartCutter : public ElementSink {
public:
    // Parts last at most `maxframes` frames as `measure` counts them (0: no
    // part is cut for its length). The sinks must outlive it.
    PartCutter(std::vector<PartSink*> sinks, const Timeline& measure, std::uint64_t maxframes,
               std::uint64_t maxwords = 0, const SpeedClimb& climb = {});

    // The runs of the list, as it hands them on.
    bool take(const ElementList& list, std::int32_t end) override;
    // A word ended with the last mark handed on.
    bool word(const std::string& text);
    // A new part begins at the next mark, unless the part has no mark yet.
    void chapter() { chapter_ = true; }
    // The rest of the list, pending gap and all; then the last part ends.
    bool finish(const ElementList& list);

    // Marks handed on so far (to tell a word that sent nothing); controls
    // are none.
    std::uint64_t marks() const { return marks_; }
    // Frames of the lead-ins the cuts added.
    std::uint64_t leadinframes() const { return leadins_; }
    // Why the last call failed.
    const std::string& error() const { return err_; }

private:
    bool pass(std::span<const std::int16_t> elements, bool last);
    bool passon(std::span<const std::int16_t> elements);
    bool gap(std::int16_t units, bool boundary);
    bool mark(std::int16_t units);
    void hold(std::int16_t e);
    void climb();
    bool commitheld();
    bool handon(std::span<const std::int16_t> run);
    bool cut();

    std::vector<PartSink*> sinks_;
    std::uint64_t maxframes_;  // UINT64_MAX when no part is cut for its length
    std::uint64_t maxwords_;   // 0 when no part is cut for its words
    // Whether a part of `frames` frames and `words` words would be too long.
    bool toolong(std::uint64_t frames, std::uint64_t words) const {
        return frames > maxframes_ || (maxwords_ > 0 && words > maxwords_);
    }
    bool bywords_;             // the sequence is followed word by word (else runs pass straight on)
    std::string err_;
    std::uint64_t marks_ = 0;
    int part_ = 0;                  // the part being given out, 0 before the first
    bool started_ = false;          // the first lead-in was given out
    bool chapter_ = false;          // cut before the next mark
    bool partmarks_ = false;        // the part has a mark
    std::uint64_t partframes_ = 0;  // frames given to the part
    std::uint64_t partwords_ = 0;   // words given to the part
    std::uint64_t leadins_ = 0;     // frames of the lead-ins the cuts added
    // Where the elements given out have brought the sequence, and where the
    // held ones bring it after them (all elements seen).
    Timeline base_, head_;
    // The word that may yet move to the next part: its elements since the
    // last word gap, and the words that ended among them.
    std::vector<std::int16_t> held_;
    std::vector<std::pair<std::size_t, std::string>> heldwords_;
    std::uint64_t heldframes_ = 0;
    bool heldmark_ = false;  // a mark is among them
    bool overrun_ = false;  // the word is longer than any part: it stays whole where it began
    bool wordstart_ = true;  // the next mark begins a word
    // The climbing speed: frames between two rises (0: none), the rises so
    // far (in the part, or with `keep` in all), the frames of the parts
    // before (with `keep`), and where in held_ the first mark of a word
    // stands (npos: none), before which a rise may go once the word's part
    // is settled.
    std::uint64_t climbframes_ = 0;
    bool keepclimb_ = false;
    std::uint64_t climbs_ = 0;
    std::uint64_t earlierframes_ = 0;
    std::size_t heldfirst_;
};

}  // namespace kelvox
