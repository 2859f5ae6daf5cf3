#include "app/textstream.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/platform.h"
#include "app/textreader.h"
#include "render/fdio.h"

namespace kelvox {

namespace {

std::string reason() { return std::strerror(errno); }

// A character of the text as the user wrote it, in UTF-8; bytes that are no
// character become U+FFFD.
class CharText {
public:
    void append(CharKey key, std::string& out) const {
        out += (key & 0x8000'0000u) == 0 ? utf8encode(static_cast<char32_t>(key)) : "\uFFFD";
    }
};

bool isblank(CharKey key) {
    return key == 0x20 || key == 0x09 || key == 0x0A || key == 0x0B || key == 0x0C || key == 0x3000;
}

// ASCII letters in upper case, for comparing a line's start with a word.
std::string folded(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    return s;
}

// Whether a character (in UTF-8) would carry on a word it follows: a letter
// of any script, a kana or kanji, or a mark that voices or accents the one
// before. Blanks, digits (kanji numerals too: 第一章 is chapter one) and
// punctuation end a word.
bool continuesword(const std::string& c) {
    char32_t cp = 0;
    std::size_t length = 0;
    if (decodeutf8(reinterpret_cast<const unsigned char*>(c.data()), c.size(), &cp, &length) !=
        Utf8Step::complete)
        return false;
    static constexpr std::u32string_view kKanjiDigits = U"〇一二三四五六七八九十百千万";
    if (kKanjiDigits.find(cp) != std::u32string_view::npos) return false;
    const auto in = [cp](char32_t low, char32_t high) { return cp >= low && cp <= high; };
    return in(U'A', U'Z') || in(U'a', U'z') || cp == 0xAA || cp == 0xB5 || cp == 0xBA ||
           (in(0xC0, 0x24F) && cp != 0xD7 && cp != 0xF7) ||                   // Latin letters, not × and ÷
           in(0x300, 0x36F) ||                                                // combining accents
           in(0x370, 0x3FF) || in(0x400, 0x52F) ||                            // Greek, Cyrillic
           cp == 0x3005 ||                                                    // 々
           in(0x3041, 0x309F) || in(0x30A1, 0x30FA) || in(0x30FC, 0x30FF) ||  // kana, not ・
           in(0x31F0, 0x31FF) || in(0x3400, 0x4DBF) || in(0x4E00, 0x9FFF) || in(0xF900, 0xFAFF) ||
           in(0xAC00, 0xD7A3) ||                        // Hangul
           in(0xFF21, 0xFF3A) || in(0xFF41, 0xFF5A) ||  // full-width letters
           in(0xFF66, 0xFF9F);                          // half-width katakana and their marks
}

// The UTF-8 characters of `word`, each folded; bytes that are not UTF-8
// stand alone.
std::vector<std::string> characters(const std::string& word) {
    std::vector<std::string> out;
    const auto* p = reinterpret_cast<const unsigned char*>(word.data());
    std::size_t at = 0;
    while (at < word.size()) {
        char32_t cp = 0;
        std::size_t length = 1;
        if (decodeutf8(p + at, word.size() - at, &cp, &length) != Utf8Step::complete) length = 1;
        out.push_back(folded(word.substr(at, length)));
        at += length;
    }
    return out;
}

// Feeds the reader's text to the encoder and follows the text's words and
// lines as they go by: a word ends at a blank or a line end, and hands its
// marks on with it; a line that begins with the chapter word, as a whole
// word, starts a part.
//
// The reader tells of a character before it gives it out. A word's end is
// settled only once the blank or line end after it was encoded too: until
// then the encoder may still hold the word's last letters (an open '<').
class Stream : public TextListener {
public:
    Stream(const CodeTable& codetable, const StreamOptions& options, PartCutter& cutter)
        : codetable_(codetable), options_(options), cutter_(cutter), chapter_(characters(options.chapter)) {
        list_.setsink(&cutter_);
        matching_ = !chapter_.empty();
        // A word that ends in a letter must end there in the line too
        // ("chapter" is not "chapters"); one that ends in a mark ("§") need not.
        wholeword_ = matching_ && continuesword(chapter_.back());
    }

