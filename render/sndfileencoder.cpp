// FLAC through libsndfile, writing to the caller's descriptor through
// libsndfile's virtual I/O, so every write error is seen here with its cause.

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "render/encodersupport.h"
#include "render/fdio.h"
#include "render/wav.h"

namespace kelvox {

namespace {

// Where `entry` ("name=value", the name matched without case) starts in
// `bytes`, or npos.
std::size_t findentry(const std::string& bytes, const std::string& entry) {
    for (std::size_t at = bytes.find(entry.substr(entry.find('='))); at != std::string::npos;
         at = bytes.find(entry.substr(entry.find('=')), at + 1)) {
        const std::size_t name = entry.find('=');
        if (at < name) continue;
        bool same = true;
        for (std::size_t i = 0; i < name && same; ++i)
            same = std::tolower(static_cast<unsigned char>(bytes[at - name + i])) ==
                   std::tolower(static_cast<unsigned char>(entry[i]));
        if (same) return at - name;
    }
    return std::string::npos;
}

class SndfileEncoder final : public AudioEncoder {
public:
    SndfileEncoder(int fd, std::string name, int channels)
        : fd_(fd), name_(std::move(name)), frames_(channels) {}
    ~SndfileEncoder() override {
        if (file_) sf_close(file_);
    }

    bool open(const EncoderSettings& settings, std::string* err);
    bool write(std::span<const ByteSpan> parts, std::string* err) override;
    bool finish(std::string* err) override;
    int writeerror() const override { return ioerror_; }

private:
    bool fail(const std::string& why, std::string* err) {
        if (err) *err = why;
        return false;
    }
    // The message for a failed libsndfile call: the descriptor's own error
    // when there was one, else libsndfile's.
    std::string failure() const {
        if (ioerror_ != 0) return "Could not write " + name_ + ": " + std::strerror(ioerror_) + ".";
        return "Could not write " + name_ + ": " + sf_strerror(file_) + ".";
    }

    static sf_count_t vlength(void* self);
    static sf_count_t vseek(sf_count_t offset, int whence, void* self);
    static sf_count_t vread(void* ptr, sf_count_t count, void* self);
    static sf_count_t vwrite(const void* ptr, sf_count_t count, void* self);
    static sf_count_t vtell(void* self);
    bool put(const char* p, std::size_t count);
    sf_count_t writetags(const char* p, sf_count_t count);

    int fd_;
    std::string name_;
    FrameAssembler frames_;
    SNDFILE* file_ = nullptr;
    bool seekable_ = false;
    std::int64_t base_ = 0;    // where the file begins in the descriptor
    sf_count_t position_ = 0;  // from base_
    sf_count_t length_ = 0;    // bytes written so far, from base_
    int ioerror_ = 0;          // errno of the first failed write or seek

