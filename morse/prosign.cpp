#include "morse/prosign.h"

namespace kelvox {

namespace {

constexpr bool isprosignchar(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9'); }

}  // namespace

ProsignScanner::Step ProsignScanner::take(unsigned char byte, const CodeTable& table) {
    if (!open_) {  // the byte is '<'
        open_ = true;
        count_ = 0;
        length_ = 0;
        word_ = 0;
        scale_ = 1;
        return Step::taken;
    }
    if (byte == '>' && count_ > 0) {
        open_ = false;
        return Step::complete;
    }
    if (isprosignchar(byte)) {
        const std::int32_t code = table[byte];
        const int length = signlength(code);
        if (code != 0 && length_ + length <= maxsymbols) {
            // The next sign's symbols follow the ones so far: its digits go
            // above theirs. Both stay below 3^19, inside 32 bits.
            word_ += scale_ * code;
            for (int k = 0; k < length; ++k) scale_ *= 3;
            length_ += length;
            letters_[count_++] = static_cast<char>(byte);
            return Step::taken;
        }
    }
    open_ = false;
    return Step::broken;
}

bool ProsignScanner::end() {
    const bool wasopen = open_;
    open_ = false;
    return wasopen;
}

}  // namespace kelvox
