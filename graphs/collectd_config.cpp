#include "graphs/collectd_config.h"

#include <dirent.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <wordexp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "run/failure.h"

namespace kelmotra {
namespace {

// collectd stops following Include lines this deep, which also ends loops.
constexpr int kMaxIncludeDepth = 8;

// One argument of an option or block head. Words true/yes/on and false/no/off
// are flags, numbers are numbers, everything else (quoted or bare) is text.
struct Value {
  enum class Kind { Text, Number, Flag } kind = Kind::Text;
  std::string text;  // the text, or the word as written for a number or flag
  bool flag = false;
};

// One line of the file ("Key value ...") or one block ("<Key value> ... </Key>").
struct Item {
  std::string key;
  std::vector<Value> values;
  std::vector<Item> children;
  bool is_block = false;
};

bool equals_ignoring_case(const std::string& a, const char* b) {
  return ::strcasecmp(a.c_str(), b) == 0;
}

// A parse error: the line where it was met and what was expected.
struct ParseError : std::runtime_error {
  ParseError(int at_line, const std::string& what) : std::runtime_error(what), line(at_line) {}
  int line;
};

bool is_word_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         c == '.' || c == '+' || c == '-' || c == ':';
}

bool is_number(const std::string& word) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  (void)std::strtod(word.c_str(), &end);
  bool plain_digits = word.find_first_not_of("0123456789+-.eExX") == std::string::npos ||
                      (word.size() > 2 && (word[1] == 'x' || word[1] == 'X'));
  return plain_digits && end != nullptr && *end == '\0';
}

Value classify_word(const std::string& word) {
  Value v;
  v.text = word;
  if (word == "true" || word == "yes" || word == "on") {
    v.kind = Value::Kind::Flag;
    v.flag = true;
  } else if (word == "false" || word == "no" || word == "off") {
    v.kind = Value::Kind::Flag;
  } else if (is_number(word)) {
    v.kind = Value::Kind::Number;
  }
  return v;
}

