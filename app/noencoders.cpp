// The formats' names and defaults for a build without the compressed-audio
// encoders (no kelvox_encoders library): WAV still works, and asking for
// another format says why it cannot be written. CMake leaves this file out
// whenever the encoders are there.
#include <cctype>

#include "render/encoder.h"

namespace kelvox {

namespace {

struct Named {
    std::string_view name;
    AudioFileFormat format;
};
constexpr Named kFormats[] = {{"wav", AudioFileFormat::wav},
                              {"flac", AudioFileFormat::flac},
                              {"ogg", AudioFileFormat::ogg},
                              {"opus", AudioFileFormat::opus},
                              {"mp3", AudioFileFormat::mp3}};

}  // namespace

bool parseaudioformat(std::string_view name, AudioFileFormat* format) {
    for (const Named& f : kFormats) {
        if (f.name.size() != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(name[i])) == f.name[i];
        if (same) {
            *format = f.format;
            return true;
        }
    }
    return false;
}

std::string_view extensionof(AudioFileFormat format) {
    for (const Named& f : kFormats)
        if (f.format == format) return f.name;
    return "wav";
}

int defaultbitrate(AudioFileFormat, int, int) { return 0; }

std::unique_ptr<AudioEncoder> openencoder(const EncoderSettings& settings, int, const std::string& name,
                                          std::string* err) {
    if (err)
        *err = "Could not write " + name + ": this kelvox was built without the " +
               std::string(extensionof(settings.format)) + " encoder. Write a .wav file instead.";
    return nullptr;
}

}  // namespace kelvox
