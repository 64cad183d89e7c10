#include "pdf/pdf_assembly.h"

// JSON first: other qpdf headers use it in templates, declared only.
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <memory>
#include <qpdf/JSON.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "base/failure.h"
#include "base/file_io.h"
#include "pdf/page_layout.h"

namespace kelmotra::pdf {
namespace {

// The written PDF's bytes going to the file; the first write error is kept.
class FilePipeline : public Pipeline {
 public:
  explicit FilePipeline(int fd) : Pipeline("kelmotra file", nullptr), fd_(fd) {}
  void write(unsigned char const* data, size_t len) override {
    if (error_ == 0) {
      error_ = write_all_or_errno(fd_, std::string_view(reinterpret_cast<const char*>(data), len));
    }
  }
  void finish() override {}
  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

// The first failure of any image's data, kept to be thrown after qpdf returns
// ("" while there is none).
struct ProviderErrors {
  std::string first;
};

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

QPDFObjectHandle image_stream(QPDF& pdf, const PassedImage& image,
                              const std::shared_ptr<ProviderErrors>& errors) {
  QPDFObjectHandle stream = pdf.newStream();
  QPDFObjectHandle dict = stream.getDict();
  dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
  dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(image.facts.size.width));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(image.facts.size.height));
  dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(
                                     image.facts.colors == 3 ? "/DeviceRGB" : "/DeviceGray"));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  // Smooth scaling in viewers, as cairo's own images ask for.
  dict.replaceKey("/Interpolate", QPDFObjectHandle::newBool(true));
  QPDFObjectHandle parms = QPDFObjectHandle::newDictionary();
  parms.replaceKey("/Predictor", QPDFObjectHandle::newInteger(15));
  parms.replaceKey("/Colors", QPDFObjectHandle::newInteger(image.facts.colors));
  parms.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  parms.replaceKey("/Columns", QPDFObjectHandle::newInteger(image.facts.size.width));
  // qpdf asks for the data while it writes: the file is read then, one image at a time.
  const ImageFile file = image.file;
  const PngFacts facts = image.facts;
  stream.replaceStreamData(
      [file, facts, errors](Pipeline* out, bool, bool) {
        try {
          copy_idat(file, true, facts, [out](std::string_view data) {
            out->write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
          });
        } catch (const Failure& e) {
          if (errors->first.empty()) errors->first = e.what();
          return false;
        }
        out->finish();
        return true;
      },
      QPDFObjectHandle::newName("/FlateDecode"), parms);
  return stream;
}

void add_images(QPDF& pdf, const std::vector<PassedImage>& images,
                const std::shared_ptr<ProviderErrors>& errors) {
  std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
  std::vector<std::string> drawing(pages.size());
  for (size_t i = 0; i < images.size(); ++i) {
    const PassedImage& image = images[i];
    if (image.page >= pages.size()) throw Failure("cannot lay out the PDF: an image is on no page");
    QPDFObjectHandle resources = pages[image.page].getAttribute("/Resources", true);
    if (!resources.isDictionary()) {
      resources = QPDFObjectHandle::newDictionary();
      pages[image.page].getObjectHandle().replaceKey("/Resources", resources);
    }
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) {
      xobjects = QPDFObjectHandle::newDictionary();
      resources.replaceKey("/XObject", xobjects);
    }
    const std::string name = "/KmIm" + std::to_string(i);
    xobjects.replaceKey(name, image_stream(pdf, image, errors));
    // In PDF user space: origin at the bottom left, y upwards.
    drawing[image.page] += "q " + number(image.width) + " 0 0 " + number(image.height) + " " +
                           number(image.x) + " " + number(kPageHeight - image.y - image.height) +
                           " cm " + name + " Do Q\n";
  }
  for (size_t page = 0; page < pages.size(); ++page) {
    if (drawing[page].empty()) continue;
    // cairo leaves its flip of the y axis in force at the end of the page: the
    // page's own drawing is closed in q ... Q before the images are added.
    pages[page].addPageContents(pdf.newStream("q\n"), true);
    pages[page].addPageContents(pdf.newStream("Q\n" + drawing[page]), false);
  }
}

QPDFObjectHandle number_array(std::initializer_list<double> values) {
  QPDFObjectHandle array = QPDFObjectHandle::newArray();
  for (double value : values) array.appendItem(QPDFObjectHandle::newReal(number(value)));
  return array;
}

// Adds each link as a link annotation of its page with an explicit /Dest (the
// target page, its left margin and the target's top edge), so a viewer follows
// it whatever the drawing library wrote for links of its own.
void add_links(QPDF& pdf, const std::vector<PageLink>& links) {
  std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
  for (const PageLink& link : links) {
    if (link.page >= pages.size() || link.target_page >= pages.size()) {
      throw Failure("cannot lay out the PDF: a link is on no page or leads to none");
    }
    QPDFObjectHandle page = pages[link.page].getObjectHandle();
    QPDFObjectHandle annotations = page.getKey("/Annots");
    if (!annotations.isArray()) {
      annotations = QPDFObjectHandle::newArray();
      page.replaceKey("/Annots", annotations);
    }
    QPDFObjectHandle destination = QPDFObjectHandle::newArray();
    destination.appendItem(pages[link.target_page].getObjectHandle());
    destination.appendItem(QPDFObjectHandle::newName("/XYZ"));
    destination.appendItem(QPDFObjectHandle::newReal(number(kMargin)));
    destination.appendItem(QPDFObjectHandle::newReal(number(kPageHeight - link.target_y)));
    destination.appendItem(QPDFObjectHandle::newNull());
    QPDFObjectHandle annotation = QPDFObjectHandle::newDictionary();
    annotation.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    annotation.replaceKey("/Subtype", QPDFObjectHandle::newName("/Link"));
    annotation.replaceKey("/Rect", number_array({link.x, kPageHeight - link.y - link.height,
                                                 link.x + link.width, kPageHeight - link.y}));
    annotation.replaceKey("/Border", number_array({0, 0, 0}));
    annotation.replaceKey("/Dest", destination);
    annotations.appendItem(pdf.makeIndirectObject(annotation));
  }
}

void set_viewer_settings(QPDF& pdf) {
  QPDFObjectHandle root = pdf.getRoot();
  root.replaceKey("/PageMode", QPDFObjectHandle::newName("/UseOutlines"));
  root.replaceKey("/Lang", QPDFObjectHandle::newString("zh-CN"));
}

}  // namespace

void assemble_pdf(const std::string& drawn, const std::vector<PassedImage>& images,
                  const std::vector<PageLink>& links, int fd, const std::string& pdf_path) {
  auto errors = std::make_shared<ProviderErrors>();
  FilePipeline file(fd);
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile(pdf_path.c_str(), drawn.data(), drawn.size());
    add_images(pdf, images, errors);
    add_links(pdf, links);
    set_viewer_settings(pdf);
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&file);
    // Streams that are compressed stay as they are; only new content streams are compressed.
    writer.setCompressStreams(true);
    writer.setDecodeLevel(qpdf_dl_none);
    writer.setRecompressFlate(false);
    writer.write();
  } catch (const Failure&) {
    throw;
  } catch (const std::exception& e) {
    if (!errors->first.empty()) throw Failure(errors->first);
    throw Failure("cannot write " + pdf_path + ": qpdf: " + e.what());
  }
  if (!errors->first.empty()) throw Failure(errors->first);
  if (file.error() != 0) throw Failure(system_error_text("cannot write " + pdf_path, file.error()));
}

}  // namespace kelmotra::pdf
