#pragma once
// A text on its way from a file to the parts: read, encoded a chunk at a
// time, its words and chapter lines found on the way. Memory stays the same
// whatever the length of the text.

#include <cstdint>
#include <optional>
#include <string>

#include "app/commands.h"
#include "app/encoding.h"
#include "app/keying.h"
#include "app/parts.h"
#include "app/summary.h"
#include "morse/codetable.h"
#include "morse/encoder.h"

namespace kelvox {

enum class ReadStatus {
    ok,
    cantopen,    // the file could not be opened: "Can't Open File."
    failed,      // reading failed part way (or the parts refused); *err says why
    badcommand,  // a command written in the text is wrong; *err says where and why
};

// A text to convert, which can be read from the start more than once: a file
// by its path, or a descriptor (standard input). A descriptor that cannot seek
// is first copied to a temporary file, removed when the object goes.
class TextInput {
public:
    TextInput() = default;
    ~TextInput();
    TextInput(const TextInput&) = delete;
    TextInput& operator=(const TextInput&) = delete;

    ReadStatus openfile(const std::string& path, std::string* err);
    // `name` names the text in messages ("standard input"). Not closed.
    ReadStatus openfd(int fd, const std::string& name, std::string* err);
    // Back to the start of the text.
    bool rewind(std::string* err);

    int fd() const { return fd_; }
    const std::string& name() const { return name_; }  // "'book.txt'" or "standard input"
    const std::string& path() const { return path_; }  // "" when not a named file

private:
    void close();
    int fd_ = -1;
    bool owned_ = false;
    std::int64_t start_ = 0;  // where the text starts in the descriptor
    std::string name_, path_;
};

struct StreamOptions {
    TextEncoding encoding = TextEncoding::automatic;
    EncodeOptions keying;
    bool words = false;   // tell the parts where each word ends
    std::string chapter;  // lines that begin with this word start a new part ("": none)
    const CharMap* map = nullptr;  // the user's character map, applied as the text is read
    // Read the commands written in the text (app/commands.h), checked
    // against these; none: a '|' is a character like any other.
    std::optional<CommandRules> commands = std::nullopt;
};

// Reads `input` from where it stands to its end, encoding it and handing the
// sequence to `cutter`, and finishes the cutter. With `summary`, the
// characters are counted there. A wrong command stops the reading
// (badcommand), with the text's name, the line and the column in *err.
ReadStatus streamtext(TextInput& input, const CodeTable& codetable, const StreamOptions& options,
                      PartCutter& cutter, TextSummary* summary, std::string* err);

// The elements the list holds between hand-overs.
constexpr std::int32_t kChunkSlots = 1 << 16;

// Longest word kept for a cue, in bytes; a longer one is cut there.
constexpr std::size_t kMaxWordBytes = 1000;

}  // namespace kelvox
