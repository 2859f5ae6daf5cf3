// The WAV renderer on small element lists: it writes exactly the planned
// number of bytes, the header describes them, progress only moves forward,
// and the audio is the list: silence for gaps, the tone from phase zero for
// marks, both channels alike in stereo.
//
// Input: [frequency: 2 bytes] [speed: 2 bytes] [effective speed: 2 bytes,
// none when even] [ramp ms: 1 byte] [bit 0 stereo, bit 1 the itu signs, bit 2
// the Wabun switch, bits 3-5 the sample rate (0: as stereo says, else one of
// the seven), bit 6 two channels, bit 7 controls] [text]; a tone too high for
// the rate is brought below half of it; the text is encoded as it stands
// (with controls, a '|' and the three bytes after it are a control: a change
// of speed, tone or volume, or a silence) and cut short where its audio would
// pass about 256 KB, so a run stays fast.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "fuzzinput.h"
#include "morse/encoder.h"
#include "render/wav.h"

using namespace kelvox;

namespace {

constexpr std::uint64_t kMaxData = 256u << 10;

std::uint32_t le32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint32_t le16(const unsigned char* p) { return p[0] | p[1] << 8; }

// Frames of slot k as the layout plans them.
std::int64_t slotframes(const WavLayout& layout, std::int32_t k, std::int16_t e) {
    return k % 2 == 0 ? layout.markframes(e) : layout.gapframes(e);
}

// Walks the audio slot by slot: a gap is silence; a mark is the tone from
// phase zero, A sin(2 pi f j / R) with A = 30000 at full volume, its first
// and last n frames (the ramp) shaped by 0.5 (1 - cos(pi d / n)) at distance
// d from that end, rounded to the nearest sample; in stereo both channels
// carry it. A control changes the tone, the volume or the speeds from the
// slots after it (an overall speed not below the character speed stretches
// nothing), or is a silence of ms R / 1000 frames, rounded ties to even.
FUZZ_NO_COVERAGE void checkaudio(const std::vector<unsigned char>& bytes, const ElementList& list,
                                 const RenderSettings& settings) {
    RenderSettings now = settings;
    int speed = settings.speed, effective = settings.effective;
    WavLayout layout = layoutof(now);
    std::size_t at = 44;
    for (std::int32_t k = 1; k < list.nextslot(); ++k) {
        bool mark = k % 2 == 0;
        std::int64_t frames = slotframes(layout, k, list.slot(k));
        if (mark && iscontrol(list.slot(k))) {
            const auto kind = static_cast<Control>(list.slot(k));
            const int value = controlvalue(kind, list.slot(++k));
            frames = 0;
            if (kind == Control::tone) now.frequency = value;
            if (kind == Control::volume) now.volume = value;
            if (kind == Control::speed) speed = value;
            if (kind == Control::effective) effective = value;
            if (kind == Control::silence) frames = roundhalfeven(static_cast<std::int64_t>(value) * layout.samplerate, 1000);
            now.speed = speed;
            now.effective = effective < speed ? effective : 0;
            layout = layoutof(now);
            mark = false;
        }
        const double step = 2 * std::numbers::pi * now.frequency / layout.samplerate;
        const std::int64_t ramp = layout.rampframes;
        for (std::int64_t j = 0; j < frames; ++j) {
            double want = 0;
            if (mark) {
                want = 30000 * now.volume / 100.0 * std::sin(step * static_cast<double>(j));
                const std::int64_t edge = std::min(j, frames - 1 - j);
                if (edge < ramp)
                    want *= 0.5 * (1 - std::cos(std::numbers::pi * static_cast<double>(edge) /
                                                static_cast<double>(ramp)));
            }
            const auto left = static_cast<std::int16_t>(le16(&bytes[at]));
            FUZZ_CHECK(std::fabs(left - want) <= 0.5 + 1e-6,
                       mark ? "a mark is not the tone" : "a gap is not silent");
            if (layout.channels == 2)
                FUZZ_CHECK(bytes[at] == bytes[at + 2] && bytes[at + 1] == bytes[at + 3],
                           "the stereo channels differ");
            at += static_cast<std::size_t>(layout.framebytes());
        }
    }
    FUZZ_CHECK(at == bytes.size(), "the audio is longer than its slots");
}

// With controls: the text's bytes, and after each '|' three bytes that make
// a control (its kind, then its value in the range the commands allow; a
// silence of at most a second, to keep the audio short).
struct Action {
    std::string_view text;
    Control control = Control::speed;
    int value = 0;
};

std::vector<Action> actionsof(std::string_view text) {
    std::vector<Action> actions;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '|' || i + 3 >= text.size()) {
            actions.push_back({text.substr(i, 1)});
            continue;
        }
        const auto kind = static_cast<unsigned char>(text[i + 1]) % 5;
        const int v = static_cast<unsigned char>(text[i + 2]) | static_cast<unsigned char>(text[i + 3]) << 8;
        i += 3;
        Action a;
        switch (kind) {
            case 0: a.control = Control::speed, a.value = kSlowestSpeed + v % (kFastestSpeed - kSlowestSpeed + 1); break;
            case 1: a.control = Control::effective, a.value = v % 2 == 0 ? 0 : kSlowestSpeed + v / 2 % 991; break;
            case 2: a.control = Control::tone, a.value = kMinFrequency + v % (kMaxFrequency - kMinFrequency + 1); break;
            case 3: a.control = Control::volume, a.value = 1 + v % 100; break;
            default: a.control = Control::silence, a.value = 1 + v % 1000; break;
        }
        actions.push_back(a);
    }
    return actions;
}

