// The text redactor: name terms and their patterns, the fixed identifier
// table, and the in-place JSON walk with its key renaming.
#include "qm_policy/deident.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

#include "linear_patterns.h"
#include "pattern_pass.h"
#include "qm_base/json.h"
#include "qm_base/unicode.h"

namespace qm_policy {
namespace {

using qm_base::Json;

constexpr std::string_view kNameReplacement = "[name]";
// Pieces of a name need at least this many characters to become terms; whole
// names need at least kMinTermBytes bytes.
constexpr std::size_t kMinPieceChars = 3;
constexpr std::size_t kMinTermBytes = 3;

struct FixedPattern {
  qm_base::Regex regex;
  // "[", the label in lower case, "]".
  std::string_view replacement;
};

const std::array<FixedPattern, 6>& deident_patterns() {
  using qm_base::Regex;
  static const std::array<FixedPattern, 6> table = {{
      {Regex::compile_static(R"(\b\d{3}-\d{2}-\d{4}\b)"), "[ssn]"},
      {Regex::compile_static(R"(\b(?:\+?1[-.\s]?)?\(?\d{3}\)?[-.\s]?\d{3}[-.\s]?\d{4}\b)"),
       "[phone]"},
      {Regex::compile_static(detail::kDocumentEmailPattern), "[email]"},
      {Regex::compile_static(detail::kDocumentRecordNumberPattern), "[mrn]"},
      {Regex::compile_static(
           R"((?i)\b\d{1,6}\s+(?:[A-Z][A-Za-z.]+\s+){1,3}(?:Street|St|Avenue|Ave|Road|Rd|Boulevard|Blvd|Lane|Ln|Drive|Dr|Court|Ct|Way|Place|Pl|Terrace|Ter|Circle|Cir|Highway|Hwy)\b\.?)"),
       "[address]"},
      {Regex::compile_static(
           R"(\b(?:Dr\.?|Doctor|Mr\.?|Mrs\.?|Ms\.?|Prof\.?)\s+[A-Z][a-z]+(?:\s+[A-Z][a-z]+)?)"),
       "[provider]"},
  }};
  return table;
}

// The pieces of `name` between white-space characters and commas, empty
// pieces included. A byte that does not start a valid character is kept in
// its piece.
std::vector<std::string_view> name_pieces(std::string_view name) {
  std::vector<std::string_view> pieces;
  std::size_t piece_start = 0;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const auto decoded = qm_base::decode_utf8(name, pos);
    const std::size_t length = decoded ? decoded->length : 1;
    if (decoded && (decoded->code_point == U',' || qm_base::is_white_space(decoded->code_point))) {
      pieces.push_back(name.substr(piece_start, pos - piece_start));
      piece_start = pos + length;
    }
    pos += length;
  }
  pieces.push_back(name.substr(piece_start));
  return pieces;
}

std::vector<std::string> collect_terms(const std::vector<std::string>& names) {
  std::vector<std::string> terms;
  for (const auto& name : names) {
    const std::string_view trimmed = qm_base::trim_white_space(name);
    if (!trimmed.empty()) terms.emplace_back(trimmed);
    for (const std::string_view piece : name_pieces(name)) {
      if (qm_base::count_code_points(piece) >= kMinPieceChars) terms.emplace_back(piece);
    }
  }
  std::erase_if(terms, [](const std::string& term) { return term.size() < kMinTermBytes; });
  std::stable_sort(terms.begin(), terms.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  for (auto& term : terms) {
    if (seen.insert(qm_base::to_lower(term)).second) kept.push_back(std::move(term));
  }
  return kept;
}

// The first free key among `key`, "key (2)", "key (3)", ...
std::string free_key(const Json::object_t& members, std::string key) {
  if (!members.contains(key)) return key;
  for (std::size_t n = 2;; ++n) {
    std::string candidate = key + " (" + std::to_string(n) + ")";
    if (!members.contains(candidate)) return candidate;
  }
}

}  // namespace

Redactor::Redactor(const std::vector<std::string>& names, bool enabled) : enabled_(enabled) {
  for (auto& term : collect_terms(names)) {
    auto pattern = qm_base::Regex::compile(R"((?i)\b)" + qm_base::regex_escape(term) + R"(\b)");
    if (!pattern) continue;
    name_patterns_.push_back(std::move(*pattern));
    terms_.push_back(std::move(term));
  }
}

std::string Redactor::scrub_names(std::string_view text) const {
  std::string working(text);
  for (const auto& pattern : name_patterns_) {
    auto replaced = detail::replace_all_literal(pattern, working, kNameReplacement);
    if (!replaced) return std::string(kNameReplacement);
    working = std::move(*replaced);
  }
  return working;
}

std::string Redactor::scrub(std::string_view text) const {
  if (!enabled_) return std::string(text);
  // A name pattern that could not finish leaves "[name]", which no fixed
  // pattern changes.
  std::string working = scrub_names(text);
  for (const auto& entry : deident_patterns()) {
    auto replaced = detail::replace_all_literal(entry.regex, working, entry.replacement);
    if (!replaced) return std::string(entry.replacement);
    working = std::move(*replaced);
  }
  return working;
}

void Redactor::scrub_json(Json& value) const {
  if (!enabled_) return;
  // An explicit work list instead of recursion. A value is pushed only after
  // its container has its final shape, so the pointers stay valid.
  std::vector<Json*> pending{&value};
  while (!pending.empty()) {
    Json* item = pending.back();
    pending.pop_back();
    if (item->is_string()) {
      auto& text = item->get_ref<std::string&>();
      std::string scrubbed = scrub(text);
      if (scrubbed != text) text = std::move(scrubbed);
    } else if (item->is_array()) {
      for (auto& element : *item) pending.push_back(&element);
    } else if (item->is_object()) {
      auto& members = item->get_ref<Json::object_t&>();
      std::vector<std::string> new_keys;
      new_keys.reserve(members.size());
      bool renamed = false;
      for (const auto& [key, member] : members) {
        new_keys.push_back(scrub_names(key));
        renamed = renamed || new_keys.back() != key;
      }
      if (renamed) {
        // Members in ascending byte order of their old keys; a new key that
        // is taken already gets the first free " (n)" suffix.
        Json::object_t rebuilt;
        std::size_t index = 0;
        for (auto& [key, member] : members) {
          std::string new_key = free_key(rebuilt, std::move(new_keys[index++]));
          rebuilt.emplace(std::move(new_key), std::move(member));
        }
        members = std::move(rebuilt);
      }
      for (auto& [key, member] : members) pending.push_back(&member);
    }
  }
}

qm_base::Result<Json, PolicyError> Redactor::scrub_json_text(std::string_view json_text) const {
  QM_TRY_ASSIGN(Json value, qm_base::parse_json(json_text), [](const qm_base::JsonError& e) {
    return PolicyError(PolicyErrorKind::InvalidJson, e.message());
  });
  scrub_json(value);
  return value;
}

}  // namespace qm_policy
