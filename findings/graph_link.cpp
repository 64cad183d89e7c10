/*
 * Scans the links in the order given, so the earliest match wins; empty subject or shows filters
 * are skipped, but section is always compared.
 */
#include "findings/graph_link.h"

namespace kelmotra {

std::string graph_link(const std::vector<GraphLink>& links, const std::string& section,
                       const std::string& subject, const std::string& shows) {
  for (const GraphLink& l : links) {
    if (l.section != section) continue;
    if (!subject.empty() && l.subject != subject) continue;
    if (!shows.empty() && l.shows != shows) continue;
    return l.link;
  }
  return "";
}

}  // namespace kelmotra
