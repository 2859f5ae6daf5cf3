// Renders a text and encodes it to a compressed audio file, the way a
// conversion does: the file is written beside its target and renamed into
// place when complete.
//   encodetext FORMAT TEXT OUTPUT [BITRATE [FREQUENCY [SPEED [stereo]]]]
// FORMAT is flac, ogg, opus or mp3; Opus is rendered at 48,000 Hz.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/conversion.h"
#include "render/encoder.h"

namespace {

// Passes on the WAV's data chunk, dropping its 44-byte header.
class DataOnly : public kelvox::ByteSink {
public:
    explicit DataOnly(kelvox::ByteSink& next) : next_(next) {}
    bool write(std::span<const kelvox::ByteSpan> parts, std::string* err) override {
        std::vector<kelvox::ByteSpan> rest;
        for (kelvox::ByteSpan p : parts) {
            const std::size_t skip = std::min(header_, p.size);
            header_ -= skip;
            if (p.size > skip) rest.push_back({p.data + skip, p.size - skip});
        }
        return rest.empty() || next_.write(rest, err);
    }

private:
    kelvox::ByteSink& next_;
    std::size_t header_ = 44;
};

// Stretches the renderer's samples to another rate by repeating the nearest
// earlier sample: crude, but it costs what a real resampler's copy would.
class Resample : public kelvox::ByteSink {
public:
    Resample(kelvox::ByteSink& next, int from, int to) : next_(next), from_(from), to_(to) {}
    bool write(std::span<const kelvox::ByteSpan> parts, std::string* err) override {
        out_.clear();
        for (kelvox::ByteSpan p : parts) {
            for (std::size_t i = 0; i + 1 < p.size; i += 2) {
                acc_ += to_;
                while (acc_ >= from_) {
                    out_.push_back(p.data[i]);
                    out_.push_back(p.data[i + 1]);
                    acc_ -= from_;
                }
            }
        }
        const kelvox::ByteSpan part{out_.data(), out_.size()};
        return next_.write(std::span<const kelvox::ByteSpan>(&part, 1), err);
    }

private:
    kelvox::ByteSink& next_;
    int from_, to_;
    long acc_ = 0;
    std::vector<unsigned char> out_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: encodetext FORMAT TEXT OUTPUT [BITRATE [FREQUENCY [SPEED [stereo]]]]\n");
        return 2;
    }
    kelvox::EncoderSettings settings;
    if (!kelvox::parseaudioformat(argv[1], &settings.format) || settings.format == kelvox::AudioFileFormat::wav) {
        std::fprintf(stderr, "encodetext: unknown format %s\n", argv[1]);
        return 2;
    }
    const std::string text = argv[2], output = argv[3];
    kelvox::RenderSettings render;
    if (argc > 4) settings.bitrate = std::atoi(argv[4]);
    if (argc > 5) render.frequency = std::atoi(argv[5]);
    if (argc > 6) render.speed = std::atoi(argv[6]);
    render.stereo = argc > 7 && std::string(argv[7]) == "stereo";
    settings.channels = render.stereo ? 2 : 1;
    settings.samplerate = render.stereo ? 44100 : 11025;
    const bool opus = settings.format == kelvox::AudioFileFormat::opus;
    if (opus) settings.samplerate = 48000;

    kelvox::CodeTable table;
    table.fillcodetable();
    kelvox::ElementList elements;
    std::string err;
    if (kelvox::encodefile(text, table, elements, &err) != kelvox::ReadStatus::ok) {
        std::fprintf(stderr, "encodetext: %s\n", err.c_str());
        return 1;
    }
    const std::string temp = output + ".part";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(temp.c_str());
        return 1;
    }
    auto encoder = kelvox::openencoder(settings, fd, "'" + output + "'", &err);
    bool ok = encoder != nullptr;
    if (ok) {
        Resample resample(*encoder, render.stereo ? 44100 : 11025, settings.samplerate);
        kelvox::ByteSink& into = opus ? static_cast<kelvox::ByteSink&>(resample) : *encoder;
        DataOnly pcm(into);
        ok = kelvox::makewav(elements, render, pcm, &err) && encoder->finish(&err);
    }
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), output.c_str()) != 0) {
        ::unlink(temp.c_str());
        std::fprintf(stderr, "encodetext: %s\n", err.c_str());
        return 1;
    }
    return 0;
}
