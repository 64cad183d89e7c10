/*
 * Deletes loose files below a folder by running find as a child process. remove_loose_files gets
 * the argument list from cleanup_command and passes it to run_child. A non-zero exit status and a
 * Failure both end as a logged warning and a false result, so leftovers do not stop the caller.
 */
#include "report/work_folder_cleanup.h"

#include "run/Logger.h"
#include "run/child_process.h"
#include "run/failure.h"

namespace kelmotra {

std::vector<std::string> cleanup_command(const std::string& folder_path,
                                         const std::string& spared_name, bool as_root) {
  std::vector<std::string> argv;
  if (!as_root) argv.push_back("sudo");
  argv.push_back("find");
  argv.push_back(folder_path);
  for (const char* arg : {"-type", "f", "-not", "-name"}) argv.push_back(arg);
  // find compares this with the base name, so a match is spared at every depth.
  argv.push_back(spared_name);
  // As a separate argument the closing ";" needs no shell escaping.
  for (const char* arg : {"-exec", "rm", "-f", "{}", ";"}) argv.push_back(arg);
  return argv;
}

bool remove_loose_files(const std::string& folder_path, const std::string& spared_name) {
  const Logger logger("create_password_protected_zip.cleanup");
  const std::vector<std::string> argv =
      cleanup_command(folder_path, spared_name, running_as_root());
  try {
    ChildResult result = run_child(argv);
    if (result.exit_status == 0) return true;
    logger.warning("removing the loose files below " + folder_path + " ended with status " +
                   std::to_string(result.exit_status) +
                   "; the archive is complete, some files may remain");
  } catch (const Failure& e) {
    logger.warning(std::string("the loose files below ") + folder_path +
                   " were not removed; the archive is complete: " + e.what());
  }
  return false;
}

}  // namespace kelmotra
