#pragma once
// The values of the settings kelvox-cli and the windows share, read from
// text with the command line's limits and refused in its words, so that a
// value one program refuses the other refuses the same way.

#include <string>

#include "morse/codetable.h"
#include "render/encoder.h"

namespace kelvox {

// A whole number from `low` to `high`, or false with
// "WHAT must be a whole number from LOW to HIGH UNIT, not 'TEXT'."
bool parsewhole(const std::string& text, int low, int high, const char* what, const char* unit, int* value,
                std::string* err);

bool parsefrequency(const std::string& text, int* hz, std::string* err);
bool parsespeed(const std::string& text, int* cpm, std::string* err);  // characters per minute
bool parsewpm(const std::string& text, int* wpm, std::string* err);    // words per minute
// The effective (Farnsworth) speed in the unit of the character speed:
// words per minute when `inwpm`.
bool parseeffective(const std::string& text, bool inwpm, int* value, std::string* err);
// The effective speed may stretch the spaces, not shorten them: false when
// it is above the character speed. Both are shown as given.
bool checkeffective(int effective, const std::string& shown, int speed, const std::string& speedshown,
                    std::string* err);
bool parseramp(const std::string& text, int* ms, std::string* err);
bool parsesigns(const std::string& text, SignSet* signs, std::string* err);
std::string signsname(SignSet signs);  // "classic", "itu"
bool parseformat(const std::string& text, AudioFileFormat* format, std::string* err);
// The form of a bitrate alone (a whole number of kbps); what the format
// takes is checkbitrate's.
bool parsebitrate(const std::string& text, int* kbps, std::string* err);
// Whether `format` takes `kbps` (0: its default) when rendered in stereo or
// mono: a bitrate only for the lossy formats, and within what their encoders
// take.
bool checkbitrate(AudioFileFormat format, int kbps, bool stereo, std::string* err);

// A switch (an option without a value, --NAME) as a configuration file
// gives it: yes or no.
bool parseswitch(const std::string& name, const std::string& text, bool* on, std::string* err);
std::string switchvalue(bool on);  // "yes", "no"

}  // namespace kelvox
