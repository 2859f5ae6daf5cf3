// The text reader: the same text for the encoder and the same summary
// whether a file arrives whole or in pieces; automatic detection reads a
// text exactly as the encoding it settles on; what comes out is single-byte,
// upper-cased text without line-end, NUL or Ctrl-Z bytes, in either set of
// signs; and the characters without a code are named in readable UTF-8.
//
// With commands read (app/commands.h), the same commands at the same places
// and the same error, whole or in pieces.
//
// Input: [options: the encoding by (byte & 31) % 21 (auto, cp932, utf-8,
// utf-16 and the rest in their declared order); the itu signs if byte & 32;
// commands if byte & 64, with --noise if byte & 128] [cuts] [text]

#include <optional>
#include <string>

#include "app/textreader.h"
#include "fuzzinput.h"

using namespace kelvox;

namespace {

struct Read {
    std::string text;
    TextSummary summary;
    TextEncoding encoding;
    bool ended;
    std::string commands;  // each command read: where in the text, its kind and value
    std::string error;
};

// Notes each command with its place in the text given out.
class Commands : public TextListener {
public:
    explicit Commands(Read& r) : r_(r) {}
    void character(CharKey, const std::string&) override {}
    void lineend(const std::string&) override {}
    void command(const TextCommand& c, const std::string& out) override {
        r_.commands += std::to_string(r_.text.size() + out.size()) + ":" +
                       std::to_string(static_cast<int>(c.control)) + "=" + std::to_string(c.value) + " ";
    }

private:
    Read& r_;
};

Read readpieces(TextEncoding encoding, SignSet signs, const std::vector<std::string_view>& parts,
                const std::optional<CommandRules>& rules = std::nullopt) {
    TextReader reader(encoding, &fuzz::codetable(signs), signs);
    Read r;
    Commands commands(r);
    if (rules) {
        reader.commands(*rules);
        reader.listen(&commands);
    }
    std::string out;
    for (const std::string_view part : parts) {
        out.clear();
        reader.feed(part, out);  // blocks after the end must be ignored, so keep feeding
        r.text += out;
    }
    out.clear();
    reader.finish(out);
    r.text += out;
    r.summary = reader.summary();
    r.encoding = reader.encoding();
    r.ended = reader.ended();
    r.error = reader.error();
    return r;
}

bool samecounts(const TextSummary& a, const TextSummary& b) {
    if (a.sent != b.sent || a.uncodedtotal != b.uncodedtotal || a.uncoded.size() != b.uncoded.size())
        return false;
    for (std::size_t i = 0; i < a.uncoded.size(); ++i)
        if (a.uncoded[i].shown != b.uncoded[i].shown || a.uncoded[i].count != b.uncoded[i].count)
            return false;
    return true;
}

void checksame(const Read& a, const Read& b, const char* what) {
    FUZZ_CHECK(a.text == b.text, what);
    FUZZ_CHECK(samecounts(a.summary, b.summary), what);
    FUZZ_CHECK(a.ended == b.ended, what);
    FUZZ_CHECK(a.commands == b.commands && a.error == b.error, what);
}

// Shown to the user on a terminal or in a message box: whole UTF-8 with no
// control characters.
FUZZ_NO_COVERAGE bool showable(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        std::size_t length = 0;
        if (decodeutf8(p + i, s.size() - i, &cp, &length) != Utf8Step::complete) return false;
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr int kEncodings = static_cast<int>(TextEncoding::windows1256) + 1;
    fuzz::Input in(data, size);
    const std::uint8_t options = in.byte();
    const auto encoding = static_cast<TextEncoding>((options & 31) % kEncodings);
    const SignSet signs = (options & 32) != 0 ? SignSet::itu : SignSet::classic;
    const fuzz::Input::Cuts cuts = in.cuts();
    const std::string_view text = in.rest();

    if ((options & 64) != 0) {
        CommandRules rules;
        rules.noise = (options & 128) != 0;
        const Read whole = readpieces(encoding, signs, {text}, rules);
        const Read split = readpieces(encoding, signs, fuzz::pieces(text, cuts), rules);
        checksame(whole, split, "commands read in pieces differ from commands read whole");
        FUZZ_CHECK(whole.error.empty() || (whole.error.starts_with("line ") && showable(whole.error)),
                   "a command's error names no place, or cannot be shown");
        return 0;
    }

    const Read whole = readpieces(encoding, signs, {text});
    const Read split = readpieces(encoding, signs, fuzz::pieces(text, cuts));
    checksame(whole, split, "the text read in pieces differs from the text read whole");
    FUZZ_CHECK(whole.encoding == split.encoding, "pieces changed the detected encoding");
    FUZZ_CHECK(whole.summary.readas == whole.encoding, "the summary names another encoding");
    const bool utf16 = whole.encoding == TextEncoding::utf16le || whole.encoding == TextEncoding::utf16be;
    if (encoding == TextEncoding::utf16)
        FUZZ_CHECK(utf16, "UTF-16 was not read as one of its byte orders");
    else if (encoding != TextEncoding::automatic)
        FUZZ_CHECK(whole.encoding == encoding, "a chosen encoding was not kept");

    if (encoding == TextEncoding::automatic) {
        // Once decided, the whole text is read the chosen way; plain ASCII
        // reads the same either way. UTF-16 is only ever chosen by its mark,
        // which asking for it drops just the same.
        if (utf16) {
            checksame(whole, readpieces(TextEncoding::utf16, signs, {text}), "auto differs from utf-16");
        } else {
            if (whole.encoding != TextEncoding::utf8)
                checksame(whole, readpieces(TextEncoding::cp932, signs, {text}), "auto differs from cp932");
            if (whole.encoding != TextEncoding::cp932)
                checksame(whole, readpieces(TextEncoding::utf8, signs, {text}), "auto differs from utf-8");
        }
    }
    // A guess at another encoding is only advice, and only for bytes the
    // encoding read does not define.
    FUZZ_CHECK(whole.summary.likely != whole.encoding || whole.encoding == TextEncoding::automatic,
               "the guess names the encoding the text was read in");
    FUZZ_CHECK(showable(encodinghint(whole.summary)), "the encoding hint is not showable");

    for (const UncodedChar& c : whole.summary.uncoded)
        FUZZ_CHECK(!c.shown.empty() && showable(c.shown), "an uncoded character is shown unreadably");
    FUZZ_CHECK(showable(uncodedmessage(whole.summary)),
               "the message about uncoded characters is not showable");

    for (std::size_t i = 0; i < whole.text.size(); ++i) {
        const auto b = static_cast<unsigned char>(whole.text[i]);
        // A sign pair (a letter of another script): its lead byte and the
        // byte that completes its code word, which may be any byte.
        if (issignlead(b)) {
            FUZZ_CHECK(i + 1 < whole.text.size(), "a sign pair was cut short at the end of the text");
            ++i;
            continue;
        }
        FUZZ_CHECK(b != 0x0D && b != 0x00 && b != 0x1A, "a CR, NUL or Ctrl-Z reached the encoder");
        FUZZ_CHECK(!(b >= 'a' && b <= 'z'), "a lower-case letter reached the encoder");
        FUZZ_CHECK(!(b >= 0xA7 && b <= 0xAF), "a small kana reached the encoder");
        FUZZ_CHECK(!iscp932lead(b), "a double-byte lead byte that is no sign pair reached the encoder");
        // The bytes that stand for the itu set's extra characters come only from those characters.
        if (signs == SignSet::classic)
            FUZZ_CHECK(b != kEAcuteByte && b != kTimesByte && b != kWiByte && b != kWeByte,
                       "a byte of the itu set came from a text read for the classic set");
    }
    return 0;
}
