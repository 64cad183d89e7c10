/*
 * Turns the text of one collectd configuration file into a tree of items. The scanner cuts the
 * text into tokens that carry their line number, and the parser holds one token of look-ahead,
 * chooses by its kind and calls advance() for the next. Each nested block is one recursive call of
 * parse_statements, whose list becomes the children of that block. A syntax error in either class
 * throws, so the caller gets the whole tree or nothing.
 */
#include "collectd/collectd_config_syntax.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

namespace kelmotra {
namespace {

// The deepest nesting of blocks a file may have: collectd's own configurations
// use a handful of levels; the parser recurses once per level.
constexpr int kMaxBlockDepth = 64;

// The slash is left out on purpose: a bare path then yields a Slash token, which the parser can
// reject with a hint to quote it.
bool is_word_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         c == '.' || c == '+' || c == '-' || c == ':';
}

bool is_number(const std::string& word) {
  if (word.empty()) return false;
  char* end = nullptr;
  (void)std::strtod(word.c_str(), &end);
  // strtod also accepts words such as "inf" and "nan", which this test turns away. Hexadecimal
  // digits are outside the list, so "0x1F" passes through the second condition instead.
  bool plain_digits = word.find_first_not_of("0123456789+-.eExX") == std::string::npos ||
                      (word.size() > 2 && (word[1] == 'x' || word[1] == 'X'));
  return plain_digits && end != nullptr && *end == '\0';
}

// Sees bare words only. The flag words are compared with case, so "True" stays text, the default
// kind.
CollectdValue classify_word(const std::string& word) {
  CollectdValue v;
  v.text = word;
  if (word == "true" || word == "yes" || word == "on") {
    v.kind = CollectdValue::Kind::Flag;
    v.flag = true;
  } else if (word == "false" || word == "no" || word == "off") {
    v.kind = CollectdValue::Kind::Flag;
  } else if (is_number(word)) {
    v.kind = CollectdValue::Kind::Number;
  }
  return v;
}

// The tokens of collectd's configuration language, read one at a time: blanks,
// "# comments" and a backslash before a line break are skipped.
class Scanner {
 public:
  enum class Kind : std::uint8_t { Word, Quoted, Open, Close, Slash, EndOfLine, EndOfFile };
  struct Token {
    Kind kind;
    std::string text;
    int line;
  };

  explicit Scanner(std::string source) : source_(std::move(source)) {}

  Token next() {
    for (;;) {
      if (pos_ >= source_.size()) return {Kind::EndOfFile, "", line_};
      char c = source_[pos_];
      if (c == ' ' || c == '\t' || c == '\b' || c == '\r') {
        ++pos_;
      } else if (c == '#') {
        while (pos_ < source_.size() && source_[pos_] != '\n') ++pos_;
      } else if (c == '\\' && continues_line()) {
        ++line_;
      } else {
        break;
      }
    }
    // Taken before line_ moves on, so an EndOfLine token carries the number of the line it ends
    // and errors found there name the right line.
    const int at = line_;
    char c = source_[pos_];
    if (c == '\n') {
      ++pos_;
      ++line_;
      return {Kind::EndOfLine, "", at};
    }
    if (c == '<') return single(Kind::Open, at);
    if (c == '>') return single(Kind::Close, at);
    if (c == '/') return single(Kind::Slash, at);
    if (c == '"') return quoted(at);
    if (!is_word_char(c)) {
      throw CollectdSyntaxError(at, std::string("unexpected character '") + c + "'");
    }
    size_t start = pos_;
    while (pos_ < source_.size() && is_word_char(source_[pos_])) ++pos_;
    return {Kind::Word, source_.substr(start, pos_ - start), at};
  }

 private:
  // A backslash followed by a line break (LF or CR LF) joins the two lines.
  bool continues_line() {
    // Moves pos_ only on success and leaves counting the line to the caller. On failure the
    // backslash is still unread, and next() reports it as an unexpected character.
    size_t after = pos_ + 1;
    if (after < source_.size() && source_[after] == '\r') ++after;
    if (after < source_.size() && source_[after] == '\n') {
      pos_ = after + 1;
      return true;
    }
    return false;
  }

  Token single(Kind kind, int at) {
    ++pos_;
    return {kind, "", at};
  }

  // A quoted string: a backslash keeps the next character as it is (so \" and
  // \\ are a quote and a backslash) and drops a line break after it.
  Token quoted(int at) {
    ++pos_;
    std::string text;
    while (pos_ < source_.size() && source_[pos_] != '"') {
      char c = source_[pos_++];
      if (c == '\n') ++line_;
      // The character after the backslash is taken without the loop's test for a quote, which is
      // how \" stays inside the string. A line break there is dropped instead: "ab", backslash,
      // break, "cd" gives "abcd".
      if (c == '\\' && pos_ < source_.size()) {
        if (continues_line_inside()) continue;
        c = source_[pos_++];
        if (c == '\n') ++line_;
      }
      text += c;
    }
    // The string may have run over many lines to the end of the text, so the error names the line
    // of the opening quote.
    if (pos_ >= source_.size()) throw CollectdSyntaxError(at, "unterminated quoted string");
    ++pos_;
    return {Kind::Quoted, text, at};
  }

