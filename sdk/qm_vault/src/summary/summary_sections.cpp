// The small renderers of the personal summary's sections: see
// summary_sections.h.
#include "qm_vault/summary_sections.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "qm_base/regex.h"
#include "qm_base/unicode.h"
#include "qm_policy/deident.h"
#include "qm_vault/record_text.h"

namespace qm_vault::personal_summary_html {

std::string render_masthead(std::string_view title, std::size_t n) {
  return fmt::format(
      "<header class=\"mast\"><div class=\"mast-brand\"><div class=\"mast-txt\"><div "
      "class=\"mast-kicker\">Corvalis&#8482;</div><div "
      "class=\"mast-title\">{}</div></div></div><div "
      "class=\"mast-step\">Section {} of {}</div></header>",
      escape_html(title), n, kSummarySectionCount);
}

std::string render_callout(std::string_view css_class, std::string_view heading,
                           std::string_view body) {
  return fmt::format(
      "<section class=\"callout {}\"><div class=\"callout-h\">{}</div><p "
      "class=\"callout-b\">{}</p></section>",
      css_class, escape_html(heading), body);
}

std::string render_plain_items(std::span<const std::string> texts) {
  std::string out;
  for (const std::string& text : texts) out += "<li>" + escape_html(text) + "</li>";
  return out;
}

std::string render_redacted_items(std::span<const std::string> texts,
                                  const qm_policy::Redactor& redactor) {
  std::string out;
  render_gap_items(texts, redactor, out);
  return out;
}

std::string render_first_set_items(const std::set<std::string>& texts, std::size_t n,
                                   const qm_policy::Redactor& redactor) {
  std::string out;
  std::size_t written = 0;
  for (const std::string& text : texts) {
    if (written++ >= n) break;
    out += "<li>" + escape_html(redactor.scrub(text)) + "</li>";
  }
  return out;
}

std::string render_prebuilt_items(std::span<const std::string> htmls) {
  std::string out;
  for (const std::string& html : htmls) out += "<li>" + html + "</li>";
  return out;
}

std::string date_attribute(const std::optional<std::string>& date) {
  return date ? fmt::format(" data-primora-date=\"{}\"", escape_html(*date)) : std::string();
}

std::string render_month_span(const std::optional<std::string>& date) {
  return date ? fmt::format("<span class=\"when\">{}</span>", escape_html(month_year(*date)))
              : std::string();
}

std::string leading_word(std::string_view text) {
  static const qm_base::Regex pattern =
      qm_base::Regex::compile_static(R"(^\s*([A-Za-z][A-Za-z/\-]+))");
  auto caps = pattern.captures(text);
  if (caps && *caps) return qm_base::to_lower((*caps)->str(1));
  return qm_base::to_lower(text);
}

std::string_view medication_class(std::string_view name) {
  static const std::array<std::pair<std::string_view, qm_base::Regex>, 5> kClasses = {{
      {"Heart and circulation",
       qm_base::Regex::compile_static(
           "(?i)aspirin|carvedilol|lisinopril|atorvastatin|rosuvastatin|ezetimibe|rivaroxaban|"
           "amlodipine|metoprolol|warfarin|clopidogrel")},
      {"Brain, nerves and mood",
       qm_base::Regex::compile_static(
           "(?i)levetiracetam|lamotrigine|escitalopram|melatonin|gabapentin|sertraline|"
           "citalopram")},
      {"Bones and vitamins",
       qm_base::Regex::compile_static(
           "(?i)alendronate|cholecalciferol|cyanocobalamin|folic|calcium|vitamin|risedronate|"
           "ergocalciferol")},
      {"Eyes", qm_base::Regex::compile_static("(?i)latanoprost|timolol|tobramycin|dexamethasone")},
      {"Digestion",
       qm_base::Regex::compile_static(
           "(?i)sennosid|docusate|polyethylene|omeprazole|senna|bisacodyl|pantoprazole")},
  }};
  const std::string word = leading_word(name);
  for (const auto& [label, pattern] : kClasses) {
    if (pattern.is_match(word).value_or(false)) return label;
  }
  return "Other medicines";
}

}  // namespace qm_vault::personal_summary_html
