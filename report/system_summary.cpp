#include "report/markdown_writer.h"

namespace kelmotra {

void MarkdownWriter::write_summary() { write_header("主要指标摘要", 3); }

}  // namespace kelmotra