// The tokens of collectd's configuration language, read one at a time: blanks,
// "# comments" and a backslash before a line break are skipped.
class Scanner {
 public:
  enum class Kind { Word, Quoted, Open, Close, Slash, EndOfLine, EndOfFile };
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
      throw ParseError(at, std::string("unexpected character '") + c + "'");
    }
    size_t start = pos_;
    while (pos_ < source_.size() && is_word_char(source_[pos_])) ++pos_;
    return {Kind::Word, source_.substr(start, pos_ - start), at};
  }

 private:
  // A backslash followed by a line break (LF or CR LF) joins the two lines.
  bool continues_line() {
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
      if (c == '\\' && pos_ < source_.size()) {
        if (continues_line_inside()) continue;
        c = source_[pos_++];
        if (c == '\n') ++line_;
      }
      text += c;
    }
    if (pos_ >= source_.size()) throw ParseError(at, "unterminated quoted string");
    ++pos_;
    return {Kind::Quoted, text, at};
  }

  bool continues_line_inside() {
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
  explicit Parser(std::string source) : scanner_(std::move(source)) { advance(); }

  std::vector<Item> parse_file() {
    std::vector<Item> items = parse_statements(nullptr);
    return items;
  }

 private:
  void advance() { token_ = scanner_.next(); }

  [[noreturn]] void fail(const std::string& what) const { throw ParseError(token_.line, what); }

  void expect_end_of_line() {
    if (token_.kind == Scanner::Kind::EndOfFile) return;
    if (token_.kind != Scanner::Kind::EndOfLine) fail("expected the end of the line");
    advance();
  }

  bool at_value() const {
    return token_.kind == Scanner::Kind::Word || token_.kind == Scanner::Kind::Quoted;
  }

  Value take_value() {
    Value v = token_.kind == Scanner::Kind::Quoted ? Value{Value::Kind::Text, token_.text, false}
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

  // Statements up to the end of the file, or up to the "</key>" closing `block`.
  std::vector<Item> parse_statements(const Item* block) {
    std::vector<Item> items;
    for (;;) {
      if (token_.kind == Scanner::Kind::EndOfLine) {
        advance();
      } else if (token_.kind == Scanner::Kind::EndOfFile) {
        if (block != nullptr) fail("missing </" + block->key + ">");
        return items;
      } else if (token_.kind == Scanner::Kind::Open) {
        advance();
        if (token_.kind == Scanner::Kind::Slash) {
          advance();
          const std::string key = take_key("after </");
          if (block == nullptr) fail("</" + key + "> closes no block");
          if (key != block->key) fail("</" + key + "> closes <" + block->key + ">");
          if (token_.kind != Scanner::Kind::Close) fail("expected >");
          advance();
          expect_end_of_line();
          return items;
        }
        Item item;
        item.is_block = true;
        item.key = take_key("after <");
        while (at_value()) item.values.push_back(take_value());
        if (token_.kind != Scanner::Kind::Close) fail("expected > after <" + item.key);
        advance();
        expect_end_of_line();
        item.children = parse_statements(&item);
        items.push_back(std::move(item));
      } else {
        Item item;
        item.key = take_key("at the start of a line");
        while (at_value()) item.values.push_back(take_value());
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

// The values as collectd hands them to a simple plugin or global option:
// texts as they are, numbers and flags as written, joined by blanks.
std::string value_text(const Item& item) {
  std::string text;
  for (const Value& v : item.values) {
    if (!text.empty()) text += ' ';
    if (v.kind == Value::Kind::Flag) {
      text += v.flag ? "true" : "false";
    } else {
      text += v.text;
    }
  }
  return text;
}

bool is_true_text(const std::string& text) {
  return equals_ignoring_case(text, "true") || equals_ignoring_case(text, "yes") ||
         equals_ignoring_case(text, "on");
}

std::string read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure(system_error_text("cannot read collectd configuration " + path, errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw Failure(system_error_text("cannot read collectd configuration " + path, errno));
  return text.str();
}

// Reads files and folders as collectd does, splicing each file's top-level
// Include lines and blocks in place; problems become warnings.
class Reader {
 public:
  explicit Reader(std::vector<std::string>& warnings) : warnings_(warnings) {}

  // The items of what `path` names once expanded as the shell would (wildcards,
  // ~, no commands): a file, or every file under a folder in name order.
  std::vector<Item> read_generic(const std::string& path, const std::string& filter, int depth) {
    if (depth >= kMaxIncludeDepth) {
      warn("not including " + path + ": Include lines nest deeper than " +
           std::to_string(kMaxIncludeDepth) + " levels");
      return {};
    }
    std::vector<std::string> paths;
    wordexp_t words{};
    if (::wordexp(path.c_str(), &words, WRDE_NOCMD) != 0) {
      warn("cannot expand the collectd configuration path " + path);
      return {};
    }
    for (size_t i = 0; i < words.we_wordc; ++i) paths.emplace_back(words.we_wordv[i]);
    ::wordfree(&words);
    std::sort(paths.begin(), paths.end());
    std::vector<Item> items;
    for (const std::string& one : paths) {
      for (Item& item : read_path(one, filter, depth, false)) items.push_back(std::move(item));
    }
    return items;
  }

  // The items of the file or folder `path`, taken as it is written.
  std::vector<Item> read_path(const std::string& path, const std::string& filter, int depth,
                              bool missing_is_fine) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      if (!(missing_is_fine && errno == ENOENT)) {
        warn(system_error_text("cannot read collectd configuration " + path, errno));
      }
      return {};
    }
    if (S_ISDIR(st.st_mode)) return read_folder(path, filter, depth);
    if (S_ISREG(st.st_mode)) return read_file(path, filter, depth);
    warn("not including " + path + ": neither a file nor a folder");
    return {};
  }

 private:
  void warn(const std::string& text) { warnings_.push_back(text); }

  std::vector<Item> read_folder(const std::string& folder, const std::string& filter, int depth) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
      warn(system_error_text("cannot list collectd configuration folder " + folder, errno));
      return {};
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.' || entry->d_name[0] == '\0') continue;  // hidden files too
      names.push_back(folder + "/" + entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    std::vector<Item> items;
    for (const std::string& name : names) {
      for (Item& item : read_path(name, filter, depth, false)) items.push_back(std::move(item));
    }
    return items;
  }

  std::vector<Item> read_file(const std::string& path, const std::string& filter, int depth) {
    if (!filter.empty()) {
      const size_t slash = path.rfind('/');
      const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
      if (::fnmatch(filter.c_str(), name.c_str(), 0) != 0) return {};
    }
    std::vector<Item> items;
    try {
      items = Parser(read_whole_file(path)).parse_file();
    } catch (const Failure& e) {
      warn(e.what());
      return {};
    } catch (const ParseError& e) {
      warn("cannot parse collectd configuration " + path + " line " + std::to_string(e.line) +
           ": " + e.what() + "; the file is ignored");
      return {};
    }
    return expand_includes(std::move(items), depth);
  }

  // Replaces each top-level Include by what it names.
  std::vector<Item> expand_includes(std::vector<Item> items, int depth) {
    std::vector<Item> out;
    for (Item& item : items) {
      if (!equals_ignoring_case(item.key, "Include")) {
        out.push_back(std::move(item));
        continue;
      }
      if (item.values.size() != 1 || item.values[0].kind != Value::Kind::Text) {
        warn("collectd's Include needs exactly one quoted path; one is ignored");
        continue;
      }
      std::string filter;
      for (const Item& child : item.children) {
        if (equals_ignoring_case(child.key, "Filter")) filter = value_text(child);
      }
      std::string target = item.values[0].text;
      // collectd reads its configuration from the root folder it starts in.
      if (!target.empty() && target.front() != '/' && target.front() != '~') target = "/" + target;
      for (Item& included : read_generic(target, filter, depth + 1)) {
        out.push_back(std::move(included));
      }
    }
    return out;
  }

  std::vector<std::string>& warnings_;
};

bool names_plugin(const Item& item, const char* plugin) {
  return !item.values.empty() && equals_ignoring_case(item.values[0].text, plugin);
}

// Marks the plugins this configuration loads that the run cares about.
void note_loaded(CollectdConfig& config, const std::string& plugin) {
  if (equals_ignoring_case(plugin, "rrdtool")) config.rrdtool_loaded = true;
  if (equals_ignoring_case(plugin, "rrdcached")) config.rrdcached_loaded = true;
  if (equals_ignoring_case(plugin, "unixsock")) config.unixsock_loaded = true;
}

// The options of one <Plugin name> block that the run reads.
void read_plugin_block(CollectdConfig& config, const Item& block) {
  for (const Item& option : block.children) {
    const std::string text = value_text(option);
    if (names_plugin(block, "rrdtool") && equals_ignoring_case(option.key, "DataDir")) {
      config.rrdtool_data_dir = text;
    } else if (names_plugin(block, "rrdcached")) {
      if (equals_ignoring_case(option.key, "DaemonAddress")) config.rrdcached_daemon_address = text;
      if (equals_ignoring_case(option.key, "DataDir")) config.rrdcached_data_dir = text;
    } else if (names_plugin(block, "unixsock") && equals_ignoring_case(option.key, "SocketFile")) {
      config.unixsock_socket_file = text;
    }
  }
}

}  // namespace

CollectdConfig read_collectd_config(const std::string& path) {
  CollectdConfig config;
  Reader reader(config.warnings);
  const std::vector<Item> items = reader.read_path(path, "", 0, true);
  for (const Item& item : items) {
    if (equals_ignoring_case(item.key, "BaseDir")) {
      config.base_dir = value_text(item);
    } else if (equals_ignoring_case(item.key, "Hostname")) {
      config.hostname = value_text(item);
    } else if (equals_ignoring_case(item.key, "FQDNLookup")) {
      config.fqdn_lookup = is_true_text(value_text(item));
    } else if (equals_ignoring_case(item.key, "LoadPlugin") && !item.values.empty()) {
      note_loaded(config, item.values[0].text);
    } else if (equals_ignoring_case(item.key, "Plugin") && item.is_block) {
      read_plugin_block(config, item);
    }
  }
  return config;
}

}  // namespace kelmotra
