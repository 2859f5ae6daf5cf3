#include "app/optionvalues.h"

#include <charconv>

#include "app/conversion.h"
#include "render/wav.h"

namespace kelvox {

bool parsewhole(const std::string& text, int low, int high, const char* what, const char* unit, int* value,
                std::string* err) {
    int v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || ptr != end || v < low || v > high) {
        *err = std::string(what) + " must be a whole number from " + std::to_string(low) + " to " +
               std::to_string(high) + unit + ", not '" + text + "'.";
        return false;
    }
    *value = v;
    return true;
}

bool parsefrequency(const std::string& text, int* hz, std::string* err) {
    return parsewhole(text, kMinFrequency, kMaxFrequency, "The frequency", " Hz", hz, err);
}

bool parsespeed(const std::string& text, int* cpm, std::string* err) {
    return parsewhole(text, kSlowestSpeed, kFastestSpeed, "The speed", " characters per minute", cpm, err);
}

bool parsewpm(const std::string& text, int* wpm, std::string* err) {
    return parsewhole(text, kSlowestSpeed / 5, kFastestSpeed / 5, "The speed", " words per minute", wpm, err);
}

bool parseeffective(const std::string& text, bool inwpm, int* value, std::string* err) {
    return parsewhole(text, inwpm ? kSlowestSpeed / 5 : kSlowestSpeed, inwpm ? kFastestSpeed / 5 : kFastestSpeed,
                      "The effective speed", inwpm ? " words per minute" : " characters per minute", value, err);
}

bool checkeffective(int effective, const std::string& shown, int speed, const std::string& speedshown,
                    std::string* err) {
    if (effective <= speed) return true;
    *err = "The effective speed (" + shown + ") must not be more than the character speed (" + speedshown +
           "): it stretches the spaces, it cannot shorten them.";
    return false;
}

bool parseramp(const std::string& text, int* ms, std::string* err) {
    return parsewhole(text, 0, kMaxRampMs, "The ramp", " ms", ms, err);
}

bool parsesigns(const std::string& text, SignSet* signs, std::string* err) {
    if (text == "classic" || text == "itu") {
        *signs = text == "itu" ? SignSet::itu : SignSet::classic;
        return true;
    }
    *err = "The signs must be classic or itu, not '" + text + "'.";
    return false;
}

std::string signsname(SignSet signs) { return signs == SignSet::itu ? "itu" : "classic"; }

bool parseformat(const std::string& text, AudioFileFormat* format, std::string* err) {
    if (parseaudioformat(text, format)) return true;
    *err = "The format must be wav, flac, ogg, opus or mp3, not '" + text + "'.";
    return false;
}

bool parsebitrate(const std::string& text, int* kbps, std::string* err) {
    int v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < 1) {
        *err = "The bitrate must be a whole number of kbps, not '" + text + "'.";
        return false;
    }
    *kbps = v;
    return true;
}

bool checkbitrate(AudioFileFormat format, int kbps, bool stereo, std::string* err) {
    if (kbps > 0 && (format == AudioFileFormat::wav || format == AudioFileFormat::flac)) {
        *err = "--bitrate is for the lossy formats (ogg, opus, mp3), not " + std::string(extensionof(format)) + ".";
        return false;
    }
    if (format == AudioFileFormat::wav) return true;
    ConversionSettings conversion;
    conversion.render.stereo = stereo;
    conversion.format = format;
    EncoderSettings encoding;
    encoding.format = format;
    encoding.samplerate = samplerateof(rendersettings(conversion));
    encoding.channels = stereo ? 2 : 1;
    encoding.bitrate = kbps;
    return checkencoder(encoding, err);
}

bool parseswitch(const std::string& name, const std::string& text, bool* on, std::string* err) {
    if (text == "yes" || text == "no") {
        *on = text == "yes";
        return true;
    }
    *err = "--" + name + " is a switch: it takes yes or no, not '" + text + "'.";
    return false;
}

std::string switchvalue(bool on) { return on ? "yes" : "no"; }

}  // namespace kelvox
