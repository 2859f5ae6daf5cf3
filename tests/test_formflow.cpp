// What the window does, driven through a fake window: the dialogs it asks in
// order, the messages it shows, the busy cursor and caption, Play, File >
// Options and the settings file; and the small rules for file dialogs.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>

#include "app/formflow.h"
#include "app/player.h"
#include "cli/cli.h"
#include "testutil.h"

namespace kelvox {
namespace {

using test::TempDir;

// A window that answers from a script and writes down what it was asked and
// shown, in order.
class FakeView : public FormView {
public:
    std::optional<std::string> openanswer;  // nullopt: cancel
    std::optional<std::string> saveanswer;
    int savetype = 1;
    std::optional<OptionSettings> optionsanswer;
    FormSettings form;  // the controls

    std::vector<std::string> events;  // "open", "save", "busy", "caption TEXT", "message TEXT", ...
    std::vector<std::string> details;
    FileChoice shownsave;

    bool openfile(FileChoice& dialog) override {
        events.push_back("open");
        if (!openanswer) return false;
        dialog.filename = *openanswer;
        return true;
    }
    bool savefile(FileChoice& dialog) override {
        events.push_back("save");
        shownsave = dialog;
        if (!saveanswer) return false;
        dialog.filename = *saveanswer;
        dialog.filterindex = savetype;
        return true;
    }
    void message(const std::string& text, const std::string& detail) override {
        events.push_back("message " + text);
        details.push_back(detail);
    }
    void information(const std::string& text) override { events.push_back("information " + text); }
    bool options(const FormSettings&, OptionSettings& options) override {
        events.push_back("options");
        if (!optionsanswer) return false;
        options = *optionsanswer;
        return true;
    }
    void setbusy(bool busy) override { events.push_back(busy ? "busy" : "idle"); }
    void caption(const std::string& text) override { events.push_back("caption " + text); }
    void repaint() override {}
    void processevents() override {}
    void showform(const FormSettings& shown) override { form = shown; }
    FormSettings readform() const override { return form; }
    void watch(int, std::function<void()>) override { events.push_back("watch"); }
};

class FakeLauncher : public Launcher {
public:
    std::string failure;  // "": plays
    std::vector<std::string> played;
    bool play(const std::string& wavpath, std::string* err) override {
        played.push_back(wavpath);
        *err = failure;
        return failure.empty();
    }
    bool openurl(const std::string&, std::string* err) override {
        *err = failure;
        return failure.empty();
    }
};

class FormFlowTest : public ::testing::Test {
protected:
    FormFlowTest() { flow_.create(); }

    // What kelvox-cli writes for `input` with `options`.
    std::string cliwrites(const std::string& input, std::vector<std::string> options) {
        const std::string output = dir_.file("by-cli.out");
        options.insert(options.end(), {"-o", output, input});
        std::ostringstream text, errors;
        EXPECT_EQ(runcli(options, {0, 1, &text, &errors, &launcher_}), 0) << errors.str();
        return test::readfile(output);
    }

    TempDir dir_;
    FakeView view_;
    FakeLauncher launcher_;
    FormFlow flow_{view_, launcher_};
};

TEST_F(FormFlowTest, SaveAsksForTheTextThenWhereAndShowsItselfBusyWhileItWrites) {
    const std::string input = dir_.file("call.txt");
    test::writefile(input, "cq de ja1abc\r\n");
    view_.openanswer = input;
    view_.saveanswer = dir_.file("out.wav");
    view_.form = {650, 60, true};
    flow_.Button1Click();
    EXPECT_EQ(view_.events, (std::vector<std::string>{"open", "save", "busy", "caption kelvox - busy", "idle",
                                                      "caption kelvox"}));
    // The save dialog offered the text's name as a WAV file, WAV first.
    EXPECT_EQ(view_.shownsave.filename, dir_.file("call.wav"));
    EXPECT_EQ(view_.shownsave.filterindex, 1);
    EXPECT_EQ(test::readfile(dir_.file("out.wav")),
              cliwrites(input, {"--no-config", "-f", "650", "-s", "60", "--stereo"}));
}

TEST_F(FormFlowTest, FormValuesOutOfRangeConvertAtTheNearestLimit) {
    const std::string input = dir_.file("call.txt");
    test::writefile(input, "e");
    view_.openanswer = input;
    view_.saveanswer = dir_.file("out.wav");
    view_.form = {99999, 1, false};
    flow_.Button1Click();
    EXPECT_EQ(test::readfile(dir_.file("out.wav")),
              cliwrites(input, {"--no-config", "-f", "5000", "-s", "25"}));
}

TEST_F(FormFlowTest, ABareNameGetsTheChosenTypesExtensionAndItsFormat) {
    const std::string input = dir_.file("call.txt");
    test::writefile(input, "e");
    view_.openanswer = input;
    view_.saveanswer = dir_.file("out");
    view_.savetype = 2;  // flac
    flow_.Button1Click();
    EXPECT_EQ(test::readfile(dir_.file("out.flac")).substr(0, 4), "fLaC");
}

TEST_F(FormFlowTest, CancellingEitherDialogWritesNothing) {
    flow_.Button1Click();
    EXPECT_EQ(view_.events, std::vector<std::string>{"open"});
    test::writefile(dir_.file("call.txt"), "e");
    view_.openanswer = dir_.file("call.txt");
    flow_.Button1Click();
    EXPECT_EQ(view_.events, (std::vector<std::string>{"open", "open", "save"}));
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"call.txt"});
}

