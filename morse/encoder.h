#pragma once
// The element list and the line encoder.
//
// The element list is a run of durations in Morse units, slots numbered from
// 1: odd slots are gaps (silence), even slots are marks (tone). A started list
// holds the three-unit lead-in gap in slot 1; the last slot is always a gap,
// the "pending gap" that the next sign, space or ampersand acts on.
//
// A list need not hold a whole text: given a sink, it hands on everything but
// the pending gap whenever it runs out of room (or is drained), and goes on
// with the pending gap in slot 1. Parity is kept, so the runs it hands on,
// one after the other, are the sequence a list large enough would hold.
//
// Commands in a text (a change of speed or tone, a silence) travel among the
// elements as controls: a control takes a mark's slot, holding its kind (a
// negative number, which no mark is), and the gap slot after it, holding its
// value. It sends nothing and takes no time of its own, but a silence; what
// follows it is keyed with the change. A control stands right before the
// sign it first applies to, after the pending gap of the sign before, so
// that gap is keyed as it was and spaces written after the command still
// lengthen it.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "morse/codetable.h"
#include "morse/prosign.h"

namespace kelvox {

// How a text is keyed beyond what the code table says. The defaults key it
// as the table alone would.
struct EncodeOptions {
    // Send DO (-..---) before the first kana that follows Latin letters or
    // digits, and SN (...-.) before the first Latin letter or digit that
    // follows kana, each with a word gap before and after it (see
    // encodeline).
    bool wabunswitch = false;
    // Units of a word gap (kMinWordGap to kMaxWordGap): what a space, a tab
    // or a line end makes of the gap after a sign, and what each further
    // space adds. With stretched spacing they are stretched units.
    int wordgap = 7;
    // Send BT (-...-) between paragraphs, a word gap before and after it
    // (see encodeline).
    bool paragraphsign = false;
    // A run of spaces, tabs and line ends counts as its first one alone, so
    // that indentation and blank lines add no silence.
    bool squeeze = false;
};

constexpr int kMinWordGap = 7, kMaxWordGap = 70;

// Which side of a Wabun switch a byte is on.
enum class Script : unsigned char {
    none,   // neither: spacing, marks, ｰ ﾞ ﾟ and the Wabun punctuation ｡｢｣､･
    latin,  // A-Z, 0-9 and É
    kana,   // the kana ｦ-ﾝ (0xA6-0xAF, 0xB1-0xDD) and ヰ ヱ
};
Script scriptof(unsigned char byte);

// The kinds of control, as their mark slot holds them, and what the value
// slot after it holds.
enum class Control : std::int16_t {
    speed = -1,      // the character speed, characters per minute
    effective = -2,  // the overall speed, characters per minute; 0: no stretching
    tone = -3,       // the tone, Hz
    volume = -4,     // the tone's level, percent of full level
    silence = -5,    // milliseconds of silence (the slot's 16 bits read unsigned: up to 65,535)
    snr = -6,        // the band noise's signal-to-noise ratio, dB
    climb = -7,      // words per minute more for a climbing speed (added to the last speed set)
};
constexpr bool iscontrol(std::int16_t markslot) { return markslot < 0; }
// A control's value as its slot holds it, and back.
constexpr std::int16_t controlslot(Control kind, int value) {
    return kind == Control::silence ? static_cast<std::int16_t>(static_cast<std::uint16_t>(value))
                                    : static_cast<std::int16_t>(value);
}
constexpr int controlvalue(Control kind, std::int16_t slot) {
    return kind == Control::silence ? static_cast<std::uint16_t>(slot) : slot;
}

class ElementWriter;
class ElementList;

// Where a list's elements go when it hands them on.
class ElementSink {
public:
    virtual ~ElementSink() = default;
    // Takes slots 1..end of `list`: a run from a gap (slot 1) to a mark (end
    // is even). Returning false stops the encoding.
    virtual bool take(const ElementList& list, std::int32_t end) = 0;
};

class ElementList {
public:
    // Slots of a list made without a size; a symbol takes two (its mark and
    // the gap after it).
    static constexpr std::int32_t capacity = 1'000'000;
    // Gaps saturate here instead of wrapping the 16-bit slot.
    static constexpr std::int16_t maxgap = 32767;
    // The most slots one sign takes: a code word holds at most 20 base-3
    // digits, each a mark and its gap.
    static constexpr std::int32_t maxsignslots = 40;

    // `slots` must leave room for a sign after the lead-in.
    explicit ElementList(std::int32_t slots = capacity);

    // Starts a new sequence: nextslot 2, slot 1 the three-unit lead-in, and
    // the encoder's state afresh (no '<' open, no script yet).
    void start();

