// Regular expressions over PCRE2, speaking the Rust regex dialect.
//
// A pattern is first rewritten into PCRE2 syntax (translate_pattern), then
// compiled with UTF + UCP so that \d \w \s \b are Unicode-aware as in Rust,
// DOLLAR_ENDONLY so "$" means end of text outside (?m), ALT_CIRCUMFLEX so
// (?m)^ also matches after a final newline, and LF as the only newline. JIT
// is used when available. Each match call creates its own match data; the
// match context (limits and JIT stack) is per thread, so a compiled pattern
// is never written after construction.
#include "qm_base/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <utility>

#include "qm_base/unicode.h"

namespace qm_base {
namespace {

// Backtracking steps a single match may take. Rust's engine is linear-time;
// anything that needs more than this is a runaway pattern, not a real text.
constexpr uint32_t kMatchLimit = 10'000'000;
// Heap for the interpreter's backtracking frames, in KiB.
constexpr uint32_t kHeapLimitKib = 64 * 1024;
constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMax = 1024 * 1024;

// ---------------------------------------------------------------------------
// Dialect translation.

struct Translated {
  std::string pattern;
  // origin[i] = offset in the written pattern of translated byte i (one extra
  // entry for the end), so compile errors point at what the caller wrote.
  std::vector<std::size_t> origin;
  // Whether a Perl class or word boundary was spelled out.
  bool respelled = false;
};

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

struct AsciiRange {
  char32_t first;
  char32_t last;
};

// Rust's POSIX classes are ASCII-only, whereas PCRE2 with UCP would make them
// Unicode. They are spelled out as ranges.
std::optional<std::vector<AsciiRange>> posix_class(std::string_view name) {
  using R = std::vector<AsciiRange>;
  if (name == "alnum") return R{{'0', '9'}, {'A', 'Z'}, {'a', 'z'}};
  if (name == "alpha") return R{{'A', 'Z'}, {'a', 'z'}};
  if (name == "ascii") return R{{0x00, 0x7F}};
  if (name == "blank") return R{{'\t', '\t'}, {' ', ' '}};
  if (name == "cntrl") return R{{0x00, 0x1F}, {0x7F, 0x7F}};
  if (name == "digit") return R{{'0', '9'}};
  if (name == "graph") return R{{'!', '~'}};
  if (name == "lower") return R{{'a', 'z'}};
  if (name == "print") return R{{' ', '~'}};
  if (name == "punct") return R{{'!', '/'}, {':', '@'}, {'[', '`'}, {'{', '~'}};
  if (name == "space") return R{{'\t', '\r'}, {' ', ' '}};
  if (name == "upper") return R{{'A', 'Z'}};
  if (name == "word") return R{{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
  if (name == "xdigit") return R{{'0', '9'}, {'A', 'F'}, {'a', 'f'}};
  return std::nullopt;
}

std::string hex_escape(char32_t cp) {
  char buffer[16];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<uint32_t>(cp), 16);
  (void)ec;
  return "\\x{" + std::string(buffer, end) + "}";
}

std::string posix_ranges(const std::vector<AsciiRange>& ranges, bool negated) {
  std::vector<AsciiRange> emitted;
  if (!negated) {
    emitted = ranges;
  } else {
    char32_t next = 0;
    for (const auto& range : ranges) {
      if (range.first > next) emitted.push_back({next, range.first - 1});
      next = range.last + 1;
    }
    emitted.push_back({next, 0x10FFFF});
  }
  std::string out;
  for (const auto& range : emitted) {
    out += hex_escape(range.first);
    if (range.last != range.first) {
      out.push_back('-');
      out += hex_escape(range.last);
    }
  }
  return out;
}

class Translator {
 public:
  // With faithful_perl_classes, \w \W \s \S \b \B are spelled out with
  // Rust's definitions; without, PCRE2's own are kept (equal on ASCII text).
  Translator(std::string_view pattern, bool faithful_perl_classes)
      : in_(pattern), faithful_perl_classes_(faithful_perl_classes) {}

  Result<Translated, RegexError> run() {
    while (pos_ < in_.size()) {
      const char c = in_[pos_];
      if (c == '\\') {
        if (auto error = escape()) return make_unexpected(*error);
      } else if (c == '[' && in_class_ && in_.compare(pos_, 2, "[:") == 0) {
        if (!posix()) copy(1);
      } else if (c == '[' && !in_class_) {
        open_class();
      } else if (c == ']' && in_class_) {
        in_class_ = false;
        copy(1);
      } else if (c == '(' && !in_class_ && in_.compare(pos_, 2, "(?") == 0) {
        flags_group();
      } else if (c == '(' && !in_class_) {
        open_group(extended_);
        copy(1);
      } else if (c == ')' && !in_class_) {
        close_group();
        copy(1);
      } else if (c == '#' && !in_class_ && extended_) {
        comment();
      } else {
        copy(1);
      }
    }
    out_.origin.push_back(in_.size());
    return std::move(out_);
  }

 private:
  void emit(std::string_view text, std::size_t origin) {
    out_.pattern.append(text);
    out_.origin.insert(out_.origin.end(), text.size(), origin);
  }
  void copy(std::size_t count) {
    for (std::size_t i = 0; i < count && pos_ < in_.size(); ++i, ++pos_)
      emit(in_.substr(pos_, 1), pos_);
  }

  // After "[": an optional "^" and a leading "]" are part of the class.
  void open_class() {
    in_class_ = true;
    copy(1);
    if (pos_ < in_.size() && in_[pos_] == '^') copy(1);
    if (pos_ < in_.size() && in_[pos_] == ']') copy(1);
  }

  // "[:name:]" or "[:^name:]" inside a class.
  bool posix() {
    const std::size_t close = in_.find(":]", pos_ + 2);
    if (close == std::string_view::npos) return false;
    std::string_view name = in_.substr(pos_ + 2, close - pos_ - 2);
    const bool negated = !name.empty() && name.front() == '^';
    if (negated) name.remove_prefix(1);
    const auto ranges = posix_class(name);
    if (!ranges) return false;
    emit(posix_ranges(*ranges, negated), pos_);
    pos_ = close + 2;
    return true;
  }

  // "(?flags)" or "(?flags:": Rust's (?x) also ignores white space inside
  // classes, which PCRE2 spells (?xx). Other group forms pass through.
  void flags_group() {
    std::size_t end = pos_ + 2;
    while (end < in_.size() && std::strchr("imsxU-", in_[end]) != nullptr && in_[end] != '\0')
      ++end;
    if (end == pos_ + 2 || end >= in_.size() || (in_[end] != ')' && in_[end] != ':')) {
      open_group(extended_);
      copy(2);
      return;
    }
    const std::size_t start = pos_;
    copy(2);
    bool negative = false;
    bool extended = extended_;
    while (pos_ < end) {
      const char flag = in_[pos_];
      if (flag == '-') negative = true;
      if (flag == 'x') extended = !negative;
      if (flag == 'x' && !negative) emit("x", start);
      copy(1);
    }
    // "(?x)" changes the enclosing group from here on; "(?x:" opens a group
    // of its own, and the enclosing setting returns at its ")".
    if (in_[end] == ':') open_group(extended_);
    extended_ = extended;
    copy(1);  // the ")" or ":"
  }

  // Remembers the extended-mode setting to restore when a group closes.
  void open_group(bool restore) { group_extended_.push_back(restore); }
  void close_group() {
    if (group_extended_.empty()) return;  // unbalanced: PCRE2 reports it
    extended_ = group_extended_.back();
    group_extended_.pop_back();
  }

  // In extended mode "#" starts a comment that runs to the end of the line;
  // it is copied untouched, so that a "[" or "(" written in it is not taken
  // for a class or a group.
  void comment() {
    const std::size_t end = in_.find('\n', pos_);
    copy(end == std::string_view::npos ? in_.size() - pos_ : end - pos_);
  }

  // Reads hex digits for \u / \U / \x forms; returns the code point escape.
  std::optional<RegexError> escape() {
    if (pos_ + 1 >= in_.size()) {
      copy(1);  // a lone trailing backslash: PCRE2 reports it
      return std::nullopt;
    }
    const char kind = in_[pos_ + 1];
    if (kind == 'u' || kind == 'U') {
      const std::size_t start = pos_;
      if (pos_ + 2 < in_.size() && in_[pos_ + 2] == '{') {
        const std::size_t close = in_.find('}', pos_ + 3);
        if (close == std::string_view::npos) return bad_escape(start);
        const std::string_view digits = in_.substr(pos_ + 3, close - pos_ - 3);
        if (digits.empty() || digits.size() > 8) return bad_escape(start);
        for (char d : digits) {
          if (!is_hex(d)) return bad_escape(start);
        }
        emit("\\x{", start);
        emit(digits, start);
        emit("}", start);
        pos_ = close + 1;
        return std::nullopt;
      }
      const std::size_t width = kind == 'u' ? 4 : 8;
      if (pos_ + 2 + width > in_.size()) return bad_escape(start);
      const std::string_view digits = in_.substr(pos_ + 2, width);
      for (char d : digits) {
        if (!is_hex(d)) return bad_escape(start);
      }
      emit("\\x{", start);
      emit(digits, start);
      emit("}", start);
      pos_ += 2 + width;
      return std::nullopt;
    }
    if (auto replacement = faithful_perl_classes_ ? perl_class(kind) : std::nullopt) {
      emit(*replacement, pos_);
      out_.respelled = true;
      pos_ += 2;
      return std::nullopt;
    }
    copy(2);
    return std::nullopt;
  }

  // Rust's \w is Alphabetic, marks, decimal digits, connector punctuation
  // and joiners, and \b and \B are defined by that \w; Rust's \s is the
  // White_Space property. PCRE2's UCP versions leave out marks and other
  // alphabetic characters (Indic vowel signs, combining accents of
  // decomposed text), which would put word boundaries inside words. \W
  // inside a class keeps PCRE2's meaning: a negated union cannot be written
  // there.
  std::optional<std::string_view> perl_class(char kind) const {
    static constexpr std::string_view kWordItems =
        R"(\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control})";
    static constexpr std::string_view kWord =
        R"([\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control}])";
    static constexpr std::string_view kNotWord =
        R"([^\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control}])";
    static constexpr std::string_view kBoundary =
        R"((?:(?<=[\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control}])(?![\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control}])|(?<![\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control}])(?=[\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control}])))";
    static constexpr std::string_view kNotBoundary =
        R"((?:(?<=[\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control}])(?=[\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control}])|(?<![\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control}])(?![\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\p{Join_Control}])))";
    switch (kind) {
      case 's':
        return std::string_view(R"(\p{White_Space})");
      case 'S':
        return std::string_view(R"(\P{White_Space})");
      case 'w':
        return in_class_ ? kWordItems : kWord;
      case 'W':
        return in_class_ ? std::optional<std::string_view>() : kNotWord;
      case 'b':
        return in_class_ ? std::optional<std::string_view>() : kBoundary;
      case 'B':
        return in_class_ ? std::optional<std::string_view>() : kNotBoundary;
      default:
        return std::nullopt;
    }
  }

  RegexError bad_escape(std::size_t at) const {
    return RegexError(RegexErrorKind::InvalidPattern, "invalid Unicode escape", at, 0);
  }

  std::string_view in_;
  bool faithful_perl_classes_ = true;
  std::size_t pos_ = 0;
  bool in_class_ = false;
  // Whether (?x) is in force here, and the settings to restore at each ")".
  bool extended_ = false;
  std::vector<bool> group_extended_;
  Translated out_;
};

// ---------------------------------------------------------------------------
// Per-thread matching resources.

struct JitStackDeleter {
  void operator()(pcre2_jit_stack* stack) const { pcre2_jit_stack_free(stack); }
};
struct MatchContextDeleter {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct CodeDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};

struct ThreadMatchResources {
  std::unique_ptr<pcre2_jit_stack, JitStackDeleter> jit_stack;
  std::unique_ptr<pcre2_match_context, MatchContextDeleter> context;

  ThreadMatchResources() {
    context.reset(pcre2_match_context_create(nullptr));
    if (!context) return;
    pcre2_set_match_limit(context.get(), kMatchLimit);
    pcre2_set_heap_limit(context.get(), kHeapLimitKib);
    jit_stack.reset(pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr));
    if (jit_stack) pcre2_jit_stack_assign(context.get(), nullptr, jit_stack.get());
  }
};

pcre2_match_context* thread_match_context() {
  thread_local ThreadMatchResources resources;
  return resources.context.get();
}

std::string pcre2_message(int code) {
  std::array<PCRE2_UCHAR, 256> buffer{};
  const int length = pcre2_get_error_message(code, buffer.data(), buffer.size());
  if (length < 0) return "unknown regular expression error";
  return std::string(reinterpret_cast<const char*>(buffer.data()),
                     static_cast<std::size_t>(length));
}

RegexError runtime_error(int code) {
  switch (code) {
    case PCRE2_ERROR_MATCHLIMIT:
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_HEAPLIMIT:
    case PCRE2_ERROR_JIT_STACKLIMIT:
    case PCRE2_ERROR_NOMEMORY:
      return RegexError(RegexErrorKind::MatchLimit, "regular expression match limit exceeded");
    default:
      return RegexError(RegexErrorKind::Internal,
                        "regular expression match failed: " + pcre2_message(code));
  }
}

RegexError invalid_utf8() { return RegexError(RegexErrorKind::InvalidUtf8, "text"); }

using Names = std::vector<std::pair<std::string, std::size_t>>;

}  // namespace

struct Regex::Impl {
  std::string pattern;
  std::unique_ptr<pcre2_code, CodeDeleter> code;
  // The same pattern with PCRE2's own \w \s \b, which agree with Rust's on
  // ASCII text and run several times faster; null when the pattern uses
  // none of them.
  std::unique_ptr<pcre2_code, CodeDeleter> ascii_code;
  std::size_t group_count = 1;  // including group 0
  std::shared_ptr<const Names> names;
};

namespace {

// A searched text after its one UTF-8 check.
struct CheckedText {
  bool valid = false;
  bool ascii = false;
};

CheckedText check_text(std::string_view text) {
  CheckedText checked;
  std::size_t pos = 0;
  while (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) ++pos;
  checked.ascii = pos == text.size();
  checked.valid = checked.ascii || utf8_valid_up_to(text.substr(pos)) == text.size() - pos;
  return checked;
}

// One search: either no match, or the group offsets (PCRE2_UNSET for an
// absent group) held in the returned match data.
class Search {
 public:
  Search(const Regex::Impl& impl, const CheckedText& checked)
      : impl_(impl),
        code_(checked.ascii && impl.ascii_code ? impl.ascii_code.get() : impl.code.get()),
        data_(pcre2_match_data_create_from_pattern(code_, nullptr)) {}

