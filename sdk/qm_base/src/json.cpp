// The strict JSON reader, the compact writer, JSON Pointer and lenient access.
//
// The reader drives nlohmann's SAX parser with a DOM builder of our own, so it
// can count nesting before descending, refuse numbers that overflowed to an
// infinity, and see an object key the second time it arrives (a Json object
// would silently keep one of the values).
#include "qm_base/json.h"

#include <charconv>
#include <cmath>

#include "qm_base/numbers.h"
#include "qm_base/unicode.h"

namespace qm_base {
namespace {

enum class DuplicatePolicy { kRefuse, kRecord };

// Builds a Json from SAX events. Containers under construction sit on
// `stack_`; only the top one is ever changed, so pointers to the others stay
// valid while their elements are added.
class StrictDomBuilder {
 public:
  StrictDomBuilder(std::size_t max_depth, DuplicatePolicy policy)
      : max_depth_(max_depth), policy_(policy) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool value) { return put(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
  bool number_float(Json::number_float_t value, const std::string& /*text*/) {
    if (!std::isfinite(value)) return fail(JsonErrorKind::NumberOutOfRange);
    return put(Json(value));
  }
  bool string(std::string& value) { return put(Json(std::move(value))); }
  bool binary(Json::binary_t& /*value*/) {
    return fail(JsonErrorKind::Syntax, "syntax error: binary value in JSON text");
  }

  bool start_object(std::size_t /*size*/) { return open(Json::object()); }
  bool start_array(std::size_t /*size*/) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& key) {
    Json::object_t& object = *stack_.back()->get_ptr<Json::object_t*>();
    auto found = object.find(key);
    if (found != object.end()) {
      if (policy_ == DuplicatePolicy::kRefuse) return fail(JsonErrorKind::DuplicateKey, key);
      std::string pointer = current_pointer();
      std::string child = pointer;
      append_json_pointer_token(child, key);
      forget_duplicates_below(child);
      duplicates_.add(std::move(pointer), key);
      found->second = Json();
      member_slot_ = &found->second;
    } else {
      member_slot_ = &object.emplace(key, Json()).first->second;
    }
    keys_.back() = std::move(key);
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                   const nlohmann::detail::exception& error) {
    // 406: a number too large for a double (the lexer's own overflow check).
    if (error.id == 406) return fail(JsonErrorKind::NumberOutOfRange);
    // nlohmann's message ends with the offending input ("; last read: ...");
    // input may be secret, so keep only the position and the reason.
    std::string message = error.what();
    if (auto bracket = message.find("] ");
        message.rfind("[json.exception.", 0) == 0 && bracket != std::string::npos) {
      message.erase(0, bracket + 2);
    }
    if (auto last_read = message.find("; last read:"); last_read != std::string::npos) {
      message.resize(last_read);
    }
    return fail(JsonErrorKind::Syntax, std::move(message));
  }

  Json& root() { return root_; }
  JsonDuplicates& duplicates() { return duplicates_; }
  const std::optional<JsonError>& error() const { return error_; }

 private:
  bool fail(JsonErrorKind kind, std::string detail = {}) {
    if (!error_) error_ = JsonError(kind, std::move(detail));
    return false;
  }

  // Places `value` as the root, the next array element or the member whose key
  // was just read; returns the stored value's address.
  Json* place(Json&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& top = *stack_.back();
    if (top.is_array()) {
      auto& array = *top.get_ptr<Json::array_t*>();
      array.push_back(std::move(value));
      return &array.back();
    }
    *member_slot_ = std::move(value);
    return member_slot_;
  }

  bool put(Json&& value) {
    place(std::move(value));
    return true;
  }

  bool open(Json&& container) {
    if (stack_.size() >= max_depth_) return fail(JsonErrorKind::DepthLimit);
    stack_.push_back(place(std::move(container)));
    keys_.emplace_back();
    return true;
  }

  bool close() {
    stack_.pop_back();
    keys_.pop_back();
    return true;
  }

  // The JSON Pointer of the container on top of the stack.
  std::string current_pointer() const {
    std::string pointer;
    for (std::size_t level = 1; level < stack_.size(); ++level) {
      const Json& parent = *stack_[level - 1];
      if (parent.is_array()) {
        pointer.push_back('/');
        pointer += std::to_string(parent.size() - 1);
      } else {
        append_json_pointer_token(pointer, keys_[level - 1]);
      }
    }
    return pointer;
  }

  // A repeated key replaces the earlier value, so duplicates recorded inside
  // that value no longer describe the document.
  void forget_duplicates_below(const std::string& pointer);

  std::size_t max_depth_;
  DuplicatePolicy policy_;
  Json root_;
  std::vector<Json*> stack_;
  std::vector<std::string> keys_;  // last key read in each open container
  Json* member_slot_ = nullptr;
  JsonDuplicates duplicates_;
  std::optional<JsonError> error_;
};

void StrictDomBuilder::forget_duplicates_below(const std::string& pointer) {
  duplicates_.erase_within(pointer);
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

Result<StrictDomBuilder, JsonError> run_parser(std::string_view text, std::size_t max_depth,
                                               DuplicatePolicy policy) {
  // nlohmann skips a leading byte order mark; JSON text must not carry one.
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    return make_unexpected(
        JsonError(JsonErrorKind::Syntax, "parse error at line 1, column 1: byte order mark"));
  }
  // nlohmann's lexer reads a NUL byte as the end of the input, which would let
  // anything after it through; JSON text never holds one raw.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return make_unexpected(JsonError(
        JsonErrorKind::Syntax, "parse error at byte " + std::to_string(nul + 1) + ": NUL byte"));
  }
  StrictDomBuilder builder(max_depth, policy);
  const bool ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                                  /*strict=*/true);
  if (!ok || builder.error()) {
    return make_unexpected(builder.error() ? *builder.error()
                                           : JsonError(JsonErrorKind::Syntax, "parse error"));
  }
  return builder;
}

