/*
 * Picks the witness by file presence alone, without opening it.
 */
#include "findings/collection_witness.h"

#include <sys/stat.h>

#include "base/paths.h"

namespace kelmotra {

std::string collection_witness(const std::string& data_folder) {
  for (const Witness& witness : kWitnesses) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file counts.
    if (::stat(join_path(data_folder, witness.file).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      return witness.file;
    }
  }
  return "";
}

}  // namespace kelmotra
