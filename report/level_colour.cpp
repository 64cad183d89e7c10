/*
 * Maps each finding level to a fixed colour; a value outside the four cases gives 0, which is
 * black.
 */
#include "report/level_colour.h"

namespace kelmotra {

unsigned level_colour(Level level) {
  switch (level) {
    case Level::Critical:
      return 0xC62828;  // 5.6:1 on white
    case Level::Warning:
      return 0xA86000;  // 4.8:1
    case Level::NoData:
      return 0x6B6B6B;  // 5.3:1
    case Level::Normal:
      return 0x2E7D32;  // 5.1:1
  }
  return 0;
}

}  // namespace kelmotra
