#pragma once

namespace kelmotra {
// The version text fixed at build time from the CMake project version; may be empty.
extern const char* const VERSION;
}  // namespace kelmotra