    // libsndfile writes a fixed set of Vorbis comments, without the number
    // of tracks. So a placeholder entry of the same length goes in as the
    // license, and is replaced by TRACKTOTAL on its way out.
    std::string placeholder_, tracktotal_;
};

sf_count_t SndfileEncoder::vlength(void* self) { return static_cast<SndfileEncoder*>(self)->length_; }

sf_count_t SndfileEncoder::vtell(void* self) { return static_cast<SndfileEncoder*>(self)->position_; }

sf_count_t SndfileEncoder::vseek(sf_count_t offset, int whence, void* self) {
    auto* e = static_cast<SndfileEncoder*>(self);
    const sf_count_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? e->position_ + offset
                                                                               : e->length_ + offset;
    if (target == e->position_) return target;
    if (!e->seekable_ || target < 0 || !seekto(e->fd_, e->base_ + target)) {
        if (e->ioerror_ == 0) e->ioerror_ = e->seekable_ ? errno : ESPIPE;
        return -1;
    }
    e->position_ = target;
    return target;
}

sf_count_t SndfileEncoder::vread(void* ptr, sf_count_t count, void* self) {
    auto* e = static_cast<SndfileEncoder*>(self);
    if (!e->seekable_) return 0;
    auto* p = static_cast<char*>(ptr);
    sf_count_t done = 0;
    while (done < count) {
        const std::int64_t n = readsome(e->fd_, p + done, static_cast<std::size_t>(count - done));
        if (n <= 0) break;
        done += n;
    }
    e->position_ += done;
    return done;
}

// Writes all of `count` bytes to the descriptor; false (with ioerror_) on a
// failure.
bool SndfileEncoder::put(const char* p, std::size_t count) {
    if (ioerror_ != 0) return false;  // after a failure nothing more goes out
    const ByteSpan part{reinterpret_cast<const unsigned char*>(p), count};
    int error = 0;
    if (!writeparts(fd_, std::span(&part, 1), &error)) {
        ioerror_ = error != 0 ? error : EIO;
        return false;
    }
    return true;
}

// The writes of the tags' header, until the placeholder has been replaced.
sf_count_t SndfileEncoder::writetags(const char* p, sf_count_t count) {
    std::string bytes(p, static_cast<std::size_t>(count));
    const std::size_t at = findentry(bytes, placeholder_);
    if (at != std::string::npos) {
        bytes.replace(at, tracktotal_.size(), tracktotal_);
        placeholder_.clear();
    }
    if (!put(bytes.data(), bytes.size())) return 0;
    position_ += count;
    length_ = std::max(length_, position_);
    return count;
}

sf_count_t SndfileEncoder::vwrite(const void* ptr, sf_count_t count, void* self) {
    auto* e = static_cast<SndfileEncoder*>(self);
    const auto* p = static_cast<const char*>(ptr);
    if (!e->placeholder_.empty()) return e->writetags(p, count);
    if (!e->put(p, static_cast<std::size_t>(count))) return 0;
    e->position_ += count;
    e->length_ = std::max(e->length_, e->position_);
    return count;
}

bool SndfileEncoder::open(const EncoderSettings& s, std::string* err) {
    const std::string layout = describelayout(s.samplerate, s.channels);
    SF_INFO info{};
    info.samplerate = s.samplerate;
    info.channels = s.channels;
    if (s.format != AudioFileFormat::flac)
        return fail("Cannot write " + name_ + ": not a format written through libsndfile.", err);
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    // The strongest setting: the lighter ones leave the long runs of silence
    // and tone in noticeably larger files (a quarter of the WAV or more on a
    // typical text, against under a quarter here).
    double level = 1.0;

    base_ = position(fd_);
    seekable_ = base_ >= 0;
    if (!seekable_) base_ = 0;
    if (!seekable_)
        return fail("Cannot write FLAC to " + name_ +
                        ": a FLAC file is completed at its start once all the audio is written, which a pipe "
                        "does not allow. Write to a file, or choose another format.",
                    err);

    if (s.tags.track > 0 && s.tags.tracks > 0) {
        // "license=" and as many bytes of 0x01 (which no tag of ours
        // holds) as make it as long as "TRACKTOTAL=12".
        tracktotal_ = "TRACKTOTAL=" + std::to_string(s.tags.tracks);
        placeholder_ = "license=" + std::string(tracktotal_.size() - 8, '\x01');
    }

    SF_VIRTUAL_IO io{&vlength, &vseek, &vread, &vwrite, &vtell};
    file_ = sf_open_virtual(&io, SFM_WRITE, &info, this);
    if (!file_) {
        if (ioerror_ != 0) return fail(failure(), err);
        return fail("Cannot write " + name_ + " as FLAC at " + layout + ": " +
                        sf_strerror(nullptr) + ".",
                    err);
    }
    // Tags go before the first samples: FLAC keeps them in a header at the
    // start of the file.
    const std::pair<int, std::string> tags[] = {
        {SF_STR_TITLE, s.tags.title},
        {SF_STR_ARTIST, s.tags.artist},
        {SF_STR_ALBUM, s.tags.album},
        {SF_STR_COMMENT, s.tags.comment},
        {SF_STR_TRACKNUMBER, s.tags.track > 0 ? std::to_string(s.tags.track) : std::string()},
        {SF_STR_LICENSE,
         placeholder_.empty() ? std::string() : placeholder_.substr(placeholder_.find('=') + 1)},
    };
    for (const auto& [field, text] : tags) {
        if (text.empty()) continue;
        // The placeholder goes in as it is.
        const std::string value = field == SF_STR_LICENSE ? text : validutf8(text);
        if (sf_set_string(file_, field, value.c_str()) != 0)
            return fail("Cannot write the tags of " + name_ + ": " + sf_strerror(file_) + ".", err);
    }
    if (sf_command(file_, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) != SF_TRUE)
        return fail("Cannot set the FLAC encoder's compression for " + name_ + ": " + sf_strerror(file_) + ".", err);
    if (ioerror_ != 0) return fail(failure(), err);
    return true;
}

bool SndfileEncoder::write(std::span<const ByteSpan> parts, std::string* err) {
    if (!file_) return fail("Could not write " + name_ + ": the file is already closed.", err);
    return frames_.feed(parts, [&](const std::int16_t* samples, std::size_t frames) {
        const auto n = static_cast<sf_count_t>(frames);
        if (sf_writef_short(file_, samples, n) != n || ioerror_ != 0) return fail(failure(), err);
        return true;
    });
}

bool SndfileEncoder::finish(std::string* err) {
    if (!file_) return fail("Could not write " + name_ + ": the file is already closed.", err);
    const bool whole = frames_.pendingbytes() == 0;
    // Closing flushes the encoder and fills in the header.
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (ioerror_ == 0 && closed == 0 && !placeholder_.empty())
        return fail("Could not write the tags of " + name_ + ": the number of tracks found no place among them.",
                    err);
    if (ioerror_ != 0) return fail("Could not write " + name_ + ": " + std::strerror(ioerror_) + ".", err);
    if (closed != 0) return fail("Could not write " + name_ + ": " + sf_error_number(closed) + ".", err);
    if (!whole) return fail("Could not write " + name_ + ": the audio ended in the middle of a sample.", err);
    return true;
}

}  // namespace

std::unique_ptr<AudioEncoder> opensndfileencoder(const EncoderSettings& settings, int fd, const std::string& name,
                                                 std::string* err) {
    auto encoder = std::make_unique<SndfileEncoder>(fd, name, settings.channels);
    if (!encoder->open(settings, err)) return nullptr;
    return encoder;
}

}  // namespace kelvox
