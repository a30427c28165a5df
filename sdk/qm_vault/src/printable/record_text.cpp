// Record text, name and date helpers of the printable documents.
#include "qm_vault/record_text.h"

#include <array>
#include <chrono>

#include "qm_base/digest.h"
#include "qm_base/regex.h"
#include "qm_base/secret.h"
#include "qm_base/time.h"
#include "qm_base/unicode.h"
#include "qm_vault/display_casing.h"

namespace qm_vault {
namespace {

using qm_base::Json;

const Json* member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const Json& value, std::string_view key) {
  const Json* m = member(value, key);
  if (m == nullptr || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

bool is_blank(std::string_view text) { return qm_base::trim_white_space(text).empty(); }

// The first ten bytes of `text` as a calendar date, or nothing.
std::optional<qm_base::CivilDate> leading_date(std::string_view text) {
  if (text.size() < 10) return std::nullopt;
  return qm_base::parse_ymd(text.substr(0, 10));
}

std::int64_t today_utc_days() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return qm_base::days_from_unix_millis(ms);
}

}  // namespace

std::optional<std::string> record_date_ymd(const DecryptedNode& node) {
  const Json& payload = node.payload;
  std::optional<std::string> candidate;
  auto long_enough = [](const std::optional<std::string>& s) {
    return s && qm_base::trim_white_space(*s).size() >= 10;
  };
  if (const Json* time = member(payload, "time")) {
    for (std::string_view key :
         {"effective_start", "event_time", "recorded_time", "asserted_time"}) {
      auto s = string_member(*time, key);
      if (long_enough(s)) {
        candidate = std::move(s);
        break;
      }
    }
  }
  if (!candidate) {
    auto s = string_member(payload, "clinical_date");
    if (long_enough(s)) candidate = std::move(s);
  }
  if (!candidate && payload.is_object()) {
    static const Json::json_pointer kPointer("/values/0/t");
    if (payload.contains(kPointer) && payload.at(kPointer).is_string()) {
      candidate = payload.at(kPointer).get<std::string>();
    }
  }
  if (!candidate) return std::nullopt;
  const std::string_view trimmed = qm_base::trim_white_space(*candidate);
  if (!leading_date(trimmed)) return std::nullopt;
  return std::string(trimmed.substr(0, 10));
}

std::string record_date_or_empty(const DecryptedNode& node) {
  return record_date_ymd(node).value_or("");
}

std::string date_of_birth(const DecryptedNode& person) {
  if (auto s = string_member(person.payload, "date_of_birth")) return *s;
  return string_member(person.payload, "birth_date").value_or("");
}

std::string sex_at_birth(const DecryptedNode& person) {
  if (auto s = string_member(person.payload, "sex_at_birth")) return *s;
  return string_member(person.payload, "gender").value_or("");
}

std::string age_sex_label(std::string_view birth_date, std::string_view sex,
                          std::int64_t today_days) {
  std::string letter;
  if (sex == "male") letter = "M";
  if (sex == "female") letter = "F";
  const auto born = leading_date(birth_date);
  if (!born) return letter;
  const qm_base::CivilDate today = qm_base::civil_from_days(today_days);
  std::int64_t age = today.year - born->year;
  if (std::pair(today.month, today.day) < std::pair(born->month, born->day)) --age;
  if (age < 0) age = 0;
  std::string label = std::to_string(age);
  if (!letter.empty()) label += " " + letter;
  return label;
}

std::string age_sex_label(std::string_view birth_date, std::string_view sex) {
  return age_sex_label(birth_date, sex, today_utc_days());
}

std::string deidentified_age_label(std::string_view label) {
  static const qm_base::Regex kAge = qm_base::Regex::compile_static(R"(([0-9]{1,3})\s*([MF])?)");
  auto caps = kAge.captures(label);
  if (!caps || !caps->has_value()) return "age withheld";
  const auto& c = **caps;
  unsigned age = 0;
  for (char d : c.str(1)) age = age * 10 + static_cast<unsigned>(d - '0');
  std::string out = age > 89 ? std::string("90+") : std::to_string(age);
  out += c.str(2);
  return out;
}

std::optional<std::string> person_display_name(const DecryptedNode& person) {
  const Json& payload = person.payload;
  auto direct = string_member(payload, "display_name");
  if (!direct) direct = string_member(payload, "legal_name");
  if (direct && !is_blank(*direct)) return direct;
  const Json* names = member(payload, "name");
  if (names == nullptr || !names->is_array() || names->empty()) return std::nullopt;
  const Json& first = names->front();
  if (auto text = string_member(first, "text"); text && !is_blank(*text)) return text;
  std::string joined;
  if (const Json* given = member(first, "given"); given != nullptr && given->is_array()) {
    bool first_piece = true;
    for (const Json& g : *given) {
      if (!g.is_string()) continue;
      if (!first_piece) joined += ' ';
      joined += g.get<std::string>();
      first_piece = false;
    }
  }
  joined += ' ';
  joined += string_member(first, "family").value_or("");
  const std::string_view trimmed = qm_base::trim_white_space(joined);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string patient_code(std::span<const std::uint8_t> code_key, std::string_view name) {
  std::string normalised;
  for (std::string_view piece : qm_base::split_white_space(name)) {
    if (!normalised.empty()) normalised += ' ';
    normalised += piece;
  }
  normalised = qm_base::to_lower(normalised);
  if (normalised.empty()) return "PT-000000";
  const auto* text = reinterpret_cast<const std::uint8_t*>(normalised.data());
  auto mac =
      qm_base::hmac_sha256(code_key, {std::span<const std::uint8_t>(text, normalised.size())});
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string code = "PT-";
  for (std::size_t i = 0; i < 3; ++i) {
    code += kHex[mac[i] >> 4];
    code += kHex[mac[i] & 0x0f];
  }
  qm_base::wipe(mac);
  return code;
}

std::string deidentified_label(std::uint8_t label_mode, std::span<const std::uint8_t> code_key,
                               std::string_view name, std::string_view fallback) {
  if (label_mode == 0) return patient_code(code_key, name);
  if (label_mode == 1) return name_initials(name);
  return std::string(fallback);
}

std::string name_initials(std::string_view name) {
  std::string out;
  for (const std::string& initial : display_casing::name_initials(name)) {
    out += initial;
    out += '.';
  }
  return out.empty() ? std::string("[PATIENT]") : out;
}

void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#x27;";
        break;
      default:
        out += c;
    }
  }
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

