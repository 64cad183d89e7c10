#include "pdf/pdf_assembly.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
// JSON first: other qpdf headers use it in templates, declared only.
#include <qpdf/JSON.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <string_view>

#include "base/failure.h"
#include "base/file_io.h"
#include "pdf/page_layout.h"

namespace kelmotra::pdf {
namespace {

// A placeholder's JPEG: start of image, a comment segment holding the marker
// and the index in ten digits, a frame header for one grey pixel, end of
// image. cairo writes JPEG data into the PDF unchanged, right after "stream".
constexpr std::string_view kMarker = "kelmotra-image ";
constexpr size_t kIndexDigits = 10;
constexpr size_t kCommentLength = 2 + kMarker.size() + kIndexDigits;

std::string marker_prefix() {
  std::string prefix = {'\xFF', '\xD8', '\xFF', '\xFE', '\0', static_cast<char>(kCommentLength)};
  prefix += kMarker;
  return prefix;
}

std::string placeholder_jpeg(size_t index) {
  char digits[kIndexDigits + 1];
  std::snprintf(digits, sizeof digits, "%010zu", index);
  static const char kFrame[] = {'\xFF', '\xC0', '\0',   '\x0B', '\x08', '\0',   '\x01', '\0',
                                '\x01', '\x01', '\x01', '\x11', '\0',   '\xFF', '\xD9'};
  return marker_prefix() + digits + std::string(kFrame, sizeof kFrame);
}

void delete_bytes(void* bytes) { delete static_cast<std::string*>(bytes); }

// Reads `length` bytes at `offset`, fewer at the file's end.
std::string read_at(int fd, std::uint64_t offset, size_t length, const std::string& pdf_path) {
  std::string bytes(length, '\0');
  size_t got = 0;
  while (got < length) {
    const ssize_t n =
        ::pread(fd, bytes.data() + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Failure(system_error_text("cannot read back " + pdf_path, errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

[[noreturn]] void malformed(const std::string& pdf_path, const std::string& what) {
  throw Failure("cannot lay out " + pdf_path + ": " + what);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The object number of the object whose stream begins at `data` (the bytes at
// `at` in `window`): "N G obj", its dictionary, then "stream" and a line end.
std::uint64_t object_before(const std::string& window, size_t at, const std::string& pdf_path) {
  size_t keyword = at;
  if (keyword >= 2 && window.compare(keyword - 2, 2, "\r\n") == 0) {
    keyword -= 2;
  } else if (keyword >= 1 && window[keyword - 1] == '\n') {
    keyword -= 1;
  } else {
    malformed(pdf_path, "a placeholder image outside a stream");
  }
  if (keyword < 6 || window.compare(keyword - 6, 6, "stream") != 0) {
    malformed(pdf_path, "a placeholder image outside a stream");
  }
  const size_t from = keyword > 4096 ? keyword - 4096 : 0;
  const size_t obj = window.rfind(" obj", keyword);
  if (obj == std::string::npos || obj < from || window.find("endobj", obj) < keyword - 6) {
    malformed(pdf_path, "a placeholder image without its object header");
  }
  size_t p = obj;
  while (p > 0 && is_digit(window[p - 1])) --p;  // generation
  if (p == obj || p == 0 || window[p - 1] != ' ') malformed(pdf_path, "a malformed object header");
  const size_t number_end = p - 1;
  size_t q = number_end;
  while (q > 0 && is_digit(window[q - 1])) --q;
  if (q == number_end) malformed(pdf_path, "a malformed object header");
  return std::strtoull(window.substr(q, number_end - q).c_str(), nullptr, 10);
}

// The object number of every placeholder 0 .. count-1 in the file, read in
// windows that overlap, so a marker is always seen with what precedes it.
std::vector<std::uint64_t> find_placeholders(int fd, std::uint64_t size, size_t count,
                                             const std::string& pdf_path) {
  constexpr size_t kWindow = 1u << 20;
  constexpr size_t kOverlap = 16u << 10;
  constexpr size_t kContext = 8u << 10;  // what a marker needs before it
  const std::string prefix = marker_prefix();
  const size_t match_length = prefix.size() + kIndexDigits;
  std::vector<std::uint64_t> objects(count, 0);
  std::vector<std::uint64_t> found_at(count, 0);
  std::vector<bool> found(count, false);
  std::uint64_t start = 0;
  while (start < size) {
    const std::string window = read_at(fd, start, kWindow + kOverlap, pdf_path);
    const bool last = start + window.size() >= size;
    for (size_t at = window.find(prefix); at != std::string::npos;
         at = window.find(prefix, at + 1)) {
      if ((at < kContext && start != 0) || (at + match_length > window.size())) continue;
      const std::string digits = window.substr(at + prefix.size(), kIndexDigits);
      if (!std::all_of(digits.begin(), digits.end(), is_digit)) continue;
      const std::uint64_t index = std::strtoull(digits.c_str(), nullptr, 10);
      if (index >= count) malformed(pdf_path, "an unknown placeholder image");
      if (found[index] && found_at[index] == start + at) continue;  // seen in the overlap
      if (found[index]) malformed(pdf_path, "a placeholder image written twice");
      objects[index] = object_before(window, at, pdf_path);
      found[index] = true;
      found_at[index] = start + at;
    }
    if (last) break;
    start += kWindow;
  }
  if (std::find(found.begin(), found.end(), false) != found.end()) {
    malformed(pdf_path, "an image's placeholder is missing");
  }
  return objects;
}

// The offset after the file's last "startxref".
std::uint64_t last_xref_offset(int fd, std::uint64_t size, const std::string& pdf_path) {
  const std::uint64_t from = size > 1024 ? size - 1024 : 0;
  const std::string tail = read_at(fd, from, static_cast<size_t>(size - from), pdf_path);
  size_t at = tail.rfind("startxref");
  if (at == std::string::npos) malformed(pdf_path, "no startxref");
  at += 9;
  while (at < tail.size() && (tail[at] == ' ' || tail[at] == '\r' || tail[at] == '\n')) ++at;
  size_t end = at;
  while (end < tail.size() && is_digit(tail[end])) ++end;
  if (end == at) malformed(pdf_path, "no startxref");
  return std::strtoull(tail.substr(at, end - at).c_str(), nullptr, 10);
}

// What the update needs of the written document, read by libqpdf: the
// catalog with the viewer's settings, the trailer's other keys, the next free
// object number.
struct Document {
  std::uint64_t root = 0;
  std::string catalog;  // the catalog's new dictionary
  std::uint64_t size = 0;
  std::uint64_t previous_xref = 0;
  bool xref_stream = false;
  std::string trailer_keys;  // "/Root 27 0 R /Info 26 0 R ..." without the brackets
  // Objects the cross-reference section lists at an offset where they are not:
  // cairo numbers some objects it never writes. The update marks them free.
  std::vector<std::uint64_t> unwritten;
  // Each page's object number and, for a page that holds links, its dictionary
  // written again with the links' annotations, numbered from `size` on.
  std::vector<std::uint64_t> pages;
  std::vector<std::string> page_dicts;
  std::vector<std::string> annotations;  // the new objects, numbered size, size + 1, ...
};

std::string real(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

// The links' annotations (each with an explicit /Dest: the target page, its left
// margin and the target's top edge, so a viewer follows it whatever the drawing
// library wrote for links of its own) and the pages that hold them, written again.
// The document's pages in order, as handles whose objects are read only when
// used: the kids of the page tree's root when they are all its pages (cairo
// writes one flat level, whose /Count is then the number of kids), else
// libqpdf's walk of the whole tree, which reads every page.
std::vector<QPDFObjectHandle> page_handles(QPDF& pdf) {
  QPDFObjectHandle tree = pdf.getRoot().getKey("/Pages");
  QPDFObjectHandle kids = tree.getKey("/Kids");
  QPDFObjectHandle count = tree.getKey("/Count");
  if (kids.isArray() && count.isInteger() && count.getIntValue() == kids.getArrayNItems()) {
    return kids.getArrayAsVector();
  }
  std::vector<QPDFObjectHandle> pages;
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
    pages.push_back(page.getObjectHandle());
  }
  return pages;
}

void add_links(QPDF& pdf, const std::vector<PageLink>& links, Document& doc,
               const std::string& pdf_path) {
  const std::vector<QPDFObjectHandle> pages = page_handles(pdf);
  doc.pages.reserve(pages.size());
  for (const QPDFObjectHandle& page : pages) {
    if (!page.isIndirect() || page.getGeneration() != 0) {
      malformed(pdf_path, "a page that is no object of generation 0");
    }
    doc.pages.push_back(static_cast<std::uint64_t>(page.getObjectID()));
  }
  doc.page_dicts.assign(pages.size(), "");
  std::vector<std::string> added(pages.size());
  for (const PageLink& link : links) {
    if (link.page >= pages.size() || link.target_page >= pages.size()) {
      malformed(pdf_path, "a link is on no page or leads to none");
    }
    const std::uint64_t object = doc.size + doc.annotations.size();
    doc.annotations.push_back(
        "<< /Type /Annot /Subtype /Link /Rect [ " + real(link.x) + " " +
        real(kPageHeight - link.y - link.height) + " " + real(link.x + link.width) + " " +
        real(kPageHeight - link.y) + " ] /Border [ 0 0 0 ] /Dest [ " +
        std::to_string(doc.pages[link.target_page]) + " 0 R /XYZ " + real(kMargin) + " " +
        real(kPageHeight - link.target_y) + " null ] >>");
    added[link.page] += " " + std::to_string(object) + " 0 R";
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    if (added[i].empty()) continue;
    QPDFObjectHandle page = pages[i];
    std::string annots;
    QPDFObjectHandle existing = page.getKey("/Annots");
    if (existing.isArray()) {
      for (int k = 0; k < existing.getArrayNItems(); ++k) {
        annots += " " + existing.getArrayItem(k).unparse();
      }
    }
    QPDFObjectHandle copy = page.shallowCopy();
    copy.removeKey("/Annots");
    std::string dict = copy.unparse();
    // The dictionary's closing ">>" takes the new /Annots before it.
    const size_t close = dict.rfind(">>");
    if (close == std::string::npos) malformed(pdf_path, "a page that is no dictionary");
    dict.insert(close, " /Annots [" + annots + added[i] + " ] ");
    doc.page_dicts[i] = dict;
  }
}

// Whether the object `object` (generation `generation`) begins at `offset`.
bool object_at(int fd, std::uint64_t offset, int object, int generation,
               const std::string& pdf_path) {
  const std::string head = read_at(fd, offset, 32, pdf_path);
  const std::string expected = std::to_string(object) + " " + std::to_string(generation) + " obj";
  return head.compare(0, expected.size(), expected) == 0;
}

Document read_document(int fd, std::uint64_t size, const std::vector<PageLink>& links,
                       const std::string& pdf_path) {
  Document doc;
  doc.previous_xref = last_xref_offset(fd, size, pdf_path);
  doc.xref_stream = read_at(fd, doc.previous_xref, 4, pdf_path) != "xref";
  const int copy = ::dup(fd);
  if (copy < 0) throw Failure(system_error_text("cannot read back " + pdf_path, errno));
  // Outlives the QPDF below, which reads from it while it is used.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(::fdopen(copy, "rb"), std::fclose);
  if (!file) {
    const int err = errno;
    ::close(copy);
    throw Failure(system_error_text("cannot read back " + pdf_path, err));
  }
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(pdf_path.c_str(), file.get(), false);
    QPDFObjectHandle root = pdf.getRoot();
    doc.root = static_cast<std::uint64_t>(root.getObjectID());
    if (root.getGeneration() != 0) malformed(pdf_path, "a catalog of generation other than 0");
    QPDFObjectHandle catalog = root.shallowCopy();
    catalog.replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
    catalog.replaceKey("/Lang", QPDFObjectHandle::newString("zh-CN"));
    doc.catalog = catalog.unparse();
    for (const auto& [id, entry] : pdf.getXRefTable()) {
      if (entry.getType() == 1 && !object_at(fd, static_cast<std::uint64_t>(entry.getOffset()),
                                             id.getObj(), id.getGen(), pdf_path)) {
        doc.unwritten.push_back(static_cast<std::uint64_t>(id.getObj()));
      }
    }
    QPDFObjectHandle trailer = pdf.getTrailer();
    doc.size = static_cast<std::uint64_t>(trailer.getKey("/Size").getIntValue());
    for (const char* key : {"/Root", "/Info", "/ID", "/Encrypt"}) {
      if (trailer.hasKey(key)) {
        doc.trailer_keys += std::string(" ") + key + " " + trailer.getKey(key).unparse();
      }
    }
    if (doc.size != 0) add_links(pdf, links, doc, pdf_path);
  } catch (const Failure&) {
    throw;
  } catch (const std::exception& e) {
    throw Failure("cannot read back " + pdf_path + ": qpdf: " + e.what());
  }
  if (doc.root == 0 || doc.size == 0) malformed(pdf_path, "no catalog");
  return doc;
}

std::string number(std::uint64_t value) { return std::to_string(value); }

// Appends to the written file, counting where each object begins.
class Appender {
 public:
  Appender(int fd, std::uint64_t offset, const std::string& pdf_path)
      : fd_(fd), offset_(offset), pdf_path_(pdf_path) {}
  void write(std::string_view bytes) {
    write_all(fd_, bytes, pdf_path_);
    offset_ += bytes.size();
  }
  std::uint64_t offset() const { return offset_; }

 private:
  int fd_;
  std::uint64_t offset_;
  const std::string& pdf_path_;
};

void write_image(Appender& out, std::uint64_t object, const PassedImage& passed) {
  const ImageFile& file = *passed.file;
  const PngFacts& facts = *passed.facts;
  const std::string width = number(facts.size.width);
  out.write(number(object) + " 0 obj\n<< /Type /XObject /Subtype /Image /Width " + width +
            " /Height " + number(facts.size.height) + " /ColorSpace " +
            (facts.colors == 3 ? "/DeviceRGB" : "/DeviceGray") +
            " /BitsPerComponent 8 /Interpolate true /Filter /FlateDecode /DecodeParms << "
            "/Predictor 15 /Colors " +
            number(static_cast<std::uint64_t>(facts.colors)) + " /BitsPerComponent 8 /Columns " +
            width + " >> /Length " + number(facts.idat_bytes) + " >>\nstream\n");
  std::uint64_t copied = 0;
  copy_idat(file, true, facts, [&](std::string_view data) {
    out.write(data);
    copied += data.size();
  });
  if (copied != facts.idat_bytes) {
    throw Failure("cannot read image " + file.shown +
                  ": the file changed while the PDF was written");
  }
  out.write("\nendstream\nendobj\n");
}

// An entry of the update's cross-reference section marking its object free.
constexpr std::uint64_t kFree = ~std::uint64_t{0};

// The update's cross-reference section for `entries` (object number, offset or
// kFree), in the form the document's last section has, then its trailer.
void write_xref(Appender& out, std::vector<std::pair<std::uint64_t, std::uint64_t>> entries,
                const Document& doc) {
  if (!doc.xref_stream) {
    std::sort(entries.begin(), entries.end());
    const std::uint64_t at = out.offset();
    std::string table = "xref\n";
    char line[32];
    for (const auto& [object, offset] : entries) {
      if (offset == kFree) {
        std::snprintf(line, sizeof line, "0000000000 00001 f \n");
      } else {
        std::snprintf(line, sizeof line, "%010llu 00000 n \n",
                      static_cast<unsigned long long>(offset));
      }
      table += number(object) + " 1\n" + line;
    }
    out.write(table + "trailer\n<< /Size " + number(doc.size) + doc.trailer_keys + " /Prev " +
              number(doc.previous_xref) + " >>\nstartxref\n" + number(at) + "\n%%EOF\n");
    return;
  }
  // A cross-reference stream of its own, the next free object: 1 byte type,
  // 8 bytes offset, 2 bytes generation per entry, unfiltered.
  const std::uint64_t self = doc.size;
  const std::uint64_t at = out.offset();
  entries.emplace_back(self, at);
  std::sort(entries.begin(), entries.end());
  std::string index, rows;
  for (const auto& [object, offset] : entries) {
    index += " " + number(object) + " 1";
    if (offset == kFree) {
      rows += std::string(10, '\0') + '\x01';  // free, next free 0, generation 1
      continue;
    }
    rows += '\x01';
    for (int shift = 56; shift >= 0; shift -= 8) {
      rows += static_cast<char>((offset >> shift) & 0xFF);
    }
    rows += std::string(2, '\0');
  }
  out.write(number(self) + " 0 obj\n<< /Type /XRef /Size " + number(self + 1) +
            " /W [ 1 8 2 ] /Index [" + index + " ] /Length " + number(rows.size()) +
            doc.trailer_keys + " /Prev " + number(doc.previous_xref) + " >>\nstream\n");
  out.write(rows);
  out.write("\nendstream\nendobj\nstartxref\n" + number(at) + "\n%%EOF\n");
}

}  // namespace

CairoSurface placeholder_image(size_t index) {
  CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
  auto bytes = std::make_unique<std::string>(placeholder_jpeg(index));
  const cairo_status_t status = cairo_surface_set_mime_data(
      surface.get(), CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char*>(bytes->data()),
      bytes->size(), delete_bytes, bytes.get());
  if (status != CAIRO_STATUS_SUCCESS) {
    throw Failure(std::string("cannot lay out the PDF: cairo: ") + cairo_status_to_string(status));
  }
  [[maybe_unused]] const std::string* owned_by_cairo = bytes.release();  // freed with the surface
  return surface;
}

void assemble_pdf(int written, int readable, std::uint64_t size,
                  const std::vector<PassedImage>& images, const std::vector<PageLink>& links,
                  const std::string& pdf_path) {
  const std::vector<std::uint64_t> objects =
      find_placeholders(readable, size, images.size(), pdf_path);
  Document doc = read_document(readable, size, links, pdf_path);
  Appender out(written, size, pdf_path);
  out.write("\n");
  std::vector<std::pair<std::uint64_t, std::uint64_t>> entries;
  entries.reserve(images.size() + 2);
  for (size_t i = 0; i < images.size(); ++i) {
    entries.emplace_back(objects[i], out.offset());
    write_image(out, objects[i], images[i]);
  }
  entries.emplace_back(doc.root, out.offset());
  out.write(number(doc.root) + " 0 obj\n" + doc.catalog + "\nendobj\n");
  for (size_t i = 0; i < doc.page_dicts.size(); ++i) {
    if (doc.page_dicts[i].empty()) continue;
    entries.emplace_back(doc.pages[i], out.offset());
    out.write(number(doc.pages[i]) + " 0 obj\n" + doc.page_dicts[i] + "\nendobj\n");
  }
  for (size_t i = 0; i < doc.annotations.size(); ++i) {
    entries.emplace_back(doc.size + i, out.offset());
    out.write(number(doc.size + i) + " 0 obj\n" + doc.annotations[i] + "\nendobj\n");
  }
  doc.size += doc.annotations.size();
  for (const std::uint64_t object : doc.unwritten) {
    const bool replaced = std::any_of(entries.begin(), entries.end(), [object](const auto& entry) {
      return entry.first == object;
    });
    if (!replaced) entries.emplace_back(object, kFree);
  }
  write_xref(out, std::move(entries), doc);
}

}  // namespace kelmotra::pdf