TEST_F(FormFlowTest, AMissingTextSaysCantOpenFileAndAsksNothingMore) {
    view_.openanswer = dir_.file("none.txt");
    flow_.Button1Click();
    EXPECT_EQ(view_.events, (std::vector<std::string>{"open", "message Can't Open File."}));
    EXPECT_NE(view_.details.at(0).find("none.txt"), std::string::npos);
    EXPECT_TRUE(dir_.entries().empty());
}

TEST_F(FormFlowTest, PlayWritesNextToTheTextAndToldWhenThePlayerFails) {
    const std::string input = dir_.file("call.txt");
    test::writefile(input, "e");
    view_.openanswer = input;
    launcher_.failure = "Could not start the player.";
    flow_.Button2Click();
    EXPECT_EQ(launcher_.played, std::vector<std::string>{dir_.file("call.wav")});
    EXPECT_EQ(view_.events.back(), "message Could not start the player.");
    EXPECT_EQ(view_.details.back(), "The WAV file is at " + dir_.file("call.wav") + ".");
    EXPECT_EQ(std::count(view_.events.begin(), view_.events.end(), "save"), 0);
}

TEST_F(FormFlowTest, CharactersWithoutACodeAreNamedAfterTheConversion) {
    const std::string input = dir_.file("call.txt");
    test::writefile(input, "e/e");
    view_.openanswer = input;
    view_.saveanswer = dir_.file("out.wav");
    flow_.Button1Click();
    ASSERT_EQ(view_.events.back().rfind("information ", 0), 0u);
    EXPECT_NE(view_.events.back().find("/ \xC3\x97"
                                       "1"),
              std::string::npos)
        << view_.events.back();
}

TEST_F(FormFlowTest, AboutNamesTheVersionAndTheSupportPage) {
    flow_.About1Click();
    ASSERT_EQ(view_.events.size(), 1u);
    const std::string& shown = view_.events[0];
    EXPECT_EQ(shown.rfind("information kelvox Ver.1.10  ", 0), 0u);
    EXPECT_NE(shown.find("\r\n\r\nhttp"), std::string::npos);
    EXPECT_EQ(shown.back(), '/');
}

TEST_F(FormFlowTest, OptionsAreKeptInTheFileAndCancelKeepsItAsItWas) {
    const std::string config = dir_.file("kelvox.conf");
    test::writefile(config, "# mine\n");
    FormFlow flow(view_, launcher_, config);
    flow.create();
    flow.Options1Click();  // cancelled
    EXPECT_EQ(test::readfile(config), "# mine\n");

    OptionSettings chosen;
    chosen.rampms = 5;
    chosen.format = AudioFileFormat::mp3;
    view_.optionsanswer = chosen;
    flow.Options1Click();
    EXPECT_EQ(test::readfile(config), "# mine\nramp = 5\nformat = mp3\n");

    // A new window reads them back: its save dialog offers MP3.
    FormFlow again(view_, launcher_, config);
    again.create();
    test::writefile(dir_.file("call.txt"), "e");
    view_.openanswer = dir_.file("call.txt");
    again.Button1Click();
    EXPECT_EQ(view_.shownsave.filename, dir_.file("call.mp3"));
    EXPECT_EQ(view_.shownsave.filterindex, 5);
}

