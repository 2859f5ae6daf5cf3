/*
 * Converts a text to audio files, and subtitles if asked, in two passes over the same input.
 * plantext() runs the text through a PartCutter into a sink that only counts, which gives the
 * length of every part before a byte is written. writeaudio() rewinds the input and runs it again,
 * now into sinks that render the audio and write the cues, and compares each part with the plan.
 * Both passes need the same settings, or the cuts and lengths differ. Output files are held back
 * in RunFiles and committed together at the end.
 */
#include "app/conversion.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "app/naming.h"
#include "app/outputfile.h"
#include "app/parts.h"
#include "app/platform.h"
#include "app/subtitles.h"
#include "render/timeline.h"

namespace kelvox {

namespace {

// The most frames a part may hold to last at most `minutes`.
std::uint64_t maxframes(const WavLayout& layout, int minutes) {
    if (minutes <= 0) return 0;
    // The minutes are widened first, so the product is worked out in 64 bits. At 48000 Hz, 10
    // minutes are 10 * 60 * 48000 = 28,800,000 frames.
    return static_cast<std::uint64_t>(minutes) * 60 * static_cast<std::uint64_t>(layout.samplerate);
}

// The layout of a part of `frames` frames (its units are not counted).
WavLayout partlayout(const WavLayout& layout, std::uint64_t frames) {
    WavLayout w = layout;
    w.datasize = frames * static_cast<std::uint64_t>(w.framebytes());
    return w;
}

// Follows a part's elements to count its frames, and the stretches the
// controls among them make, as the renderer will.
class FrameCount {
public:
    // Works on its own copy of start. A log is only pointed to, so it has to outlive this object.
    explicit FrameCount(const Timeline& start, KeyedLog* log = nullptr) : timeline_(start) {
        timeline_.logto(log);
    }
    // The counts start again at 0, but the same Timeline goes on: it is told of the new part
    // instead of being built again from the start settings.
    void begin() {
        frames_ = units_ = 0;
        timeline_.newpart();
    }
    void add(std::span<const std::int16_t> run) {
        const Timeline::Taken taken = timeline_.take(run);
        frames_ += taken.frames;
        units_ += taken.units;
    }
    std::uint64_t frames() const { return frames_; }
    std::uint64_t units() const { return units_; }
    const Timeline& timeline() const { return timeline_; }

private:
    Timeline timeline_;
    std::uint64_t frames_ = 0, units_ = 0;
};

// Used wherever the second pass does not match the plan of the first: a part too many, a part of
// another length, or too few parts.
std::string changedmessage(const TextInput& input) {
    return "The text in " + input.name() + " changed while it was converted, so nothing was written. " +
           "Convert it again.";
}

// Counts the frames of every part: the first pass.
class PartCounter : public PartSink {
public:
    PartCounter(const Timeline& start, std::vector<std::uint64_t>& frames)
        : count_(start, &log_), frames_(frames) {}
    bool beginpart(int, std::string*) override {
        count_.begin();
        return true;
    }
    bool elements(std::span<const std::int16_t> run, std::string*) override {
        count_.add(run);
        return true;
    }
    bool endpart(std::string*) override {
        // Parts end in order, so the frames of part n land at index n - 1, where the second pass
        // looks them up.
        frames_.push_back(count_.frames());
        units_ += count_.units();
        return true;
    }
    std::uint64_t units() const { return units_; }
    const KeyedLog& stretches() const { return log_; }
    int lowestsnr() const { return count_.timeline().lowestsnr(); }

private:
    // Declared before count_, which is given its address, so that the log is built first and
    // destroyed last.
    KeyedLog log_;
    FrameCount count_;
    std::vector<std::uint64_t>& frames_;
    std::uint64_t units_ = 0;
};

// Every file of one run, kept back until all of them are complete: then
// they appear together, and after a failure none does.
class RunFiles {
public:
    // Returns a pointer that stays valid until commit(): the vector may grow and move its entries,
    // but each OutputFile stays where it was allocated. The audio and subtitle sinks rely on this,
    // as each opens files while the other still holds one.
    OutputFile* open(const std::string& path, std::string* err) {
        // Asked before the file is opened, so that the answer is about what stood there before
        // this run.
        const bool existed = pathkind(path) != PathKind::none;
        auto file = std::make_unique<OutputFile>();
        if (!file->open(path, err)) return nullptr;
        files_.push_back({path, existed, std::move(file)});
        return files_.back().file.get();
    }
    // Say the first file replaces an old one, the second is new and the third fails. The second is
    // then removed again, while the first stays in its new form. Either way the list is empty
    // afterwards.
    bool commit(std::string* err) {
        std::vector<std::string> made;
        for (Entry& entry : files_) {
            if (!entry.file->commit(err)) {
                // The files of this run that already stand would be a run
                // half done: take back those that were not there before (a
                // file that was replaced cannot be given back; a device or a
                // link is never removed).
                for (const std::string& path : made) removefile(path);
                files_.clear();
                return false;
            }
            // Looked up after the commit, so that only what is now a regular file can end up on
            // the list for removal.
            if (!entry.existed && pathkind(entry.path) == PathKind::file) made.push_back(entry.path);
        }
        files_.clear();
        return true;
    }

private:
    struct Entry {
        std::string path;
        bool existed;  // something stood at the path before the run
        std::unique_ptr<OutputFile> file;
    };
    std::vector<Entry> files_;
};

// Makes room for `count` open files at once, if the system allows it.
bool roomforfiles(std::size_t count, std::string* err) {
    if (allowopenfiles(count)) return true;
    if (err)
        *err = "The run would write " + withcommas(count) +
               " files, more than this system lets a program keep open at once. Make the parts longer.";
    return false;
}

// The audio of every part: one file each (or standard output) with its
// samples: a WAV with its header and tags around them, any other format
// through its encoder.
class AudioParts : public PartSink {
public:
    AudioParts(const ConversionSettings& settings, const ConversionPlan& plan, const OutputTarget& target,
               const TextInput& input, Renderer& renderer, RunFiles& files, std::vector<WrittenFile>* written)
        : settings_(settings),
          plan_(plan),
          target_(target),
          input_(input),
          renderer_(renderer),
          files_(files),
          written_(written) {}

