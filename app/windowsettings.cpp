/*
 * Carries the window's settings between three forms: lines of the config file, the texts of the
 * options dialog, and the settings a conversion runs with. In memory both speeds are in characters
 * per minute, five to a word, and the words-per-minute unit exists only in the file, so reading
 * and writing convert it. Saving loads the file afresh, writes only the differences into it, and
 * reads the result back. The effective speed and the bitrate depend on other settings, so they are
 * checked after those and fitted again when the form may have changed.
 */
#include "app/windowsettings.h"

#include <algorithm>

#include "app/optionvalues.h"
#include "render/wav.h"

namespace kelvox {

namespace {

// The tags by their keys.
struct TagKey {
    const char* key;
    std::string AudioTags::*field;
};
// Reading and writing the file both loop over this table, but readoptiontexts and OptionSettings'
// comparison name the tags one by one, so a new tag needs adding there too.
constexpr TagKey kTagKeys[] = {{"title", &AudioTags::title},
                               {"artist", &AudioTags::artist},
                               {"album", &AudioTags::album},
                               {"comment", &AudioTags::comment}};

}  // namespace

WindowSettings readwindowsettings(const ConfigFile& file, const std::string& name,
                                  std::vector<std::string>* problems) {
    WindowSettings s;
    FormSettings& form = s.form;
    OptionSettings& options = s.options;
    std::string err;
    // Reads `key` with `parse`; a refusal is told with the line and leaves
    // the setting as it was.
    const auto read = [&](const char* key, auto parse) {
        const std::string* value = file.find(key);
        // True only when the key is there and was accepted. A missing key gives false without a
        // problem told, which is what keeps inwpm false for a file without wpm.
        if (!value || parse(*value, &err)) return value != nullptr;
        problems->push_back("'" + name + "' line " + std::to_string(file.lineof(key)) + ": " + err);
        return false;
    };
    read("frequency", [&](const std::string& v, std::string* e) { return parsefrequency(v, &form.frequency, e); });
    // Kept apart from form.speed and not yet clamped, so that the effective speed is checked
    // against the speed the file really gives.
    int speed = form.speed;
    bool inwpm = false;
    // With both keys present neither is read: the speed stays at the default, inwpm stays false,
    // and the message points at the later of the two lines.
    if (file.find("speed") && file.find("wpm")) {
        problems->push_back("'" + name + "' line " +
                            std::to_string(std::max(file.lineof("speed"), file.lineof("wpm"))) +
                            ": give the speed either with speed (characters per minute) or with wpm (words per "
                            "minute), not both.");
    } else {
        read("speed", [&](const std::string& v, std::string* e) { return parsespeed(v, &speed, e); });
        inwpm = read("wpm", [&](const std::string& v, std::string* e) {
            int wpm = 0;
            if (!parsewpm(v, &wpm, e)) return false;
            speed = 5 * wpm;
            return true;
        });
    }
    read("effective", [&](const std::string& v, std::string* e) {
        int effective = 0;
        // The check runs in the file's unit: wpm 20 makes speed 100, so an effective value of 12
        // is held against 20 and then stored as 60.
        const int shown = inwpm ? speed / 5 : speed;
        if (!parseeffective(v, inwpm, &effective, e) ||
            !checkeffective(effective, v, shown, std::to_string(shown), e))
            return false;
        options.effective = inwpm ? 5 * effective : effective;
        return true;
    });
    form.speed = std::clamp(speed, kMinSpeed, kMaxSpeed);
    read("stereo", [&](const std::string& v, std::string* e) { return parseswitch("stereo", v, &form.stereo, e); });
    read("ramp", [&](const std::string& v, std::string* e) { return parseramp(v, &options.rampms, e); });
    read("signs", [&](const std::string& v, std::string* e) { return parsesigns(v, &options.signs, e); });
    read("wabun-switch", [&](const std::string& v, std::string* e) {
        return parseswitch("wabun-switch", v, &options.wabunswitch, e);
    });
    read("format", [&](const std::string& v, std::string* e) { return parseformat(v, &options.format, e); });
    // Must come after stereo and format, since the check depends on both; read earlier, the
    // bitrate would be judged against their defaults.
    read("bitrate", [&](const std::string& v, std::string* e) {
        int kbps = 0;
        if (!parsebitrate(v, &kbps, e) || !checkbitrate(options.format, kbps, form.stereo, e)) return false;
        options.bitrate = kbps;
        return true;
    });
    for (const TagKey& tag : kTagKeys)
        if (const std::string* value = file.find(tag.key)) options.tags.*tag.field = *value;
    // The clamp may have brought the speed below an effective speed that was right for the file's
    // own, so the options are fitted once more.
    fitoptions(form, &options);
    return s;
}

void writewindowsettings(const WindowSettings& before, const WindowSettings& after, ConfigFile* file) {
    const FormSettings &was = before.form, &is = after.form;
    const OptionSettings &wasoptions = before.options, &options = after.options;
    if (is.frequency != was.frequency) file->set("frequency", std::to_string(is.frequency));
    // A new speed brings the effective line along even if that setting is unchanged, because its
    // unit may switch. From wpm 20 and effective 12, a speed of 120 gives speed 120 and effective
    // 60.
    if (is.speed != was.speed || options.effective != wasoptions.effective) {
        // The file's own speed, which may lie outside the window's range.
        int wpm = 0, speed = RenderSettings{}.speed;
        std::string ignored;
        const std::string* filewpm = file->find("wpm");
        const std::string* filespeed = file->find("speed");
        bool inwpm = filewpm && parsewpm(*filewpm, &wpm, &ignored);
        if (inwpm)
            speed = 5 * wpm;
        else if (filespeed)
            parsespeed(*filespeed, &speed, &ignored);
        // A new speed is the window's, and so is one the effective speed
        // would pass (a file's speed below the window's range). The
        // effective speed is in the unit of the file's speed: a file that
        // gives it in words per minute keeps doing so while it can.
        if (is.speed != was.speed || options.effective > speed) {
            file->remove("wpm");
            file->set("speed", std::to_string(is.speed));
            inwpm = false;
        } else if (inwpm && options.effective % 5 != 0) {
            // An effective speed of 62 is no whole number of words per minute, so the file moves
            // to characters per minute. The speed written is the file's own, converted (wpm 20
            // becomes 100), not the clamped one of the window.
            file->remove("wpm");
            file->set("speed", std::to_string(speed));
            inwpm = false;
        }
        if (options.effective == 0)
            file->remove("effective");
        else
            file->set("effective", std::to_string(inwpm ? options.effective / 5 : options.effective));
    }
    if (is.stereo != was.stereo) file->set("stereo", switchvalue(is.stereo));
    if (options.rampms != wasoptions.rampms) file->set("ramp", std::to_string(options.rampms));
    if (options.signs != wasoptions.signs) file->set("signs", signsname(options.signs));
    if (options.wabunswitch != wasoptions.wabunswitch)
        file->set("wabun-switch", switchvalue(options.wabunswitch));
    if (options.format != wasoptions.format) file->set("format", std::string(extensionof(options.format)));
    // A change of format settles the bitrate line too, even when the setting is 0 before and
    // after: a line refused at reading is then removed rather than judged against the new format
    // next time.
    if (options.bitrate != wasoptions.bitrate || options.format != wasoptions.format) {
        if (options.bitrate == 0)
            file->remove("bitrate");
        else
            file->set("bitrate", std::to_string(options.bitrate));
    }
    for (const TagKey& tag : kTagKeys) {
        const std::string& value = options.tags.*tag.field;
        if (value == wasoptions.tags.*tag.field) continue;
        if (value.empty())
            file->remove(tag.key);
        else
            file->set(tag.key, value);
    }
}

void fitoptions(const FormSettings& form, OptionSettings* options) {
    // An effective speed of 0, meaning off, passes through the minimum unchanged.
    options->effective = std::min(options->effective, form.speed);
    std::string ignored;
    if (!checkbitrate(options->format, options->bitrate, form.stereo, &ignored)) options->bitrate = 0;
}

OptionTexts optiontexts(const OptionSettings& options, const FormSettings& form) {
    OptionTexts t;
    t.effectiveon = options.effective != 0;
    // Switched on, the effective speed starts at the speed: no stretching yet.
    t.effective = std::to_string(options.effective != 0 ? options.effective : form.speed);
    t.ramp = std::to_string(options.rampms);
    t.signs = options.signs;
    t.wabunswitch = options.wabunswitch;
    t.format = options.format;
    // Empty stands for 0 in both directions: readoptiontexts leaves the bitrate at 0 when the box
    // is empty.
    t.bitrate = options.bitrate != 0 ? std::to_string(options.bitrate) : "";
    t.tags = options.tags;
    return t;
}

bool readoptiontexts(const OptionTexts& texts, const FormSettings& form, OptionSettings* options,
                     OptionField* field, std::string* err) {
    // Filled apart from *options, which therefore stays untouched on a refusal. It starts from the
    // defaults, so a switched-off effective speed and a skipped bitrate both come out as 0. *field
    // is set ahead of each check, so an early return already names the box at fault.
    OptionSettings o;
    *field = OptionField::effective;
    if (texts.effectiveon && (!parseeffective(texts.effective, false, &o.effective, err) ||
                              !checkeffective(o.effective, texts.effective, form.speed,
                                              std::to_string(form.speed), err)))
        return false;
    *field = OptionField::ramp;
    if (!parseramp(texts.ramp, &o.rampms, err)) return false;
    o.signs = texts.signs;
    o.wabunswitch = texts.wabunswitch;
    o.format = texts.format;
    *field = OptionField::bitrate;
    // Text left in the bitrate box from another format is not even parsed for these two, so it
    // cannot block the dialog.
    const bool lossless = o.format == AudioFileFormat::wav || o.format == AudioFileFormat::flac;
    if (!lossless && !texts.bitrate.empty() &&
        (!parsebitrate(texts.bitrate, &o.bitrate, err) || !checkbitrate(o.format, o.bitrate, form.stereo, err)))
        return false;
    o.tags.title = texts.tags.title;
    o.tags.artist = texts.tags.artist;
    o.tags.album = texts.tags.album;
    o.tags.comment = texts.tags.comment;
    *field = OptionField::none;
    *options = o;
    return true;
}

ConversionSettings windowconversion(const WindowSettings& settings, AudioFileFormat format) {
    // Fitted on a copy, as the caller's settings are const. The fit judges the bitrate by
    // options.format, not by the format asked for, which is compared further down.
    OptionSettings options = settings.options;
    fitoptions(settings.form, &options);
    ConversionSettings c;
    c.format = format;
    c.render.frequency = settings.form.frequency;
    c.render.speed = settings.form.speed;
    c.render.stereo = settings.form.stereo;
    c.render.effective = options.effective;
    c.render.rampms = options.rampms;
    c.keying.wabunswitch = options.wabunswitch;
    c.bitrate = format == options.format ? options.bitrate : 0;
    c.tags = options.tags;
    return c;
}

WindowSettings SettingsStore::load(std::vector<std::string>* problems) const {
    if (path_.empty()) return {};
    ConfigFile file;
    bool missing = false;
    std::string err;
    // On failure the window still gets usable defaults, with the reason in *problems.
    if (!loadconfig(path_, &file, &missing, &err)) {
        problems->push_back(err);
        return {};
    }
    return readwindowsettings(file, path_, problems);
}

bool SettingsStore::save(const WindowSettings& before, const WindowSettings& after, WindowSettings* now,
                         std::string* err) const {
    // This path does not look at the file, so changes made elsewhere meanwhile do not show up in
    // *now.
    if (path_.empty() || before == after) {
        *now = after;
        return true;
    }
    ConfigFile file;
    bool missing = false;
    // Loading again keeps others' changes: if the frequency changed here and the ramp in another
    // window, only the frequency line is set and *now holds both. A failed load returns before
    // anything is written.
    if (!loadconfig(path_, &file, &missing, err)) return false;
    writewindowsettings(before, after, &file);
    if (!saveconfig(path_, file, err)) return false;
    // Lines that cannot be used are not reported from here; load is where they are told.
    std::vector<std::string> ignored;
    *now = readwindowsettings(file, path_, &ignored);
    return true;
}

}  // namespace kelvox