  // Searches text from start. Returns true on a match, false on none.
  // REQUIRES: text is valid UTF-8 and start is a boundary.
  Result<bool, RegexError> run(std::string_view text, std::size_t start) {
    if (!data_)
      return make_unexpected(RegexError(RegexErrorKind::MatchLimit, "out of memory for a match"));
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start,
                               PCRE2_NO_UTF_CHECK, data_.get(), thread_match_context());
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (rc < 0) return make_unexpected(runtime_error(rc));
    return true;
  }

  Match whole(std::string_view text) const { return *group(text, 0); }

  std::optional<Match> group(std::string_view text, std::size_t index) const {
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_.get());
    const std::size_t start = ovector[2 * index];
    const std::size_t end = ovector[2 * index + 1];
    if (start == PCRE2_UNSET || end == PCRE2_UNSET) return std::nullopt;
    // \K can put the start after the end; Rust has no \K, but never form a
    // reversed span.
    const std::size_t first = std::min(start, end);
    return Match{first, end, text.substr(first, end - first)};
  }

  Captures captures(std::string_view text) const {
    std::vector<std::optional<Match>> groups;
    groups.reserve(impl_.group_count);
    const uint32_t pairs = pcre2_get_ovector_count(data_.get());
    for (std::size_t i = 0; i < impl_.group_count; ++i) {
      groups.push_back(i < pairs ? group(text, i) : std::nullopt);
    }
    return Captures(std::move(groups), impl_.names);
  }

