// The Person record texts and display helpers of the emergency documents.
#include "emergency/person_text.h"

#include <cstdint>
#include <vector>

#include "qm_base/digest.h"
#include "qm_base/encoding.h"
#include "qm_base/unicode.h"

namespace qm_vault::emergency::detail {

namespace {

std::optional<std::string> non_blank(std::optional<std::string_view> text) {
  if (!text || is_blank(*text)) return std::nullopt;
  return std::string(*text);
}

}  // namespace

bool is_blank(std::string_view text) { return qm_base::trim_white_space(text).empty(); }

std::optional<std::string> person_display_name(const qm_base::Json& payload) {
  // The first of the two that is a text decides, blank or not.
  std::optional<std::string_view> direct = qm_base::get_str(payload, "display_name");
  if (!direct) direct = qm_base::get_str(payload, "legal_name");
  if (direct) {
    if (auto name = non_blank(direct)) return name;
  }
  const auto* names = qm_base::get_array(payload, "name");
  if (names == nullptr || names->empty()) return std::nullopt;
  const qm_base::Json& first = names->front();
  if (auto text = non_blank(qm_base::get_str(first, "text"))) return text;
  std::string joined;
  if (const auto* given = qm_base::get_array(first, "given")) {
    for (const auto& part : *given) {
      if (auto text = qm_base::as_str(part)) {
        if (!joined.empty()) joined += ' ';
        joined += *text;
      }
    }
  }
  if (auto family = qm_base::get_str(first, "family")) {
    if (!joined.empty()) joined += ' ';
    joined += *family;
  }
  std::string trimmed(qm_base::trim_white_space(joined));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::string person_date_of_birth(const qm_base::Json& payload) {
  if (auto text = qm_base::get_str(payload, "date_of_birth")) return std::string(*text);
  if (auto text = qm_base::get_str(payload, "birth_date")) return std::string(*text);
  return {};
}

std::string person_sex(const qm_base::Json& payload) {
  if (auto text = qm_base::get_str(payload, "sex_at_birth")) return std::string(*text);
  if (auto text = qm_base::get_str(payload, "gender")) return std::string(*text);
  return {};
}

std::string age_sex_line(std::string_view date_of_birth, std::string_view sex,
                         const qm_base::CivilDate& today) {
  std::string age;
  const std::string_view head = qm_base::truncate_code_points(date_of_birth, 10);
  if (qm_base::count_code_points(head) == 10) {
    if (auto born = qm_base::parse_ymd(head)) {
      std::int64_t years = today.year - born->year;
      if (today.month < born->month || (today.month == born->month && today.day < born->day)) {
        --years;
      }
      age = std::to_string(years < 0 ? 0 : years);
    }
  }
  std::string letter;
  if (sex == "male") letter = "M";
  if (sex == "female") letter = "F";
  if (age.empty()) return letter;
  if (letter.empty()) return age;
  return age + " " + letter;
}

std::string deidentify_age_sex(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && (line[start] < '0' || line[start] > '9')) ++start;
  if (start == line.size()) return "age withheld";
  std::size_t end = start;
  while (end < line.size() && end - start < 3 && line[end] >= '0' && line[end] <= '9') ++end;
  const int age = std::stoi(std::string(line.substr(start, end - start)));
  std::string out = age > 89 ? "90+" : std::to_string(age);
  std::size_t pos = end;
  while (pos < line.size()) {
    auto cp = qm_base::decode_utf8(line, pos);
    if (!cp || !qm_base::is_white_space(cp->code_point)) break;
    pos += cp->length;
  }
  if (pos < line.size() && (line[pos] == 'M' || line[pos] == 'F')) out += line[pos];
  return out;
}

std::string patient_pseudonym(std::string_view name, std::span<const std::uint8_t> key) {
  const auto words = qm_base::split_white_space(name);
  if (words.empty()) return "PT-000000";
  std::string joined;
  for (const auto& word : words) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  const std::string lowered = qm_base::to_lower(joined);
  const auto digest = qm_base::hmac_sha256(key, {qm_base::as_bytes(lowered)});
  return "PT-" + qm_base::ascii_upper(qm_base::hex_encode(std::span(digest).first(3)));
}

std::string name_initials(std::string_view name) {
  std::string out;
  std::size_t pos = 0;
  bool at_part_start = true;
  while (pos < name.size()) {
    auto decoded = qm_base::decode_utf8(name, pos);
    const char32_t cp = decoded ? decoded->code_point : U'\uFFFD';
    const std::size_t length = decoded ? decoded->length : 1;
    if (cp == U',' || qm_base::is_white_space(cp)) {
      at_part_start = true;
    } else if (at_part_start) {
      at_part_start = false;
      if (qm_base::is_alphabetic(cp)) {
        if (cp < 0x80) {
          out += static_cast<char>(qm_base::ascii_upper(std::string(1, static_cast<char>(cp)))[0]);
        } else {
          qm_base::append_utf8(out, cp);
        }
        out += '.';
      }
    }
    pos += length;
  }
  return out.empty() ? "[PATIENT]" : out;
}

std::string tidy_prose(std::string_view text) {
  const std::vector<char32_t> cps = qm_base::code_points(text);
  const auto space = [](char32_t cp) { return qm_base::is_white_space(cp); };

  // Em dashes between words become a full stop before a capital, else a comma.
  std::vector<char32_t> dashed;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] == U'\u2014') {
      std::size_t next = i + 1;
      while (next < cps.size() && space(cps[next])) ++next;
      if (next < cps.size()) {
        while (!dashed.empty() && space(dashed.back())) dashed.pop_back();
        dashed.push_back(qm_base::is_uppercase(cps[next]) ? U'.' : U',');
        dashed.push_back(U' ');
        i = next - 1;
        continue;
      }
    }
    dashed.push_back(cps[i]);
  }

  // No white space before punctuation.
  std::vector<char32_t> punctuated;
  for (char32_t cp : dashed) {
    if (cp == U',' || cp == U'.' || cp == U';' || cp == U':') {
      while (!punctuated.empty() && space(punctuated.back())) punctuated.pop_back();
    }
    punctuated.push_back(cp);
  }

  // Runs of two or more white-space characters become one space.
  std::string out;
  for (std::size_t i = 0; i < punctuated.size();) {
    if (space(punctuated[i])) {
      std::size_t end = i;
      while (end < punctuated.size() && space(punctuated[end])) ++end;
      if (end - i >= 2) {
        out += ' ';
      } else {
        qm_base::append_utf8(out, punctuated[i]);
      }
      i = end;
      continue;
    }
    qm_base::append_utf8(out, punctuated[i]);
    ++i;
  }
  return std::string(qm_base::trim_white_space(out));
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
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
  return out;
}

}  // namespace qm_vault::emergency::detail
