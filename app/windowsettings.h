#pragma once
// What the windows show and remember in kelvox.conf (app/configfile.h): the
// form's tone, speed and stereo switch, and what File > Options sets. Plain
// values and the rules between them, apart from either window's drawing, so
// that both windows keep the file alike: they read its keys as kelvox-cli
// does, write only the keys they show and only when those changed, and leave
// every other line as the user wrote it.

#include <string>
#include <vector>

#include "app/configfile.h"
#include "app/conversion.h"

namespace kelvox {

struct FormSettings {
    int frequency = 800;  // Hz
    int speed = 100;      // characters per minute, within the window's range (kMinSpeed to kMaxSpeed)
    bool stereo = false;
    bool operator==(const FormSettings&) const = default;
};

struct OptionSettings {
    int effective = 0;  // characters per minute, at most the speed; 0: off
    int rampms = 0;     // 0: hard keying
    SignSet signs = SignSet::classic;
    bool wabunswitch = false;
    AudioFileFormat format = AudioFileFormat::wav;  // what Output to .wav offers first
    int bitrate = 0;  // kbps of `format`; 0: its default
    AudioTags tags;   // title, artist, album and comment
    bool operator==(const OptionSettings& o) const {
        return effective == o.effective && rampms == o.rampms && signs == o.signs && wabunswitch == o.wabunswitch &&
               format == o.format && bitrate == o.bitrate && tags.title == o.tags.title &&
               tags.artist == o.tags.artist && tags.album == o.tags.album && tags.comment == o.tags.comment;
    }
};

struct WindowSettings {
    FormSettings form;
    OptionSettings options;
    bool operator==(const WindowSettings&) const = default;
};

// Reads the keys a window shows from `file` (named `name` in messages) as
// kelvox-cli reads them: wpm gives the speed too, an effective speed is in
// the unit of the file's speed. A value kelvox-cli would refuse leaves its
// setting at the default and is told in *problems in kelvox-cli's words
// ("'NAME' line N: ..."). The speed is brought into the window's range, and
// the options are fitted to the form (fitoptions).
WindowSettings readwindowsettings(const ConfigFile& file, const std::string& name,
                                  std::vector<std::string>* problems);

// Sets in `file` the keys of the settings that differ between `before` and
// `after`; every other line stays. What is off or empty (no effective speed,
// the format's own bitrate, an empty tag) has no line.
void writewindowsettings(const WindowSettings& before, const WindowSettings& after, ConfigFile* file);

// Keeps the options right for the form: an effective speed above the speed
// comes down to it, and a bitrate the format does not take in the form's
// channels goes back to the format's default.
void fitoptions(const FormSettings& form, OptionSettings* options);

// The options as File > Options shows them for editing, and read back.
struct OptionTexts {
    bool effectiveon = false;
    std::string effective;  // characters per minute
    std::string ramp;       // milliseconds
    SignSet signs = SignSet::classic;
    bool wabunswitch = false;
    AudioFileFormat format = AudioFileFormat::wav;
    std::string bitrate;  // kbps; "": the format's default (for wav and flac, never read)
    AudioTags tags;
};
OptionTexts optiontexts(const OptionSettings& options, const FormSettings& form);

// What File > Options calls itself and its fields, in both windows.
namespace optioncaption {
inline constexpr char dialog[] = "Options";
inline constexpr char effective[] = "Effective speed [PARIS]";
inline constexpr char ramp[] = "Soft keying [ms]";
inline constexpr char signs[] = "Signs";
inline constexpr char signsclassic[] = "classic";
inline constexpr char signsitu[] = "itu (all international signs, prosigns)";
inline constexpr char wabunswitch[] = "Wabun switch (DO before kana, SN back to Latin)";
inline constexpr char format[] = "Output format";
inline constexpr char bitrate[] = "Bitrate [kbps]";
inline constexpr char title[] = "Title";
inline constexpr char artist[] = "Artist";
inline constexpr char album[] = "Album";
inline constexpr char comment[] = "Comment";
}  // namespace optioncaption

enum class OptionField { none, effective, ramp, bitrate };
// Reads what File > Options holds with the form's speed and stereo switch.
// What kelvox-cli would refuse is refused with its message, and *field says
// which box holds it.
bool readoptiontexts(const OptionTexts& texts, const FormSettings& form, OptionSettings* options,
                     OptionField* field, std::string* err);

// The conversion a window runs, to `format` (the chosen file's): the
// options' bitrate belongs to the options' format, so another format gets
// its own default.
ConversionSettings windowconversion(const WindowSettings& settings, AudioFileFormat format);

// The window's kelvox.conf.
class SettingsStore {
public:
    // `path` "": none, and nothing is read or written.
    explicit SettingsStore(std::string path = {}) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

    // The settings of the file; a missing file gives the defaults. What
    // could not be used, or why the file could not be read, goes to
    // *problems.
    WindowSettings load(std::vector<std::string>* problems) const;

    // Writes what changed from `before` to `after` into the file as it is
    // now (kelvox-cli, or another window, may have changed it since), through
    // a temporary file renamed into place. *now gets the settings the file
    // holds afterwards: `after`, with whatever else changed meanwhile. With
    // nothing changed nothing is written.
    bool save(const WindowSettings& before, const WindowSettings& after, WindowSettings* now,
              std::string* err) const;

private:
    std::string path_;
};

}  // namespace kelvox
