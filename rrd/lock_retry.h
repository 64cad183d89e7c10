#pragma once

#include <functional>
#include <string>

namespace kelmotra {

// Makes a librrd call through `call` (true on success, else the library's
// message set) again while it fails only because a writer holds the file's lock
// ("could not lock RRD": collectd mid-update), up to 2 s in all. Returns "" on
// success, else the last message. Every read of collectd's files goes through here.
std::string call_retrying_locked(const std::function<bool(std::string& message)>& call);

}  // namespace kelmotra