    bool beginpart(int number, std::string* err) override {
        // The first pass found fewer parts than this. Without the test the lookups in partframes
        // below would run past its end.
        if (static_cast<std::size_t>(number) > plan_.partframes.size()) {
            if (err) *err = changedmessage(input_);
            return false;
        }
        part_ = number;
        // A descriptor of 0 or more means standard output; -1 means that target_.path names the
        // file.
        const bool tostdout = target_.fd >= 0;
        path_ = tostdout ? std::string("-") : audiopath(target_.path, settings_, number);
        file_ = nullptr;
        if (!tostdout && (file_ = files_.open(path_, err)) == nullptr) return false;
        if (settings_.format != AudioFileFormat::wav) {
            EncoderSettings encoding;
            encoding.format = settings_.format;
            encoding.samplerate = plan_.layout.samplerate;
            encoding.channels = plan_.layout.channels;
            encoding.bitrate = settings_.bitrate;
            encoding.tags = parttags(settings_, number, static_cast<int>(plan_.partframes.size()));
            // The encoder is told the length up front, which is possible because the first pass
            // has counted it.
            encoding.totalframes = plan_.partframes[static_cast<std::size_t>(number) - 1];
            encoder_ = openencoder(encoding, tostdout ? target_.fd : file_->fd(),
                                   tostdout ? std::string("standard output") : "'" + path_ + "'", err);
            if (!encoder_) return false;
            renderer_.begin(*encoder_);
            return true;
        }
        ByteSink* sink = file_;
        // A new sink is made for each part. It lives in a member because the renderer goes on
        // using it after this method returns.
        if (tostdout) sink = &stdout_.emplace(target_.fd, "standard output");
        const std::size_t index = static_cast<std::size_t>(number) - 1;
        const WavLayout layout = partlayout(plan_.layout, plan_.partframes[index]);
        // The tags are written behind the samples in endpart(), but the header needs their size
        // now, so they are built here and kept.
        info_ = wavtags(settings_, number);
        header_ = wavheader(layout, static_cast<std::uint32_t>(info_.size()));
        renderer_.begin(*sink);
        // The header goes through the renderer like the samples do. wavsize() counts it, so it is
        // part of the total that the progress is measured against.
        return renderer_.bytes(header_.data(), header_.size(), err);
    }

    bool elements(std::span<const std::int16_t> run, std::string* err) override {
        // encoderfailed() is always false; it is called only to put a better message into *err.
        return renderer_.render(run, err) || encoderfailed(err);
    }

