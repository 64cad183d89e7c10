/*
 * Runs the report's writers one after another from a fixed table; a Failure from one leaves the
 * later ones unrun.
 */
#include "report/report_outputs.h"

namespace kelmotra {
namespace {

constexpr ReportOutput kOutputs[] = {
    {"Markdown", &write_markdown},
    {"HTML", &write_html},
    {"PDF", &write_pdf},
};

}  // namespace

std::span<const ReportOutput> report_outputs() { return kOutputs; }

void write_outputs(const OutputInput& input) {
  for (const ReportOutput& output : report_outputs()) output.write(input);
}

}  // namespace kelmotra