    // Encodes what the reader gave out since the last event, then settles
    // what waited for it.
    bool encode(const std::string& out) {
        if (failed_) return false;
        if (encoded_ < out.size() &&
            !encodeline(codetable_, list_, std::string_view(out).substr(encoded_), options_.keying))
            failed_ = true;
        encoded_ = out.size();
        settle();
        return !failed_;
    }
    // The reader's output was used up: the next block starts afresh.
    void restart() { encoded_ = 0; }

    void character(CharKey key, const std::string& out) override {
        if (!encode(out)) return;
        const bool blank = isblank(key);
        if (matching_ && !(matched_ == 0 && (key == 0x20 || key == 0x09))) {  // blanks may indent it
            std::string c;
            text_.append(key, c);
            if (matched_ == chapter_.size()) {
                if (!continuesword(c)) chapterfound();
                matching_ = false;
            } else if (folded(c) != chapter_[matched_]) {
                matching_ = false;
            } else if (++matched_ == chapter_.size() && !wholeword_) {
                chapterfound();
            }
        }
        if (!options_.words) return;
        if (blank) {
            wordended_ = wordended_ || inword_;
            inword_ = false;
            return;
        }
        inword_ = true;
        if (word_.size() < kMaxWordBytes) {
            text_.append(key, word_);
            if (word_.size() >= kMaxWordBytes) word_ += "\u2026";
        }
    }

    void command(const TextCommand& command, const std::string& out) override {
        // What came before the command is keyed as it was; the command
        // waits in the list for the next sign.
        if (!encode(out)) return;
        list_.control(command.control, command.value);
    }

    void lineend(const std::string& out) override {
        if (!encode(out)) return;
        wordended_ = wordended_ || inword_;
        inword_ = false;
        lineended_ = !chapter_.empty();
        if (matching_ && matched_ == chapter_.size()) chapterfound();  // the word is the whole line
        matching_ = false;
    }

    // The text ended.
    bool finish() {
        if (failed_) return false;
        if (matching_ && matched_ == chapter_.size()) chapterfound();
        if (!encodeend(codetable_, list_, options_.keying)) return false;
        wordended_ = wordended_ || inword_;
        settle();
        return !failed_ && cutter_.finish(list_);
    }

private:
    // The line begins with the chapter word. Everything before the line went
    // to the cutter at its start, and the word's marks wait in the list: the
    // next mark the cutter meets is this line's first.
    void chapterfound() {
        cutter_.chapter();
        matching_ = false;
    }

    void settle() {
        if (wordended_) {
            wordended_ = false;
            if (!list_.drain()) failed_ = true;
            // A word that sent nothing has no sign to show it after.
            if (!failed_ && cutter_.marks() != wordmarks_ && !cutter_.word(word_)) failed_ = true;
            wordmarks_ = cutter_.marks();
            word_.clear();
        }
        if (lineended_) {
            lineended_ = false;
            // Everything before the new line goes to the cutter now, so that
            // a chapter found in it cuts before the line's first mark.
            if (!list_.drain()) failed_ = true;
            matching_ = true;
            matched_ = 0;
        }
    }