  bool continues_line_inside() {
    // Unlike in continues_line(), pos_ is already past the backslash here, and the line is counted
    // here as well.
    size_t after = pos_;
    if (after < source_.size() && source_[after] == '\r') ++after;
    if (after < source_.size() && source_[after] == '\n') {
      pos_ = after + 1;
      ++line_;
      return true;
    }
    return false;
  }

  std::string source_;
  size_t pos_ = 0;
  int line_ = 1;
};

// Builds the item tree of one file: options, blocks and their nesting.
class Parser {
 public:
  // Loads the first token, which parse_statements expects to find in place. A bad first character
  // therefore throws from the constructor.
  explicit Parser(std::string source) : scanner_(std::move(source)) { advance(); }

  std::vector<CollectdItem> parse_file() { return parse_statements(nullptr, 0); }

 private:
  void advance() { token_ = scanner_.next(); }

  [[noreturn]] void fail(const std::string& what) const {
    // Names the line of the current token, so a check made after advance() reports where the
    // following token stands.
    throw CollectdSyntaxError(token_.line, what);
  }

  void expect_end_of_line() {
    // The last line of a file may lack its line break.
    if (token_.kind == Scanner::Kind::EndOfFile) return;
    if (token_.kind != Scanner::Kind::EndOfLine) fail("expected the end of the line");
    advance();
  }

  bool at_value() const {
    return token_.kind == Scanner::Kind::Word || token_.kind == Scanner::Kind::Quoted;
  }

  CollectdValue take_value() {
    // The value is built before advance() overwrites token_. Quoting settles the type: "10" or
    // "true" in quotes is text, never a number or flag.
    CollectdValue v = token_.kind == Scanner::Kind::Quoted
                          ? CollectdValue{CollectdValue::Kind::Text, token_.text, false}
                          : classify_word(token_.text);
    advance();
    return v;
  }

  std::string take_key(const char* where) {
    if (token_.kind != Scanner::Kind::Word) fail(std::string("expected a name ") + where);
    std::string key = token_.text;
    advance();
    return key;
  }

  // Statements up to the end of the file, or up to the "</key>" closing `block`,
  // which lies `depth` blocks deep.
  std::vector<CollectdItem> parse_statements(const CollectdItem* block, int depth) {
    std::vector<CollectdItem> items;
    for (;;) {
      if (token_.kind == Scanner::Kind::EndOfLine) {
        advance();
      } else if (token_.kind == Scanner::Kind::EndOfFile) {
        // The end of the text is a proper end only at the top level, where block is null.
        if (block != nullptr) fail("missing </" + block->key + ">");
        return items;
      } else if (token_.kind == Scanner::Kind::Open) {
        advance();
        if (token_.kind == Scanner::Kind::Slash) {
          advance();
          const std::string key = take_key("after </");
          if (block == nullptr) fail("</" + key + "> closes no block");
          // Compared with case, so </plugin> does not close <Plugin>.
          if (key != block->key) fail("</" + key + "> closes <" + block->key + ">");
          if (token_.kind != Scanner::Kind::Close) fail("expected >");
          advance();
          expect_end_of_line();
          return items;
        }
        // Top-level blocks open at depth 0, so the 64th nested block opens at depth 63 and the
        // 65th fails here, before the recursion goes deeper.
        if (depth >= kMaxBlockDepth) {
          fail("blocks nest deeper than " + std::to_string(kMaxBlockDepth) + " levels");
        }
        CollectdItem item;
        item.is_block = true;
        item.key = take_key("after <");
        while (at_value()) item.values.push_back(take_value());
        if (token_.kind != Scanner::Kind::Close) fail("expected > after <" + item.key);
        advance();
        expect_end_of_line();
        // The call consumes the closing tag and its line end too, so the loop goes on with the
        // next statement.
        item.children = parse_statements(&item, depth + 1);
        items.push_back(std::move(item));
      } else {
        CollectdItem item;
        item.key = take_key("at the start of a line");
        while (at_value()) item.values.push_back(take_value());
        // Must come before the check for missing values: a line with a key and a bare path has no
        // values yet, and the message should name the real cause.
        if (token_.kind == Scanner::Kind::Slash) fail("unexpected '/': a path must be quoted");
        if (item.values.empty()) fail(item.key + " needs a value");
        expect_end_of_line();
        items.push_back(std::move(item));
      }
    }
  }

  Scanner scanner_;
  Scanner::Token token_{Scanner::Kind::EndOfFile, "", 1};
};

}  // namespace

std::vector<CollectdItem> parse_collectd_config(const std::string& source) {
  return Parser(source).parse_file();
}

}  // namespace kelmotra
