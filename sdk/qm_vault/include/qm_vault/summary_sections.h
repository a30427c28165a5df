// The remaining small renderers of the personal summary's sections: the
// masthead, callouts, list items, the date attribute and month span, and the
// class a medicine is listed under. The page frame, condition, medicine,
// timeline, difference and topic writers live in summary_rows.h and
// summary_lines.h; the names the summary's sections use for them are given
// here. Pure functions; none fails.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "qm_vault/summary_lines.h"
#include "qm_vault/summary_rows.h"

namespace qm_policy {
class Redactor;
}

namespace qm_vault::personal_summary_html {

// The masthead of section number `n` ("Section n of 9").
std::string render_masthead(std::string_view title, std::size_t n);
// <section class="callout {class}"> with the escaped heading and the body
// as given. REQUIRES: `css_class` and `body` are the document's own HTML.
std::string render_callout(std::string_view css_class, std::string_view heading,
                           std::string_view body);

std::string render_plain_items(std::span<const std::string> texts);
std::string render_redacted_items(std::span<const std::string> texts,
                                  const qm_policy::Redactor& redactor);
std::string render_first_set_items(const std::set<std::string>& texts, std::size_t n,
                                   const qm_policy::Redactor& redactor);
// REQUIRES: every string is HTML the document built.
std::string render_prebuilt_items(std::span<const std::string> htmls);

// ` data-primora-date="<date>"`, or "" without a date.
std::string date_attribute(const std::optional<std::string>& date);
// <span class="when">Month yyyy</span>, or "" without a date.
std::string render_month_span(const std::optional<std::string>& date);

// "Heart and circulation", "Brain, nerves and mood", "Bones and vitamins",
// "Eyes", "Digestion" or "Other medicines", by the name's leading word.
std::string_view medication_class(std::string_view name);
// The lower-cased leading word of a medicine name ("Lisinopril 10 MG" ->
// "lisinopril"); the whole text lower-cased when it has none.
std::string leading_word(std::string_view text);

// The section renderers under the names the summary's sections use.
inline std::string render_page_frames(std::span<const std::string> bodies,
                                      std::size_t first_index) {
  std::string out;
  render_summary_pages(bodies, first_index, out);
  return out;
}
inline std::string parenthetical_list(const std::set<std::string>& sources,
                                      const qm_policy::Redactor& redactor) {
  return sources_suffix(Wording{std::string(), sources}, redactor);
}

}  // namespace qm_vault::personal_summary_html