void write_value(std::string& out, const Json& value, JsonKeys keys) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      out += json_number_text(value.get<double>());
      return;
    case Json::value_t::string:
      write_json_string(out, *value.get_ptr<const std::string*>());
      return;
    case Json::value_t::binary: {
      // Not produced from JSON text; written as an array of byte values.
      out.push_back('[');
      bool first = true;
      for (std::uint8_t b : *value.get_ptr<const Json::binary_t*>()) {
        if (!first) out.push_back(',');
        first = false;
        out += std::to_string(b);
      }
      out.push_back(']');
      return;
    }
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const Json& element : *value.get_ptr<const Json::array_t*>()) {
        if (!first) out.push_back(',');
        first = false;
        write_value(out, element, keys);
      }
      out.push_back(']');
      return;
    }
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : *value.get_ptr<const Json::object_t*>()) {
        if (!first) out.push_back(',');
        first = false;
        if (keys == JsonKeys::kEscaped) {
          write_json_string(out, key);
        } else {
          out.push_back('"');
          out += key;
          out.push_back('"');
        }
        out.push_back(':');
        write_value(out, member, keys);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

// ---- JsonDuplicates ----------------------------------------------------------------

std::span<const std::string> JsonDuplicates::keys_at(std::string_view pointer) const {
  auto found = by_object_.find(pointer);
  if (found == by_object_.end()) return {};
  return found->second;
}

void JsonDuplicates::add(std::string pointer, std::string key) {
  by_object_[std::move(pointer)].push_back(std::move(key));
}

void JsonDuplicates::erase_within(std::string_view pointer) {
  // Objects inside `pointer` are named by `pointer` itself or by texts that
  // begin with `pointer` followed by "/"; those sort into one run of the map.
  auto it = by_object_.lower_bound(pointer);
  while (it != by_object_.end() && it->first.compare(0, pointer.size(), pointer) == 0) {
    const std::string& name = it->first;
    if (name.size() == pointer.size() || name[pointer.size()] == '/') {
      it = by_object_.erase(it);
    } else {
      ++it;
    }
  }
}

// ---- reading ---------------------------------------------------------------------

Result<Json, JsonError> parse_json(std::string_view text, std::size_t max_depth) {
  QM_TRY_ASSIGN(StrictDomBuilder builder, run_parser(text, max_depth, DuplicatePolicy::kRefuse));
  return std::move(builder.root());
}

Result<ParsedJson, JsonError> parse_json_recording_duplicates(std::string_view text,
                                                              std::size_t max_depth) {
  QM_TRY_ASSIGN(StrictDomBuilder builder, run_parser(text, max_depth, DuplicatePolicy::kRecord));
  return ParsedJson{std::move(builder.root()), std::move(builder.duplicates())};
}

// ---- writing ---------------------------------------------------------------------

std::string json_text(const Json& value, JsonKeys keys) {
  std::string out;
  write_value(out, value, keys);
  return out;
}

void write_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Ill-formed UTF-8 is repaired first, so the output always reads back.
  std::string repaired;
  if (!is_valid_utf8(text)) {
    repaired = utf8_lossy(text);
    text = repaired;
  }
  out.push_back('"');
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0x0F]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// ---- JSON Pointer ------------------------------------------------------------------

void append_json_pointer_token(std::string& pointer, std::string_view token) {
  pointer.push_back('/');
  for (char c : token) {
    if (c == '~') {
      pointer += "~0";
    } else if (c == '/') {
      pointer += "~1";
    } else {
      pointer.push_back(c);
    }
  }
}

namespace {

// Unescapes one reference token; false for "~" not followed by 0 or 1.
bool unescape_token(std::string_view raw, std::string& token) {
  token.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '~') {
      token.push_back(raw[i]);
      continue;
    }
    if (i + 1 >= raw.size()) return false;
    if (raw[i + 1] == '0') {
      token.push_back('~');
    } else if (raw[i + 1] == '1') {
      token.push_back('/');
    } else {
      return false;
    }
    ++i;
  }
  return true;
}

