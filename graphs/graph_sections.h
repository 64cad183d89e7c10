#pragma once

#include <span>
#include <vector>

#include "graphs/graph_context.h"
#include "graphs/section_run.h"
#include "sections/section_data.h"

namespace kelmotra {

// Draws one graph section over `context` (its generator built and run with the
// section protocol, run_section): the images drawn, in report order.
using SectionRun = std::vector<DrawnImage> (*)(const GraphContext& context);

// One graph section: what it is (heading, plugin, folder rule, files) and the
// run of its generator.
struct SectionRow {
  GraphSection section;
  SectionRun run;
};

// The fourteen graph sections, in report order (row i has id i). A new graph
// section is one row here.
std::span<const SectionRow> graph_sections();

// The data of section `id`.
const GraphSection& graph_section(SectionId id);

}  // namespace kelmotra
