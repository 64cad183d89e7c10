/*
 * Turns Markdown into the flat list of blocks that the PDF shows. read_document runs md4c with a
 * Builder as user data, and the callbacks forward each event to it. The Builder keeps one current
 * block; incoming text goes to that block, to the last cell of the open table, to an image's
 * alternative text or to the collected HTML, depending on its state members. Blocks are added in
 * source order, and the nesting of lists survives only as a depth and a bullet mark on each block.
 */
#include "pdf/document.h"

#include <md4c.h>

#include <cctype>

#include "base/display_text.h"
#include "base/failure.h"
#include "base/percent_encoding.h"
#include "pdf/img_tag.h"
#include "pdf/text_decoding.h"

namespace kelmotra::pdf {
namespace {

// Takes a copy to lower its case; only these three spellings match, so "<BR/>" does and a tag with
// attributes does not.
bool is_line_break_tag(std::string tag) {
  for (char& c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tag == "<br>" || tag == "<br/>" || tag == "<br />";
}

// The attribute's text with the entities md4c marked decoded.
std::string attribute_text(const MD_ATTRIBUTE& attribute) {
  std::string out;
  // The offsets end with one equal to the size, which stops the loop and makes i + 1 readable.
  // "a&amp;b" has offsets 0, 1, 6, 7: three pieces, of which the middle one is decoded.
  for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i) {
    MD_OFFSET from = attribute.substr_offsets[i];
    std::string piece(attribute.text + from, attribute.substr_offsets[i + 1] - from);
    out += attribute.substr_types[i] == MD_TEXT_ENTITY ? decode_entity(piece) : piece;
  }
  return out;
}

// Collects blocks from the parser's callbacks.
class Builder {
 public:
  // Both arguments are kept as references and must outlive the builder.
  Builder(const std::string& markdown, const std::vector<TextColour>& colours)
      : markdown_(markdown), colours_(colours) {}

  std::vector<Block> blocks;

  // The colour of the source text at `at`, when a coloured stretch holds it.
  const TextColour* colour_at(const MD_CHAR* at) const {
    // md4c may pass text from its own constants, such as a line break, instead of a part of the
    // source; that has no colour.
    if (at < markdown_.data() || at >= markdown_.data() + markdown_.size()) return nullptr;
    const auto offset = static_cast<size_t>(at - markdown_.data());
    for (const TextColour& colour : colours_) {
      // The end is exclusive: offset 5 with length 3 covers 5, 6 and 7. Where stretches overlap,
      // the first in the list wins.
      if (offset >= colour.offset && offset < colour.offset + colour.length) return &colour;
    }
    return nullptr;
  }

