#pragma once
// A Windows command line is one string that the started program splits into
// its arguments again. Quoting follows the rules the C run time's parser
// reads back, so every argument arrives as it was, spaces, quotes and
// trailing backslashes included. Plain string work: it runs and is tested on
// every system.

#include <string>

namespace kelvox {

// `arg` in quotes, with the backslashes before a quote (and before the
// closing quote) doubled and the quote itself escaped.
std::wstring quotedargument(const std::wstring& arg);

}  // namespace kelvox
