#pragma once
// One conversion, shared by kelvox-cli and the window: a text becomes audio
// files (one, or parts) and, if asked, a subtitle track for each.
//
// It reads the text twice. The first pass encodes without rendering, which
// is cheap: it counts the frames of every part and the characters for the
// summary. So sizes are known before anything is written, and a WAV header
// is right from its first byte. The second pass encodes again and renders,
// a chunk at a time. Memory stays the same whatever the length of the text.
// Every file appears only when the whole run is complete; after a failure
// nothing of the run is left.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/encoding.h"
#include "app/parts.h"
#include "app/summary.h"
#include "app/textstream.h"
#include "morse/codetable.h"
#include "render/encoder.h"
#include "render/wav.h"

namespace kelvox {

struct ConversionSettings {
    RenderSettings render;  // its sample rate is ignored: the format decides
    AudioFileFormat format = AudioFileFormat::wav;
    int bitrate = 0;        // kbps for the lossy formats; 0: the format's default
    AudioTags tags;         // the track number is set for parts
    int splitminutes = 0;   // parts of at most this many minutes; 0: no limit
    std::string chapter;    // a part starts at each line that begins with this word
    int splitwords = 0;     // parts of at most this many words; 0: no limit
    std::string subtitles;  // a .vtt or .srt file to write beside the audio; "": none
    TextEncoding encoding = TextEncoding::automatic;
    EncodeOptions keying;  // beyond the code table (which the caller fills with its sign set)
    std::shared_ptr<const CharMap> map;  // the user's character map (--map); null: none
    bool commands = false;  // read the commands written in the text (app/commands.h)
    SpeedClimb climb;       // a speed that rises as the audio goes on

    // Parts are named NAME-001.EXT ... (even when there is only one).
    bool parts() const { return splitminutes > 0 || !chapter.empty() || splitwords > 0; }
};

// What the settings render at: the rate asked for, or else 44,100 Hz stereo or
// 11,025 Hz mono, but 48 kHz for Opus, which takes neither.
RenderSettings rendersettings(const ConversionSettings& settings);

// What commands in the text are checked against: the settings' speeds and noise.
CommandRules commandrules(const ConversionSettings& settings);

// What the first pass found.
struct ConversionPlan {
    WavLayout layout;                       // for the whole text, without cuts
    std::vector<std::uint64_t> partframes;  // the frames of each part
    TextSummary text;
    int lowestsnr = kMaxSnrBound;           // the lowest SNR the commands set the band noise to

    double seconds(std::size_t part) const;
    // The bytes of a part's file when it is a WAV (with its tags).
    std::uint64_t wavsize(std::size_t part, const ConversionSettings& settings) const;
};

// The first pass: reads `input` to its end (from where it stands) and plans the parts.
ReadStatus plantext(TextInput& input, const CodeTable& codetable, const ConversionSettings& settings,
                    ConversionPlan* plan, std::string* err);

// Where the audio of part `number` goes (`output` itself when there are no parts).
std::string audiopath(const std::string& output, const ConversionSettings& settings, int number);
// Where its subtitles go.
std::string subtitlepath(const ConversionSettings& settings, int number);
// The tags of part `number` of `parts`.
AudioTags parttags(const ConversionSettings& settings, int number, int parts);
// The LIST chunk of a WAV part: a WAV gets tags only when the user gave one,
// so that its bytes stay the plain WAV's otherwise.
std::vector<unsigned char> wavtags(const ConversionSettings& settings, int number);

// The checks made before anything is written: no file written is the input
// itself (`input` "" when the text has no path) or a folder, and every WAV
// fits the WAV size fields. `output` "-" is standard output.
bool checkoutputs(const ConversionPlan& plan, const ConversionSettings& settings, const std::string& output,
                  const std::string& input, std::string* err);
// The first of those checks alone: the files' names.
bool checkpaths(const ConversionPlan& plan, const ConversionSettings& settings, const std::string& output,
                const std::string& input, std::string* err);
// The part (from 0) whose WAV would first be too large for the WAV size
// fields; -1 when every part fits, as any format but WAV always does.
int toolongpart(const ConversionPlan& plan, const ConversionSettings& settings);

// A file written, for the summary.
struct WrittenFile {
    std::string path;  // "-" for standard output
    double seconds = 0;
    std::uint64_t bytes = 0;
    bool sizeknown = true;  // false for compressed audio on standard output
};

// Where the audio goes: a file by its path, or (fd >= 0) an open descriptor
// such as standard output, written directly.
struct OutputTarget {
    std::string path;
    int fd = -1;
};

// When the text's commands lower the SNR below the one asked at the start,
// the tone is quieter than the band conditions said before the conversion:
// "the text lowers the SNR to 0 dB, so the tone peak is 5,479 throughout.";
// "" otherwise.
std::string lowersnrmessage(const ConversionSettings& settings, const ConversionPlan& plan);

// The second pass: reads `input` from its start again and writes the parts
// as planned. Fails, leaving nothing, if the text changed since the plan.
bool writeaudio(TextInput& input, const CodeTable& codetable, const ConversionSettings& settings,
                const ConversionPlan& plan, const OutputTarget& target, std::vector<WrittenFile>* written,
                std::string* err, const RenderProgress& progress = {});

// For the window: reads a whole text to see that it can be, with `summary`
// counting its characters. `codetable` is filled with the sign set to send.
ReadStatus encodefile(const std::string& path, const CodeTable& codetable, std::string* err,
                      TextEncoding encoding = TextEncoding::automatic, TextSummary* summary = nullptr);

// For the window: converts the text at `input` to the file `output`, from
// plan to finished file. Refuses an output that is the input itself.
bool renderfile(const std::string& input, const CodeTable& codetable, const ConversionSettings& settings,
                const std::string& output, std::string* err, const RenderProgress& progress = {});

}  // namespace kelvox