    const CodeTable& codetable_;
    const StreamOptions& options_;
    PartCutter& cutter_;
    ElementList list_{kChunkSlots};
    CharText text_;
    std::size_t encoded_ = 0;
    bool failed_ = false;
    bool inword_ = false;
    bool wordended_ = false;  // a word ended: settled once what ended it was encoded
    bool lineended_ = false;  // a line ended: the same
    std::string word_;
    std::uint64_t wordmarks_ = 0;
    std::vector<std::string> chapter_;
    bool matching_ = false;  // the line may yet begin with the chapter word
    bool wholeword_ = false;  // the character after the word must not carry it on
    std::size_t matched_ = 0;
};

}  // namespace

TextInput::~TextInput() { close(); }

void TextInput::close() {
    if (owned_ && fd_ >= 0) closefd(fd_);
    fd_ = -1;
    owned_ = false;
}

ReadStatus TextInput::openfile(const std::string& path, std::string* err) {
    close();
    fd_ = openread(path);
    if (fd_ < 0) {
        if (err) *err = "'" + path + "': " + reason() + ".";
        return ReadStatus::cantopen;
    }
    owned_ = true;
    start_ = 0;
    path_ = path;
    name_ = "'" + path + "'";
    return ReadStatus::ok;
}

ReadStatus TextInput::openfd(int fd, const std::string& name, std::string* err) {
    close();
    name_ = name;
    path_.clear();
    const std::int64_t at = position(fd);
    if (at >= 0 && isregularfile(fd)) {
        fd_ = fd;
        start_ = at;
        return ReadStatus::ok;
    }
    // A pipe or a terminal is read once: keep a copy to read again.
    const std::string folder = tempfolder();
    const int copy = anonymousfile(folder);
    if (copy < 0) {
        if (err)
            *err = "Could not keep a copy of " + name + " in '" + folder + "': " + reason() +
                   ". Set TMPDIR to a folder with room.";
        return ReadStatus::failed;
    }
    fd_ = copy;
    owned_ = true;
    start_ = 0;
    std::vector<char> block(std::size_t{64} << 10);
    for (;;) {
        const std::int64_t n = readsome(fd, block.data(), block.size());
        if (n < 0) {
            if (err) *err = "Could not read " + name + ": " + reason() + ".";
            return ReadStatus::failed;
        }
        if (n == 0) break;
        const ByteSpan part{reinterpret_cast<const unsigned char*>(block.data()), static_cast<std::size_t>(n)};
        int error = 0;
        if (!writeparts(copy, std::span(&part, 1), &error)) {
            errno = error != 0 ? error : EIO;
            if (err)
                *err = "Could not keep a copy of " + name + " in '" + folder + "': " + reason() +
                       ". Set TMPDIR to a folder with room.";
            return ReadStatus::failed;
        }
    }
    return rewind(err) ? ReadStatus::ok : ReadStatus::failed;
}

bool TextInput::rewind(std::string* err) {
    if (!seekto(fd_, start_)) {
        if (err) *err = "Could not read " + name_ + " again: " + reason() + ".";
        return false;
    }
    return true;
}

ReadStatus streamtext(TextInput& input, const CodeTable& codetable, const StreamOptions& options,
                      PartCutter& cutter, TextSummary* summary, std::string* err) {
    TextReader reader(options.encoding, summary ? &codetable : nullptr, codetable.signs(), options.map);
    Stream stream(codetable, options, cutter);
    if (options.commands) reader.commands(*options.commands);
    if (options.words || !options.chapter.empty() || options.commands) reader.listen(&stream);
    std::vector<char> block(std::size_t{64} << 10);
    std::string text;
    text.reserve(block.size());
    for (;;) {
        const std::int64_t n = readsome(input.fd(), block.data(), block.size());
        if (n < 0) {
            if (err) *err = "Could not read " + input.name() + ": " + reason() + ".";
            return ReadStatus::failed;
        }
        text.clear();
        stream.restart();
        if (n == 0)
            reader.finish(text);
        else
            reader.feed(std::string_view(block.data(), static_cast<std::size_t>(n)), text);
        if (!stream.encode(text)) break;
        if (n == 0 || reader.ended()) break;  // the end of the file, or a Ctrl-Z
    }
    if (reader.failed()) {
        if (err) *err = input.name() + ", " + reader.error();
        return ReadStatus::badcommand;
    }
    if (!stream.finish()) {
        if (err) *err = cutter.error();
        return ReadStatus::failed;
    }
    if (summary) *summary = reader.summary();
    return ReadStatus::ok;
}

}  // namespace kelvox
