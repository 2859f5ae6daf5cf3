#pragma once
// Turns the bytes of a text file into the upper-cased text the encoder takes,
// a block at a time, so memory does not grow with a line or with the file.
//
// Rules: a line ends at CR or CR LF (an LF alone stays in the line as a byte);
// the text ends at the first Ctrl-Z or at the end of the file; a NUL drops the
// rest of its line. Upper-casing follows code page 932: among single bytes
// only a-z change; a double-byte character (lead byte 0x81-0x9F or 0xE0-0xFC
// and the byte after it) passes unchanged, as do the katakana 0xA1-0xDF.

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvox {

class TextReader {
public:
    // Processes the next block of the file. `out` receives text to encode,
    // line ends already removed: feeding it piece by piece to the encoder is
    // the same as feeding it line by line. Returns false once the text has
    // ended (Ctrl-Z); later blocks are then ignored.
    bool feed(std::string_view block, std::string& out);

    bool ended() const { return ended_; }

private:
    void endline() {
        dropping_ = false;
        trail_ = false;
    }
    bool ended_ = false;
    bool aftercr_ = false;  // the previous byte ended a line with CR
    bool dropping_ = false; // a NUL was seen: skip to the end of the line
    bool trail_ = false;    // the previous byte was a double-byte lead byte
};

// One line of text upper-cased as above (for tests and small inputs).
std::string cp932upper(std::string_view line);

}  // namespace kelvox
