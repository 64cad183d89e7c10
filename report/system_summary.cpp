/*
 * Produces the summary by handing this writer and system_statistics() to append_summary.
 */
#include "report/markdown_writer.h"
#include "report/summary_text.h"
#include "report/system_readings.h"

namespace kelmotra {

void MarkdownWriter::write_summary() { append_summary(*this, system_statistics()); }

}  // namespace kelmotra
