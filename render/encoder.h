#pragma once
// Compressed audio files: the renderer's PCM goes in, a FLAC, Ogg Vorbis, Ogg
// Opus or MP3 file comes out. WAV is not here: it stays the renderer's own
// exact writer (render/wav.h).
//
// An encoder is a ByteSink that takes the bytes of the WAV data chunk (16-bit
// little-endian samples, frames interleaved) and writes the encoded file to a
// descriptor it does not own. finish() flushes the encoder and completes the
// file; until then the file is not whole.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "render/bytesink.h"

namespace kelvox {

enum class AudioFileFormat { wav, flac, ogg, opus, mp3 };

// "wav", "flac", "ogg", "opus", "mp3" (as on the command line and as a file
// extension, compared without case); false for anything else.
bool parseaudioformat(std::string_view name, AudioFileFormat* format);
std::string_view extensionof(AudioFileFormat format);  // "wav", "flac", ...

struct AudioTags {
    std::string title, artist, album, comment;
    int track = 0;   // 0: none
    int tracks = 0;  // how many tracks there are in all; 0: not stated
    bool empty() const { return title.empty() && artist.empty() && album.empty() && comment.empty() && track == 0; }
};

struct EncoderSettings {
    AudioFileFormat format = AudioFileFormat::flac;  // never wav
    int samplerate = 11025;
    int channels = 1;
    int bitrate = 0;  // kbps of all channels together, for the lossy formats; 0: the format's default
    AudioTags tags;
    // The frames (samples a channel) the encoder will be given, when known
    // before the first write: then an MP3 that goes to a pipe, where its
    // header cannot be completed afterwards, still states its exact length.
    std::optional<std::uint64_t> totalframes;
};

// The default bitrate (kbps) of a lossy format at a sample rate and channel
// count; 0 for lossless formats.
int defaultbitrate(AudioFileFormat format, int samplerate, int channels);

// Whether an encoder takes the settings (sample rate, channels, bitrate):
// false with a sentence saying what the format takes ("Opus takes 6 to 256
// kbps, not 300."). openencoder() checks the same; callers check first to
// refuse a setting before any work.
bool checkencoder(const EncoderSettings& settings, std::string* err);

class AudioEncoder : public ByteSink {
public:
    // Takes PCM bytes; a write may end in the middle of a frame.
    bool write(std::span<const ByteSpan> parts, std::string* err) override = 0;
    // Flushes and completes the file. After a failure the file is not whole.
    virtual bool finish(std::string* err) = 0;
    // The errno of a write or seek the descriptor refused (a full disk), 0
    // when nothing failed there: the caller's file can then say what became
    // of it and what the user can do.
    virtual int writeerror() const = 0;
};

// Opens an encoder writing to `fd` (seekable for a file; a pipe or device may
// not be, and a format that needs to seek then fails with a message). `name`
// names the output in messages ("'book.flac'", "standard output").
std::unique_ptr<AudioEncoder> openencoder(const EncoderSettings& settings, int fd, const std::string& name,
                                          std::string* err);

}  // namespace kelvox
