#include "app/parts.h"

namespace kelvox {

namespace {

constexpr std::int16_t kLeadIn[] = {3};
constexpr std::int16_t kWordGap = 7;

}  // namespace

PartCutter::PartCutter(std::vector<PartSink*> sinks, const WavLayout& measure, std::uint64_t maxframes,
                       std::uint64_t maxwords)
    : sinks_(std::move(sinks)), measure_(measure), maxframes_(maxframes), maxwords_(maxwords) {}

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
    partframes_ = frames(kLeadIn[0], false);
    partwords_ = 0;
    return handon(kLeadIn);
}

bool PartCutter::take(const ElementList& list, std::int32_t end) { return pass(list.run(end), false); }

bool PartCutter::finish(const ElementList& list) {
    if (!pass(list.run(list.nextslot() - 1), true)) return false;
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
    marks_ += gapnext_ ? elements.size() / 2 : (elements.size() + 1) / 2;
    if (maxframes_ == 0 && maxwords_ == 0) {
        // Parts only at chapters: the runs pass straight on. A run starts
        // with a gap, so a waiting cut falls before its second element.
        std::size_t at = 0;
        if (chapter_ && elements.size() > 1) {
            if (!handon(elements.first(1))) return false;
            chapter_ = false;
            if (partmarks_ && !cut()) return false;
            at = 1;
        }
        partmarks_ = partmarks_ || elements.size() > 1;
        gapnext_ = elements.size() % 2 == 0;
        return handon(elements.subspan(at));
    }
    for (std::size_t k = 0; k < elements.size(); ++k) {
        const std::int16_t e = elements[k];
        if (gapnext_ ? !gap(e, last && k + 1 == elements.size()) : !mark(e)) return false;
        gapnext_ = !gapnext_;
    }
    return true;
}

bool PartCutter::gap(std::int16_t units, bool end) {
    const std::uint64_t g = frames(units, false);
    if (!started_) {  // the lead-in of the first part
        started_ = true;
        partframes_ = g;
        return handon(std::span(&units, 1));
    }
    if (!(units >= kWordGap || chapter_ || end)) {
        held_.push_back(units);
        heldframes_ += g;
        return true;
    }
    // The word held so far is complete, and this gap follows it: it goes
    // with the part it fits in, and the gap with it.
    if (!overrun_ && partmarks_ && toolong(partframes_ + heldframes_ + g, partwords_ + heldwords_.size()) &&
        !cut())
        return false;
    if (!commitheld()) return false;
    overrun_ = false;
    partframes_ += g;
    return handon(std::span(&units, 1));
}

bool PartCutter::mark(std::int16_t units) {
    if (chapter_) {
        chapter_ = false;
        if (partmarks_ && !cut()) return false;
    }
    held_.push_back(units);
    heldframes_ += frames(units, true);
    if (!overrun_ && toolong(partframes_ + heldframes_, 0)) {
        // The word no longer fits: it starts a part of its own, and if it is
        // longer than any part, it stays whole there.
        if (partmarks_ && !cut()) return false;
        overrun_ = toolong(partframes_ + heldframes_, 0);
    }
    return !overrun_ || commitheld();
}

bool PartCutter::commitheld() {
    std::size_t from = 0;
    for (const auto& [at, text] : heldwords_) {
        if (!handon(std::span(held_).subspan(from, at - from))) return false;
        from = at;
        for (PartSink* sink : sinks_)
            if (!sink->word(text, &err_)) return false;
    }
    if (!handon(std::span(held_).subspan(from))) return false;
    partmarks_ = partmarks_ || !held_.empty();
    partframes_ += heldframes_;
    partwords_ += heldwords_.size();
    held_.clear();
    heldwords_.clear();
    heldframes_ = 0;
    return true;
}

}  // namespace kelvox