  void enter_block(MD_BLOCKTYPE type, void* detail) {
    switch (type) {
      case MD_BLOCK_UL:
      case MD_BLOCK_OL:
        // The outer item's text may still be open, but its depth was fixed when it was opened; the
        // first inner item closes it.
        ++depth_;
        break;
      case MD_BLOCK_LI:
        // Set before open, which takes the bullet for the new block. In a loose item a paragraph
        // event follows at once: its open finds this block empty, gets the bullet back and passes
        // it to the real paragraph.
        bullet_pending_ = true;
        open(BlockKind::Paragraph);  // a tight item sends its text without a paragraph
        break;
      case MD_BLOCK_H:
        open(BlockKind::Heading);
        current_.level = static_cast<int>(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
        break;
      case MD_BLOCK_P:
        open(BlockKind::Paragraph);
        break;
      case MD_BLOCK_CODE:
        open(BlockKind::Code);
        break;
      case MD_BLOCK_HTML:
        open(BlockKind::Paragraph);
        in_html_block_ = true;
        html_.clear();
        break;
      case MD_BLOCK_TABLE:
        // Closing first returns the bullet of a still empty item, so that take_bullet can give it
        // to the table.
        close();
        table_ =
            Block{BlockKind::Table, 0, depth_, take_bullet(), {}, "", 0, 0, "", Align::Left, {}};
        in_table_ = true;
        break;
      case MD_BLOCK_THEAD:
        in_head_ = true;
        break;
      case MD_BLOCK_TBODY:
        in_head_ = false;
        break;
      case MD_BLOCK_TR:
        table_.table.rows.emplace_back();
        if (in_head_) ++table_.table.header_rows;
        break;
      case MD_BLOCK_TH:
      case MD_BLOCK_TD:
        table_.table.rows.back().emplace_back();
        // The first row alone sets the column alignments; later rows would only add them again.
        if (table_.table.rows.size() == 1) {
          table_.table.columns.push_back(align_of(static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align));
        }
        break;
      case MD_BLOCK_HR:
        close();
        blocks.push_back(
            Block{BlockKind::Rule, 0, depth_, take_bullet(), {}, "", 0, 0, "", Align::Left, {}});
        break;
      default:
        break;
    }
  }

  void leave_block(MD_BLOCKTYPE type) {
    switch (type) {
      case MD_BLOCK_TABLE:
        // Cells do not pass through close, so their text gets its display form here.
        for (auto& row : table_.table.rows) {
          for (auto& cell : row) {
            for (TextRun& run : cell) run.text = display_text(run.text);
          }
        }
        blocks.push_back(std::move(table_));
        in_table_ = false;
        in_head_ = false;
        break;
      case MD_BLOCK_UL:
      case MD_BLOCK_OL:
        close();
        --depth_;
        break;
      case MD_BLOCK_HTML:
        in_html_block_ = false;
        if (auto tag = read_img_tag(html_)) {
          // The bullet was taken by the paragraph opened when the HTML block began, so it is
          // carried over from there.
          current_ =
              Block{BlockKind::Logo, 0, depth_, current_.bullet, {}, "", 0, 0, "", Align::Left, {}};
          current_.path = percent_decode(tag->src);
          current_.width = tag->width;
          current_.height = tag->height;
          current_.alt = tag->alt;
          // Added directly because a logo has no runs and close would drop it as empty; clearing
          // open_ then ends the block.
          blocks.push_back(current_);
          open_ = false;
        } else {
          while (!html_.empty() && html_.back() == '\n') html_.pop_back();
          // HTML that is not an image tag is shown as it was written.
          current_.runs.push_back({html_, false});
          close();
        }
        break;
      case MD_BLOCK_CODE:
        // Each code line arrives with its newline, so "a\nb\n" would end in a blank line; inner
        // newlines stay.
        while (!current_.runs.empty() && !current_.runs.back().text.empty() &&
               current_.runs.back().text.back() == '\n') {
          current_.runs.back().text.pop_back();
        }
        close();
        break;
      case MD_BLOCK_H:
      case MD_BLOCK_P:
      case MD_BLOCK_LI:
        close();
        break;
      default:
        break;
    }
  }

  void enter_span(MD_SPANTYPE type, void* detail) {
    // A count and not a flag, since strong spans can nest: the text stays bold until the outermost
    // one ends.
    if (type == MD_SPAN_STRONG) ++bold_;
    if (type == MD_SPAN_A) {
      link_ = percent_decode(attribute_text(static_cast<MD_SPAN_A_DETAIL*>(detail)->href));
    }
    if (type == MD_SPAN_IMG && in_table_) return;  // a cell shows its alternative text
    if (type == MD_SPAN_IMG) {
      // The image stands as its own block; the text around it continues after it.
      BlockKind kind = current_.kind;
      // Closing here keeps the order of text, image, text. If no text came before, the item's
      // bullet returns and goes to the image.
      close();
      Block image{BlockKind::Image, 0, depth_, take_bullet(), {}, "", 0, 0, "", Align::Left, {}};
      image.path = percent_decode(attribute_text(static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src));
      blocks.push_back(image);
      // Kept as an index because a pointer into blocks would not survive the vector's growth.
      image_block_ = blocks.size() - 1;
      ++in_image_;
      open(kind);
    }
  }

  void leave_span(MD_SPANTYPE type) {
    if (type == MD_SPAN_STRONG) --bold_;
    if (type == MD_SPAN_A) link_.clear();
    // Has the same table condition as enter_span, so the count is lowered only where it was
    // raised.
    if (type == MD_SPAN_IMG && !in_table_) --in_image_;
  }

  void text(MD_TEXTTYPE type, const std::string& text, const TextColour* colour = nullptr) {
    colour_ = colour;
    // The order of the tests matters: text inside an HTML block or an image must not reach append,
    // which would put it into a run.
    if (in_html_block_) {
      html_ += text;
      return;
    }
    if (in_image_ > 0) {  // the alternative text: shown only where no image can be
      blocks[image_block_].alt += display_text(text);
      return;
    }
    switch (type) {
      case MD_TEXT_NULLCHAR:
        append("\uFFFD");
        break;
      case MD_TEXT_BR:
        append("\n");
        break;
      case MD_TEXT_SOFTBR:
        append(" ");
        break;
      case MD_TEXT_ENTITY:
        append(decode_entity(text));
        break;
      case MD_TEXT_HTML:
        append(is_line_break_tag(text) ? "\n" : text);
        break;
      default:
        append(text);
        break;
    }
  }

 private:
  void open(BlockKind kind) {
    close();
    current_ = Block{kind, 0, depth_, take_bullet(), {}, "", 0, 0, "", Align::Left, {}};
    open_ = true;
  }

  // Ends the open block, keeping it when it holds text.
  void close() {
    // Makes a second call harmless, so callers need not know whether a block is open.
    if (!open_) return;
    open_ = false;
    bool empty = true;
    // Only blocks without a single character count as empty; a run of spaces is kept.
    for (const TextRun& run : current_.runs) empty = empty && run.text.empty();
    if (!empty) {
      // Text from the data root may hold bytes that are not UTF-8; cairo and
      // pango take only UTF-8, so the block is shown through the display form.
      for (TextRun& run : current_.runs) run.text = display_text(run.text);
      blocks.push_back(current_);
    } else if (current_.bullet) {
      bullet_pending_ = true;  // the item's bullet goes to its first shown block
    }
  }

  void append(const std::string& text) {
    std::vector<TextRun>* runs = nullptr;
    if (in_table_) {
      // Without a cell there is nowhere to put the text, and back() on an empty vector is
      // undefined.
      if (table_.table.rows.empty() || table_.table.rows.back().empty()) return;
      runs = &table_.table.rows.back().back();
    } else {
      // Needed when a tight item goes on after a code block: its text then comes without a
      // paragraph event.
      if (!open_) open(BlockKind::Paragraph);
      runs = &current_.runs;
    }
    const bool bold = bold_ > 0;
    const bool coloured = colour_ != nullptr;
    const unsigned rgb = coloured ? colour_->rgb : 0;
    // md4c splits text at entities and the like; joining equal neighbours turns the three parts of
    // "a&amp;b" back into one run.
    if (!runs->empty() && runs->back().bold == bold && runs->back().coloured == coloured &&
        runs->back().rgb == rgb && runs->back().link == link_) {
      runs->back().text += text;
    } else {
      runs->push_back({text, bold, coloured, rgb, link_});
    }
  }

  static Align align_of(MD_ALIGN align) {
    switch (align) {
      case MD_ALIGN_CENTER:
        return Align::Centre;
      case MD_ALIGN_RIGHT:
        return Align::Right;
      default:
        return Align::Left;
    }
  }

  // Clears the mark as it reads it, so that one item shows one bullet.
  bool take_bullet() {
    bool bullet = bullet_pending_;
    bullet_pending_ = false;
    return bullet;
  }

  const std::string& markdown_;
  const std::vector<TextColour>& colours_;
  const TextColour* colour_ = nullptr;
  // Still readable after close; open_ tells whether it is yet to be added.
  Block current_;
  bool open_ = false;
  int depth_ = 0;
  int bold_ = 0;
  int in_image_ = 0;
  size_t image_block_ = 0;
  bool bullet_pending_ = false;
  bool in_html_block_ = false;
  std::string html_;
  std::string link_;  // the destination of the open link, "" outside links
  Block table_;       // the open table
  bool in_table_ = false;
  bool in_head_ = false;
};

int on_enter_block(MD_BLOCKTYPE type, void* detail, void* user) {
  static_cast<Builder*>(user)->enter_block(type, detail);
  // Zero tells md4c to go on; any other value would abort the parse.
  return 0;
}
int on_leave_block(MD_BLOCKTYPE type, void* /*detail*/, void* user) {
  static_cast<Builder*>(user)->leave_block(type);
  return 0;
}
int on_enter_span(MD_SPANTYPE type, void* detail, void* user) {
  static_cast<Builder*>(user)->enter_span(type, detail);
  return 0;
}
int on_leave_span(MD_SPANTYPE type, void* /*detail*/, void* user) {
  static_cast<Builder*>(user)->leave_span(type);
  return 0;
}
int on_text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* user) {
  Builder* builder = static_cast<Builder*>(user);
  // The colour is looked up by the original pointer, since the copied string no longer shows its
  // place in the source.
  builder->text(type, std::string(text, size), builder->colour_at(text));
  return 0;
}

}  // namespace

// The offsets in `colours` are byte positions in exactly this `markdown`.
std::vector<Block> read_document(const std::string& markdown,
                                 const std::vector<TextColour>& colours, bool tables) {
  MD_PARSER parser{};
  parser.abi_version = 0;
  parser.flags = report_markdown_flags(tables);
  parser.enter_block = on_enter_block;
  parser.leave_block = on_leave_block;
  parser.enter_span = on_enter_span;
  parser.leave_span = on_leave_span;
  parser.text = on_text;
  Builder builder(markdown, colours);
  // The callbacks never abort, so a non-zero result is the parser's own failure; the blocks
  // collected so far are then discarded.
  if (md_parse(markdown.data(), static_cast<MD_SIZE>(markdown.size()), &parser, &builder) != 0) {
    throw Failure("cannot lay out the report's PDF: the Markdown parser failed");
  }
  return builder.blocks;
}

}  // namespace kelmotra::pdf
