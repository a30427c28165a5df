// The personal summary's page frame and row writers: see summary_rows.h.
#include "qm_vault/summary_rows.h"

#include <fmt/format.h>

#include "qm_base/time.h"
#include "qm_policy/deident.h"
#include "qm_vault/record_text.h"

namespace qm_vault::personal_summary_html {

const std::string_view kSummarySectionTitles[kSummarySectionCount] = {
    "Your health in plain language",
    "What your record shows",
    "Your health over time",
    "Your medications",
    "Your test results",
    "What your record does not show",
    "Things that differ between your sources",
    "Topics in your record",
    "How to use, share, and trust this",
};

namespace {

std::optional<qm_base::CivilDate> leading_date(std::string_view text) {
  if (text.size() < 10) return std::nullopt;
  return qm_base::parse_ymd(text.substr(0, 10));
}

std::string scrubbed(const qm_policy::Redactor& redactor, std::string_view text) {
  return escape_html(redactor.scrub(text));
}

}  // namespace

std::string long_date(std::string_view text) {
  const auto date = leading_date(text);
  if (!date) return std::string(text);
  return fmt::format("{} {}, {}", qm_base::month_name(date->month), date->day,
                     qm_base::format_year(date->year));
}

std::string month_year(std::string_view text) {
  const auto date = leading_date(text);
  if (!date) return std::string(text);
  return fmt::format("{} {}", qm_base::month_name(date->month), qm_base::format_year(date->year));
}

void render_summary_pages(std::span<const std::string> bodies, std::size_t first_section,
                          std::string& out) {
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const std::size_t k = first_section + i;
    // Past the ninth title there is no section to frame; an overflowing sum
    // lands here too.
    if (k < first_section || k >= kSummarySectionCount) continue;
    out += fmt::format(
        "<div class=\"page\"><header class=\"mast\"><div class=\"mast-brand\"><div "
        "class=\"mast-txt\"><div class=\"mast-kicker\">Corvalis&#8482;</div><div "
        "class=\"mast-title\">{}</div></div></div><div class=\"mast-step\">Section {} of "
        "{}</div></header>{}</div>",
        escape_html(kSummarySectionTitles[k]), k + 1, kSummarySectionCount, bodies[i]);
  }
}

void render_timeline_rows(std::span<const TimelineEntry> entries, std::size_t limit,
                          const qm_policy::Redactor& redactor, std::string& out) {
  const std::size_t n = std::min(limit, entries.size());
  for (std::size_t i = 0; i < n; ++i) {
    const TimelineEntry& entry = entries[i];
    // The class name comes from the closed list, never from the entry.
    std::string_view kind = "imm";
    std::string_view label = "Immunization";
    if (entry.kind == "test") {
      kind = "test";
      label = "Test";
    } else if (entry.kind == "noted") {
      kind = "noted";
      label = "First noted";
    }
    out += fmt::format(
        "<div class=\"tl-row\" data-primora-date=\"{}\"><div class=\"tl-when\">{}</div><div "
        "class=\"tl-what\"><span class=\"tl-kind tl-{}\">{}</span>{}</div></div>",
        escape_html(entry.date), escape_html(long_date(entry.date)), kind, escape_html(label),
        scrubbed(redactor, entry.text));
  }
}

void render_discrepancy_rows(std::span<const DiscrepancyRow> rows, DiscrepancyKind kind,
                             const std::optional<std::string>& shared_date,
                             const qm_policy::Redactor& redactor, std::string& out) {
  for (const DiscrepancyRow& row : rows) {
    std::optional<std::string> date;
    if (kind == DiscrepancyKind::SameDateValue) {
      date = shared_date;
    } else if (row.entry != nullptr) {
      date = row.entry->date;
    }
    const std::string date_text = date ? escape_html(long_date(*date)) : "No date";
    std::string source;
    if (row.entry != nullptr && row.entry->source) source = scrubbed(redactor, *row.entry->source);
    out += fmt::format(
        "<div class=\"dq-row\"><span class=\"dq-v\">{}</span><span class=\"dq-sep\"> \u00b7 "
        "</span><span class=\"dq-d\">{}</span><span class=\"dq-sep\"> \u00b7 </span><span "
        "class=\"dq-s\">{}</span></div>",
        scrubbed(redactor, row.value_text), date_text, source);
  }
}

void render_topic_rows(std::span<const TopicRow> rows, std::string& out) {
  for (const TopicRow& row : rows) {
    out += fmt::format(
        "<tr><td class=\"mx-topic\">{}</td><td class=\"mx-shows\">{}</td><td "
        "class=\"mx-ask\">{}</td></tr>",
        escape_html(row.topic), escape_html(row.shows), escape_html(row.detail));
  }
}

void render_gap_items(std::span<const std::string> items, const qm_policy::Redactor& redactor,
                      std::string& out) {
  for (const std::string& item : items) out += fmt::format("<li>{}</li>", scrubbed(redactor, item));
}

std::vector<std::string> year_span_labels(
    std::span<const std::pair<std::int32_t, std::int32_t>> spans) {
  std::vector<std::string> labels;
  labels.reserve(spans.size());
  for (const auto& [first, last] : spans) {
    labels.push_back(first == last ? std::to_string(first) : fmt::format("{} to {}", first, last));
  }
  return labels;
}

}  // namespace qm_vault::personal_summary_html
