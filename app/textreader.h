#pragma once
// Turns the bytes of a text file into the upper-cased text the encoder takes,
// a block at a time, so memory does not grow with a line or with the file.
//
// Rules: a line ends at CR, CR LF or LF, and every line end reaches the
// encoder as one LF (a word gap); the text ends at the first Ctrl-Z or at the
// end of the file; a NUL drops the rest of its line. Among single bytes only
// a-z are upper-cased; the half-width small kana become their full-size kana.
//
// The encoder takes single-byte code-page-932 text with half-width katakana,
// so every character is first decoded (app/encoding.h: one Decoder for each
// encoding) and then turned into those bytes by cp932form(). Bytes that are
// no character in the encoding read are one character without a code. The
// rules above then apply. Which encoding a text is in is decided as it is
// read (TextEncoding::automatic):
//   - a byte-order mark FF FE or FE FF starts UTF-16 (little or big endian);
//   - ASCII reads the same in UTF-8 and code page 932, so while the bytes are
//     ASCII they go straight through and nothing is decided;
//   - from the first non-ASCII byte on, the bytes are held back in a bounded
//     window until they prove UTF-8 (a valid character of three or more bytes,
//     or of two bytes directly next to an ASCII letter, everything before it
//     valid; a byte-order mark is one) or not (an invalid sequence, or a
//     character that the end of the text cuts short). When the window fills
//     or the text ends with every character valid, the text is UTF-8 unless
//     every character of two bytes lies in 0xA1-0xDF both times and those
//     outnumber the text's ASCII letters: the one shape a half-width-kana text
//     takes by accident (ﾃｽ is the two bytes of ý);
//   - the held bytes and everything after them are then read the chosen way.
// In UTF-8, bytes that are not valid UTF-8 fall back to being read as
// code-page-932 bytes (a lead byte with its trail byte, or one byte).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands.h"
#include "app/encoding.h"
#include "app/keying.h"
#include "app/summary.h"
#include "morse/codetable.h"
#include "morse/prosign.h"

namespace kelvox {

// Told, as the reader gives text out, what the text was: for those that follow
// the words and lines as the user wrote them. `out` is the reader's output
// string of the current block, up to where the event happens.
class TextListener {
public:
    virtual ~TextListener() = default;
    // The character `key` (as written, before upper-casing) is given out next.
    virtual void character(CharKey key, const std::string& out) = 0;
    // A line ended (at its CR, CR LF or LF); the LF it becomes comes next.
    virtual void lineend(const std::string& out) = 0;
    // A command written in the text (with commands()) takes effect here,
    // before the character that comes next.
    virtual void command(const TextCommand& command, const std::string& out) {
        (void)command, (void)out;
    }
};

class TextReader {
public:
    // With a code table, the reader also counts which characters send a sign
    // and which have no code (see summary()); a prosign (<AR>) counts as one
    // character sent. `signs` is the set the text will be sent with: the itu
    // set gives more characters a byte of their own (app/encoding.h).
    // With `map`, each character it names is given out as what it maps to
    // (app/keying.h); the listener still hears of the character as written.
    explicit TextReader(TextEncoding encoding = TextEncoding::cp932, const CodeTable* codetable = nullptr,
                        SignSet signs = SignSet::classic, const CharMap* map = nullptr);

    // Processes the next block of the file. `out` receives text to encode,
    // line ends already removed: feeding it piece by piece to the encoder is
    // the same as feeding it line by line. Returns false once the text has
    // ended (Ctrl-Z); later blocks are then ignored. A character split across
    // blocks comes out with the block that completes it.
    bool feed(std::string_view block, std::string& out);

    // Says that the file has ended: gives out what was held back for a
    // decision or for a character that the file cut short.
    void finish(std::string& out);

    bool ended() const { return ended_; }

    // How the text is being read: automatic while nothing but ASCII was seen
    // (the encoding asked for, when one was). UTF-16 is utf16le or utf16be.
    TextEncoding encoding() const;

    // The counts so far (needs a code table). A '<' still waiting for its
    // '>' counts as what it is if the text ends here.
    TextSummary summary() const;

    // From now on, tells `listener` about every character given out and
    // every line end. It does not change the text given out.
    void listen(TextListener* listener) { listener_ = listener; }

    // Reads commands written in the text (app/commands.h), checked against
    // `rules`: their characters are not given out, the listener hears of
    // each command, and the first wrong one ends the text with failed().
    void commands(const CommandRules& rules) { commands_.emplace(rules); }
    bool failed() const { return commands_ && commands_->failed(); }
    // "line 3, column 7: ..." once failed().
    std::string error() const { return failed() ? commands_->error() : std::string(); }

    // Bytes held back at most while the encoding is undecided.
    static constexpr std::size_t window = std::size_t{1} << 20;
    // Bytes kept to guess the encoding of a text that proves to be in
    // another one than it is read in.
    static constexpr std::size_t samplesize = std::size_t{64} << 10;

private:
    enum class Mode { undecided, holding, decoding };
    void decide(bool atend, std::string& out);
    void choose(TextEncoding encoding);
    void run(std::string_view bytes, std::string& out);
    void take(const Decoded& d, const unsigned char* bytes, std::string& out);
    void put(char32_t cp, std::string& out);  // a character read, as the encoder takes it
    void emit(const unsigned char* bytes, std::size_t n, CharKey key, std::string& out);
    void count(const unsigned char* bytes, std::size_t n, CharKey key, bool mapped);
    bool readcommand(char32_t c, const std::string& out);  // false: the character goes no further

    const CodeTable* codetable_;
    CharForms forms_;
    // The forms of the characters the user's map names, by how the reader
    // keys them (a half-width kana read as a byte of code page 932 too).
    std::unordered_map<CharKey, std::string> mapped_;
    TextListener* listener_ = nullptr;
    std::optional<CommandReader> commands_;
    SignSet signs_;
    CharTally tally_;
    ProsignScanner prosign_;  // counting with the itu set: a '<' waiting for its '>'
    CharKey openkey_ = 0;     // the '<' as written
    Mode mode_;
    TextEncoding asked_;                // as constructed
    TextEncoding encoding_;             // decoding: the encoding chosen
    const Decoder* decoder_ = nullptr;  // decoding: its decoder
    bool ascii_ = true;                 // decoding: bytes below 0x80 are ASCII characters
    std::string held_;                  // holding: the bytes from the first non-ASCII byte on
    std::size_t checked_ = 0;           // holding: bytes of held_ found to be whole, valid characters
    bool prevletter_ = false;           // deciding: the last character was an ASCII letter
    bool prevtwo_ = false;              // deciding: the last character was a two-byte one
    std::uint64_t letters_ = 0;         // deciding: ASCII letters so far
    std::uint64_t kanapairs_ = 0;       // deciding: two-byte characters both of whose bytes are 0xA1-0xDF
    std::uint64_t otherpairs_ = 0;      // deciding: other two-byte characters
    unsigned char carry_[8]{};          // decoding: the start of a character the block cut short
    std::size_t ncarry_ = 0;
    std::uint64_t foreign_ = 0;  // characters whose bytes are not of the encoding read
    std::string sample_;         // the first bytes read after the decision, for a guess
    bool first_ = true;          // nothing was given out yet (a byte-order mark here is dropped)
    bool ended_ = false;
    bool aftercr_ = false;   // the previous byte ended a line with CR
    bool dropping_ = false;  // a NUL was seen: skip to the end of the line
};

}  // namespace kelvox
