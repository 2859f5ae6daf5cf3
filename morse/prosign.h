#pragma once
// Prosigns written in angle brackets: <AR>, <SK>, <SOS>. The characters
// between the brackets are sent as one sign, with no gaps between them, as
// '&' joins two signs.
//
// What may stand between the brackets: one or more letters A-Z and digits
// 0-9 (the text is upper-cased before it gets here) whose signs have at most
// 19 symbols together, so that the prosign is one code word that fits 32
// bits (a 19-digit word is at most 3^19 - 1 = 1,162,261,466; 20 digits could
// pass 2^31 - 1). Every prosign of up to four letters fits; <SOS> has 9
// symbols, <HH> 8. Anything else ends the attempt: a space, a line end, any
// other mark, a '>' right after the '<', or one symbol too many. The '<' is
// then a character without a code and the characters after it are read as
// ordinary text; a '<' still open when the text ends is the same.
//
// Both the encoder and the reader's count of characters sent scan the same
// text with this, so they agree on what a prosign is.

#include <cstdint>
#include <string_view>

#include "morse/codetable.h"

namespace kelvox {

class ProsignScanner {
public:
    static constexpr int maxsymbols = 19;

    enum class Step {
        other,     // the byte is not part of a prosign: handle it as usual
        taken,     // the byte was taken: the '<', or a letter or digit after it
        complete,  // the byte was the closing '>': word() is the prosign's sign
        broken,    // no prosign after all: handle the '<' and then letters() as
                   // ordinary text, then feed the same byte again
    };

    Step feed(unsigned char byte, const CodeTable& table) {
        if (!open_ && byte != '<') return Step::other;  // nearly every byte of a text
        return take(byte, table);
    }

    // The text has ended. True when a '<' was open: it is broken, and the
    // '<' and letters() are to be handled as ordinary text.
    bool end();

    bool open() const { return open_; }
    // The code word of the prosign just completed.
    std::int32_t word() const { return word_; }
    // The letters and digits taken since the '<' (valid until the next feed).
    std::string_view letters() const { return {letters_, static_cast<std::size_t>(count_)}; }

private:
    Step take(unsigned char byte, const CodeTable& table);

    bool open_ = false;
    char letters_[maxsymbols]{};  // each takes at least one symbol
    int count_ = 0;
    int length_ = 0;  // symbols so far
    std::int32_t word_ = 0;
    std::int32_t scale_ = 1;  // 3^length_: where the next sign's digits go
};

}  // namespace kelvox
