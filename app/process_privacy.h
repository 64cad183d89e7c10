#pragma once

namespace kelmotra {

// Makes the rest of the run private: umask 077 (files 0600, folders 0700 unless
// a mode is asked for), no core files (RLIMIT_CORE 0) and not dumpable, so a crash
// never writes the password to disk. Throws Failure when a limit cannot be set.
void make_run_private();

}  // namespace kelmotra