    bool endpart(std::string* err) override {
        const std::size_t index = static_cast<std::size_t>(part_) - 1;
        // The header or the encoder was already given the planned length, so a part of any other
        // length must not be completed.
        if (renderer_.frames() != plan_.partframes[index]) {
            if (err) *err = changedmessage(input_);
            return false;
        }
        const bool wav = settings_.format == AudioFileFormat::wav;
        // The order matters: the tags follow the last sample, and the flush hands on what the
        // renderer still holds before the encoder is finished. For other formats zero bytes of
        // tags are sent, as their encoder got the tags when it was opened.
        if (!renderer_.bytes(info_.data(), wav ? info_.size() : 0, err) || !renderer_.flush(err))
            return encoderfailed(err);
        if (encoder_ && !encoder_->finish(err)) return encoderfailed(err);
        // Lets go of the file's descriptor before the file is committed, and leaves nothing behind
        // for the next part.
        encoder_.reset();
        // A compressed file's size is known once it is complete.
        if (written_)
            written_->push_back(
                {path_, plan_.seconds(index), wav ? plan_.wavsize(index, settings_) : 0, wav});
        // Set only when a part is complete, so parts() tells writeaudio() how many really were
        // finished.
        parts_ = part_;
        return true;
    }

    std::size_t parts() const { return static_cast<std::size_t>(parts_); }

private:
    // An encoder words its own failures. One the file refused (a full disk)
    // is worded as for a WAV instead: with what became of the file that was
    // there and what the user can do about it. Returns false.
    bool encoderfailed(std::string* err) {
        // With no encoder, with standard output or without a write error, the message already in
        // *err stands.
        if (!encoder_ || !file_ || encoder_->writeerror() == 0) return false;
        const int error = encoder_->writeerror();
        encoder_.reset();  // done with the file's descriptor before it closes
        return file_->writefailed(error, err);
    }

    const ConversionSettings& settings_;
    const ConversionPlan& plan_;
    const OutputTarget& target_;
    const TextInput& input_;
    Renderer& renderer_;
    RunFiles& files_;
    std::vector<WrittenFile>* written_;
    // Filled only for a WAV to standard output.
    std::optional<FdSink> stdout_;
    std::unique_ptr<AudioEncoder> encoder_;
    OutputFile* file_ = nullptr;  // the part's file; none for standard output
    int part_ = 0, parts_ = 0;
    std::string path_;
    std::array<unsigned char, 44> header_{};
    std::vector<unsigned char> info_;
};

// The subtitle track of every part.
class SubtitleParts : public PartSink {
public:
    // Counts frames for itself from the same elements that the audio gets, so the cue times do not
    // depend on how much the renderer has passed on.
    SubtitleParts(const ConversionSettings& settings, SubtitleFormat format, const RenderSettings& start,
                  RunFiles& files)
        : settings_(settings), format_(format), count_(Timeline(start)), files_(files) {}

    bool beginpart(int number, std::string* err) override {
        if ((file_ = files_.open(subtitlepath(settings_, number), err)) == nullptr) return false;
        cues_.emplace(format_);
        text_ = cues_->header();
        count_.begin();
        pending_ = false;
        return true;
    }

    bool elements(std::span<const std::int16_t> run, std::string*) override {
        count_.add(run);
        return true;
    }

    // A word is announced before its elements, so the count so far is its start and also the end
    // of the word before. Words announced at 0 and 1200 ms in a part of 3000 ms give the cues 0 to
    // 1200 and 1200 to 3000.
    bool word(const std::string& text, std::string* err) override {
        const std::uint64_t now = milliseconds();
        if (pending_) cues_->cue(start_, now, word_, text_);
        pending_ = true;
        start_ = now;
        word_ = text;
        // Cues are gathered up to 64 KiB and written in one go; endpart() sends the rest.
        return text_.size() < (std::size_t{64} << 10) || send(err);
    }

    bool endpart(std::string* err) override {
        if (pending_) cues_->cue(start_, milliseconds(), word_, text_);  // the last word: to the end
        pending_ = false;
        return send(err);
    }

private:
    std::uint64_t milliseconds() const {
        // Worked out from all frames since the part began and not added up word by word, so
        // rounding errors do not pile up.
        return framemilliseconds(count_.frames(), count_.timeline().layout().samplerate);
    }
    bool send(std::string* err) {
        const ByteSpan span{reinterpret_cast<const unsigned char*>(text_.data()), text_.size()};
        if (!file_->write(std::span(&span, 1), err)) return false;
        // Emptied only after a successful write.
        text_.clear();
        return true;
    }

