#pragma once

#include <chrono>
#include <string>

namespace kelmotra {

// Waits until the last update of the RRD file `path`, as its header says (our
// own reader, no librrd), is within one step of the clock, or until `bound` has
// passed, whichever comes first, reading the header again every few
// milliseconds. True when the file was that recent; false when the bound
// passed or the file cannot be read. Says nothing of any other file.
bool wait_for_recent_update(const std::string& path, std::chrono::milliseconds bound);

}  // namespace kelmotra
