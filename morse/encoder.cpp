#include "morse/encoder.h"

namespace kelvox {

namespace {

// The switch signs, each sent as one sign: DO (ﾎﾚ -.. ---) into Wabun and
// SN (ﾗﾀ ... -.) back to international Morse.
constexpr std::int32_t kDoSign = 716;  // -..---
constexpr std::int32_t kSnSign = 148;  // ...-.
// The paragraph sign BT (-...-).
constexpr std::int32_t kBtSign = 203;

// Bytes that leave a line blank.
bool isblankbyte(unsigned char b) { return b == 0x20 || b == 0x09 || b == 0x0A || b == 0x0B || b == 0x0C; }

}  // namespace

Script scriptof(unsigned char b) {
    if ((b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == kEAcuteByte) return Script::latin;
    // ｰ (0xB0) sits among the kana but is a mark of either script's text.
    if ((b >= 0xA6 && b <= 0xDD && b != 0xB0) || b == kWiByte || b == kWeByte) return Script::kana;
    return Script::none;
}

ElementList::ElementList(std::int32_t slots)
    : slots_(new std::int16_t[static_cast<std::size_t>(slots) + 1]), capacity_(slots) {
    start();
}

void ElementList::start() {
    nextslot_ = 2;
    slots_[1] = 3;
    full_ = false;
    prosign_ = ProsignScanner();
    script_ = Script::none;
    lead_ = -1;
    blankrun_ = blankline_ = signsent_ = paragraph_ = false;
    controls_.clear();
}

std::uint64_t ElementList::totalunits() const {
    std::uint64_t sum = 0;
    for (std::int32_t k = 1; k < nextslot_; ++k) {
        if (k % 2 == 0 && iscontrol(slot(k))) {
            ++k;  // and its value
            continue;
        }
        sum += static_cast<std::uint64_t>(slot(k));
    }
    return sum;
}

void ElementList::control(Control kind, int value) {
    const std::int16_t slot = controlslot(kind, value);
    if (kind != Control::silence) {
        for (auto& waiting : controls_) {
            if (waiting.first == kind) {
                waiting.second = slot;
                return;
            }
        }
    }
    controls_.emplace_back(kind, slot);
}

bool ElementList::drain() {
    if (nextslot_ == 2) return true;
    if (sink_ == nullptr) return false;  // nowhere to go: the elements stay
    const bool taken = sink_->take(*this, nextslot_ - 2);
    slots_[1] = pendinggap();  // the pending gap stays: the next text may change it
    nextslot_ = 2;
    return taken;
}

// Appends to a list for the length of one call: the next slot is kept in a
// local and written back at the end.
class ElementWriter {
public:
    ElementWriter(const CodeTable& table, ElementList& list, const EncodeOptions& options)
        : table_(table),
          list_(list),
          slots_(list.slots_.get()),
          next_(list.nextslot_),
          prosigns_(table.signs() == SignSet::itu),
          switches_(options.wabunswitch),
          paragraphs_(options.paragraphsign),
          squeeze_(options.squeeze),
          wordgap_(static_cast<std::int16_t>(options.wordgap)) {}

    ~ElementWriter() { list_.nextslot_ = next_; }
    ElementWriter(const ElementWriter&) = delete;
    ElementWriter& operator=(const ElementWriter&) = delete;

    bool byte(unsigned char b) {
        if (list_.lead_ >= 0) {  // the second byte of a sign pair: never a character of its own
            const std::int32_t word = pairword(static_cast<unsigned char>(list_.lead_), b);
            list_.lead_ = -1;
            return pair(word);
        }
        if (!isblankbyte(b)) {
            list_.blankline_ = false;
            // A vertical tab or a form feed sends nothing and stays inside a run of blanks.
            if (b != 0x0B && b != 0x0C) list_.blankrun_ = false;
        }
        if (!prosigns_) return plain(b);
        for (;;) {
            switch (list_.prosign_.feed(b, table_)) {
                case ProsignScanner::Step::other:
                    return plain(b);
                case ProsignScanner::Step::taken:
                    return true;
                case ProsignScanner::Step::complete:
                    return prosign(list_.prosign_.word());
                case ProsignScanner::Step::broken:
                    if (!unheld()) return false;
                    break;  // and the byte again: it may open another '<'
            }
        }
    }

    bool end() {
        if (list_.lead_ >= 0) {  // a pair the text cut short: a character without a code
            list_.lead_ = -1;
            if (!pair(0)) return false;
        }
        return (!list_.prosign_.end() || unheld()) && controls();
    }

private:
    std::int16_t& pending() { return slots_[next_ - 1]; }

    // A '<' that turned out to be no prosign, and the letters held after it.
    bool unheld() {
        if (!plain('<')) return false;
        for (const char c : list_.prosign_.letters())
            if (!plain(static_cast<unsigned char>(c))) return false;
        return true;
    }

    bool plain(unsigned char b) {
        std::int16_t& gap = pending();
        if (b == 0x20 || b == 0x0A || b == 0x09) {
            // With squeeze a run of blanks counts once: its first blank.
            const bool counts = !(squeeze_ && list_.blankrun_);
            list_.blankrun_ = true;
            if (counts) {
                if (b != 0x20) {
                    // A line end or a tab separates words, but a pause that
                    // is already a word gap or longer stays as it is: a
                    // blank line or a tab after spaces adds nothing.
                    if (gap < wordgap_) gap = wordgap_;
                } else if (gap == 3) {
                    // A space makes a character gap a word gap; each further
                    // space lengthens the pause by another word gap.
                    gap = wordgap_;
                } else {
                    gap = static_cast<std::int16_t>(gap > ElementList::maxgap - wordgap_ ? ElementList::maxgap
                                                                                         : gap + wordgap_);
                }
            }
            if (b == 0x0A) {
                // A blank line between paragraphs: BT goes before the next sign, if one comes.
                if (paragraphs_ && list_.blankline_ && list_.signsent_) list_.paragraph_ = true;
                list_.blankline_ = true;
            }
            return true;
        }
        if (b == 0x26) {  // '&' joins the signs on either side into one
            gap = 1;
            return true;
        }
        if (issignlead(b)) {
            list_.lead_ = b;  // the sign follows with the next byte
            return true;
        }
        const std::int32_t code = table_[b];
        if (code == 0) {
            // Sends nothing, but still keeps the characters on either side
            // apart: undoes a join, never shortens a word gap.
            if (gap < 3) gap = 3;
            return true;
        }
        if (switches_) {
            const Script script = scriptof(b);
            if (script != Script::none && !switchto(script)) return false;
        }
        return sign(code);
    }

    // A letter that no single byte names.
    bool pair(std::int32_t word) {
        if (word == 0) {
            std::int16_t& gap = pending();
            if (gap < 3) gap = 3;
            return true;
        }
        if (switches_ && !switchto(Script::latin)) return false;
        return sign(word);
    }

    bool prosign(std::int32_t word) {
        if (switches_) {
            // A written switch counts as one: the encoder adds none of its own.
            if (word == kDoSign) list_.script_ = Script::kana;
            if (word == kSnSign) list_.script_ = Script::latin;
        }
        return sign(word);
    }

    // Before a Latin or kana sign: the switch sign when the text changes sides.
    bool switchto(Script script) {
        const Script from = list_.script_;
        list_.script_ = script;
        if (from == Script::none || from == script) return true;
        if (pending() < wordgap_) pending() = wordgap_;
        if (!sign(script == Script::kana ? kDoSign : kSnSign)) return false;
        pending() = wordgap_;
        return true;
    }

    // Makes room for `slots` more, handing the list on when it has a sink.
    bool room(std::int32_t slots) {
        if (list_.sink_ && next_ + slots > list_.capacity_) {
            list_.nextslot_ = next_;
            if (!list_.drain()) return false;
            next_ = list_.nextslot_;
        }
        return true;
    }

    // The controls waiting for this point, each a mark slot and a value
    // slot, after the pending gap.
    bool controls() {
        for (const auto& [kind, value] : list_.controls_) {
            if (!room(2 + ElementList::maxsignslots)) return false;
            if (next_ + 1 > list_.capacity_) {
                list_.full_ = true;
                return false;
            }
            slots_[next_] = static_cast<std::int16_t>(kind);
            slots_[next_ + 1] = value;
            next_ += 2;
        }
        list_.controls_.clear();
        return true;
    }

    bool sign(std::int32_t code) {
        if (list_.paragraph_) {
            // BT first, between word gaps: the blank line made the one before.
            // Controls written since then wait for the sign after it, so
            // that they do not stand between BT and the gap before it.
            list_.paragraph_ = false;
            if (pending() < wordgap_) pending() = wordgap_;
            if (!keyed(kBtSign)) return false;
            pending() = wordgap_;
        }
        if (!list_.controls_.empty() && !controls()) return false;
        return keyed(code);
    }

    // The sign's marks and gaps, the last gap a character gap.
    bool keyed(std::int32_t code) {
        if (!room(ElementList::maxsignslots)) return false;
        for (std::int32_t c = code; c != 0; c /= 3) {
            if (next_ + 1 > list_.capacity_) {
                list_.full_ = true;
                return false;
            }
            slots_[next_] = (c % 3 == 1) ? 1 : 3;
            slots_[next_ + 1] = 1;
            next_ += 2;
        }
        slots_[next_ - 1] = 3;  // the character gap
        list_.signsent_ = true;
        return true;
    }

    const CodeTable& table_;
    ElementList& list_;
    std::int16_t* slots_;
    std::int32_t next_;
    const bool prosigns_;
    const bool switches_;
    const bool paragraphs_;
    const bool squeeze_;
    const std::int16_t wordgap_;
};

bool encodeline(const CodeTable& codetable, ElementList& elements, std::string_view line,
                const EncodeOptions& options) {
    if (elements.full()) return false;
    ElementWriter writer(codetable, elements, options);
    for (const char ch : line)
        if (!writer.byte(static_cast<unsigned char>(ch))) return false;
    return true;
}

bool encodeend(const CodeTable& codetable, ElementList& elements, const EncodeOptions& options) {
    if (elements.full()) return false;
    ElementWriter writer(codetable, elements, options);
    return writer.end();
}

}  // namespace kelvox
