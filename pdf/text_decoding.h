#pragma once

#include <string>

namespace kelmotra::pdf {

// The character an HTML entity ("&amp;", "&#20013;", "&#x4E2D;") stands for, as
// UTF-8; numeric ones and the common named ones (amp, lt, gt, quot, apos, nbsp,
// copy, reg, trade, deg, middot, times, ndash, mdash, hellip, yen) are decoded,
// any other entity is returned as written.
std::string decode_entity(const std::string& entity);

// `text` with every entity that decode_entity knows replaced by its character.
std::string decode_entities(const std::string& text);

}  // namespace kelmotra::pdf
