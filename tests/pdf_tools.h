#pragma once

#include <cairo.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "program_run.h"

// Reading a PDF back with poppler's command-line tools, and test pictures, for the PDF tests.
namespace kelmotra::testing_support {

// Writes a PNG of `width` x `height` pixels: a frame and a diagonal on white.
inline void write_png(const std::string& path, int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.1, 0.3, 0.8);
  cairo_rectangle(cr, 2, 2, width - 4, height - 4);
  cairo_move_to(cr, 0, 0);
  cairo_line_to(cr, width, height);
  cairo_stroke(cr);
  cairo_destroy(cr);
  ASSERT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
  cairo_surface_destroy(surface);
}

inline std::string big_endian_bytes(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

inline std::string png_chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(body.data()),
                          static_cast<uInt>(body.size()));
  return big_endian_bytes(static_cast<std::uint32_t>(data.size())) + body +
         big_endian_bytes(static_cast<std::uint32_t>(crc));
}

// `bytes` as one zlib stream (zlib's compress).
inline std::string deflated(const std::string& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size,
           reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()));
  packed.resize(size);
  return packed;
}

// A PNG of 8-bit samples made by hand: IHDR with `colour_type` and `interlace`,
// PLTE when `palette` is given, one IDAT holding `idat` as it is, IEND.
inline std::string png_with_idat(std::uint32_t width, std::uint32_t height, int colour_type,
                                 int interlace, const std::string& palette,
                                 const std::string& idat) {
  std::string header = big_endian_bytes(width) + big_endian_bytes(height);
  header += {8, static_cast<char>(colour_type), 0, 0, static_cast<char>(interlace)};
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) +
         (palette.empty() ? "" : png_chunk("PLTE", palette)) + png_chunk("IDAT", idat) +
         png_chunk("IEND", "");
}

// The same with `scanlines` deflated (filter bytes included) as its IDAT.
inline std::string png_file(std::uint32_t width, std::uint32_t height, int colour_type,
                            int interlace, const std::string& palette,
                            const std::string& scanlines) {
  return png_with_idat(width, height, colour_type, interlace, palette, deflated(scanlines));
}

// The PNG's IDAT chunks' data together, as a PDF stream may hold it.
inline std::string png_idat(const std::string& png) {
  std::string out;
  for (size_t at = 8; at + 12 <= png.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(png.data() + at);
    const size_t length = (size_t{p[0]} << 24) | (size_t{p[1]} << 16) | (size_t{p[2]} << 8) | p[3];
    if (png.compare(at + 4, 4, "IDAT") == 0) out += png.substr(at + 8, length);
    at += 12 + length;
  }
  return out;
}

// The pixels of the PNG at `path` as cairo decodes them (ARGB, one word a pixel).
inline std::vector<std::uint32_t> png_pixels(const std::string& path) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  std::vector<std::uint32_t> pixels;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    const int width = cairo_image_surface_get_width(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < cairo_image_surface_get_height(surface); ++y) {
      const auto* row =
          reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < width; ++x) pixels.push_back(row[x] | 0xFF000000u);
    }
  }
  cairo_surface_destroy(surface);
  return pixels;
}

// Output of one poppler tool run on `args`; a failed run fails the test.
inline std::string poppler(const std::string& tool, const std::vector<std::string>& args) {
  TempFolder scratch("poppler");
  ProgramOutput result = run_program_file("/usr/bin/" + tool, args, {}, scratch.path());
  EXPECT_EQ(result.status, 0) << tool << ": " << result.err;
  return result.out;
}

// Output of another PDF tool in /usr/bin (qpdf) run on `args`; a failed run fails the test.
inline std::string pdf_tool(const std::string& tool, const std::vector<std::string>& args) {
  return poppler(tool, args);
}

// The PDF's text as pdftotext extracts it; pages `first`..`last` (0: all).
inline std::string pdf_text(const std::string& pdf, int first = 0, int last = 0) {
  std::vector<std::string> args = {"-enc", "UTF-8"};
  if (first > 0) args.insert(args.end(), {"-f", std::to_string(first), "-l", std::to_string(last)});
  args.insert(args.end(), {pdf, "-"});
  return poppler("pdftotext", args);
}

// `text` without any blank, tab, line end or form feed.
inline std::string without_blanks(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') out += c;
  }
  return out;
}

