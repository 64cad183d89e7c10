#include "report/pdf_converter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "run/child_process.h"
#include "run/failure.h"

namespace kelmotra {
namespace {

// A bare absolute path may be taken for a web address; a file:// URL is always local.
std::string file_url(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) throw Failure("cannot resolve " + path + ": " + ec.message());
  std::string out = "file://";
  for (unsigned char c : absolute.string()) {
    bool plain = std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      static const char* hex = "0123456789ABCDEF";
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A private runtime folder for the converter's Qt, removed when done.
class PrivateRuntimeDir {
 public:
  PrivateRuntimeDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kelmotra-xdg-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) {
      throw Failure(system_error_text("cannot create a runtime folder for wkhtmltopdf", errno));
    }
    path_ = tmpl;
  }
  ~PrivateRuntimeDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  PrivateRuntimeDir(const PrivateRuntimeDir&) = delete;
  PrivateRuntimeDir& operator=(const PrivateRuntimeDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

void convert_html_to_pdf(const std::string& html_path, const std::string& pdf_path) {
  // A PDF left by an earlier run must not pass for this run's output.
  if (::unlink(pdf_path.c_str()) != 0 && errno != ENOENT) {
    throw Failure(system_error_text("cannot replace " + pdf_path, errno));
  }
  PrivateRuntimeDir runtime;
  ChildOptions options;
  options.discard_stdout = true;
  options.extra_env = {{"XDG_RUNTIME_DIR", runtime.path()}};
  ChildResult result = run_child({"wkhtmltopdf", "--encoding", "UTF-8", "--custom-header",
                                  "Content-Type", "text/html; charset=utf-8",
                                  "--enable-local-file-access", file_url(html_path), pdf_path},
                                 options);
  struct stat st {};
  bool written = ::stat(pdf_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  // wkhtmltopdf exits 1 when a page resource (a missing logo) failed to load but
  // still writes the PDF; that is no failure. It can also exit 0 without a PDF.
  if (!written || (result.exit_status != 0 && result.exit_status != 1)) {
    std::string reason = !written ? "wkhtmltopdf wrote no PDF (exit status " +
                                        std::to_string(result.exit_status) + ")"
                                  : "wkhtmltopdf exited with status " +
                                        std::to_string(result.exit_status);
    throw Failure("cannot convert " + html_path + " to " + pdf_path + ": " + reason);
  }
}

}  // namespace kelmotra
