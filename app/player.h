#pragma once
// Starting other programs: the media player for a finished WAV file, and the
// browser for a web address. Arguments go to the program as they are, one
// each, never through a shell.

#include <string>
#include <vector>

namespace kelvox {

class Launcher {
public:
    virtual ~Launcher() = default;
    // Plays a complete WAV file. Returns false with a message when no player
    // could be started.
    virtual bool play(const std::string& wavpath, std::string* err) = 0;
    // Opens a web address in the default browser.
    virtual bool openurl(const std::string& url, std::string* err) = 0;
};

// The real thing: "mplayer2.exe" where that program stands (executable) in
// the program's own folder, started there with the WAV path as its one
// argument; otherwise the desktop's default handler (xdg-open).
class SystemLauncher : public Launcher {
public:
    explicit SystemLauncher(std::string programdir);
    bool play(const std::string& wavpath, std::string* err) override;
    bool openurl(const std::string& url, std::string* err) override;

private:
    std::string programdir_;
};

// The folder of the running executable, with its trailing '/'.
std::string programdir();

// Starts `argv` (argv[0] an absolute path, or a name looked up in PATH) in
// `workdir`, detached: the caller does not wait for it to end. Fails when the
// program cannot be found or started.
bool spawndetached(const std::vector<std::string>& argv, const std::string& workdir, std::string* err);

}  // namespace kelvox
