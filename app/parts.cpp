#include "app/parts.h"

#include <algorithm>
#include <limits>

namespace kelvox {

namespace {

constexpr std::int16_t kLeadIn[] = {3};
constexpr std::int16_t kWordGap = 7;
constexpr std::size_t kNowhere = std::numeric_limits<std::size_t>::max();

}  // namespace

PartCutter::PartCutter(std::vector<PartSink*> sinks, const Timeline& measure, std::uint64_t maxframes,
                       std::uint64_t maxwords, const SpeedClimb& climb)
    : sinks_(std::move(sinks)),
      maxframes_(maxframes > 0 ? maxframes : std::numeric_limits<std::uint64_t>::max()),
      maxwords_(maxwords),
      bywords_(maxframes > 0 || maxwords > 0 || climb.minutes > 0),
      base_(measure),
      head_(measure),
      climbframes_(climb.minutes > 0 ? static_cast<std::uint64_t>(climb.minutes) * 60 *
                                           static_cast<std::uint64_t>(measure.layout().samplerate)
                                     : 0),
      keepclimb_(climb.keep),
      heldfirst_(kNowhere) {}

bool PartCutter::handon(std::span<const std::int16_t> run) {
    if (run.empty()) return true;
    for (PartSink* sink : sinks_)
        if (!sink->elements(run, &err_)) return false;
    return true;
}

bool PartCutter::cut() {
    for (PartSink* sink : sinks_)
        if (!sink->endpart(&err_)) return false;
    ++part_;
    for (PartSink* sink : sinks_)
        if (!sink->beginpart(part_, &err_)) return false;
    partmarks_ = false;
    if (keepclimb_) earlierframes_ += partframes_;
    const int climbed = base_.climb();
    base_.newpart();
    partframes_ = base_.next(kLeadIn[0]).frames;
    partwords_ = 0;
    leadins_ += partframes_;
    if (!handon(kLeadIn)) return false;
    if (climbframes_ > 0 && keepclimb_ && climbed > 0) {
        // The speed reached goes on in the new part, from its first word.
        const std::int16_t rise[] = {static_cast<std::int16_t>(Control::climb),
                                     static_cast<std::int16_t>(climbed / 5)};
        for (const std::int16_t e : rise) partframes_ += base_.next(e).frames;
        if (!handon(rise)) return false;
    } else if (!keepclimb_) {
        climbs_ = 0;  // the climb starts again
    }
    // The held word moves to the new part: measured there.
    head_ = base_;
    heldframes_ = 0;
    for (const std::int16_t e : held_) heldframes_ += head_.next(e).frames;
    return true;
}

bool PartCutter::take(const ElementList& list, std::int32_t end) { return pass(list.run(end), false); }

bool PartCutter::finish(const ElementList& list) {
    if (!pass(list.run(list.nextslot() - 1), true)) return false;
    // A text that ends in controls ends in a control's value, no gap: what
    // is held goes with the last part.
    if (!held_.empty() && !commitheld()) return false;
    for (PartSink* sink : sinks_)
        if (!sink->endpart(&err_)) return false;
    return true;
}

bool PartCutter::word(const std::string& text) {
    if (!held_.empty()) {
        heldwords_.emplace_back(held_.size(), text);
        return true;
    }
    ++partwords_;
    for (PartSink* sink : sinks_)
        if (!sink->word(text, &err_)) return false;
    return true;
}

bool PartCutter::pass(std::span<const std::int16_t> elements, bool last) {
    if (elements.empty()) return true;
    if (part_ == 0) {
        part_ = 1;
        for (PartSink* sink : sinks_)
            if (!sink->beginpart(part_, &err_)) return false;
    }
    if (!bywords_) return passon(elements);
    for (std::size_t k = 0; k < elements.size(); ++k) {
        const std::int16_t e = elements[k];
        if (head_.valuenext() || (!head_.gapnext() && iscontrol(e))) {
            hold(e);  // a control goes with the word it stands before
        } else if (head_.gapnext()) {
            if (!gap(e, last && k + 1 == elements.size())) return false;
        } else if (!mark(e)) {
            return false;
        }
    }
    return true;
}

bool PartCutter::passon(std::span<const std::int16_t> elements) {
    // Parts only at chapters: the runs pass straight on. A run starts with
    // a gap, so a waiting cut falls before its second element.
    std::size_t at = 0;
    if (chapter_ && elements.size() > 1) {
        head_.next(elements[0]);
        if (!handon(elements.first(1))) return false;
        chapter_ = false;
        base_ = head_;
        if (partmarks_ && !cut()) return false;
        at = 1;
    }
    const std::uint64_t marks = head_.take(elements.subspan(at), false).marks;
    marks_ += marks;
    partmarks_ = partmarks_ || marks > 0;
    return handon(elements.subspan(at));
}

void PartCutter::hold(std::int16_t e) {
    held_.push_back(e);
    heldframes_ += head_.next(e).frames;
}

bool PartCutter::gap(std::int16_t units, bool end) {
    if (!started_) {  // the lead-in of the first part
        started_ = true;
        partframes_ = head_.next(units).frames;
        base_ = head_;
        return handon(std::span(&units, 1));
    }
    if (!(units >= kWordGap || chapter_ || end)) {
        hold(units);
        return true;
    }
    // The word held so far is complete, and this gap follows it: it goes
    // with the part it fits in, and the gap with it.
    if (!overrun_ && partmarks_ &&
        toolong(partframes_ + heldframes_ + head_.gapframes(units), partwords_ + heldwords_.size()) && !cut())
        return false;
    if (!commitheld()) return false;
    overrun_ = false;
    wordstart_ = true;
    partframes_ += head_.next(units).frames;
    base_.next(units);
    return handon(std::span(&units, 1));
}

bool PartCutter::mark(std::int16_t units) {
    ++marks_;
    if (chapter_) {
        chapter_ = false;
        if (partmarks_ && !cut()) return false;
    }
    if (wordstart_) {
        wordstart_ = false;
        if (climbframes_ > 0) heldfirst_ = held_.size();
    }
    hold(units);
    heldmark_ = true;
    if (!overrun_ && partframes_ + heldframes_ > maxframes_) {
        // The word no longer fits: it starts a part of its own, and if it is
        // longer than any part, it stays whole there.
        if (partmarks_ && !cut()) return false;
        overrun_ = partframes_ + heldframes_ > maxframes_;
    }
    return !overrun_ || commitheld();
}

void PartCutter::climb() {
    // Where the word's first mark starts: the part so far, and what is held before it.
    Timeline at = base_;
    std::uint64_t before = 0;
    for (std::size_t i = 0; i < heldfirst_; ++i) before += at.next(held_[i]).frames;
    const std::uint64_t elapsed = (keepclimb_ ? earlierframes_ : 0) + partframes_ + before;
    const std::uint64_t due = elapsed / climbframes_;
    if (due <= climbs_) return;
    // Several rises at once when a long silence passed more than one.
    const auto rise = static_cast<std::int16_t>(std::min<std::uint64_t>(due - climbs_, kFastestSpeed / 5));
    climbs_ = due;
    const auto first = static_cast<std::ptrdiff_t>(heldfirst_);
    held_.insert(held_.begin() + first, {static_cast<std::int16_t>(Control::climb), rise});
    for (auto& word : heldwords_)
        if (word.first > heldfirst_) word.first += 2;
    // The word goes faster: measured again.
    head_ = base_;
    heldframes_ = 0;
    for (const std::int16_t e : held_) heldframes_ += head_.next(e).frames;
}

bool PartCutter::commitheld() {
    // The word stays in this part: now its place in the part is known, and
    // with it whether the speed rises at its first mark.
    if (heldfirst_ != kNowhere) {
        climb();
        heldfirst_ = kNowhere;
    }
    std::size_t from = 0;
    for (const auto& [at, text] : heldwords_) {
        if (!handon(std::span(held_).subspan(from, at - from))) return false;
        from = at;
        for (PartSink* sink : sinks_)
            if (!sink->word(text, &err_)) return false;
    }
    if (!handon(std::span(held_).subspan(from))) return false;
    partmarks_ = partmarks_ || heldmark_;
    partframes_ += heldframes_;
    partwords_ += heldwords_.size();
    base_.catchup(head_);
    held_.clear();
    heldwords_.clear();
    heldframes_ = 0;
    heldmark_ = false;
    return true;
}

}  // namespace kelvox
