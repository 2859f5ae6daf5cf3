#include "render/encoder.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "render/encodersupport.h"
#include "render/fdio.h"
#include "render/wav.h"

namespace kelvox {

namespace {

struct FormatName {
    AudioFileFormat format;
    std::string_view extension, display;
};

constexpr std::array<FormatName, 5> kFormats{{
    {AudioFileFormat::wav, "wav", "WAV"},
    {AudioFileFormat::flac, "flac", "FLAC"},
    {AudioFileFormat::ogg, "ogg", "Ogg Vorbis"},
    {AudioFileFormat::opus, "opus", "Opus"},
    {AudioFileFormat::mp3, "mp3", "MP3"},
}};

bool sameletters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

bool parseaudioformat(std::string_view name, AudioFileFormat* format) {
    for (const FormatName& f : kFormats) {
        if (sameletters(name, f.extension)) {
            if (format) *format = f.format;
            return true;
        }
    }
    return false;
}

std::string_view extensionof(AudioFileFormat format) {
    for (const FormatName& f : kFormats)
        if (f.format == format) return f.extension;
    return "wav";
}

std::string_view formatname(AudioFileFormat format) {
    for (const FormatName& f : kFormats)
        if (f.format == format) return f.display;
    return "WAV";
}

std::string describelayout(int samplerate, int channels) {
    const std::string rate = withcommas(static_cast<std::uint64_t>(samplerate > 0 ? samplerate : 0)) + " Hz";
    if (channels == 1) return rate + " mono";
    if (channels == 2) return rate + " stereo";
    return rate + ", " + std::to_string(channels) + " channels";
}

int defaultbitrate(AudioFileFormat format, int samplerate, int channels) {
    switch (format) {
        case AudioFileFormat::mp3:
            // A pure tone decodes cleanly from these (checked by decoding tones up
            // to 4.9 kHz); they are also the usual rates for speech at each of
            // MP3's three sample-rate families.
            if (samplerate <= 12000) return 16;
            if (samplerate <= 24000) return 32;
            return 64;
        case AudioFileFormat::opus:
            // The least at which tones from 400 to 1,000 Hz still decode
            // cleanly, in time and at an even level (bench/listen); the two
            // equal channels of stereo cost little more than one. At 8 kHz
            // less throws a 1,000 Hz tone's timing off by a unit (in stereo
            // even letters are misread), so there it takes more.
            if (samplerate == 8000) return kOpus8kDefault;
            return channels == 1 ? kOpusDefaultMono : kOpusDefaultStereo;
        case AudioFileFormat::ogg:
            return defaultvorbisbitrate(samplerate, channels);
        case AudioFileFormat::wav:
        case AudioFileFormat::flac:
            break;
    }
    return 0;
}

std::string validutf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t len = 0;
        char32_t min = 0;
        if (b < 0x80) {
            out += text[i++];
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) len = 2, min = 0x80;
        else if (b >= 0xE0 && b <= 0xEF) len = 3, min = 0x800;
        else if (b >= 0xF0 && b <= 0xF4) len = 4, min = 0x10000;
        char32_t c = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        std::size_t k = 1;
        for (; len > 0 && k < len && i + k < text.size(); ++k) {
            const auto t = static_cast<unsigned char>(text[i + k]);
            if ((t & 0xC0) != 0x80) break;
            c = (c << 6) | (t & 0x3F);
        }
        if (len > 0 && k == len && c >= min && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF)) {
            out.append(text.substr(i, len));
            i += len;
        } else {
            out += "\xEF\xBF\xBD";  // U+FFFD for the bad lead byte; what follows is read afresh
            i += (len > 0 && k > 1) ? k : 1;
        }
    }
    return out;
}

std::u16string utf16of(std::string_view utf8) {
    const std::string text = validutf8(utf8);
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += len;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::vector<std::string> vorbiscomments(const AudioTags& tags) {
    const std::pair<const char*, std::string> fields[] = {
        {"TITLE", tags.title},
        {"ARTIST", tags.artist},
        {"ALBUM", tags.album},
        {"COMMENT", tags.comment},
        {"TRACKNUMBER", tags.track > 0 ? std::to_string(tags.track) : std::string()},
        {"TRACKTOTAL", tags.track > 0 && tags.tracks > 0 ? std::to_string(tags.tracks) : std::string()},
    };
    std::vector<std::string> comments;
    for (const auto& [field, text] : fields)
        if (!text.empty()) comments.push_back(std::string(field) + "=" + validutf8(text));
    return comments;
}

bool allascii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool checkencoder(const EncoderSettings& settings, std::string* err) {
    auto fail = [&](const std::string& why) {
        if (err) *err = why;
        return false;
    };
    if (settings.format == AudioFileFormat::wav)
        return fail("WAV files are written by the renderer itself, not by an encoder.");
    if (settings.samplerate <= 0) return fail("the sample rate must be above zero.");
    if (settings.channels != 1 && settings.channels != 2)
        return fail(std::string(formatname(settings.format)) + " is written in mono or stereo only.");
    if (settings.bitrate < 0) return fail("the bitrate must be above zero.");
    switch (settings.format) {
        case AudioFileFormat::ogg: return checkvorbis(settings.samplerate, settings.channels, settings.bitrate, err);
        case AudioFileFormat::opus: return checkopus(settings.samplerate, settings.bitrate, err);
        case AudioFileFormat::mp3: return checkmp3(settings.samplerate, settings.bitrate, err);
        case AudioFileFormat::flac:
        case AudioFileFormat::wav: break;
    }
    return true;
}

std::unique_ptr<AudioEncoder> openencoder(const EncoderSettings& settings, int fd, const std::string& name,
                                          std::string* err) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<AudioEncoder> {
        if (err) *err = "Cannot write " + name + ": " + why;
        return nullptr;
    };
    std::string why;
    if (!checkencoder(settings, &why)) return fail(why);
    // A descriptor that cannot take a single byte is refused before any
    // encoder starts.
    if (int error = 0; !canwrite(fd, &error)) {
        if (err) *err = "Could not write " + name + ": " + std::strerror(error) + ".";
        return nullptr;
    }
    if (settings.format == AudioFileFormat::mp3) return openmp3encoder(settings, fd, name, err);
    if (settings.format == AudioFileFormat::opus) return openopusencoder(settings, fd, name, err);
    if (settings.format == AudioFileFormat::ogg) return openvorbisencoder(settings, fd, name, err);
    return opensndfileencoder(settings, fd, name, err);
}

}  // namespace kelvox