 private:
  const Regex::Impl& impl_;
  const pcre2_code* code_;
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data_;
};

// The byte length of the code point at pos (text is valid UTF-8).
std::size_t code_point_length(std::string_view text, std::size_t pos) {
  const auto decoded = decode_utf8(text, pos);
  return decoded ? decoded->length : 1;
}

// Walks the non-overlapping matches of text with Rust's empty-match rule,
// calling visit(search) for each; stops early when visit returns false.
template <class Visit>
Result<void, RegexError> for_each_match(const Regex::Impl& impl, std::string_view text,
                                        Visit visit) {
  const CheckedText checked = check_text(text);
  if (!checked.valid) return make_unexpected(invalid_utf8());
  Search search(impl, checked);
  std::size_t start = 0;
  std::optional<std::size_t> last_end;
  while (start <= text.size()) {
    QM_TRY_ASSIGN(const bool found, search.run(text, start));
    if (!found) break;
    const Match m = search.whole(text);
    if (m.start == m.end && last_end && m.end == *last_end) {
      // An empty match right where the previous match ended is skipped; the
      // search resumes one code point later.
      if (m.end >= text.size()) break;
      start = m.end + code_point_length(text, m.end);
      continue;
    }
    last_end = m.end;
    if (!visit(search, m)) break;
    if (m.start == m.end) {
      if (m.end >= text.size()) break;
      start = m.end + code_point_length(text, m.end);
    } else {
      start = m.end;
    }
  }
  return {};
}

