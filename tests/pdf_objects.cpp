/*
 * Reads a PDF back through libqpdf so tests can check what was drawn rather than how. Each
 * function opens the document itself and shares no state with the other. One walks the link
 * annotations and turns destination page objects into page numbers; the other splits a page's
 * content stream at blanks and follows path operators up to the one that paints or drops the path.
 */
#include "pdf_objects.h"

// JSON first: other qpdf headers use it in templates, declared only.
#include <memory>
#include <qpdf/JSON.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAnnotationObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

namespace kelmotra::testing_support {

std::vector<PdfLink> pdf_links(const std::string& path) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
  // Pages are matched by object and generation number, so a destination that is not an indirect
  // reference to a listed page gives 0.
  auto page_of = [&pages](const QPDFObjectHandle& page) {
    for (size_t i = 0; i < pages.size(); ++i) {
      if (page.isIndirect() && pages[i].getObjectHandle().getObjGen() == page.getObjGen()) {
        return static_cast<int>(i) + 1;
      }
    }
    return 0;
  };
  std::vector<PdfLink> links;
  for (size_t i = 0; i < pages.size(); ++i) {
    for (QPDFAnnotationObjectHelper& annotation : pages[i].getAnnotations("/Link")) {
      QPDFObjectHandle dict = annotation.getObjectHandle();
      PdfLink link;
      link.page = static_cast<int>(i) + 1;
      QPDFObjectHandle::Rectangle box = dict.getKey("/Rect").getArrayAsRectangle();
      link.left = box.llx;
      link.bottom = box.lly;
      link.right = box.urx;
      link.top = box.ury;
      QPDFObjectHandle destination = dict.getKey("/Dest");
      QPDFObjectHandle action = dict.getKey("/A");
      // A link may carry its target directly or inside a GoTo action; the action counts only when
      // there is no direct array.
      if (!destination.isArray() && action.isDictionary() &&
          action.getKey("/S").isNameAndEquals("/GoTo")) {
        destination = action.getKey("/D");
      }
      // In [page /XYZ left top zoom] item 3 is the top edge; shorter arrays leave both target
      // fields at 0.
      if (destination.isArray() && destination.getArrayNItems() >= 4) {
        link.target_page = page_of(destination.getArrayItem(0));
        link.target_top = destination.getArrayItem(3).getNumericValue();
      }
      links.push_back(link);
    }
  }
  return links;
}

std::vector<std::vector<std::string>> filled_paths(const std::string& path, int page) {
  QPDF pdf;
  pdf.processFile(path.c_str());
  std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
  Pl_Buffer buffer("contents");
  // Page 0 wraps to a huge index, so at() throws.
  pages.at(static_cast<size_t>(page - 1)).pipeContents(&buffer);
  std::unique_ptr<Buffer> bytes(buffer.getBuffer());
  const std::string content(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize());
  std::vector<std::vector<std::string>> filled;
  std::vector<std::string> current;
  bool in_text = false;
  std::string token;
  for (size_t at = 0; at <= content.size(); ++at) {
    // One blank past the end flushes the last token.
    const char c = at < content.size() ? content[at] : ' ';
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
      token += c;
      continue;
    }
    if (token == "BT") in_text = true;
    if (token == "ET") in_text = false;
    // Operators between BT and ET are ignored. Outside, "0 0 9 5 re f" records {"re"}, while "re
    // S" or "re n" records nothing.
    if (!in_text) {
      if (token == "m" || token == "l" || token == "c" || token == "re" || token == "h") {
        current.push_back(token);
      } else if (token == "f" || token == "f*" || token == "B" || token == "b") {
        filled.push_back(current);
        current.clear();
      } else if (token == "S" || token == "s" || token == "n") {
        current.clear();
      }
    }
    token.clear();
  }
  return filled;
}

}  // namespace kelmotra::testing_support