std::optional<std::size_t> array_index(std::string_view token) {
  if (token.empty() || (token.size() > 1 && token.front() == '0')) return std::nullopt;
  std::size_t index = 0;
  auto res = std::from_chars(token.data(), token.data() + token.size(), index);
  if (res.ec != std::errc() || res.ptr != token.data() + token.size()) return std::nullopt;
  return index;
}

}  // namespace

const Json* json_pointer(const Json& root, std::string_view pointer) noexcept {
  if (pointer.empty()) return &root;
  if (pointer.front() != '/') return nullptr;
  const Json* current = &root;
  std::string token;
  std::size_t start = 1;
  while (true) {
    const std::size_t slash = pointer.find('/', start);
    const std::string_view raw = pointer.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!unescape_token(raw, token)) return nullptr;
    if (const auto* object = current->get_ptr<const Json::object_t*>()) {
      auto found = object->find(token);
      if (found == object->end()) return nullptr;
      current = &found->second;
    } else if (const auto* array = current->get_ptr<const Json::array_t*>()) {
      auto index = array_index(token);
      if (!index || *index >= array->size()) return nullptr;
      current = &(*array)[*index];
    } else {
      return nullptr;
    }
    if (slash == std::string_view::npos) return current;
    start = slash + 1;
  }
}

// ---- lenient access ------------------------------------------------------------------

std::optional<std::string_view> as_str(const Json& value) noexcept {
  if (const auto* s = value.get_ptr<const std::string*>()) return std::string_view(*s);
  return std::nullopt;
}

std::optional<bool> as_bool(const Json& value) noexcept {
  if (const auto* b = value.get_ptr<const bool*>()) return *b;
  return std::nullopt;
}

// nlohmann's get_ptr for number_integer_t also answers for unsigned values
// (reading the union as signed), so the value type is checked explicitly. The
// stored number is read through get_ptr, which cannot throw, rather than get,
// whose conversion path throws on a type mismatch.
std::optional<std::int64_t> as_i64(const Json& value) noexcept {
  if (value.type() == Json::value_t::number_integer) {
    return *value.get_ptr<const Json::number_integer_t*>();
  }
  if (value.type() == Json::value_t::number_unsigned) {
    const std::uint64_t u = *value.get_ptr<const Json::number_unsigned_t*>();
    if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> as_u64(const Json& value) noexcept {
  if (value.type() == Json::value_t::number_unsigned) {
    return *value.get_ptr<const Json::number_unsigned_t*>();
  }
  if (value.type() == Json::value_t::number_integer) {
    const std::int64_t i = *value.get_ptr<const Json::number_integer_t*>();
    if (i >= 0) return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

std::optional<double> as_f64(const Json& value) noexcept {
  switch (value.type()) {
    case Json::value_t::number_float:
      return *value.get_ptr<const Json::number_float_t*>();
    case Json::value_t::number_integer:
      return static_cast<double>(*value.get_ptr<const Json::number_integer_t*>());
    case Json::value_t::number_unsigned:
      return static_cast<double>(*value.get_ptr<const Json::number_unsigned_t*>());
    default:
      return std::nullopt;
  }
}

const Json::array_t* as_array(const Json& value) noexcept {
  return value.get_ptr<const Json::array_t*>();
}

const Json::object_t* as_object(const Json& value) noexcept {
  return value.get_ptr<const Json::object_t*>();
}

const Json* get_member(const Json& object, std::string_view key) noexcept {
  const auto* members = object.get_ptr<const Json::object_t*>();
  if (members == nullptr) return nullptr;
  auto found = members->find(key);
  return found == members->end() ? nullptr : &found->second;
}

std::optional<std::string_view> get_str(const Json& object, std::string_view key) noexcept {
  const Json* member = get_member(object, key);
  return member ? as_str(*member) : std::nullopt;
}

std::optional<bool> get_bool(const Json& object, std::string_view key) noexcept {
  const Json* member = get_member(object, key);
  return member ? as_bool(*member) : std::nullopt;
}

std::optional<std::int64_t> get_i64(const Json& object, std::string_view key) noexcept {
  const Json* member = get_member(object, key);
  return member ? as_i64(*member) : std::nullopt;
}

std::optional<std::uint64_t> get_u64(const Json& object, std::string_view key) noexcept {
  const Json* member = get_member(object, key);
  return member ? as_u64(*member) : std::nullopt;
}

std::optional<double> get_f64(const Json& object, std::string_view key) noexcept {
  const Json* member = get_member(object, key);
  return member ? as_f64(*member) : std::nullopt;
}

const Json::array_t* get_array(const Json& object, std::string_view key) noexcept {
  const Json* member = get_member(object, key);
  return member ? as_array(*member) : nullptr;
}

const Json::object_t* get_object(const Json& object, std::string_view key) noexcept {
  const Json* member = get_member(object, key);
  return member ? as_object(*member) : nullptr;
}

}  // namespace qm_base
