/*
 * Keeps a settings file as a list of lines, each with its exact text and line end, so that
 * changing one setting leaves the others byte for byte. parse() splits and checks the bytes; the
 * lookups then search the list, set() and remove() edit it, and text() joins it again. Around
 * this, loadconfig() reads a file up to a size limit and parses it, and saveconfig() writes the
 * joined text through an OutputFile that it commits only once everything is written.
 */
#include "app/configfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/encoding.h"
#include "app/outputfile.h"
#include "app/platform.h"
#include "render/fdio.h"

namespace kelvox {

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The result is a view into s and lives no longer than the characters of s. Blanks alone give an
// empty view.
std::string_view trim(std::string_view s) {
    const std::size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// A sequence cut short by the end of s counts as invalid too, as only a complete decoding step
// lets the loop go on.
bool validutf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (std::size_t at = 0; at < s.size();) {
        char32_t cp = 0;
        std::size_t length = 0;
        if (decodeutf8(p + at, s.size() - at, &cp, &length) != Utf8Step::complete) return false;
        at += length;
    }
    return true;
}

// A key is an option's long name: a letter or digit, then letters, digits
// and dashes.
bool validkey(std::string_view key) {
    const auto word = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    return !key.empty() && word(key.front()) &&
           std::all_of(key.begin(), key.end(), [&](char c) { return word(c) || c == '-'; });
}

// A value stays on its line.
std::string oneline(std::string value) {
    // Each CR and each LF becomes a blank of its own, so a CR LF turns into two. A line end left
    // in the value would split the setting into two lines when the file is read again.
    std::replace_if(value.begin(), value.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return value;
}

// Paths in UTF-8 whatever the system's narrow encoding.
std::filesystem::path pathof(const std::string& utf8) { return std::u8string(utf8.begin(), utf8.end()); }

}  // namespace

// Works on local copies and assigns the members at the very end, so a refused text leaves the
// object as it was. Comments and blank lines are stored too, which makes entry i of the list line
// i + 1 of the file; lineof(), entries() and the message about a repeated key count on that.
bool ConfigFile::parse(std::string_view text, const std::string& name, std::string* err) {
    std::vector<Line> lines;
    std::string newline = "\n";
    bool newlineseen = false;
    const bool bom = text.starts_with(kBom);
    if (bom) text.remove_prefix(kBom.size());
    int number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        Line line;
        line.text = std::string(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (end != std::string_view::npos) {
            line.end = "\n";
            if (!line.text.empty() && line.text.back() == '\r') {
                line.text.pop_back();
                line.end = "\r\n";
            }
            // The first line end alone decides what new lines get; in a file that mixes them each
            // line still keeps its own.
            if (!newlineseen) newline = line.end;
            newlineseen = true;
        } else if (!line.text.empty() && line.text.back() == '\r') {
            // The last line, cut after the CR of its CR LF.
            line.text.pop_back();
            line.end = "\r";
        }
        auto refuse = [&](const std::string& why) {
            *err = "'" + name + "' line " + std::to_string(number) + ": " + why;
            return false;
        };
        if (!validutf8(line.text)) return refuse("the line is not valid UTF-8; save the file as UTF-8.");
        const std::string_view content = trim(line.text);
        if (!content.empty() && content.front() != '#') {
            // The first '=' splits the line, so a value may hold more of them: "title = a=b" has
            // the value "a=b".
            const std::size_t equals = line.text.find('=');
            const std::string_view key =
                trim(std::string_view(line.text).substr(0, equals == std::string::npos ? line.text.size() : equals));
            if (equals == std::string::npos || !validkey(key))
                return refuse(
                    "a line must be KEY = VALUE with the long name of one of kelvox-cli's options as KEY "
                    "(wpm = 20), a comment starting with '#', or blank.");
            line.key = std::string(key);
            const std::string_view after = std::string_view(line.text).substr(equals + 1);
            line.value = std::string(trim(after));
            // Finds where set() will cut the line. In "wpm = 20" the '=' is at 4 and one blank
            // follows, so valueat is 4 + 1 + 1 = 6. In "title =" nothing follows, and valueat is
            // 7, the length of the text.
            const std::size_t skip = after.find_first_not_of(kBlanks);
            line.valueat = equals + 1 + (skip == std::string_view::npos ? after.size() : skip);
            for (std::size_t i = 0; i < lines.size(); ++i)
                if (lines[i].key == line.key)
                    return refuse("'" + line.key + "' is set a second time (first on line " + std::to_string(i + 1) +
                                  ").");
        }
        lines.push_back(std::move(line));
    }
    lines_ = std::move(lines);
    newline_ = newline;
    bom_ = bom;
    return true;
}

std::vector<ConfigFile::Entry> ConfigFile::entries() const {
    std::vector<Entry> out;
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (!lines_[i].key.empty()) out.push_back({lines_[i].key, lines_[i].value, static_cast<int>(i) + 1});
    return out;
}

const std::string* ConfigFile::find(std::string_view key) const {
    // Comments and blank lines have an empty key, which an empty argument would match without the
    // first test.
    for (const Line& line : lines_)
        if (!line.key.empty() && line.key == key) return &line.value;
    return nullptr;
}

int ConfigFile::lineof(std::string_view key) const {
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (!lines_[i].key.empty() && lines_[i].key == key) return static_cast<int>(i) + 1;
    return 0;
}

void ConfigFile::set(const std::string& key, const std::string& value) {
    const std::string v = oneline(value);
    for (Line& line : lines_) {
        if (line.key != key) continue;
        // "title =" had no value: one blank after '=' as before it.
        const bool spaced = line.valueat == line.text.size() && line.valueat >= 2 &&
                            line.text[line.valueat - 1] == '=' && line.text[line.valueat - 2] == ' ';
        // What stands before the value stays, so indentation and the spacing around '=' survive.
        // All from the value on is replaced, blanks at the end of the line included.
        line.text = line.text.substr(0, line.valueat) + (spaced && !v.empty() ? " " : "") + v;
        line.value = v;
        return;
    }
    // The last line gets the line end it lacks, its own bytes kept.
    if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = newline_;
    // A lone CR is the first half of a CR LF, so adding the LF completes that line end before
    // another line follows.
    if (!lines_.empty() && lines_.back().end == "\r") lines_.back().end = "\r\n";
    Line line;
    line.text = key + " = " + v;
    line.key = key;
    line.value = v;
    // The 3 is the length of " = ": with the key wpm the value starts at 3 + 3 = 6.
    line.valueat = key.size() + 3;
    line.end = newline_;
    lines_.push_back(std::move(line));
}

void ConfigFile::remove(std::string_view key) {
    const auto at = std::find_if(lines_.begin(), lines_.end(),
                                 [&](const Line& line) { return !line.key.empty() && line.key == key; });
    if (at != lines_.end()) lines_.erase(at);
}

std::string ConfigFile::text() const {
    std::string out = bom_ ? std::string(kBom) : std::string();
    for (const Line& line : lines_) out += line.text + line.end;
    return out;
}

bool readconfig(const std::string& path, std::string* text, bool* missing, std::string* err) {
    *missing = false;
    text->clear();
    const int fd = openread(path);
    if (fd < 0) {
        // No such file, or a folder on its path is a file: there is none.
        if (errno == ENOENT || errno == ENOTDIR) {
            *missing = true;
            return true;
        }
        *err = "Could not read the configuration file '" + path + "': " + std::strerror(errno) + ".";
        return false;
    }
    char block[4096];
    for (;;) {
        const std::int64_t n = readsome(fd, block, sizeof block);
        if (n < 0) {
            *err = "Could not read the configuration file '" + path + "': " + std::strerror(errno) + ".";
            // Closed only after the message is built, since closing may change errno.
            closefd(fd);
            return false;
        }
        if (n == 0) break;
        text->append(block, static_cast<std::size_t>(n));
        // Tested after each block, so an endless input stops at most one block past the limit
        // instead of filling the memory. A file of exactly 1 MiB still passes.
        if (text->size() > ConfigFile::maxbytes) {
            *err = "The configuration file '" + path + "' is larger than 1 MiB; it holds a few short lines.";
            closefd(fd);
            return false;
        }
    }
    closefd(fd);
    return true;
}

bool loadconfig(const std::string& path, ConfigFile* file, bool* missing, std::string* err) {
    std::string text;
    if (!readconfig(path, &text, missing, err)) return false;
    *file = ConfigFile();
    // A missing file counts as success with an empty ConfigFile. If the reading failed, *file
    // still holds what it did before; if the parsing fails, it is left empty, having been reset
    // just above.
    return *missing || file->parse(text, path, err);
}

bool saveconfig(const std::string& path, const ConfigFile& file, std::string* err) {
    const std::filesystem::path folder = pathof(path).parent_path();
    std::error_code ec;
    // A bare file name has no parent folder, so there is nothing to make.
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            const std::u8string shown = folder.u8string();
            *err = "Could not make the folder '" + std::string(shown.begin(), shown.end()) +
                   "' for the settings: " + ec.message() + ".";
            return false;
        }
    }
    // Has to live until the write is done, as part only points into it.
    const std::string text = file.text();
    OutputFile out;
    const ByteSpan part{reinterpret_cast<const unsigned char*>(text.data()), text.size()};
    // Stops at the first step that fails, so text written only in part is never committed.
    return out.open(path, err) && out.write(std::span(&part, 1), err) && out.commit(err);
}

}  // namespace kelvox
