#pragma once
// Commands written in a text (kelvox-cli --commands): '|', a letter and a
// whole number, as lesson files for book converters spell them:
//
//   |wN  the character speed, N words per minute (2 to 200)
//   |eN  the effective (Farnsworth) speed, N words per minute (2 to 200, and
//        not above the character speed); |e0 turns it off
//   |fN  the tone, N Hz (100 to 5000)
//   |vN  the tone's volume, N percent of full level (1 to 100)
//   |SN  N milliseconds of silence (1 to 60000)
//   |nN  the band noise's signal-to-noise ratio, N dB (-20 to 40; needs --noise)
//   ||   a '|' itself
//
// The number ends at the first character that is no digit. A command sends
// nothing and makes no gap: it takes effect from the next character, and the
// spaces written around it stay as they are, but one: a command written as
// a word of its own (after a blank, a line end or the start of the text)
// takes the one blank after it along, so that "ABC |w25 DEF" keeps the single
// word gap of "ABC DEF".
//
// A command that is malformed or out of range stops the reading with a
// message that names its line and column (from 1, in characters) and says
// what is allowed.

#include <cstdint>
#include <optional>
#include <string>

#include "morse/encoder.h"

namespace kelvox {

// What the commands of a text are checked against: the settings it starts with.
struct CommandRules {
    int speed = 100;     // characters per minute
    int effective = 0;   // characters per minute; 0: none
    bool noise = false;  // band noise is on, so |n has an SNR to set
};

// A command read, as the element list takes it (morse/encoder.h): speeds
// in characters per minute, the silence in milliseconds.
struct TextCommand {
    Control control;
    int value;
};

// Reads the commands out of a text one character at a time, as written.
class CommandReader {
public:
    explicit CommandReader(const CommandRules& rules) : rules_(rules) {}

    enum class Verdict {
        give,  // the character is text: give it out as usual
        take,  // it belongs to a command (or is the blank a command took): give out nothing
    };
    // The next character (a line end as CR or LF, as written; a byte that is
    // no character as U+FFFD). A command it completes waits in command()
    // until the next call. After an error everything is taken.
    Verdict feed(char32_t c);
    // The text ended: completes a command at its end.
    void end();

    // The command completed by the last feed() or end(), if any.
    const std::optional<TextCommand>& command() const { return command_; }
    bool failed() const { return !error_.empty(); }
    // "line 3, column 7: ..." once failed.
    const std::string& error() const { return error_; }

private:
    enum class State { text, bar, number };
    void complete();
    void fail(const std::string& why);
    bool check();

    CommandRules rules_;  // as the commands so far left them
    State state_ = State::text;
    char letter_ = 0;
    std::string digits_;
    bool negative_ = false;
    std::uint64_t line_ = 1, column_ = 0;
    std::uint64_t atline_ = 0, atcolumn_ = 0;  // where the command being read starts
    bool aftercr_ = false;
    bool wordstart_ = true;  // no character since the last blank or line end
    bool takeblank_ = false;  // the next character, if a blank, goes with the command before
    std::optional<TextCommand> command_;
    // The last |w or |e whose speeds are checked against each other once the
    // commands before the next character are all read.
    std::optional<std::string> unchecked_;
    std::uint64_t uncheckedline_ = 0, uncheckedcolumn_ = 0;
    std::string error_;
};

}  // namespace kelvox