void apply(const Action& a, const CodeTable& table, ElementList& list, const EncodeOptions& options) {
    if (a.text.empty())
        list.control(a.control, a.value);
    else
        encodeline(table, list, a.text, options);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ElementList list;
    fuzz::Input in(data, size);
    RenderSettings settings;
    settings.frequency = in.inrange(kMinFrequency, kMaxFrequency);
    settings.speed = in.inrange(kSlowestSpeed, kFastestSpeed);
    const std::uint16_t effective = in.u16();
    if (effective % 2 != 0)
        settings.effective = kSlowestSpeed + effective / 2 % (settings.speed - kSlowestSpeed + 1);
    settings.rampms = in.byte() % (kMaxRampMs + 1);
    const std::uint8_t bits = in.byte();
    settings.stereo = (bits & 1) != 0;
    if (const int rate = (bits >> 3) & 7; rate != 0) settings.samplerate = kSampleRates[rate - 1];
    if ((bits & 0x40) != 0) settings.channels = 2;
    if (const int rate = samplerateof(settings); 2 * settings.frequency >= rate)
        settings.frequency = kMinFrequency + settings.frequency % (rate / 2 - kMinFrequency);
    const CodeTable& table = fuzz::codetable((bits & 2) != 0 ? SignSet::itu : SignSet::classic);
    EncodeOptions options;
    options.wabunswitch = (bits & 4) != 0;
    const std::string_view text = in.rest();
    std::string err;
    FUZZ_CHECK(checksettings(settings, &err), "settings within the ranges were refused");

    // Byte by byte, keeping a running count of frames: encoding only changes
    // the pending gap and appends after it.
    list.start();
    const WavLayout plan = planwav(list, settings);  // the frames of any slot
    // At the slowest speeds even a dah passes the budget: allow a few units.
    const std::int64_t maxframes = std::max<std::int64_t>(
        static_cast<std::int64_t>(kMaxData) / plan.framebytes(), 12 * plan.unitsamples);
    std::int64_t frames = slotframes(plan, 1, list.slot(1));
    const std::vector<Action> actions = (bits & 0x80) != 0 ? actionsof(text) : std::vector<Action>{};
    // With controls the units change: the whole list is planned again after each step.
    for (std::size_t i = 0; i < actions.size(); ++i) {
        apply(actions[i], table, list, options);
        if (planwav(list, settings).datasize / static_cast<std::uint64_t>(plan.framebytes()) >
            static_cast<std::uint64_t>(maxframes)) {
            list.start();
            for (std::size_t k = 0; k < i; ++k) apply(actions[k], table, list, options);
            break;
        }
    }
    for (std::size_t i = 0; actions.empty() && i < text.size(); ++i) {
        const std::int32_t from = list.nextslot() - 1;
        const std::int64_t before = slotframes(plan, from, list.slot(from));
        encodeline(table, list, text.substr(i, 1), options);
        std::int64_t added = 0;
        for (std::int32_t k = from; k < list.nextslot(); ++k) added += slotframes(plan, k, list.slot(k));
        if (frames - before + added > maxframes) {
            list.start();
            encodeline(table, list, text.substr(0, i), options);
            break;
        }
        frames = frames - before + added;
    }

    // What waited for more (a '<' and its letters) adds a few units at most.
    encodeend(table, list, options);
    const WavLayout layout = planwav(list, settings);
    MemorySink sink;
    sink.bytes.reserve(layout.filesize());
    std::uint64_t lastdone = 0;
    const RenderProgress progress = [&](std::uint64_t done, std::uint64_t total) {
        FUZZ_CHECK(done >= lastdone && done <= total && total == layout.filesize(), "progress went astray");
        lastdone = done;
    };
    FUZZ_CHECK(makewav(list, settings, sink, &err, progress), "a short render failed");
    const std::uint64_t total = sink.bytes.size();
    FUZZ_CHECK(total == layout.filesize(), "the bytes written are not the planned size");
    FUZZ_CHECK(lastdone == total, "progress did not reach the end");

    const unsigned char* h = sink.bytes.data();
    const auto channels = static_cast<unsigned>(channelsof(settings));
    const auto rate = static_cast<unsigned>(samplerateof(settings));
    FUZZ_CHECK(std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVEfmt ", 8) == 0 &&
                   std::memcmp(h + 36, "data", 4) == 0,
               "a chunk tag is wrong");
    FUZZ_CHECK(le32(h + 4) == total - 8, "the RIFF size is not data + 36");
    FUZZ_CHECK(le32(h + 40) == total - 44, "the data size is not the bytes after the header");
    FUZZ_CHECK(le32(h + 16) == 16 && le16(h + 20) == 1 && le16(h + 34) == 16, "not 16-bit PCM");
    FUZZ_CHECK(le16(h + 22) == channels && le32(h + 24) == rate, "channels or sample rate wrong");
    FUZZ_CHECK(le32(h + 28) == rate * 2 * channels && le16(h + 32) == 2 * channels, "frame sizes wrong");
    checkaudio(sink.bytes, list, settings);
    return 0;
}
