#pragma once

#include "findings/finding.h"

namespace kelmotra {

// The PDF's colour (0xRRGGBB) of each level word: red, amber, grey and green,
// each dark enough to read on white (a contrast of at least 4.5:1) and to stay
// apart from the text's black in print.
unsigned level_colour(Level level);

}  // namespace kelmotra
