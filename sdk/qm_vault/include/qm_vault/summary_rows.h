// The writers of the personal summary's pages: the page frame with its
// masthead, the timeline rows, the rows of a group of differences between
// sources, the topic table rows, the gap items and the labels of years
// without entries; and the long and month-year date wording they use.
//
// Each writer appends one block per element, in list order, with no
// separator. Free texts from the record are scrubbed with the summary's
// redactor and escaped; the summary's own texts and dates are escaped only.
// Pure functions; none fails.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm_vault/personal_summary.h"

namespace qm_policy {
class Redactor;
}

namespace qm_vault::personal_summary_html {

inline constexpr std::size_t kSummarySectionCount = 9;
// The section titles, in section order.
extern const std::string_view kSummarySectionTitles[kSummarySectionCount];

// "March 5, 2024" (month_year: "March 2024") from a text whose first ten
// characters are a "%Y-%m-%d" date; "" for ""; any other text unchanged.
std::string long_date(std::string_view text);
std::string month_year(std::string_view text);

// One "<div class="page">" per body: the masthead titled by section
// `first_section + i` ("Section n of 9"), then the body as it is (HTML). A
// body whose section index is past the last title writes nothing.
void render_summary_pages(std::span<const std::string> bodies, std::size_t first_section,
                          std::string& out);

struct TimelineEntry {
  std::string date;  // as stored, normally "YYYY-MM-DD"
  std::string kind;  // "noted", "test" or "imm"
  std::string text;
};

// The first min(limit, size) entries as timeline rows. A kind outside the
// three known ones is drawn as an immunization, so no text of the record
// reaches a class name.
void render_timeline_rows(std::span<const TimelineEntry> entries, std::size_t limit,
                          const qm_policy::Redactor& redactor, std::string& out);

struct DiscrepancyRow {
  const SummaryEntry* entry = nullptr;  // the date and source; none reads as absent
  std::string value_text;
};

// 0 doses, 1 statuses, 2 values on the same date (rows show the shared date),
// 3 allergies.
enum class DiscrepancyKind : std::uint8_t { Dose, Status, SameDateValue, Allergy };

void render_discrepancy_rows(std::span<const DiscrepancyRow> rows, DiscrepancyKind kind,
                             const std::optional<std::string>& shared_date,
                             const qm_policy::Redactor& redactor, std::string& out);

struct TopicRow {
  std::string topic;
  std::string shows;
  std::string detail;
};

void render_topic_rows(std::span<const TopicRow> rows, std::string& out);
void render_gap_items(std::span<const std::string> items, const qm_policy::Redactor& redactor,
                      std::string& out);

// "2015" for (2015, 2015), "2017 to 2019" for (2017, 2019).
std::vector<std::string> year_span_labels(
    std::span<const std::pair<std::int32_t, std::int32_t>> spans);

}  // namespace qm_vault::personal_summary_html