    const ConversionSettings& settings_;
    SubtitleFormat format_;
    FrameCount count_;  // where the part has got to
    RunFiles& files_;
    OutputFile* file_ = nullptr;
    std::optional<CueWriter> cues_;
    std::string text_;      // cues not yet written
    bool pending_ = false;  // a word waits for the next to end its cue
    std::uint64_t start_ = 0;
    std::string word_;
};

}  // namespace

// A rate of 0 means none was asked for; Opus then gets 48000 Hz, and a rate that was given is
// kept. Planning and writing both have to go through here, as frame counts from different rates
// would not agree.
RenderSettings rendersettings(const ConversionSettings& settings) {
    RenderSettings r = settings.render;
    if (r.samplerate == 0 && settings.format == AudioFileFormat::opus) r.samplerate = 48000;
    return r;
}

CommandRules commandrules(const ConversionSettings& settings) {
    CommandRules rules;
    rules.speed = settings.render.speed;
    rules.effective = settings.render.effective;
    rules.noise = settings.render.band.noise;
    return rules;
}

double ConversionPlan::seconds(std::size_t part) const {
    return static_cast<double>(partframes[part]) / layout.samplerate;
}

// part counts from 0, while the tags want the number from 1. With 2 bytes a frame and no tags,
// 48,000 frames take 96,000 + 44 = 96,044 bytes.
std::uint64_t ConversionPlan::wavsize(std::size_t part, const ConversionSettings& settings) const {
    return partframes[part] * static_cast<std::uint64_t>(layout.framebytes()) + 44 +
           wavtags(settings, static_cast<int>(part) + 1).size();
}

std::string audiopath(const std::string& output, const ConversionSettings& settings, int number) {
    return settings.parts() ? partpath(output, number) : output;
}

std::string subtitlepath(const ConversionSettings& settings, int number) {
    return settings.parts() ? partpath(settings.subtitles, number) : settings.subtitles;
}

// Track numbers are set only when the run is split: the second of five parts gets 2 and 5, a
// single file gets 0 and 0.
AudioTags parttags(const ConversionSettings& settings, int number, int parts) {
    AudioTags tags = settings.tags;
    tags.track = settings.parts() ? number : 0;
    tags.tracks = settings.parts() ? parts : 0;
    return tags;
}

std::vector<unsigned char> wavtags(const ConversionSettings& settings, int number) {
    // Without tags from the user there is no chunk at all, not even for the track number of a
    // split run.
    if (settings.tags.empty()) return {};
    // LIST/INFO has no field for the number of tracks.
    return wavinfochunk(parttags(settings, number, 0));
}

// Reads the whole input and writes no file. *plan is assigned only on success; after a failure it
// is as the caller left it.
ReadStatus plantext(TextInput& input, const CodeTable& codetable, const ConversionSettings& settings,
                    ConversionPlan* plan, std::string* err) {
    if (!checksettings(settings.render, err)) return ReadStatus::failed;
    ConversionPlan p;
    const RenderSettings start = rendersettings(settings);
    p.layout = layoutof(start);
    // The counter keeps a reference to p.partframes and fills it as the parts end, so p must stay
    // in place until the text has been read.
    PartCounter counter(Timeline(start), p.partframes);
    PartCutter cutter({&counter}, Timeline(start), maxframes(p.layout, settings.splitminutes),
                      static_cast<std::uint64_t>(settings.splitwords), settings.climb);
    StreamOptions options{settings.encoding, settings.keying, settings.splitwords > 0, settings.chapter,
                          settings.map.get()};
    if (settings.commands) options.commands = commandrules(settings);
    const ReadStatus status = streamtext(input, codetable, options, cutter, &p.text, err);
    if (status != ReadStatus::ok) return status;
    p.text.marks = cutter.marks();
    const KeyedLog& log = counter.stretches();
    p.text.speeds.assign(log.speeds.begin(), log.speeds.end());
    p.text.tones.assign(log.tones.begin(), log.tones.end());
    p.text.firstspeed = log.first;
    p.text.lastspeed = log.last;
    p.lowestsnr = counter.lowestsnr();
    // Every cut added a lead-in of 3 units: the whole is the text without them.
    const std::uint64_t cuts = p.partframes.size() - 1;
    std::uint64_t frames = 0;
    for (const std::uint64_t f : p.partframes) frames += f;
    p.layout.totalunits = counter.units() - 3 * cuts;
    // The same correction in frames. The cutter supplies their number, as the length of a unit
    // depends on the speed at each cut.
    p.layout.datasize = (frames - cutter.leadinframes()) * static_cast<std::uint64_t>(p.layout.framebytes());
    *plan = std::move(p);
    return ReadStatus::ok;
}

// Checks every file that writeaudio() would make, before any is opened. With an output of "-" only
// the subtitles have paths.
bool checkpaths(const ConversionPlan& plan, const ConversionSettings& settings, const std::string& output,
                const std::string& input, std::string* err) {
    std::vector<std::string> paths;
    for (std::size_t k = 0; k < plan.partframes.size(); ++k) {
        const int number = static_cast<int>(k) + 1;
        if (output != "-") paths.push_back(audiopath(output, settings, number));
        if (!settings.subtitles.empty()) paths.push_back(subtitlepath(settings, number));
    }
    for (std::size_t k = 0; k < paths.size(); ++k) {
        const std::string& path = paths[k];
        // Looks for the same name among the paths before this one. The audio and the subtitles of
        // a part get the same number, so equal base names collide here.
        if (std::find(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(k), path) !=
            paths.begin() + static_cast<std::ptrdiff_t>(k)) {
            if (err)
                *err =
                    "The audio and the subtitles would both be written to '" + path + "'. Name them apart.";
            return false;
        }
        // An empty input name means there is no file to protect, and the comparison is skipped.
        if (!input.empty() && samefile(input, path)) {
            if (err)
                *err = "The output '" + path + "' is the input text itself; writing it would " +
                       "destroy the text. Choose another output name.";
            return false;
        }
        if (isfolder(path)) {
            if (err)
                *err = "Could not write '" + path + "': it is a folder. Give the name of a file to write.";
            return false;
        }
    }
    return true;
}

// Returns the index of the first part too long for a WAV, from 0, or -1 if all fit. The largest
// file that passes has 0xFFFFFFFF + 8 = 4,294,967,303 bytes. Other formats are not limited here.
int toolongpart(const ConversionPlan& plan, const ConversionSettings& settings) {
    if (settings.format != AudioFileFormat::wav) return -1;
    for (std::size_t k = 0; k < plan.partframes.size(); ++k)
        // The RIFF size field holds everything after the first 8 bytes.
        if (plan.wavsize(k, settings) - 8 > 0xFFFFFFFFull) return static_cast<int>(k);
    return -1;
}

bool checkoutputs(const ConversionPlan& plan, const ConversionSettings& settings, const std::string& output,
                  const std::string& input, std::string* err) {
    if (!checkpaths(plan, settings, output, input, err)) return false;
    const int k = toolongpart(plan, settings);
    if (k < 0) return true;
    // The message needs the layout of the one part that is too long, not that of the whole text.
    const WavLayout layout = partlayout(plan.layout, plan.partframes[static_cast<std::size_t>(k)]);
    const std::string path =
        output == "-" ? "standard output" : "'" + audiopath(output, settings, k + 1) + "'";
    if (err) *err = toolongmessage(layout) + " Nothing was written to " + path + ".";
    return false;
}

std::string lowersnrmessage(const ConversionSettings& settings, const ConversionPlan& plan) {
    const BandSettings& asked = settings.render.band;
    // Empty when there is no noise, or when no command goes below the SNR asked for, as the level
    // then stays as the settings give it.
    if (!asked.noise || plan.lowestsnr >= asked.snr) return "";
    // Plans the band with the same lowest SNR that writeaudio() hands to the renderer, so the peak
    // named is the one used.
    BandSettings band = asked;
    band.lowestsnr = plan.lowestsnr;
    const RenderSettings r = rendersettings(settings);
    const double peak = planband(band, r.frequency, r.speed, samplerateof(r)).tonepeak;
    return "the text lowers the SNR to " + std::to_string(plan.lowestsnr) + " dB, so the tone peak is " +
           withcommas(static_cast<std::uint64_t>(std::llround(peak))) + " throughout.";
}

// Expects a plan that plantext() made from the same input and settings, and reads the text a
// second time. *written is filled only after every file has been committed.
bool writeaudio(TextInput& input, const CodeTable& codetable, const ConversionSettings& settings,
                const ConversionPlan& plan, const OutputTarget& target, std::vector<WrittenFile>* written,
                std::string* err, const RenderProgress& progress) {
    SubtitleFormat subtitleformat = SubtitleFormat::webvtt;
    if (!settings.subtitles.empty() && !subtitleformatof(settings.subtitles, &subtitleformat)) {
        if (err) *err = "The subtitles '" + settings.subtitles + "' must be a .vtt or .srt file.";
        return false;
    }
    // All files of the run stay open until the commit, so they are counted together: 12 parts with
    // subtitles need 24, or 12 when the audio goes to standard output.
    const std::size_t files = (target.fd >= 0 ? 0 : plan.partframes.size()) +
                              (settings.subtitles.empty() ? 0 : plan.partframes.size());
    // The first pass has read the input to its end, so it has to start over.
    if (!roomforfiles(files, err) || !input.rewind(err)) return false;

    std::uint64_t total = 0;  // every byte the renderer hands on
    const auto framebytes = static_cast<std::uint64_t>(plan.layout.framebytes());
    for (std::size_t k = 0; k < plan.partframes.size(); ++k)
        total += settings.format == AudioFileFormat::wav ? plan.wavsize(k, settings)
                                                         : plan.partframes[k] * framebytes;
    const RenderSettings start = rendersettings(settings);
    // Only the renderer gets the lowered SNR. The cutter and the subtitles use start, the same
    // settings the plan was made with.
    RenderSettings withroom = start;
    withroom.band.lowestsnr = plan.lowestsnr;  // the tone keeps its level when commands raise the noise
    Renderer renderer(withroom, progress, total);
    // Declared before the sinks, so that on an early return it is destroyed after them and an open
    // encoder is gone before its file closes.
    RunFiles runfiles;
    std::vector<WrittenFile> done;
    AudioParts audio(settings, plan, target, input, renderer, runfiles, &done);
    std::optional<SubtitleParts> subtitles;
    std::vector<PartSink*> sinks{&audio};
    if (!settings.subtitles.empty())
        sinks.push_back(&subtitles.emplace(settings, subtitleformat, start, runfiles));
    PartCutter cutter(sinks, Timeline(start), maxframes(plan.layout, settings.splitminutes),
                      static_cast<std::uint64_t>(settings.splitwords), settings.climb);
    // Both passes must hear of the same words to cut the same parts.
    StreamOptions options{settings.encoding, settings.keying,
                          !settings.subtitles.empty() || settings.splitwords > 0, settings.chapter,
                          settings.map.get()};
    if (settings.commands) options.commands = commandrules(settings);
    if (streamtext(input, codetable, options, cutter, nullptr, err) != ReadStatus::ok) return false;
    // Catches a text that now gives fewer parts; one that gives more has already been stopped in
    // beginpart().
    if (audio.parts() != plan.partframes.size()) {
        if (err) *err = changedmessage(input);
        return false;
    }
    if (!runfiles.commit(err)) return false;
    // Compressed files have their final size under their final name only after the commit. If a
    // size cannot be read it stays unknown, and the run still counts as a success.
    for (WrittenFile& file : done) {
        if (!file.sizeknown && file.path != "-" && filesize(file.path, &file.bytes)) file.sizeknown = true;
    }
    if (written) *written = std::move(done);
    return true;
}

// Runs just the first pass, with default settings apart from the encoding, to check and sum up a
// text without writing anything.
ReadStatus encodefile(const std::string& path, const CodeTable& codetable, std::string* err,
                      TextEncoding encoding, TextSummary* summary) {
    TextInput input;
    const ReadStatus opened = input.openfile(path, err);
    if (opened != ReadStatus::ok) return opened;
    ConversionSettings settings;
    settings.encoding = encoding;
    ConversionPlan plan;
    const ReadStatus status = plantext(input, codetable, settings, &plan, err);
    if (status == ReadStatus::ok && summary) *summary = plan.text;
    return status;
}

// Each step runs only if the one before it succeeded, so no output is opened before the plan and
// the paths have been checked. Both passes share one TextInput, which writeaudio() rewinds.
bool renderfile(const std::string& input, const CodeTable& codetable, const ConversionSettings& settings,
                const std::string& output, std::string* err, const RenderProgress& progress) {
    TextInput text;
    ConversionPlan plan;
    return text.openfile(input, err) == ReadStatus::ok &&
           plantext(text, codetable, settings, &plan, err) == ReadStatus::ok &&
           checkoutputs(plan, settings, output, input, err) &&
           writeaudio(text, codetable, settings, plan, {output, -1}, nullptr, err, progress);
}

}  // namespace kelvox
