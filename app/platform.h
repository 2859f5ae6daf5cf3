#pragma once
// What a conversion asks of the file system beyond writing its outputs
// (app/outputfile.h), one implementation per system: platform_posix.cpp and
// platform_windows.cpp. Paths are UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvox {

// The characters that separate a path's folders: "/"; on Windows "\\" too.
extern const char kPathSeparators[];

// What stands at a path, links not followed at its end.
enum class PathKind { none, file, folder, other };
PathKind pathkind(const std::string& path);

// True when the path is a folder (links followed).
bool isfolder(const std::string& path);

// True when both paths name the same existing file (also through a link).
bool samefile(const std::string& a, const std::string& b);

// The size of the regular file at `path` (links followed); false for
// anything else.
bool filesize(const std::string& path, std::uint64_t* bytes);

// Removes a file; false when it could not.
bool removefile(const std::string& path);

// Makes room for `count` files open at once where the system limits that;
// false when it cannot.
bool allowopenfiles(std::size_t count);

// Opens a file to read its bytes as they are; -1 with errno set when it
// cannot.
int openread(const std::string& path);

// A new file in `folder` without a name anyone else sees, open to read and
// write, gone once closed; -1 with errno set when it cannot be made.
int anonymousfile(const std::string& folder);

// Where the settings both programs keep are: kelvox.conf in
// $XDG_CONFIG_HOME/kelvox, or in ~/.config/kelvox when that is unset or not
// an absolute path; on Windows in %APPDATA%\kelvox. "" when the environment
// names no such folder.
std::string configpath();
// The same as the help states it.
extern const char kConfigPathShown[];

// True when the user may make files in `folder`.
bool canwritefolder(const std::string& folder);

// The user's home folder ($HOME; on Windows %USERPROFILE%), "" when the
// environment names none.
std::string homefolder();

// The folder for temporary files, such as a copy of standard input: $TMPDIR,
// or else the system's (/tmp; on Windows its temporary folder).
std::string tempfolder();

}  // namespace kelvox