bool is_cap_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A group reference parsed from a template: a number or a name.
struct GroupRef {
  std::optional<std::size_t> number;
  std::string_view name;
  std::size_t end = 0;  // offset after the reference in the template
};

std::optional<std::size_t> parse_group_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::size_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Parses "$name", "$N", "${...}" at rep[0] == '$'; nullopt when none.
std::optional<GroupRef> find_group_ref(std::string_view rep) {
  if (rep.size() <= 1 || rep[0] != '$') return std::nullopt;
  std::string_view name;
  std::size_t end = 0;
  if (rep[1] == '{') {
    const std::size_t close = rep.find('}', 2);
    if (close == std::string_view::npos) return std::nullopt;
    name = rep.substr(2, close - 2);
    end = close + 1;
  } else {
    std::size_t stop = 1;
    while (stop < rep.size() && is_cap_letter(rep[stop])) ++stop;
    if (stop == 1) return std::nullopt;
    name = rep.substr(1, stop - 1);
    end = stop;
  }
  GroupRef ref;
  ref.number = parse_group_number(name);
  ref.name = name;
  ref.end = end;
  return ref;
}

}  // namespace

// ---------------------------------------------------------------------------
// Captures.

std::optional<Match> Captures::get(std::size_t index) const {
  if (index >= groups_.size()) return std::nullopt;
  return groups_[index];
}

