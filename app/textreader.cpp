#include "app/textreader.h"

#include <algorithm>
#include <cstring>

#include "app/guess.h"
#include "morse/letters.h"

namespace kelvox {

namespace {

const unsigned char* bytesof(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

constexpr bool isletter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

TextReader::TextReader(TextEncoding encoding, const CodeTable* codetable, SignSet signs, const CharMap* map)
    : codetable_(codetable),
      forms_(signs),
      signs_(signs),
      mode_(encoding == TextEncoding::automatic ? Mode::undecided : Mode::decoding),
      asked_(encoding),
      encoding_(encoding) {
    if (encoding == TextEncoding::utf16)
        mode_ = Mode::holding;  // its byte-order mark tells the byte order
    else if (mode_ == Mode::decoding)
        choose(encoding);
    if (!map) return;
    const CharForms forms(signs);
    for (const auto& [from, to] : map->entries()) {
        std::string bytes;
        for (const char32_t c : to) {
            KeyForm f;
            forms.form(c, &f);
            bytes.append(reinterpret_cast<const char*>(f.bytes), f.size);
        }
        mapped_[unicodekey(from)] = bytes;
    }
}

void TextReader::choose(TextEncoding encoding) {
    mode_ = Mode::decoding;
    encoding_ = encoding;
    decoder_ = &decoderfor(encoding);
    ascii_ = decoder_->asciicompatible();
}

TextEncoding TextReader::encoding() const { return mode_ == Mode::decoding ? encoding_ : asked_; }

bool TextReader::feed(std::string_view block, std::string& out) {
    const unsigned char* p = bytesof(block);
    std::size_t i = 0;
    while (i < block.size() && !ended_) {
        switch (mode_) {
            case Mode::undecided:
                for (; i < block.size() && p[i] < 0x80 && !ended_; ++i) {
                    prevletter_ = isletter(p[i]);
                    letters_ += prevletter_;
                    put(p[i], out);
                }
                if (i < block.size() && !ended_) mode_ = Mode::holding;
                break;
            case Mode::holding: {
                // Room for the window and the rest of a character that starts at its end.
                const std::size_t take = std::min(window + 3 - held_.size(), block.size() - i);
                held_.append(block.substr(i, take));
                i += take;
                decide(false, out);
                break;
            }
            case Mode::decoding:
                run(block.substr(i), out);
                i = block.size();
                break;
        }
    }
    return !ended_;
}

void TextReader::finish(std::string& out) {
    if (mode_ == Mode::holding) decide(true, out);
    // A character the end of the file cut short: what is left is read as it is.
    std::size_t at = 0;
    while (at < ncarry_ && !ended_) {
        const Decoded d = decoder_->next(carry_ + at, ncarry_ - at, true);
        take(d, carry_ + at, out);
        at += d.length;
    }
    ncarry_ = 0;
    if (commands_ && !ended_) {
        commands_->end();
        if (commands_->failed())
            ended_ = true;
        else if (commands_->command() && listener_)
            listener_->command(*commands_->command(), out);
    }
}

void TextReader::decide(bool atend, std::string& out) {
    const unsigned char* p = bytesof(held_);
    TextEncoding chosen = TextEncoding::cp932;
    std::size_t skip = 0;  // a byte-order mark of UTF-16
    if (first_ && checked_ == 0) {
        if (held_.size() < 2 && !atend) return;  // wait for a second byte
        const bool le = held_.size() >= 2 && p[0] == 0xFF && p[1] == 0xFE;
        const bool be = held_.size() >= 2 && p[0] == 0xFE && p[1] == 0xFF;
        if (le || be || asked_ == TextEncoding::utf16) {
            skip = le || be ? 2 : 0;
            chosen = be ? TextEncoding::utf16be : TextEncoding::utf16le;
            checked_ = window;  // decided: no need to look further
        }
    }
    // Every character valid so far: the shape of the text decides.
    auto verdict = [&] {
        return otherpairs_ == 0 && kanapairs_ > letters_ ? TextEncoding::cp932 : TextEncoding::utf8;
    };
    for (;;) {
        if (skip > 0 || asked_ == TextEncoding::utf16) break;
        if (checked_ >= window) {
            chosen = verdict();
            break;
        }
        if (checked_ == held_.size()) {
            if (atend) chosen = verdict();
            if (atend) break;
            return;  // wait for more
        }
        if (p[checked_] == 0x1A) {  // the text ends here
            chosen = verdict();
            break;
        }
        char32_t cp = 0;
        std::size_t length = 0;
        const Utf8Step step = decodeutf8(p + checked_, held_.size() - checked_, &cp, &length);
        if (step == Utf8Step::invalid) break;
        if (step == Utf8Step::incomplete) {
            if (atend) break;
            return;
        }
        // Three or more bytes: kana, kanji. Two bytes right next to an ASCII
        // letter: an accented letter inside a word (Grüße, café), which
        // half-width kana read as pairs by accident do not make.
        const bool letter = length == 1 && isletter(cp);
        if (length >= 3 || (length == 2 && prevletter_) || (letter && prevtwo_)) {
            chosen = TextEncoding::utf8;
            break;
        }
        auto kanabyte = [](unsigned char b) { return b >= 0xA1 && b <= 0xDF; };
        if (length == 2) ++(kanabyte(p[checked_]) && kanabyte(p[checked_ + 1]) ? kanapairs_ : otherpairs_);
        letters_ += letter;
        prevletter_ = letter;
        prevtwo_ = length == 2;
        checked_ += length;
    }
    choose(chosen);
    std::string held;
    held.swap(held_);  // gives the window's memory back once read
    checked_ = 0;
    feed(std::string_view(held).substr(skip), out);
}

void TextReader::run(std::string_view bytes, std::string& out) {
    if (sample_.size() < samplesize) sample_.append(bytes.substr(0, samplesize - sample_.size()));
    const unsigned char* p = bytesof(bytes);
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    if (ncarry_ > 0) {
        // The character the last block cut short, with the first bytes of
        // this one: at most 3 held and 4 more make any character whole.
        unsigned char buf[sizeof carry_ + 4];
        std::memcpy(buf, carry_, ncarry_);
        const std::size_t more = std::min<std::size_t>(4, n);
        std::memcpy(buf + ncarry_, p, more);
        const std::size_t m = ncarry_ + more;
        std::size_t at = 0;
        while (at < ncarry_ && !ended_) {
            const Decoded d = decoder_->next(buf + at, m - at, false);
            if (d.length == 0) {  // the whole block was not enough
                ncarry_ = m - at;
                std::memmove(carry_, buf + at, ncarry_);
                return;
            }
            take(d, buf + at, out);
            at += d.length;
        }
        i = at > ncarry_ ? at - ncarry_ : 0;
        ncarry_ = 0;
    }
    while (i < n && !ended_) {
        if (ascii_ && p[i] < 0x80) {
            put(p[i], out);
            ++i;
            continue;
        }
        const Decoded d = decoder_->next(p + i, n - i, false);
        if (d.length == 0) {
            ncarry_ = n - i;
            std::memcpy(carry_, p + i, ncarry_);
            return;
        }
        take(d, p + i, out);
        i += d.length;
    }
}

void TextReader::take(const Decoded& d, const unsigned char* bytes, std::string& out) {
    if (d.foreign) ++foreign_;
    if (d.cp == Decoded::kNoChar) {
        if (commands_ && !readcommand(0xFFFD, out)) return;
        const unsigned char none = kNoFormByte;
        emit(&none, 1, d.length >= 2 ? bytekey(bytes[0], bytes[1]) : bytekey(bytes[0]), out);
    } else if (first_ && d.cp == 0xFEFF && encoding_ == TextEncoding::utf8) {
        first_ = false;  // the byte-order mark is not part of the text
    } else {
        put(d.cp, out);
    }
}

bool TextReader::readcommand(char32_t c, const std::string& out) {
    // The rest of a line after a NUL is not read, commands and all.
    if (dropping_ && c != '\r' && c != '\n') return true;
    const CommandReader::Verdict verdict = commands_->feed(c);
    if (commands_->failed()) {
        ended_ = true;
        return false;
    }
    if (commands_->command() && listener_) listener_->command(*commands_->command(), out);
    return verdict == CommandReader::Verdict::give;
}

void TextReader::put(char32_t cp, std::string& out) {
    if (commands_ && !readcommand(cp, out)) return;
    // Every character that was read goes through its form: ASCII too.
    KeyForm form;
    forms_.form(cp, &form);
    emit(form.bytes, form.size, unicodekey(cp), out);
}

void TextReader::emit(const unsigned char* bytes, std::size_t n, CharKey key, std::string& out) {
    first_ = false;
    if (n == 1) {
        const unsigned char b = bytes[0];
        if (aftercr_) {
            aftercr_ = false;
            if (b == 0x0A) return;  // the LF of a CR LF
        }
        if (b == 0x1A) {
            ended_ = true;
            return;
        }
        if (b == 0x0D || b == 0x0A) {
            // CR, CR LF and LF alone all end a line; the encoder gets one LF.
            aftercr_ = b == 0x0D;
            dropping_ = false;
            if (listener_) listener_->lineend(out);
            out += '\n';
            const unsigned char lf = 0x0A;
            forms_.gaveout(&lf, 1);
            if (codetable_) count(&lf, 1, unicodekey(lf), false);  // ends an open '<'
            return;
        }
        if (dropping_) return;
        if (b == 0x00) {
            dropping_ = true;
            return;
        }
    } else {
        // A kana with its mark, signs of other scripts, or a mark that is not
        // read (n = 0): no line-end, NUL or Ctrl-Z byte, nothing to upper-case.
        aftercr_ = false;
        if (dropping_) return;
    }
    if (listener_) listener_->character(key, out);
    bool mapped = false;
    if (!mapped_.empty()) {
        if (const auto it = mapped_.find(key); it != mapped_.end()) {
            bytes = reinterpret_cast<const unsigned char*>(it->second.data());
            n = it->second.size();
            mapped = true;
        }
    }
    if (n == 0) {
        forms_.gaveout(bytes, 0);
        return;  // nothing is sent, and it is no character without a code either
    }
    if (n == 1 && !mapped) {
        unsigned char b = fullsizekana(bytes[0]);
        if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - ('a' - 'A'));
        out += static_cast<char>(b);
        forms_.gaveout(&b, 1);
        if (codetable_) count(&b, 1, key, false);
        return;
    }
    out.append(reinterpret_cast<const char*>(bytes), n);
    forms_.gaveout(bytes, n);
    if (codetable_) count(bytes, n, key, mapped);
}

namespace {

void tallyone(CharTally& tally, const CodeTable& table, const unsigned char* bytes, std::size_t n,
              CharKey key, bool mapped = false) {
    if (n == 1 && (bytes[0] == 0x20 || bytes[0] == 0x26)) return;  // spacing, not a character
    bool coded = true;
    formwords(table, bytes, n, [&](std::int32_t word) { coded = coded && word != 0; });
    if (coded) {
        tally.sent();
        // A Latin letter sent as its base letter: the summary says so.
        if (!mapped && (key & 0x8000'0000u) == 0 && key >= 0xC0 && latinbase(static_cast<char32_t>(key)))
            tally.folded(key);
        return;
    }
    const bool control = key < 0x20 || (key >= 0x7F && key <= 0x9F);  // line feeds, tabs, C1 controls
    if (!control) tally.uncoded(key);
}

// A '<' that is no prosign after all: it and the letters after it count as
// what they are.
void tallyunheld(CharTally& tally, const CodeTable& table, const ProsignScanner& prosign, CharKey openkey) {
    const unsigned char open = '<';
    tallyone(tally, table, &open, 1, openkey);
    for (const char c : prosign.letters()) {
        const auto b = static_cast<unsigned char>(c);
        tallyone(tally, table, &b, 1, unicodekey(b));
    }
}

}  // namespace

void TextReader::count(const unsigned char* bytes, std::size_t n, CharKey key, bool mapped) {
    // The encoder reads prosigns from these same bytes; this follows it
    // byte by byte (a kana with its mark is never part of one).
    if (signs_ == SignSet::itu) {
        for (;;) {
            const ProsignScanner::Step step = prosign_.feed(bytes[0], *codetable_);
            if (step == ProsignScanner::Step::other) break;
            if (step == ProsignScanner::Step::taken) {
                if (bytes[0] == '<') openkey_ = key;
                return;
            }
            if (step == ProsignScanner::Step::complete) {
                tally_.sent();
                return;
            }
            tallyunheld(tally_, *codetable_, prosign_, openkey_);  // then the byte again
        }
    }
    tallyone(tally_, *codetable_, bytes, n, key, mapped);
}

TextSummary TextReader::summary() const {
    TextSummary s;
    if (!prosign_.open()) {
        s = tally_.summary(encoding());
    } else {
        CharTally tally = tally_;
        tallyunheld(tally, *codetable_, prosign_, openkey_);
        s = tally.summary(encoding());
    }
    // A byte-order mark leaves no doubt about UTF-16.
    if (encoding_ != TextEncoding::utf16le && encoding_ != TextEncoding::utf16be) {
        s.foreign = foreign_;
        if (foreign_ > 0) s.likely = guessencoding(sample_, encoding_);
    }
    return s;
}

}  // namespace kelvox
