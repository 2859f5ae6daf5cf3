/*
 * Separates the commands in a text from the text itself, one character at a time. feed() is a
 * small state machine: in plain text, just after a '|', or inside a number. complete() checks a
 * finished number against its row in the table, updates the speeds in force and leaves the command
 * for the caller until the next call. Two speeds changed one after the other may clash in between,
 * so check() compares them only when a text character or the end of the text arrives. The first
 * error is final: every later character is swallowed.
 */
#include "app/commands.h"

#include <array>

#include "app/encoding.h"
#include "app/summary.h"
#include "render/band.h"
#include "render/wav.h"

namespace kelvox {

namespace {

// low and high bound the number before scale is applied: |w20 is checked as 20 and then stored as
// 20 * 5 = 100 characters per minute.
struct CommandKind {
    char letter;
    Control control;
    int low, high;  // as written
    const char* what;
    const char* unit;  // after the range
    int scale;         // written value -> the element list's unit
};

// The range of the speeds is the command line's (-w): the renderer's speeds
// in words per minute.
constexpr std::array<CommandKind, 6> kKinds{{
    {'w', Control::speed, kSlowestSpeed / 5, kFastestSpeed / 5, "the character speed", " words per minute", 5},
    {'e', Control::effective, kSlowestSpeed / 5, kFastestSpeed / 5, "the effective speed",
     " words per minute, or 0 to turn it off", 5},
    {'f', Control::tone, kMinFrequency, kMaxFrequency, "the tone", " Hz", 1},
    {'v', Control::volume, 1, 100, "the volume", " percent of full level", 1},
    {'S', Control::silence, 1, 60000, "the silence", " milliseconds", 1},
    {'n', Control::snr, kMinSnr, kMaxSnr, "the signal-to-noise ratio of --noise", " dB", 1},
}};

// Case matters: |S is the silence, while |s is refused. complete() dereferences the result without
// a test, which holds because feed() stores a letter only after finding it here.
const CommandKind* kindof(char32_t c) {
    for (const CommandKind& k : kKinds)
        if (static_cast<char32_t>(k.letter) == c) return &k;
    return nullptr;
}

bool isblank(char32_t c) { return c == ' ' || c == '\t'; }
bool islineend(char32_t c) { return c == '\r' || c == '\n'; }

// Why what follows a '|' is no command.
std::string nocommand(char32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return "'|" + utf8encode(c) + "' is no command";
    std::string what = "'" + showchar(unicodekey(c)) + "'";  // a code point where it would not show
    if (islineend(c)) what = "the end of the line";
    else if (isblank(c)) what = "a blank";
    else if (c == 0xFFFD) what = "a byte that is no character";
    return "'|' starts a command, but " + what + " follows it";
}

constexpr const char* kList =
    "the commands are |w (speed), |e (effective speed), |f (tone), |v (volume), |S (silence) and |n "
    "(noise), each with a whole number after it, and || writes a '|'.";

}  // namespace

// The character that ends a number is handled as text in the same call. In "|w25|f600" the second
// '|' completes |w25 and then opens the next command, so a caller has to look at command() after a
// take as well as after a give.
CommandReader::Verdict CommandReader::feed(char32_t c) {
    command_.reset();
    if (failed()) return Verdict::take;
    const bool lineend = islineend(c);
    if (!lineend) ++column_;
    const Verdict verdict = [&] {
        if (state_ == State::number) {
            if (c >= '0' && c <= '9') {
                digits_ += static_cast<char>(c);
                return Verdict::take;
            }
            // Only |n accepts a sign, once and before its first digit. In "|w-5" the '-' ends the
            // number instead, and complete() refuses the command for having no digits.
            if (c == '-' && letter_ == 'n' && digits_.empty() && !negative_) {
                negative_ = true;
                return Verdict::take;
            }
            complete();
            if (failed()) return Verdict::take;
        } else if (state_ == State::bar) {
            if (c == '|') {  // "||": the second is the character itself
                state_ = State::text;
                // The '|' given out here is text, so a blank after it is no longer the one a
                // command takes along.
                takeblank_ = false;
                if (!check()) return Verdict::take;
                wordstart_ = false;
                return Verdict::give;
            }
            if (kindof(c) == nullptr) {
                fail(nocommand(c) + "; " + kList);
                return Verdict::take;
            }
            letter_ = static_cast<char>(c);
            digits_.clear();
            negative_ = false;
            state_ = State::number;
            return Verdict::take;
        }
        // Text.
        if (c == '|') {
            state_ = State::bar;
            atline_ = line_;
            atcolumn_ = column_;
            return Verdict::take;
        }
        if (takeblank_) {
            takeblank_ = false;
            if (isblank(c)) return Verdict::take;
        }
        if (!check()) return Verdict::take;
        // Commands leave this flag alone, so in "ABC |w25|f600 DEF" both count as standing at the
        // start of a word, and together they take one blank.
        wordstart_ = isblank(c) || lineend;
        return Verdict::give;
    }();
    if (lineend) {
        if (!(c == '\n' && aftercr_)) ++line_;  // CR LF is one line end
        column_ = 0;
    }
    aftercr_ = c == '\r';
    return verdict;
}

void CommandReader::end() {
    command_.reset();
    if (failed()) return;
    if (state_ == State::bar) {
        fail("'|' starts a command, but the text ends there; " + std::string(kList));
    } else if (state_ == State::number) {
        complete();
    }
    // A |w or |e at the very end has no text character after it to set off the check.
    if (!failed()) check();
}

void CommandReader::fail(const std::string& why) {
    error_ = "line " + std::to_string(atline_) + ", column " + std::to_string(atcolumn_) + ": " + why;
    // check() can fail in the same call in which complete() stored a command; that command must
    // not reach the caller.
    command_.reset();
}

void CommandReader::complete() {
    state_ = State::text;
    const CommandKind& kind = *kindof(static_cast<unsigned char>(letter_));
    const std::string written = std::string("|") + letter_ + (negative_ ? "-" : "") + digits_;
    const std::string range = std::to_string(kind.low) + " to " + std::to_string(kind.high) + kind.unit;
    if (digits_.empty()) {
        fail(std::string("|") + letter_ + " needs a whole number after it: " + kind.what + ", " + range + ".");
        return;
    }
    // Nine digits fit an int; more are out of range in any case.
    const long long magnitude = digits_.size() > 9 ? 1'000'000'000LL : std::stoll(digits_);
    const long long value = negative_ ? -magnitude : magnitude;
    // 0 lies below the range, so turning the effective speed off needs an exception of its own.
    const bool off = kind.control == Control::effective && value == 0;
    if (!off && (value < kind.low || value > kind.high)) {
        fail(written + " is out of range: " + kind.what + " is " + range + ".");
        return;
    }
    if (kind.control == Control::snr && !rules_.noise) {
        fail(written + " sets the signal-to-noise ratio of the band noise, which needs --noise.");
        return;
    }
    const int scaled = static_cast<int>(value) * kind.scale;
    if (kind.control == Control::speed || kind.control == Control::effective) {
        (kind.control == Control::speed ? rules_.speed : rules_.effective) = scaled;
        unchecked_ = written;
        uncheckedline_ = atline_;
        uncheckedcolumn_ = atcolumn_;
    }
    command_ = TextCommand{kind.control, scaled};
    // A command standing as a word of its own takes the blank after it along.
    takeblank_ = wordstart_;
}

// Starting at 20 words per minute with an effective speed of 15, "|w10|e5" would fail if |w10 were
// checked alone, as 15 is above 10. Checked at the next text character the pair is 10 and 5, and
// passes. The saved position is put back first, so that the message points at the speed command
// even if a |f or |v came after it.
bool CommandReader::check() {
    if (!unchecked_) return true;
    const std::string written = *unchecked_;
    unchecked_.reset();
    if (rules_.effective == 0 || rules_.effective <= rules_.speed) return true;
    atline_ = uncheckedline_;
    atcolumn_ = uncheckedcolumn_;
    if (written[1] == 'e')
        fail(written + " is above the character speed of " + wpmof(rules_.speed) +
             " words per minute: the effective speed only stretches the spaces. |e0 turns it off.");
    else
        fail(written + " is below the effective speed of " + wpmof(rules_.effective) +
             " words per minute; lower that first (|e0 turns it off).");
    return false;
}

}  // namespace kelvox
