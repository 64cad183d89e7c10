#pragma once

#include <string>
#include <vector>

namespace kelmotra {

// One image line of the report as the findings may link to it: the heading of
// its section, the one thing it shows as the graphs name it ("eth0", "nginx";
// "" for the whole host), what it shows ("CPU 时间"), and the Markdown link
// to it as the report writes it ("[图 17](images/memory.png)").
struct GraphLink {
  std::string section;
  std::string subject;
  std::string shows;
  std::string link;
};

// The link of the first image line of `section` showing `subject` (any
// subject when `subject` is "", as for the processors drawn one graph each)
// and, when `shows` is given, showing that; "" when there is none.
std::string graph_link(const std::vector<GraphLink>& links, const std::string& section,
                       const std::string& subject, const std::string& shows = "");

}  // namespace kelmotra
