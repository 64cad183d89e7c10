#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pdf/document.h"
#include "pdf/page_layout.h"
#include "pdf/page_link.h"

namespace kelmotra::pdf {

// Links in the text whose destination is a figure drawn in the document
// ("[图 17](images/memory.png)", written as that image's own line writes it):
// in the PDF each leads to its figure's page and tells it, "图 17，第 23 页".
// Any other link's destination is dropped; its text stays.
class FigureLinks {
 public:
  // Where a figure stands: its page (0-based among all pages) and its top
  // edge there, in points from the page's top.
  using Place = std::pair<size_t, double>;
  using PlaceOf = std::function<std::optional<Place>(size_t figure_block)>;

  // Finds the figure links of `blocks` (paragraphs, headings, table cells) whose
  // destination names an Image block that `pictures` has present, draws them in
  // the link colour and appends to each the run "，第 0 页", for set_pages to fill.
  FigureLinks(std::vector<Block>& blocks, const std::vector<Picture>& pictures);

  bool empty() const { return links_.empty(); }
  // The blocks whose text holds a figure link, in order.
  std::vector<size_t> blocks() const;
  // Writes each figure's page (1-based, as the footers count) into its links'
  // text; returns whether any text changed.
  bool set_pages(std::vector<Block>& blocks, const PlaceOf& place_of) const;
  // The box of every figure link placed on page `page` of `layout` (its pages
  // counted from `first_page`), each leading to its figure's place; one box per
  // line it spans. The page's texts must be shaped (shape_page).
  std::vector<PageLink> boxes(const Layout& layout, size_t page, const std::vector<Block>& blocks,
                              size_t first_page, const PlaceOf& place_of) const;

 private:
  // One link: the block, for a table the cell (row, column), the run that
  // holds its page, and the figure's block.
  struct Link {
    size_t block = 0;
    std::optional<std::pair<size_t, size_t>> cell;
    size_t suffix = 0;
    size_t figure = 0;
  };
  std::vector<Link> links_;
  // The Image blocks links can lead to, each path once: their paths are the
  // blocks' own, looked up in the blocks handed to each call, never copied.
  std::vector<size_t> figures_;
};

}  // namespace kelmotra::pdf
