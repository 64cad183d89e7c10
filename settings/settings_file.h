#pragma once

#include <string>

#include "base/secret_text.h"

namespace kelmotra {

// The settings file's bytes, zeroed before they are freed (they hold the archive
// password), and whether others may read the file.
struct SettingsText {
  SecretText bytes;
  bool readable_by_others = false;
};

// The largest settings file read; anything bigger is refused unread.
constexpr long kMaxSettingsBytes = 1024L * 1024L;

// Opens `path` (links followed: /etc/kelmotra may be a link) without blocking and
// checks the opened file before reading it: a regular file of at most
// kMaxSettingsBytes, owned by root or the running user, not writable by group or
// others. Throws Failure "settings file {path}: {reason}" (or "cannot read ...").
SettingsText read_settings_file(const std::string& path);

}  // namespace kelmotra
