#include "report/pdf_converter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/child_process.h"
#include "base/failure.h"
#include "base/percent_encoding.h"
#include "base/unique_fd.h"

namespace kelmotra {
namespace {

// A bare absolute path may be taken for a web address; a file:// URL is always local.
std::string file_url(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) throw Failure("cannot resolve " + path + ": " + ec.message());
  return "file://" + percent_encode_path(absolute.string());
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

// Whether the file at `path` ends with the PDF trailer "%%EOF" (blanks and line
// ends may follow); a converter cut short leaves a file without it.
bool ends_with_pdf_trailer(const std::string& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return false;
  struct stat st {};
  std::string tail(1024, '\0');
  ssize_t n = -1;
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
    off_t from = st.st_size > 1024 ? st.st_size - 1024 : 0;
    n = ::pread(fd.get(), tail.data(), tail.size(), from);
  }
  if (n <= 0) return false;
  tail.resize(static_cast<size_t>(n));
  size_t end = tail.find_last_not_of(" \t\r\n\f");
  return end != std::string::npos && end >= 4 && tail.compare(end - 4, 5, "%%EOF") == 0;
}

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
  // Only exit status 0 and a whole PDF count: a converter that failed or was cut
  // short (a full disk) may still leave a file behind.
  std::string reason;
  if (result.exit_status != 0) {
    reason = "wkhtmltopdf exited with status " + std::to_string(result.exit_status);
  } else if (!ends_with_pdf_trailer(pdf_path)) {
    reason = "wkhtmltopdf wrote no complete PDF (no %%EOF trailer)";
  }
  if (!reason.empty()) {
    ::unlink(pdf_path.c_str());
    throw Failure("cannot convert " + html_path + " to " + pdf_path + ": " + reason);
  }
}

}  // namespace kelmotra
