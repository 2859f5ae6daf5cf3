#pragma once
// kelvox.conf, the settings both programs keep: UTF-8 lines
//
//   # a comment
//   wpm = 20
//   title = Lesson 1
//
// whose keys are kelvox-cli's long option names. This is the file as lines:
// it knows no key's meaning (kelvox-cli applies them through its options,
// the windows read the keys they show). Changing a key keeps every other
// line, comment and blank as it was written, so that a program writing the
// file leaves the user's own lines alone. Where the file lives is the
// platform's (app/platform.h: configpath).

#include <string>
#include <string_view>
#include <vector>

namespace kelvox {

class ConfigFile {
public:
    static constexpr std::size_t maxbytes = std::size_t{1} << 20;  // settings are a few short lines

    // Reads `text`, named `name` in messages. A line is KEY = VALUE (blanks
    // around both are dropped; the value may be empty), a comment whose first
    // non-blank is '#', or blank. Anything else, a key given twice or a line
    // that is not UTF-8 is refused with "'NAME' line N: why".
    bool parse(std::string_view text, const std::string& name, std::string* err);

    struct Entry {
        std::string key, value;
        int line = 0;  // from 1
    };
    // The settings in the order of their lines.
    std::vector<Entry> entries() const;
    // The value of `key`, or nullptr when the file does not set it.
    const std::string* find(std::string_view key) const;
    // The line (from 1) that sets `key`; 0 when none does.
    int lineof(std::string_view key) const;

    // Sets `key` to `value`: on its own line, where the value after '=' is
    // replaced, or on a new line at the end.
    void set(const std::string& key, const std::string& value);
    // Removes the line that sets `key`, if there is one.
    void remove(std::string_view key);

    // The file again: unchanged lines byte for byte, with the file's own
    // line ends and byte-order mark.
    std::string text() const;

private:
    struct Line {
        std::string text;  // without its line end
        std::string end;   // "\n", "\r\n"; for the last line also "\r" or ""
        std::string key, value;  // key "" for a comment or a blank
        std::size_t valueat = 0;  // where the value starts in `text`
    };
    std::vector<Line> lines_;
    std::string newline_ = "\n";  // for new lines: the file's first line end
    bool bom_ = false;
};

// Reads the bytes of the file at `path`. A file that does not exist is no
// error: then *missing is true and *text empty. One that cannot be read is,
// with a sentence naming it.
bool readconfig(const std::string& path, std::string* text, bool* missing, std::string* err);

// readconfig, then ConfigFile::parse.
bool loadconfig(const std::string& path, ConfigFile* file, bool* missing, std::string* err);

// Writes `file` to `path` through a temporary file renamed into place,
// making its folder first if need be.
bool saveconfig(const std::string& path, const ConfigFile& file, std::string* err);

}  // namespace kelvox