// The text runs a browser shows for `html`: the text between tags, the common
// entities decoded, blanks removed, empty runs dropped.
inline std::vector<std::string> html_text_runs(const std::string& html) {
  std::vector<std::string> runs;
  size_t at = 0;
  while (at < html.size()) {
    size_t open = html.find('<', at);
    std::string text = html.substr(at, open == std::string::npos ? std::string::npos : open - at);
    for (const auto& [entity, character] : std::vector<std::pair<std::string, std::string>>{
             {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}}) {
      for (size_t e; (e = text.find(entity)) != std::string::npos;)
        text.replace(e, entity.size(), character);
    }
    text = without_blanks(text);
    if (!text.empty()) runs.push_back(text);
    if (open == std::string::npos) break;
    size_t close = html.find('>', open);
    at = close == std::string::npos ? html.size() : close + 1;
  }
  return runs;
}

// Checks that every text run of `html` appears in the PDF's text in order, the
// page footers and all blanks set aside (a line may wrap anywhere in the PDF).
inline void expect_same_text(const std::string& html, const std::string& pdf) {
  const std::string text =
      std::regex_replace(without_blanks(pdf_text(pdf)), std::regex("第[0-9]+页/共[0-9]+页"), "");
  size_t at = 0;
  for (const std::string& run : html_text_runs(html)) {
    size_t found = text.find(run, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order in the PDF: " << run;
    at = found + run.size();
  }
}

// One row of `pdfimages -list`.
struct PdfImage {
  int page = 0;
  int width = 0;
  int height = 0;
  std::string type;      // "image", "smask", ...
  std::string encoding;  // "image" (Flate), "jpeg", ...
  int object = 0;
  int x_ppi = 0;
  int y_ppi = 0;
};

inline std::vector<PdfImage> pdf_images(const std::string& pdf) {
  std::istringstream lines(poppler("pdfimages", {"-list", pdf}));
  std::vector<PdfImage> images;
  std::string line;
  for (int n = 0; std::getline(lines, line); ++n) {
    if (n < 2) continue;  // the heading and its rule
    std::istringstream row(line);
    PdfImage image;
    std::string num, color, comp, bpc, interp, generation;
    row >> image.page >> num >> image.type >> image.width >> image.height >> color >> comp >> bpc >>
        image.encoding >> interp >> image.object >> generation >> image.x_ppi >> image.y_ppi;
    images.push_back(image);
  }
  return images;
}

// One outline entry as `pdftohtml -xml` lists it, with its depth (0 at the top).
struct OutlineEntry {
  std::string title;
  int page = 0;
  int depth = 0;
};

// `xml` text with its character entities (&lt; &gt; &amp; &quot; &apos;) read back.
inline std::string xml_text(const std::string& xml) {
  static const std::pair<const char*, char> kEntities[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string text;
  for (size_t at = 0; at < xml.size();) {
    bool entity = false;
    for (const auto& [name, c] : kEntities) {
      if (xml.compare(at, std::strlen(name), name) == 0) {
        text += c;
        at += std::strlen(name);
        entity = true;
        break;
      }
    }
    if (!entity) text += xml[at++];
  }
  return text;
}

// The outline of `pdf`, entry after entry, each title as the PDF holds it.
inline std::vector<OutlineEntry> pdf_outline(const std::string& pdf) {
  std::string xml = poppler("pdftohtml", {"-xml", "-stdout", "-i", "-q", pdf});
  std::vector<OutlineEntry> entries;
  int depth = -1;
  static const std::regex tag(R"re(<outline>|</outline>|<item page="([0-9]+)">([^<]*)</item>)re");
  for (std::sregex_iterator it(xml.begin(), xml.end(), tag), end; it != end; ++it) {
    const std::string whole = (*it)[0];
    if (whole == "<outline>") {
      ++depth;
    } else if (whole == "</outline>") {
      --depth;
    } else {
      entries.push_back({xml_text((*it)[2]), std::stoi((*it)[1]), depth});
    }
  }
  return entries;
}

// The value of `field` ("Title", "Pages", ...) in pdfinfo's report.
inline std::string pdf_info(const std::string& pdf, const std::string& field) {
  std::istringstream lines(poppler("pdfinfo", {pdf}));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(field + ":", 0) != 0) continue;
    size_t value = line.find_first_not_of(' ', field.size() + 1);
    return value == std::string::npos ? "" : line.substr(value);
  }
  return "";
}

}  // namespace kelmotra::testing_support