std::optional<Match> Captures::name(std::string_view group_name) const {
  if (!names_) return std::nullopt;
  for (const auto& [candidate, index] : *names_) {
    if (candidate == group_name) return get(index);
  }
  return std::nullopt;
}

std::string_view Captures::str(std::size_t index) const {
  const auto m = get(index);
  return m ? m->text : std::string_view{};
}

std::string_view Captures::str(std::string_view group_name) const {
  const auto m = name(group_name);
  return m ? m->text : std::string_view{};
}

// ---------------------------------------------------------------------------
// Regex.

namespace {

// Compiles one translated pattern (with JIT when available). Returns the
// code, or InvalidPattern with the offset mapped back to the written pattern.
Result<std::unique_ptr<pcre2_code, CodeDeleter>, RegexError> compile_code(
    const Translated& translated, std::size_t written_size) {
  std::unique_ptr<pcre2_compile_context, void (*)(pcre2_compile_context*)> context(
      pcre2_compile_context_create(nullptr), pcre2_compile_context_free);
  if (!context) return make_unexpected(RegexError(RegexErrorKind::Internal, "out of memory"));
  pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
  pcre2_set_bsr(context.get(), PCRE2_BSR_UNICODE);

  const uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_CIRCUMFLEX |
                           PCRE2_NEVER_BACKSLASH_C | PCRE2_NO_UTF_CHECK;
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  std::unique_ptr<pcre2_code, CodeDeleter> code(
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.pattern.data()),
                    translated.pattern.size(), options, &error_code, &error_offset, context.get()));
  if (!code) {
    const auto& origin = translated.origin;
    const std::size_t at = error_offset < origin.size() ? origin[error_offset] : written_size;
    return make_unexpected(
        RegexError(RegexErrorKind::InvalidPattern, pcre2_message(error_code), at, 0));
  }
  // The JIT is an optimisation: without it (unsupported machine, no
  // executable memory) the interpreter gives the same answers.
  (void)pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
  return code;
}

}  // namespace

