#pragma once
#include <string>
#include <string_view>

namespace kelvox {

// The output name for an input: its extension (from the last full stop after
// the last '/', '\\' or ':') replaced by ".wav", or ".wav" appended when it
// has none. /home/old.dir/call gives /home/old.dir/call.wav.
std::string wavpath(std::string_view input);

// The same with another extension (without its full stop): "flac", "vtt".
std::string withextension(std::string_view path, std::string_view extension);

// `suffix` put before the extension: /a/book.mp3 with "-15wpm" gives
// /a/book-15wpm.mp3; a name without an extension gets it at its end.
std::string withsuffix(std::string_view path, std::string_view suffix);

// The name of part `number` of a file: /a/book.mp3 gives /a/book-001.mp3
// for part 1 (three digits at least); a name without an extension gets the
// number at its end.
std::string partpath(std::string_view path, int number);

}  // namespace kelvox
