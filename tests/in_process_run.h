#pragma once

#include <stdlib.h>

#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/kelmotra_run.h"
#include "program_run.h"

namespace kelmotra::testing_support {

// Calls run_program in this process with argv = {`prog`, `args`...} and the
// settings path `settings` in KELMOTRA_CONFIG, both output streams captured. For
// command lines that end before the settings are read (help, version, usage and
// period errors): run_program then writes nothing and changes nothing of the
// process, so a table of them needs no program started per row.
inline ProgramOutput run_in_process(const std::vector<std::string>& args,
                                    const std::string& settings,
                                    const std::string& prog = "kelmotra_run") {
  std::vector<std::string> texts = {prog};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(texts.size() + 1);
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);

  const char* saved = ::getenv("KELMOTRA_CONFIG");
  const std::optional<std::string> saved_config =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("KELMOTRA_CONFIG", settings.c_str(), 1);
  std::ostringstream out;
  std::ostringstream err;
  std::streambuf* const saved_out = std::cout.rdbuf(out.rdbuf());
  std::streambuf* const saved_err = std::cerr.rdbuf(err.rdbuf());
  ProgramOutput result;
  result.status = run_program(static_cast<int>(texts.size()), argv.data());
  std::cout.rdbuf(saved_out);
  std::cerr.rdbuf(saved_err);
  if (saved_config) {
    ::setenv("KELMOTRA_CONFIG", saved_config->c_str(), 1);
  } else {
    ::unsetenv("KELMOTRA_CONFIG");
  }
  result.out = out.str();
  result.err = err.str();
  return result;
}

}  // namespace kelmotra::testing_support
