#include "morse/encoder.h"

namespace kelvox {

ElementList::ElementList() : slots_(new std::int16_t[static_cast<std::size_t>(capacity) + 1]) { start(); }

void ElementList::start() {
    nextslot_ = 2;
    slots_[1] = 3;
    full_ = false;
}

std::uint64_t ElementList::totalunits() const {
    std::uint64_t sum = 0;
    for (std::int32_t k = 1; k < nextslot_; ++k) sum += static_cast<std::uint64_t>(slot(k));
    return sum;
}

bool encodeline(const CodeTable& codetable, ElementList& elements, std::string_view line) {
    if (elements.full_) return false;
    std::int16_t* slots = elements.slots_.get();
    std::int32_t next = elements.nextslot_;
    for (char ch : line) {
        const auto byte = static_cast<unsigned char>(ch);
        std::int16_t& pending = slots[next - 1];
        if (byte == 0x20) {
            // A space makes a character gap a word gap; each further space
            // lengthens the pause by another word gap.
            if (pending == 3)
                pending = 7;
            else
                pending = static_cast<std::int16_t>(
                    pending > ElementList::maxgap - 7 ? ElementList::maxgap : pending + 7);
            continue;
        }
        if (byte == 0x26) {  // '&' joins the signs on either side into one
            pending = 1;
            continue;
        }
        if (byte == 0x0A || byte == 0x09) {
            // A line end or a tab separates words, but a pause that is
            // already a word gap or longer stays as it is: a blank line or a
            // tab after spaces adds nothing.
            if (pending < 7) pending = 7;
            continue;
        }
        const std::int32_t code = codetable[byte];
        if (code == 0) {
            // Sends nothing, but still keeps the characters on either side
            // apart: undoes a join, never shortens a word gap.
            if (pending < 3) pending = 3;
            continue;
        }
        for (std::int32_t c = code; c != 0; c /= 3) {
            if (next + 1 > ElementList::capacity) {
                elements.nextslot_ = next;
                elements.full_ = true;
                return false;
            }
            slots[next] = (c % 3 == 1) ? 1 : 3;
            slots[next + 1] = 1;
            next += 2;
        }
        slots[next - 1] = 3;  // the character gap
    }
    elements.nextslot_ = next;
    return true;
}

}  // namespace kelvox