std::string tidy_prose(std::string_view text) {
  if (text.empty()) return {};
  static const qm_base::Regex kDash = qm_base::Regex::compile_static(R"(\s*—\s*(\S))");
  static const qm_base::Regex kBeforePunct = qm_base::Regex::compile_static(R"(\s+([,.;:]))");
  static const qm_base::Regex kRuns = qm_base::Regex::compile_static(R"(\s{2,})");
  std::string s(text);
  // A text the patterns cannot search (not UTF-8, or past the match limit)
  // keeps its form at that step.
  if (auto r = kDash.replace_all_with(s, [](const qm_base::Captures& c) {
        const std::string_view ch = c.str(1);
        auto cp = qm_base::decode_utf8(ch, 0);
        const bool upper = cp && qm_base::is_uppercase(cp->code_point);
        return std::string(upper ? ". " : ", ") + std::string(ch);
      })) {
    s = std::move(*r);
  }
  if (auto r = kBeforePunct.replace_all(s, "$1")) s = std::move(*r);
  if (auto r = kRuns.replace_all(s, " ")) s = std::move(*r);
  return std::string(qm_base::trim_white_space(s));
}

std::string display_date(std::string_view text) {
  if (text.empty()) return {};
  const auto date = qm_base::parse_ymd(text.substr(0, std::min<std::size_t>(10, text.size())));
  if (!date) return std::string(text);
  std::string out(qm_base::month_short_name(date->month));
  out += ' ';
  out += std::to_string(date->day);
  out += ", ";
  out += qm_base::format_year(date->year);
  return out;
}

std::string ymd_from_ms(std::int64_t millis) {
  const std::int64_t days = qm_base::days_from_unix_millis(millis);
  const qm_base::CivilDate date = qm_base::civil_from_days(days);
  if (!qm_base::is_valid_date(date) || date.year < 0 || date.year > 9999) return {};
  return qm_base::format_ymd(date);
}

std::string nochart_html(std::string_view message) {
  return "<div class=\"nochart\">" + escape_html(message) + "</div>";
}

std::size_t count_claims_of_kind(std::span<const DecryptedNode> nodes, std::string_view kind) {
  std::size_t n = 0;
  for (const auto& node : nodes) {
    if (claim_kind_of(node) == kind) ++n;
  }
  return n;
}

std::size_t count_recorded_signals(std::span<const DecryptedNode> nodes) {
  std::size_t n = 0;
  for (const auto& node : nodes) {
    auto kind = string_member(node.payload, "signal_kind");
    if (kind && !kind->empty() && *kind != "daily_summary") ++n;
  }
  return n;
}

std::string claim_kind_of(const DecryptedNode& node) {
  return string_member(node.payload, "claim_kind").value_or("");
}

std::string statement_text_of(const DecryptedNode& node) {
  return payload_str_at(node, {"statement", "text"}).value_or("");
}

std::optional<std::string> payload_str_at(const DecryptedNode& node,
                                          std::initializer_list<std::string_view> keys) {
  const Json* at = &node.payload;
  for (std::string_view key : keys) {
    at = member(*at, key);
    if (at == nullptr) return std::nullopt;
  }
  if (!at->is_string()) return std::nullopt;
  return at->get<std::string>();
}

}  // namespace qm_vault