TEST_F(FormFlowTest, UnusableSettingsAreToldOnceTheWindowIsUp) {
    const std::string config = dir_.file("kelvox.conf");
    test::writefile(config, "frequency = 20\n");
    FormFlow flow(view_, launcher_, config);
    flow.create();
    EXPECT_TRUE(view_.events.empty());
    EXPECT_EQ(view_.form.frequency, 800);
    flow.tellloadproblems();
    flow.tellloadproblems();
    ASSERT_EQ(view_.events.size(), 1u);
    EXPECT_EQ(view_.events[0].rfind("message Some settings in the configuration file could not be used", 0),
              0u);
    EXPECT_NE(view_.details[0].find("line 1"), std::string::npos);
}

TEST(FileDialogRules, FilterIndexOfAnExtension) {
    const std::string filter = "wav file (*.wav)|*.wav|flac file (*.flac)|*.flac|Text|*.txt;*.log";
    EXPECT_EQ(filterindexof(filter, "flac"), 2);
    EXPECT_EQ(filterindexof(filter, "LOG"), 3);
    EXPECT_EQ(filterindexof(filter, "ogg"), 1);  // not offered: the first
}

struct ExtensionCase {
    const char* name;
    const char* filter;
    int index;
    const char* result;
};

class ChosenExtension : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(ChosenExtension, IsAddedToABareName) {
    const ExtensionCase& c = GetParam();
    EXPECT_EQ(withchosenextension(c.name, c.filter, c.index), c.result);
}

const char kAudio[] = "wav file (*.wav)|*.wav|flac file (*.flac)|*.flac";
INSTANTIATE_TEST_SUITE_P(Names, ChosenExtension,
                         ::testing::Values(ExtensionCase{"/a/out", kAudio, 1, "/a/out.wav"},
                                           ExtensionCase{"/a/out", kAudio, 2, "/a/out.flac"},
                                           ExtensionCase{"/a/out.mp3", kAudio, 2, "/a/out.mp3"},
                                           ExtensionCase{"/a/out.snd", kAudio, 1, "/a/out.snd"},
                                           ExtensionCase{"/a.d/out", kAudio, 2, "/a.d/out.flac"},
                                           ExtensionCase{"/a/.out", kAudio, 1, "/a/.out.wav"},
                                           ExtensionCase{"/a/notes", "Text|*.txt;*.log", 1, "/a/notes.txt"},
                                           ExtensionCase{"/a/out", "All|*", 1, "/a/out"},
                                           ExtensionCase{"/a/out", kAudio, 3, "/a/out"},
                                           ExtensionCase{"/a/out", "", 1, "/a/out"}));

TEST(DialogFoldersTest, StartWhereTheUserCanWrite) {
    struct Case {
        bool canwrite;
        const char* used;
        const char* start;
    };
    for (const Case& c :
         {Case{true, "", "/opt/kelvox/"}, Case{true, "/home/me/texts/a.txt", "/opt/kelvox/"},
          Case{false, "", "/home/me/"}, Case{false, "/home/me/texts/a.txt", "/home/me/texts/"},
          Case{false, "/a.txt", "/"}}) {
        DialogFolders folders("/opt/kelvox/", c.canwrite, "/home/me");
        if (*c.used) folders.used(c.used);
        EXPECT_EQ(folders.start(), c.start) << c.used;
    }
}

TEST(BusyCaptionTest, ShowsTheShareDoneAFewTimesASecond) {
    using namespace std::chrono_literals;
    std::chrono::steady_clock::time_point now{};
    BusyCaption busy([&] { return now; });
    EXPECT_EQ(busy.text(), "kelvox - busy");
    struct Step {
        std::chrono::milliseconds at;
        std::uint64_t done, total;
        bool due;
        const char* caption;
    };
    for (const Step& step :
         {Step{100ms, 10, 100, false, "kelvox - busy"}, Step{300ms, 42, 100, true, "kelvox - busy 42%"},
          Step{400ms, 60, 100, false, "kelvox - busy 42%"},
          Step{550ms, 999, 1000, true, "kelvox - busy 99%"},  // 100% only when done
          Step{800ms, 1000, 1000, true, "kelvox - busy 100%"}}) {
        now = std::chrono::steady_clock::time_point{} + step.at;
        EXPECT_EQ(busy.update(step.done, step.total), step.due);
        EXPECT_EQ(busy.text(), step.caption);
    }
}

}  // namespace
}  // namespace kelvox
