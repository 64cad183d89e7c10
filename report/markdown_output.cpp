// The report as Markdown: REPORT.md.
#include "base/file_output.h"
#include "report/report_outputs.h"

namespace kelmotra {

void write_markdown(const OutputInput& input) {
  write_file(input.markdown_path, input.text.content());
}

}  // namespace kelmotra