    // The next free slot (always even: the next mark). Slots 1..nextslot()-1
    // are the sequence.
    std::int32_t nextslot() const { return nextslot_; }
    std::int16_t slot(std::int32_t k) const { return slots_[static_cast<std::size_t>(k)]; }
    std::int16_t pendinggap() const { return slot(nextslot_ - 1); }
    // Slots 1..last, in order.
    std::span<const std::int16_t> run(std::int32_t last) const {
        return {slots_.get() + 1, static_cast<std::size_t>(last)};
    }

    // True once a text needed more slots than the list holds; cleared by start().
    bool full() const { return full_; }

    // Sum of slots 1..nextslot()-1, controls left out.
    std::uint64_t totalunits() const;

    // A control for the next sign: it is written right before that sign
    // (or at the end of the text, by encodeend), after the pending gap. A
    // later control of the same kind replaces one still waiting, but
    // every silence is kept.
    void control(Control kind, int value);

    // With a sink the list never fills: encodeline drains it before a sign
    // that would not fit. Without one (the default) it fills as full() says.
    void setsink(ElementSink* sink) { sink_ = sink; }

    // Hands slots 1..nextslot()-2 to the sink, then keeps only the pending
    // gap, in slot 1. Nothing happens when no mark was added since the last
    // drain. Returns what the sink returned; false, changing nothing, when
    // the list has no sink.
    bool drain();

private:
    friend class ElementWriter;
    // Index 0 unused, so slot k is slots_[k]. Left uninitialised: only slots
    // below nextslot are ever read, and untouched pages cost nothing.
    std::unique_ptr<std::int16_t[]> slots_;
    std::int32_t capacity_;
    std::int32_t nextslot_ = 2;
    bool full_ = false;
    ElementSink* sink_ = nullptr;
    // What the encoder carries from one piece of a text to the next.
    ProsignScanner prosign_;        // a '<' waiting for its '>'
    Script script_ = Script::none;  // the side of the last Latin or kana sign
    int lead_ = -1;                 // the lead byte of a sign pair waiting for its second byte
    bool blankrun_ = false;         // the last byte was a space, a tab or a line end
    bool blankline_ = false;        // a line end began the line, and only blanks followed it
    bool signsent_ = false;         // a sign went out since the start
    bool paragraph_ = false;        // a blank line came since the last sign: BT goes before the next
    std::vector<std::pair<Control, std::int16_t>> controls_;  // waiting for the next sign
};

// Appends the signs of a piece of upper-cased text. A line end reaches the
// encoder as one LF byte: it and a tab make the pending gap a word gap (7,
// or options.wordgap) at least; a space makes a character gap a word gap and
// lengthens any other gap by a word gap; '&' sets it to 1 (a join); a byte
// without a code sends nothing and makes it 3 at least.
//
// With options.squeeze, only the first space, tab or line end of a run acts;
// the rest of the run, and a vertical tab or form feed within it, change
// nothing.
//
// With options.paragraphsign, a blank line (a line end, then nothing but
// spaces, tabs, vertical tabs and form feeds, then a line end) between two
// signs sends BT (-...-) before the second of them, with a word gap after
// it (and one before it, at least, which the line ends made). So a run of
// blank lines sends one BT, and blank lines before the first sign or after
// the last none.
//
// With a table of the itu set, letters and digits between '<' and '>' are
// one sign (morse/prosign.h). A '<' waits for what follows, across pieces,
// so call encodeend() when the text has ended.
//
// A sign pair (morse/codetable.h: a lead byte 0x81-0x89 and one more byte)
// sends the code word it carries, as one character; a pair split between
// two pieces is joined. Its letters are on the Latin side of a Wabun switch:
// they are no kana.
//
// With options.wabunswitch, a Latin letter or digit after kana is preceded
// by SN, and a kana after Latin letters or digits by DO (scriptof() says
// which bytes are which; others never switch, and a byte without a code does
// not either). The pending gap before the switch sign becomes a word gap
// unless it is one already (or longer), and the gap after it is a word gap.
// A text starts on neither side: its first kana or Latin letter needs no
// switch, and the side carries on across line ends. The prosigns <DO> and
// <SN> switch just as the encoder's own signs would, so a written switch is
// not doubled; other prosigns leave the side alone.
//
// Feeding a text in pieces gives the same list as feeding it whole. Returns
// false when the list has no room left and no sink (full() is then set: the
// text is too long for it), or when its sink refused a run.
bool encodeline(const CodeTable& codetable, ElementList& elements, std::string_view line,
                const EncodeOptions& options = {});

// The text has ended: sends what waited for more (a '<' that no '>' closed,
// and the letters after it, then the controls that no sign followed).
// Returns false when the list has no room left.
bool encodeend(const CodeTable& codetable, ElementList& elements, const EncodeOptions& options = {});

}  // namespace kelvox