Result<Regex, RegexError> Regex::compile(std::string_view pattern) {
  if (!is_valid_utf8(pattern)) {
    return make_unexpected(
        RegexError(RegexErrorKind::InvalidUtf8, "pattern", utf8_valid_up_to(pattern), 0));
  }
  QM_TRY_ASSIGN(const Translated translated, Translator(pattern, true).run());
  QM_TRY_ASSIGN(auto compiled, compile_code(translated, pattern.size()));
  pcre2_code* raw = compiled.get();

  auto impl = std::make_shared<Impl>();
  impl->pattern = std::string(pattern);
  impl->code = std::move(compiled);
  if (translated.respelled) {
    // The PCRE2-native spelling compiles whenever the faithful one does.
    auto native = Translator(pattern, false).run();
    if (native) {
      auto native_code = compile_code(*native, pattern.size());
      if (native_code) impl->ascii_code = std::move(*native_code);
    }
  }

  uint32_t capture_count = 0;
  pcre2_pattern_info(raw, PCRE2_INFO_CAPTURECOUNT, &capture_count);
  impl->group_count = static_cast<std::size_t>(capture_count) + 1;

  uint32_t name_count = 0;
  uint32_t entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(raw, PCRE2_INFO_NAMECOUNT, &name_count);
  auto names = std::make_shared<Names>();
  if (name_count > 0) {
    pcre2_pattern_info(raw, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
    pcre2_pattern_info(raw, PCRE2_INFO_NAMETABLE, &table);
    for (uint32_t i = 0; i < name_count; ++i) {
      const PCRE2_SPTR entry = table + static_cast<std::size_t>(i) * entry_size;
      const std::size_t number = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
      names->emplace_back(std::string(reinterpret_cast<const char*>(entry + 2)), number);
    }
    std::sort(names->begin(), names->end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
  }
  impl->names = std::move(names);
  return Regex(std::move(impl));
}

Regex Regex::compile_static(std::string_view pattern) {
  auto compiled = compile(pattern);
  if (!compiled) {
    throw ProgrammingError("built-in regular expression does not compile: " +
                           compiled.error().message());
  }
  return std::move(*compiled);
}

const std::string& Regex::as_str() const { return impl_->pattern; }

std::size_t Regex::captures_len() const { return impl_->group_count; }

const std::vector<std::pair<std::string, std::size_t>>& Regex::capture_names() const {
  return *impl_->names;
}

Result<bool, RegexError> Regex::is_match(std::string_view text) const {
  QM_TRY_ASSIGN(const auto found, find_at(text, 0));
  return found.has_value();
}

Result<bool, RegexError> Regex::is_match_at(std::string_view text, std::size_t start) const {
  QM_TRY_ASSIGN(const auto found, find_at(text, start));
  return found.has_value();
}

Result<std::optional<Match>, RegexError> Regex::find(std::string_view text) const {
  return find_at(text, 0);
}

Result<std::optional<Match>, RegexError> Regex::find_at(std::string_view text,
                                                        std::size_t start) const {
  const CheckedText checked = check_text(text);
  if (!checked.valid || !is_char_boundary(text, start)) return make_unexpected(invalid_utf8());
  Search search(*impl_, checked);
  QM_TRY_ASSIGN(const bool found, search.run(text, start));
  if (!found) return std::optional<Match>{};
  return std::optional<Match>{search.whole(text)};
}

Result<std::optional<Captures>, RegexError> Regex::captures(std::string_view text) const {
  const CheckedText checked = check_text(text);
  if (!checked.valid) return make_unexpected(invalid_utf8());
  Search search(*impl_, checked);
  QM_TRY_ASSIGN(const bool found, search.run(text, 0));
  if (!found) return std::optional<Captures>{};
  return std::optional<Captures>{search.captures(text)};
}

Result<std::vector<Match>, RegexError> Regex::find_iter(std::string_view text) const {
  std::vector<Match> matches;
  QM_TRY(for_each_match(*impl_, text, [&](const Search&, const Match& m) {
    matches.push_back(m);
    return true;
  }));
  return matches;
}

Result<std::vector<Captures>, RegexError> Regex::captures_iter(std::string_view text) const {
  std::vector<Captures> all;
  QM_TRY(for_each_match(*impl_, text, [&](const Search& search, const Match&) {
    all.push_back(search.captures(text));
    return true;
  }));
  return all;
}

std::string Regex::expand(const Captures& caps, std::string_view replacement) {
  std::string out;
  while (!replacement.empty()) {
    const std::size_t dollar = replacement.find('$');
    if (dollar == std::string_view::npos) break;
    out.append(replacement.substr(0, dollar));
    replacement.remove_prefix(dollar);
    if (replacement.size() > 1 && replacement[1] == '$') {
      out.push_back('$');
      replacement.remove_prefix(2);
      continue;
    }
    const auto ref = find_group_ref(replacement);
    if (!ref) {
      out.push_back('$');
      replacement.remove_prefix(1);
      continue;
    }
    out.append(ref->number ? caps.str(*ref->number) : caps.str(ref->name));
    replacement.remove_prefix(ref->end);
  }
  out.append(replacement);
  return out;
}

namespace {

template <class Piece>
Result<std::string, RegexError> replace_matches(const Regex::Impl& impl, std::string_view text,
                                                std::size_t limit, Piece piece) {
  std::string out;
  std::size_t last = 0;
  std::size_t count = 0;
  QM_TRY(for_each_match(impl, text, [&](const Search& search, const Match& m) {
    out.append(text.substr(last, m.start - last));
    out.append(piece(search.captures(text)));
    last = m.end;
    ++count;
    return limit == 0 || count < limit;
  }));
  out.append(text.substr(last));
  return out;
}

}  // namespace

Result<std::string, RegexError> Regex::replace(std::string_view text,
                                               std::string_view replacement) const {
  return replacen(text, 1, replacement);
}

Result<std::string, RegexError> Regex::replace_all(std::string_view text,
                                                   std::string_view replacement) const {
  return replacen(text, 0, replacement);
}

Result<std::string, RegexError> Regex::replacen(std::string_view text, std::size_t limit,
                                                std::string_view replacement) const {
  return replace_matches(*impl_, text, limit,
                         [&](const Captures& caps) { return expand(caps, replacement); });
}

Result<std::string, RegexError> Regex::replace_all_with(
    std::string_view text, const std::function<std::string(const Captures&)>& replacer) const {
  return replace_matches(*impl_, text, 0, [&](const Captures& caps) { return replacer(caps); });
}

namespace {

// Rust's split: the pieces between matches plus the rest of the text; with a
// max_pieces the last piece holds everything after the previous one.
Result<std::vector<std::string_view>, RegexError> split_pieces(
    const Regex::Impl& impl, std::string_view text, std::optional<std::size_t> max_pieces) {
  std::vector<std::string_view> pieces;
  if (max_pieces && *max_pieces == 0) return pieces;
  std::size_t last = 0;
  QM_TRY(for_each_match(impl, text, [&](const Search&, const Match& m) {
    if (max_pieces && pieces.size() + 1 >= *max_pieces) return false;
    pieces.push_back(text.substr(last, m.start - last));
    last = m.end;
    return true;
  }));
  pieces.push_back(text.substr(last));
  return pieces;
}

}  // namespace

Result<std::vector<std::string_view>, RegexError> Regex::split(std::string_view text) const {
  return split_pieces(*impl_, text, std::nullopt);
}

Result<std::vector<std::string_view>, RegexError> Regex::splitn(std::string_view text,
                                                                std::size_t limit) const {
  return split_pieces(*impl_, text, limit);
}

// ---------------------------------------------------------------------------
// RegexSet.

Result<RegexSet, RegexError> RegexSet::compile(const std::vector<std::string_view>& patterns) {
  std::vector<Regex> regexes;
  regexes.reserve(patterns.size());
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    QM_TRY_ASSIGN(Regex compiled, Regex::compile(patterns[i]), [i](RegexError error) {
      error.pattern_index = i;
      return error;
    });
    regexes.push_back(std::move(compiled));
  }
  return RegexSet(std::move(regexes));
}

Result<RegexSet, RegexError> RegexSet::compile(const std::vector<std::string>& patterns) {
  return compile(std::vector<std::string_view>(patterns.begin(), patterns.end()));
}

RegexSet RegexSet::compile_static(const std::vector<std::string_view>& patterns) {
  auto compiled = compile(patterns);
  if (!compiled) {
    throw ProgrammingError("built-in regular expression set does not compile: pattern " +
                           std::to_string(compiled.error().pattern_index) + ": " +
                           compiled.error().message());
  }
  return std::move(*compiled);
}

std::vector<std::string> RegexSet::patterns() const {
  std::vector<std::string> out;
  out.reserve(regexes_.size());
  for (const auto& regex : regexes_) out.push_back(regex.as_str());
  return out;
}

Result<bool, RegexError> RegexSet::is_match(std::string_view text) const {
  if (!is_valid_utf8(text)) return make_unexpected(invalid_utf8());
  for (const auto& regex : regexes_) {
    QM_TRY_ASSIGN(const bool found, regex.is_match(text));
    if (found) return true;
  }
  return false;
}

Result<bool, RegexError> RegexSet::is_match_at(std::string_view text, std::size_t start) const {
  if (!is_valid_utf8(text) || !is_char_boundary(text, start))
    return make_unexpected(invalid_utf8());
  for (const auto& regex : regexes_) {
    QM_TRY_ASSIGN(const bool found, regex.is_match_at(text, start));
    if (found) return true;
  }
  return false;
}

Result<std::vector<std::size_t>, RegexError> RegexSet::matches(std::string_view text) const {
  if (!is_valid_utf8(text)) return make_unexpected(invalid_utf8());
  std::vector<std::size_t> indices;
  for (std::size_t i = 0; i < regexes_.size(); ++i) {
    QM_TRY_ASSIGN(const bool found, regexes_[i].is_match(text));
    if (found) indices.push_back(i);
  }
  return indices;
}

std::string regex_escape(std::string_view text) {
  static constexpr std::string_view kMeta = "\\.+*?()|[]{}^$#&-~";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (kMeta.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace qm_base
