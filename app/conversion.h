#pragma once
// One conversion, shared by kelvox-cli and the window: read and encode a
// text, then render it to a WAV file that appears only when complete.

#include <string>

#include "app/encoding.h"
#include "app/summary.h"
#include "morse/codetable.h"
#include "morse/encoder.h"
#include "render/bytesink.h"
#include "render/wav.h"

namespace kelvox {

enum class ReadStatus {
    ok,
    cantopen,  // the file could not be opened: "Can't Open File."
    failed,    // reading failed part way, or the text is too long; nothing to render
};

// Starts `elements` afresh and encodes the text read from `fd` (not closed).
// `name` names the input in messages. The text is read in `encoding` and
// sent with the signs of `codetable` (its set also decides how the reader
// maps characters and whether <prosigns> are read) and `options`; with
// `summary`, what was sent and what had no code is counted there.
ReadStatus encodefd(int fd, const std::string& name, const CodeTable& codetable,
                    ElementList& elements, std::string* err,
                    TextEncoding encoding = TextEncoding::automatic, TextSummary* summary = nullptr,
                    const EncodeOptions& options = {});

// The same for a file by path.
ReadStatus encodefile(const std::string& path, const CodeTable& codetable, ElementList& elements,
                      std::string* err, TextEncoding encoding = TextEncoding::automatic,
                      TextSummary* summary = nullptr, const EncodeOptions& options = {});

// The checks renderfile makes before it writes anything: the output is not
// the input itself, and the audio fits the WAV size fields.
bool checkrender(const WavLayout& layout, const std::string& output, const std::string& input,
                 std::string* err);

// Renders `elements` to the file `output`. Refuses an output that is the
// input file itself (`input` may be empty when the text came from a pipe).
// On any failure nothing is left at `output` that was not there before.
bool renderfile(const ElementList& elements, const RenderSettings& settings,
                const std::string& output, const std::string& input, std::string* err,
                const RenderProgress& progress = {});

}  // namespace kelvox
