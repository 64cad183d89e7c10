#include "report/create_password_protected_zip.h"

namespace kelmotra {

void create_password_protected_zip(const std::string&, const std::string&, const std::string&) {}

}  // namespace kelmotra
