// The personal summary's condition and medicine lines: see summary_lines.h.
#include "qm_vault/summary_lines.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "qm_base/regex.h"
#include "qm_base/unicode.h"
#include "qm_policy/deident.h"
#include "qm_vault/display_casing.h"
#include "qm_vault/person_status.h"
#include "qm_vault/record_text.h"
#include "qm_vault/summary_collection.h"
#include "qm_vault/summary_rows.h"

namespace qm_vault::personal_summary_html {
namespace {

const qm_base::Regex& icd10_pattern() {
  static const qm_base::Regex pattern =
      qm_base::Regex::compile_static(R"(^(?i)([A-TV-Z])(\d{2})(?:\.(\d+))?$)");
  return pattern;
}

std::string scrubbed(const qm_policy::Redactor& redactor, std::string_view text) {
  return escape_html(redactor.scrub(text));
}

std::string status_note(const EntryCorrection& correction) {
  return person_status::describe_person_correction(correction);
}

// The first character in its full upper-case form, the rest unchanged.
std::string upper_first(std::string_view text) {
  const auto first = qm_base::decode_utf8(text, 0);
  if (!first) return std::string(text);
  return qm_base::to_upper(text.substr(0, first->length)) + std::string(text.substr(first->length));
}

}  // namespace

std::optional<std::pair<char, int>> icd10_category(std::string_view code) {
  const std::string_view trimmed = qm_base::trim_white_space(code);
  auto caps = icd10_pattern().captures(trimmed);
  if (!caps || !*caps) return std::nullopt;
  const std::string_view letter = (*caps)->str(1);
  const std::string_view digits = (*caps)->str(2);
  const char upper = static_cast<char>(letter[0] >= 'a' ? letter[0] - 'a' + 'A' : letter[0]);
  return std::pair{upper, (digits[0] - '0') * 10 + (digits[1] - '0')};
}

std::optional<std::string_view> icd10_chapter_word(std::string_view code) {
  const auto category = icd10_category(code);
  if (!category) return std::nullopt;
  const auto [letter, number] = *category;
  switch (letter) {
    case 'A':
    case 'B':
      return "infectious";
    case 'C':
      return "neoplasm";
    case 'D':
      return number < 50 ? "neoplasm" : "blood";
    case 'E':
      return "endocrine";
    case 'F':
      return "mental";
    case 'G':
      return "nervous";
    case 'H':
      return number < 60 ? "eye" : "ear";
    case 'I':
      return "circulatory";
    case 'J':
      return "respiratory";
    case 'K':
      return "digestive";
    case 'L':
      return "skin";
    case 'M':
      return "musculoskeletal";
    case 'N':
      return "genitourinary";
    case 'O':
      return "pregnancy";
    case 'P':
      return "perinatal";
    case 'Q':
      return "congenital";
    case 'R':
      return "symptoms";
    case 'S':
    case 'T':
      return "injury";
    case 'V':
    case 'W':
    case 'X':
    case 'Y':
      return "external";
    case 'Z':
      return "factors";
    default:
      return std::nullopt;
  }
}

std::string code_key(std::string_view code) {
  if (const auto category = icd10_category(code)) {
    return fmt::format("{}{:02}", category->first, category->second);
  }
  const std::string upper = qm_base::to_upper(qm_base::trim_white_space(code));
  const bool digits = upper.size() >= 5 && std::all_of(upper.begin(), upper.end(),
                                                       [](char c) { return c >= '0' && c <= '9'; });
  return digits ? upper : std::string();
}

std::string strip_parentheticals(std::string_view text) {
  static const qm_base::Regex pattern = qm_base::Regex::compile_static(R"(\s*\(.*?\))");
  auto stripped = pattern.replace_all(text, "");
  // A search the engine cannot finish leaves the text as it was.
  const std::string result = stripped ? *stripped : std::string(text);
  return std::string(qm_base::trim_white_space(result));
}

std::set<std::string> significant_words(std::string_view text) {
  static constexpr std::array<std::string_view, 46> kStopWords = {"of",
                                                                  "the",
                                                                  "and",
                                                                  "or",
                                                                  "with",
                                                                  "without",
                                                                  "due",
                                                                  "to",
                                                                  "a",
                                                                  "an",
                                                                  "in",
                                                                  "on",
                                                                  "for",
                                                                  "current",
                                                                  "use",
                                                                  "long-term",
                                                                  "unspecified",
                                                                  "type",
                                                                  "other",
                                                                  "left",
                                                                  "right",
                                                                  "bilateral",
                                                                  "acute",
                                                                  "chronic",
                                                                  "mild",
                                                                  "moderate",
                                                                  "severe",
                                                                  "recent",
                                                                  "encounter",
                                                                  "finding",
                                                                  "abnormal",
                                                                  "disorder",
                                                                  "disturbance",
                                                                  "history",
                                                                  "status",
                                                                  "post",
                                                                  "disease",
                                                                  "syndrome",
                                                                  "not",
                                                                  "elsewhere",
                                                                  "classified",
                                                                  "complication",
                                                                  "complications",
                                                                  "stage",
                                                                  "primary",
                                                                  "secondary"};
  static const qm_base::Regex pattern = qm_base::Regex::compile_static(R"([A-Za-z][A-Za-z\-]{2,})");
  std::set<std::string> words;
  const std::string lower = qm_base::to_lower(text);
  auto matches = pattern.find_iter(lower);
  if (!matches) return words;
  for (const auto& match : *matches) {
    const std::string_view word =
        std::string_view(lower).substr(match.start, match.end - match.start);
    if (std::find(kStopWords.begin(), kStopWords.end(), word) == kStopWords.end()) {
      words.emplace(word);
    }
  }
  return words;
}

std::vector<ConditionItem> condition_items(std::span<const DatedGroupRow> rows) {
  std::vector<ConditionItem> items;
  items.reserve(rows.size());
  for (const DatedGroupRow& row : rows) {
    ConditionItem item;
    item.display_name = strip_parentheticals(row.name);
    if (row.code) {
      item.code_key = code_key(*row.code);
      item.chapter = icd10_chapter_word(*row.code);
    }
    item.words = significant_words(item.display_name);
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<ConditionGroup> assemble_condition_groups(
    std::map<std::size_t, std::vector<std::size_t>> grouping, std::span<const ConditionItem> items,
    std::span<const DatedGroupRow> rows) {
  const auto sorted_distinct = [](std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    return texts;
  };
  std::vector<ConditionGroup> groups;
  groups.reserve(grouping.size());
  for (auto& [key, members] : grouping) {
    ConditionGroup group;
    group.names = sorted_distinct(selection::condition_group_names(members, items));
    group.dates = sorted_distinct(selection::condition_group_dates(members, rows));
    for (const std::size_t member : members) {
      if (member < items.size() && items[member].chapter) {
        group.chapter = items[member].chapter;
        break;
      }
    }
    group.members = std::move(members);
    groups.push_back(std::move(group));
  }
  return groups;
}

void grouped_members(std::span<const ConditionGroup> groups,
                     std::unordered_set<std::size_t>& members) {
  for (const ConditionGroup& group : groups)
    members.insert(group.members.begin(), group.members.end());
}

std::string sources_suffix(const Wording& wording, const qm_policy::Redactor& redactor) {
  if (wording.sources.empty()) return {};
  std::string joined;
  for (const std::string& source : wording.sources) {
    if (!joined.empty()) joined += "; ";
    joined += source;
  }
  return " (" + scrubbed(redactor, joined) + ")";
}

void render_condition_wordings(std::span<const Wording> wordings, bool several,
                               const qm_policy::Redactor& redactor, std::string& out) {
  for (const Wording& wording : wordings) {
    out += fmt::format("<span class=\"when\">{}{}</span>",
                       scrubbed(redactor, upper_first(wording.text)),
                       several ? sources_suffix(wording, redactor) : std::string());
  }
}

void render_condition_lines(std::span<const ConditionLine* const> lines,
                            const qm_policy::Redactor& redactor, std::string& out) {
  for (const ConditionLine* line : lines) {
    if (line == nullptr) continue;
    const std::string title =
        scrubbed(redactor, display_casing::display_case_phrase(strip_parentheticals(line->name)));
    std::string wordings;
    render_condition_wordings(line->wordings, line->wordings.size() > 1, redactor, wordings);
    if (line->correction) {
      wordings += fmt::format("<span class=\"when\">{}</span>",
                              scrubbed(redactor, status_note(*line->correction)));
    }
    std::string date_attribute;
    std::string first_date;
    if (!line->dates.empty()) {
      date_attribute = fmt::format(" data-primora-date=\"{}\"", escape_html(line->dates.front()));
      first_date = fmt::format("<span class=\"when\">{}</span>",
                               escape_html(month_year(line->dates.front())));
    }
    out += fmt::format("<div class=\"citem\"{}><div class=\"citem-name\">{}{}{}</div></div>",
                       date_attribute, title, first_date, wordings);
  }
}

void render_medication_wordings(std::span<const Wording> wordings, bool several,
                                const qm_policy::Redactor& redactor, std::string& out) {
  for (const Wording& wording : wordings) {
    out += fmt::format(
        "<div class=\"msig\"><span class=\"msig-lab\">Your record lists it as</span> {}{}</div>",
        scrubbed(redactor, wording.text),
        several ? sources_suffix(wording, redactor) : std::string());
  }
}

void render_medication_lines(std::span<const MedicationLine* const> lines,
                             const qm_policy::Redactor& redactor, std::string& out) {
  for (const MedicationLine* line : lines) {
    if (line == nullptr) continue;
    std::string wordings;
    render_medication_wordings(line->wordings, line->wordings.size() > 1, redactor, wordings);
    std::string status;
    if (line->correction) {
      status = fmt::format("<div class=\"msig\">{}</div>",
                           scrubbed(redactor, status_note(*line->correction)));
    }
    out += fmt::format("<div class=\"mrow\"><div class=\"mname\">{}</div>{}{}</div>",
                       scrubbed(redactor, medication_display_name(line->name)), wordings, status);
  }
}

void render_past_medication_items(std::span<const SummaryEntry* const> entries,
                                  const qm_policy::Redactor& redactor, std::string& out) {
  for (const SummaryEntry* entry : entries) {
    if (entry == nullptr) continue;
    std::string note;
    if (entry->correction) {
      note = fmt::format("<span class=\"pastmed-g\">, {}</span>",
                         scrubbed(redactor, status_note(*entry->correction)));
    } else if (entry->fhir_status) {
      note = fmt::format("<span class=\"pastmed-g\">, {}</span>",
                         scrubbed(redactor, *entry->fhir_status));
    }
    out += fmt::format("<li><span class=\"pastmed-n\">{}</span>{}</li>",
                       scrubbed(redactor, medication_display_name(entry->text)), note);
  }
}

}  // namespace qm_vault::personal_summary_html
