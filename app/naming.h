#pragma once
#include <string>
#include <string_view>

namespace kelvox {

// The output name for an input: its extension (from the last full stop after
// the last '/', '\\' or ':') replaced by ".wav", or ".wav" appended when it
// has none. /home/old.dir/call gives /home/old.dir/call.wav.
std::string wavpath(std::string_view input);

}  // namespace kelvox
