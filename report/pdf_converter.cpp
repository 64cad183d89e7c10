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
#include "base/logger.h"
#include "base/paths.h"
#include "base/percent_encoding.h"
#include "base/unique_fd.h"

namespace kelmotra {
namespace {

// `path` made absolute against the current folder.
std::string absolute_path(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) throw Failure("cannot resolve " + path + ": " + ec.message());
  return absolute.string();
}

// A bare absolute path may be taken for a web address; a file:// URL is always local.
std::string file_url(const std::string& path) {
  return "file://" + percent_encode_path(absolute_path(path));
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

std::vector<std::string> wkhtmltopdf_argv(const std::string& html_url, const std::string& pdf_path,
                                          const std::vector<std::string>& readable) {
  // Without --disable-local-file-access wkhtmltopdf reads any local file and
  // ignores --allow; with it, the page itself and what --allow names only.
  std::vector<std::string> argv = {"wkhtmltopdf",
                                   "--encoding",
                                   "UTF-8",
                                   "--custom-header",
                                   "Content-Type",
                                   "text/html; charset=utf-8",
                                   "--disable-javascript",
                                   "--disable-local-file-access"};
  for (const std::string& path : readable) {
    argv.emplace_back("--allow");
    argv.push_back(path);
  }
  argv.push_back(html_url);
  argv.push_back(pdf_path);
  return argv;
}

void convert_html_to_pdf(const std::string& html_path, const std::string& pdf_path,
                         const std::string& logo_path, bool logo_readable) {
  // A PDF left by an earlier run must not pass for this run's output.
  if (::unlink(pdf_path.c_str()) != 0 && errno != ENOENT) {
    throw Failure(system_error_text("cannot replace " + pdf_path, errno));
  }
  PrivateRuntimeDir runtime;
  ChildOptions options;
  options.discard_stdout = true;
  options.extra_env = {{"XDG_RUNTIME_DIR", runtime.path()}};
  // The report's images lie in the HTML file's folder (the work folder); a
  // relative logo path is taken there too, as the HTML takes it.
  const std::string html_folder = folder_of(absolute_path(html_path));
  std::vector<std::string> readable = {html_folder};
  const std::string logo = logo_path.empty() ? "" : join_path(html_folder, logo_path);
  if (!logo.empty() && logo_readable) readable.push_back(logo);
  ChildResult result =
      run_child(wkhtmltopdf_argv(file_url(html_path), pdf_path, readable), options);
  // Only exit status 0 and a whole PDF count: a converter that failed or was cut
  // short (a full disk) may still leave a file behind. Confined, wkhtmltopdf
  // exits 1 for any local file it does not load, so also for a missing logo:
  // that alone leaves a whole PDF without the logo.
  const bool logo_refused = !logo.empty() && !logo_readable;
  const bool logo_missing = !logo.empty() && logo_readable && ::access(logo.c_str(), R_OK) != 0;
  std::string reason;
  if (result.exit_status == 1 && logo_refused && ends_with_pdf_trailer(pdf_path)) {
    // The run has no copy of the logo and has said why.
  } else if (result.exit_status == 1 && logo_missing && ends_with_pdf_trailer(pdf_path)) {
    Logger("pdf_converter.convert_html_to_pdf")
        .warning("cannot read the logo " + logo + "; the PDF shows none");
  } else if (result.exit_status != 0) {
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
