// The personal summary document: see personal_summary_page.h.
#include "qm_vault/personal_summary_page.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <set>
#include <unordered_set>
#include <utility>

#include "qm_base/regex.h"
#include "qm_base/unicode.h"
#include "qm_policy/deident.h"
#include "qm_vault/adapter.h"
#include "qm_vault/lab_cards.h"
#include "qm_vault/patient.h"
#include "qm_vault/printable_filters.h"
#include "qm_vault/record_steps.h"
#include "qm_vault/record_text.h"
#include "qm_vault/summary_collection.h"
#include "qm_vault/summary_entries.h"
#include "qm_vault/summary_fragments.h"
#include "qm_vault/summary_sections.h"
#include "qm_vault/summary_values.h"
#include "summary/personal_summary_style.h"

namespace qm_vault::personal_summary_html {
namespace {

using qm_vault_core::DecryptedNode;

constexpr std::string_view kTitle = "Personal Health Summary";

bool is_blank(std::string_view text) { return qm_base::trim_white_space(text).empty(); }

std::optional<qm_base::CivilDate> leading_date(std::string_view text) {
  if (text.size() < 10) return std::nullopt;
  return qm_base::parse_ymd(text.substr(0, 10));
}

// Everything the pages are built from, made once per document.
struct Facts {
  explicit Facts(const qm_policy::Redactor& r) : redactor(r) {}

  const qm_policy::Redactor& redactor;
  std::vector<SummaryEntry> entries;
  std::vector<const SummaryEntry*> entry_refs;
  std::vector<SummaryEntry> medications;
  std::vector<std::string> sources;
  std::string single_source;
  std::vector<std::string> dates;  // ascending, each once
  std::vector<DatedGroupRow> condition_rows;
  std::vector<InstructionGroupRow> current_groups;
  std::vector<const SummaryEntry*> past_medicines;

  std::string scrubbed(std::string_view text) const { return escape_html(redactor.scrub(text)); }
  // " at <source>" when every entry came from one source, else "".
  std::string at_place() const { return single_source.empty() ? "" : " at " + single_source; }
  // " (<source>)" likewise.
  std::string place_in_brackets() const {
    return single_source.empty() ? "" : " (" + single_source + ")";
  }
  std::size_t places() const { return std::max<std::size_t>(1, sources.size()); }
};

std::vector<const SummaryEntry*> refs_of(const std::vector<SummaryEntry>& entries) {
  std::vector<const SummaryEntry*> refs;
  refs.reserve(entries.size());
  for (const SummaryEntry& entry : entries) refs.push_back(&entry);
  return refs;
}

// Copies of the entries of one kind, for the card writers.
std::vector<SummaryEntry> copies_of_kind(std::span<const SummaryEntry> entries,
                                         SummaryEntryKind kind) {
  std::vector<SummaryEntry> copies;
  for (const SummaryEntry* entry : selection::entries_of_kind(entries, kind)) {
    copies.push_back(*entry);
  }
  return copies;
}

// ---- condition merging -------------------------------------------------------------

bool chapters_compatible(const ConditionItem& a, const ConditionItem& b) {
  return !a.chapter || !b.chapter || *a.chapter == *b.chapter;
}

bool items_merge(const ConditionItem& a, const ConditionItem& b) {
  if (!a.code_key.empty() && a.code_key == b.code_key) return true;
  if (!chapters_compatible(a, b) || a.words.empty() || b.words.empty()) return false;
  if (a.words == b.words) return true;
  std::size_t common = 0;
  for (const std::string& word : a.words) common += b.words.count(word);
  if (common >= 2 && (common == a.words.size() || common == b.words.size())) return true;
  const std::size_t joined = a.words.size() + b.words.size() - common;
  return static_cast<double>(common) / static_cast<double>(joined) >= 0.6;
}

std::size_t find_root(std::vector<std::size_t>& parent, std::size_t i) {
  while (parent[i] != i) {
    parent[i] = parent[parent[i]];
    i = parent[i];
  }
  return i;
}

// ---- wording -------------------------------------------------------------------------

std::string_view chapter_phrase(const std::optional<std::string_view>& chapter) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 21> kPhrases = {{
      {"infectious", "an infection"},
      {"neoplasm", "a growth or cancer"},
      {"blood", "a blood condition"},
      {"endocrine", "a hormone or metabolism condition"},
      {"mental", "a mood or mental-health condition"},
      {"nervous", "a brain or nerve condition"},
      {"eye", "an eye condition"},
      {"ear", "an ear condition"},
      {"circulatory", "a heart or circulation condition"},
      {"respiratory", "a breathing or lung condition"},
      {"digestive", "a digestive condition"},
      {"skin", "a skin condition"},
      {"musculoskeletal", "a bone, joint or muscle condition"},
      {"genitourinary", "a kidney or urinary condition"},
      {"pregnancy", "a pregnancy-related condition"},
      {"perinatal", "a newborn condition"},
      {"congenital", "a condition present from birth"},
      {"symptoms", "a symptom or test finding"},
      {"injury", "an injury"},
      {"external", "an external cause of injury"},
      {"factors", "a care, screening or status note"},
  }};
  if (chapter) {
    for (const auto& [word, phrase] : kPhrases) {
      if (word == *chapter) return phrase;
    }
  }
  return "a condition recorded in your records";
}

// One part alone; else "a, and b", "a, b, and c".
std::string join_kind_parts(const std::vector<std::string>& parts) {
  if (parts.size() == 1) return parts.front();
  std::string head;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (i > 0) head += ", ";
    head += parts[i];
  }
  return fmt::format("{}, and {}", head, parts.back());
}

// Runs of consecutive years, as (first, last).
std::vector<std::pair<std::int32_t, std::int32_t>> year_runs(
    const std::vector<std::int32_t>& years) {
  std::vector<std::pair<std::int32_t, std::int32_t>> runs;
  for (const std::int32_t year : years) {
    if (!runs.empty() && runs.back().second + 1 == year) {
      runs.back().second = year;
    } else {
      runs.emplace_back(year, year);
    }
  }
  return runs;
}

// ---- lines of the section writers -------------------------------------------------------

std::vector<Wording> wordings_of(const std::vector<SourcedText>& texts) {
  std::vector<Wording> wordings;
  wordings.reserve(texts.size());
  for (const SourcedText& text : texts) {
    wordings.push_back(Wording{text.text, {text.sources.begin(), text.sources.end()}});
  }
  return wordings;
}

ConditionLine condition_line(const DatedGroupRow& row) {
  return ConditionLine{row.name, row.dates, wordings_of(row.statuses), row.correction};
}

MedicationLine medication_line(const InstructionGroupRow& row) {
  return MedicationLine{row.name, wordings_of(row.instructions), row.correction};
}

std::string condition_items_html(const std::vector<const DatedGroupRow*>& rows,
                                 const qm_policy::Redactor& redactor) {
  std::vector<ConditionLine> lines;
  lines.reserve(rows.size());
  for (const DatedGroupRow* row : rows) lines.push_back(condition_line(*row));
  std::vector<const ConditionLine*> refs;
  refs.reserve(lines.size());
  for (const ConditionLine& line : lines) refs.push_back(&line);
  std::string out;
  render_condition_lines(refs, redactor, out);
  return out;
}

std::string join_lines(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += "\n";
    out += parts[i];
  }
  return out;
}

std::string lead(std::string_view text) {
  return fmt::format("<p class=\"lead\">{}</p>", escape_html(text));
}

// ---- the cover ---------------------------------------------------------------------------

std::string cover_page(const PersonalSummaryInput& input, const PersonalSummaryOptions& options) {
  std::string name_line;
  std::string birth_line;
  if (!options.deidentify) {
    if (const auto person = patient::patient_view(input.persons)) {
      const std::string name = person_display_name(*person).value_or("");
      if (!is_blank(name)) {
        name_line = fmt::format(
            "<div class=\"cover-for\" data-primora-slot-line=\"person-name\">Prepared for <span "
            "class=\"nm\" data-primora-slot=\"person-name\">{}</span></div>",
            escape_html(name));
      }
      const std::string birth = date_of_birth(*person);
      if (const auto born = leading_date(birth)) {
        const auto today = qm_base::civil_from_unix(input.now);
        std::int64_t age = 0;
        if (today) {
          age = today->date.year - born->year;
          if (std::pair{today->date.month, today->date.day} < std::pair{born->month, born->day}) {
            --age;
          }
        }
        birth_line = fmt::format(
            "<div class=\"cover-meta\" data-primora-slot-line=\"date-of-birth\"><span "
            "data-primora-slot=\"date-of-birth\">Born {}{}</span></div>",
            escape_html(long_date(birth)),
            fmt::format(" · age {}", std::max<std::int64_t>(age, 0)));
      }
    }
  }
  std::string generated = options.generated_at_label;
  if (is_blank(generated)) {
    generated.clear();
    if (const auto now = qm_base::civil_from_unix(input.now)) {
      generated =
          fmt::format("{} {:02}:{:02}", qm_base::format_ymd(now->date), now->hour, now->minute);
    }
  }
  const std::vector<std::string> is = {"Your own health record in plain words",
                                       "The date and source of each entry",
                                       "Where your sources differ"};
  const std::vector<std::string> is_not = {
      "A diagnosis, or a statement of any condition as a fact about you",
      "Advice about what to do, take, or change", "A replacement for talking with your care team"};
  return fmt::format(
      "<div class=\"page cover\"><div class=\"cover-top\"><div class=\"cover-brand\"><div><div "
      "class=\"kicker\">Corvalis&#8482;</div></div></div></div><div "
      "class=\"cover-title\">{}</div>{}{}<div class=\"whatis\"><div class=\"oneline\">{}</div><div "
      "class=\"row\"><div class=\"col\"><h4>What this is</h4><ul>{}</ul></div><div "
      "class=\"col\"><h4>What this is not</h4><ul>{}</ul></div></div></div><div "
      "class=\"cover-foot\">Built from your own health records &middot; generated {}</div></div>",
      escape_html(kTitle), name_line, birth_line,
      escape_html("This lists what is in your health record, in plain language, with the date and "
                  "source of each entry. It is not medical advice, and it does not tell you what "
                  "is wrong or what to do."),
      render_plain_items(is), render_plain_items(is_not), escape_html(generated));
}

// ---- page 1 ------------------------------------------------------------------------------

std::string page_plain_language(const Facts& f) {
  std::string span;
  if (!f.dates.empty()) {
    const std::string& first = f.dates.front();
    const std::string& last = f.dates.back();
    std::string years;
    const auto a = leading_date(first);
    const auto b = leading_date(last);
    if (a && b && b->year - a->year > 0)
      years = fmt::format(" (about {} years)", b->year - a->year);
    span = fmt::format(" from {} to {}{}", month_year(first), month_year(last), years);
  }
  const std::size_t places = f.places();
  const std::string earlier = f.past_medicines.empty()
                                  ? std::string()
                                  : fmt::format(", along with {} more from earlier in your history",
                                                f.past_medicines.size());
  std::size_t tests = 0;
  for (const SummaryEntry& entry : f.entries) {
    if (entry.kind == SummaryEntryKind::Lab && !display_value(entry).empty()) ++tests;
  }
  const std::string tests_text = tests < 100 ? fmt::format("{} test results", tests)
                                             : fmt::format("about {} test results", tests);
  const std::string synopsis = fmt::format(
      "This covers your health information{}, gathered from {} {} that provided your care. It "
      "brings together {} health conditions that your care teams have written down over the "
      "years, {} medicines listed as current{}, and {}. The pages that follow list each of these "
      "in plain language, one part of the body at a time.",
      span, places, places == 1 ? "place" : "places", f.condition_rows.size(),
      f.current_groups.size(), earlier, tests_text);
  const std::string callout = render_callout(
      "callout-soft callout-lead", "The one thing to keep in mind",
      escape_html("This summary lists what your record says. It does not tell you what is wrong, "
                  "and it does not tell you what to do."));
  return fmt::format(
      "<p class=\"synopsis-head\">{}</p><p class=\"synopsis-body\">{}</p>{}"
      "<div class=\"stat-row\"><div class=\"stat\"><div class=\"n\">{}</div><div "
      "class=\"l\">conditions listed</div></div><div class=\"stat\"><div class=\"n\">{}</div><div "
      "class=\"l\">current medicines</div></div><div class=\"stat\"><div class=\"n\">{}</div><div "
      "class=\"l\">test results</div></div></div>",
      escape_html("This is your health record, in plain language."),
      f.scrubbed(tidy_prose(synopsis)), callout, f.condition_rows.size(), f.current_groups.size(),
      tests);
}

// ---- page 2 ------------------------------------------------------------------------------

struct BodyArea {
  std::string_view name;
  qm_base::Regex pattern;
};

const std::array<BodyArea, 5>& body_areas() {
  static const std::array<BodyArea, 5> kAreas = {{
      {"Heart and circulation",
       qm_base::Regex::compile_static(
           "(?i)aort|valv|atrial fib|heart|rhythm|hypertens|blood pressure|cholesterol|lipid|"
           "myocard|nstemi|stemi|coronary|troponin|bundle branch|lbbb")},
      {"Brain, nerves and balance",
       qm_base::Regex::compile_static(
           R"((?i)stroke|\bcva\b|cerebral|\btia\b|ischemic|seizure|aphasia|neuro|nerve|radiculopath|balance|gait|walk|dizz|cognit|pineal)")},
      {"Bones, joints and spine",
       qm_base::Regex::compile_static(
           "(?i)osteoporos|bone|spinal|spine|stenos|disc|degenerative|knee|shoulder|joint|lipoma|"
           "rotator|lumbar")},
      {"Hormones and metabolism",
       qm_base::Regex::compile_static(
           R"((?i)parathyroid|calcium|calcemia|potassium|kalemia|natremia|diabet|blood sugar|thyroid|\bb12\b|vitamin|malnutr|electrolyte|kidney|renal|hepatic|liver)")},
      {"Sleep, mood and breathing",
       qm_base::Regex::compile_static(
           "(?i)sleep|apnea|insomni|anxiet|mood|bronchit|airway|voice|hoarse|respirat|lung")},
  }};
  return kAreas;
}

constexpr std::string_view kOtherArea = "Other things listed";

std::string merged_group_callout(const Facts& f, const ConditionGroup& group) {
  const std::vector<std::int32_t> years = selection::date_years(group.dates);
  std::string when;
  if (!years.empty()) {
    const auto [low, high] = std::minmax_element(years.begin(), years.end());
    when = *low == *high ? fmt::format(" in {}", *low)
                         : fmt::format(" between {} and {}", *low, *high);
  }
  const std::vector<std::string> cased = selection::display_cased_names(group.names);
  const std::set<std::string> names(cased.begin(), cased.end());
  const std::string sentence = fmt::format(
      "Over time{}, your records describe {} in a few different ways. Your record lists "
      "them like this:",
      when, chapter_phrase(group.chapter));
  return fmt::format(
      "<section class=\"callout callout-warm cond-episodes\"><div class=\"callout-h\">Described in "
      "a few different ways</div><p class=\"callout-b\">{}</p><ul class=\"neutral\">{}</ul><p "
      "class=\"callout-note\">{}</p></section>",
      escape_html(sentence), render_first_set_items(names, names.size(), f.redactor),
      escape_html("Each is listed as your record wrote it."));
}

std::string page_record_shows(const Facts& f) {
  std::vector<std::string> parts;
  parts.push_back(
      lead("This is what your health record lists, grouped by part of the body so it is easier to "
           "follow. Each line is something a clinician wrote down or a test found. It does not say "
           "what is wrong."));
  const bool corrected = std::any_of(f.condition_rows.begin(), f.condition_rows.end(),
                                     [](const DatedGroupRow& row) { return row.correction; });
  const std::string note =
      corrected ? fmt::format(
                      "Your care team{} wrote these into your record; a status you set "
                      "yourself says so. The month beside each item is when it was first "
                      "written down.",
                      f.at_place())
                : fmt::format(
                      "Everything on this page was written into your record by your care "
                      "team{}. The month beside each item is when it was first written "
                      "down.",
                      f.at_place());
  parts.push_back(source_note(f.redactor.scrub(note), std::string("From your care team")));

  const std::vector<ConditionItem> items = condition_items(f.condition_rows);
  const std::vector<ConditionGroup> groups =
      assemble_condition_groups(merged_condition_groups(items), items, f.condition_rows);
  std::unordered_set<std::size_t> grouped;
  grouped_members(groups, grouped);
  for (const ConditionGroup& group : groups) parts.push_back(merged_group_callout(f, group));

  const auto& areas = body_areas();
  std::vector<std::vector<const DatedGroupRow*>> by_area(areas.size() + 1);
  for (std::size_t i = 0; i < f.condition_rows.size(); ++i) {
    if (grouped.contains(i)) continue;
    const DatedGroupRow& row = f.condition_rows[i];
    std::size_t area = areas.size();
    for (std::size_t a = 0; a < areas.size(); ++a) {
      if (areas[a].pattern.is_match(row.name).value_or(false)) {
        area = a;
        break;
      }
    }
    by_area[area].push_back(&row);
  }
  for (std::size_t a = 0; a < by_area.size(); ++a) {
    if (by_area[a].empty()) continue;
    const std::string_view name = a < areas.size() ? areas[a].name : kOtherArea;
    parts.push_back(
        fmt::format("<section class=\"cgroup\"><div class=\"cgroup-h\">{}</div><div "
                    "data-primora-sort=\"newest-first\">{}</div></section>",
                    escape_html(name), condition_items_html(by_area[a], f.redactor)));
  }
  return join_lines(parts);
}

// ---- page 3 ------------------------------------------------------------------------------

std::string procedure_name(std::string_view text) {
  static const qm_base::Regex performed = qm_base::Regex::compile_static(R"(\s*\(Performed.*?\))");
  static const qm_base::Regex performed_for =
      qm_base::Regex::compile_static(R"(\s+Performed for.*$)");
  std::string name = performed.replace_all(text, "").value_or(std::string(text));
  name = std::string(qm_base::trim_white_space(name));
  name = performed_for.replace_all(name, "").value_or(name);
  return display_case(name);
}

std::string page_over_time(const Facts& f) {
  std::vector<TimelineEntry> timeline;
  for (const DatedGroupRow& row : f.condition_rows) {
    if (row.dates.empty()) continue;
    timeline.push_back({row.dates.front(), "noted", display_case(strip_parentheticals(row.name))});
  }
  for (const SummaryEntry& entry : f.entries) {
    if (!entry.date) continue;
    if (entry.kind == SummaryEntryKind::Procedure) {
      timeline.push_back({*entry.date, "test", procedure_name(entry.text)});
    } else if (entry.kind == SummaryEntryKind::Immunization) {
      timeline.push_back({*entry.date, "imm", procedure_name(entry.text)});
    }
  }
  std::stable_sort(timeline.begin(), timeline.end(),
                   [](const TimelineEntry& a, const TimelineEntry& b) {
                     if (a.date != b.date) return a.date > b.date;
                     return a.text < b.text;
                   });
  std::string rows;
  render_timeline_rows(timeline, 40, f.redactor, rows);

  std::vector<std::string> parts;
  parts.push_back(lead(
      "This is the order of some of the main things in your record, newest first. It shows when "
      "something was first written down, or when a test or immunization was recorded. It does "
      "not say whether anything got better or worse."));
  parts.push_back(source_note(
      f.redactor.scrub(fmt::format("These dates come from your records{}.", f.at_place())),
      std::nullopt));
  parts.push_back(
      fmt::format("<div class=\"tl\" data-primora-sort=\"newest-first\">{}</div>", rows));

  if (!f.dates.empty()) {
    const auto first = leading_date(f.dates.front());
    const auto last = leading_date(f.dates.back());
    if (first && last) {
      const std::vector<std::int32_t> present = selection::date_years(f.dates);
      const auto runs = year_runs(selection::years_without_entries(
          static_cast<std::int32_t>(first->year), static_cast<std::int32_t>(last->year),
          {present.begin(), present.end()}));
      if (!runs.empty()) {
        std::string joined;
        for (const std::string& label : year_span_labels(runs)) {
          if (!joined.empty()) joined += ", ";
          joined += label;
        }
        parts.push_back(render_callout(
            "callout-soft", "A note on the years in between",
            escape_html(fmt::format(
                "There are some years ({}) with no entries in the records we gathered.", joined))));
      }
    }
  }
  return join_lines(parts);
}

// ---- page 4 ------------------------------------------------------------------------------

constexpr std::array<std::string_view, 6> kMedicineClasses = {
    "Heart and circulation", "Brain, nerves and mood", "Bones and vitamins", "Eyes", "Digestion",
    "Other medicines"};

std::size_t class_index(std::string_view name) {
  const std::string_view label = medication_class(name);
  for (std::size_t i = 0; i < kMedicineClasses.size(); ++i) {
    if (kMedicineClasses[i] == label) return i;
  }
  return kMedicineClasses.size() - 1;
}

std::string page_medications(const Facts& f) {
  std::vector<std::string> parts;
  parts.push_back(lead(
      "Here are the medicines in your record, with the status and instructions your record "
      "gives. It is not advice about your doses, and it does not tell you to begin, change, or "
      "end anything."));
  const bool corrected = std::any_of(f.medications.begin(), f.medications.end(),
                                     [](const SummaryEntry& e) { return e.correction; });
  const std::string note =
      corrected
          ? fmt::format("This list comes from your care team{}; a status you set yourself says so.",
                        f.at_place())
          : fmt::format("This whole list comes from your care team{}.", f.at_place());
  parts.push_back(source_note(f.redactor.scrub(note), std::nullopt));

  if (!f.current_groups.empty()) {
    parts.push_back("<h3 class=\"med-h\">Medicines listed as current</h3>");
    parts.push_back(fmt::format(
        "<p class=\"med-sub\">{}</p>",
        escape_html("Your record lists these as current. The line in the tinted box under each "
                    "one is exactly how the instruction reads in your record.")));
    std::array<std::vector<MedicationLine>, kMedicineClasses.size()> classes;
    for (const InstructionGroupRow& row : f.current_groups) {
      classes[class_index(row.name)].push_back(medication_line(row));
    }
    for (std::size_t c = 0; c < classes.size(); ++c) {
      if (classes[c].empty()) continue;
      std::vector<const MedicationLine*> refs;
      refs.reserve(classes[c].size());
      for (const MedicationLine& line : classes[c]) refs.push_back(&line);
      std::string rows;
      render_medication_lines(refs, f.redactor, rows);
      parts.push_back(
          fmt::format("<section class=\"mgroup\"><div class=\"mgroup-h\">{}</div>{}</section>",
                      escape_html(kMedicineClasses[c]), rows));
    }
  }
  if (!f.past_medicines.empty()) {
    parts.push_back("<h3 class=\"med-h\">Medicines from your past record</h3>");
    parts.push_back(fmt::format(
        "<p class=\"med-sub\">{}</p>",
        escape_html("Your record lists these medicines as stopped, completed or no longer "
                    "current. Each shows the status your record gives.")));
    std::array<std::vector<const SummaryEntry*>, kMedicineClasses.size()> classes;
    for (const SummaryEntry* entry : f.past_medicines)
      classes[class_index(entry->text)].push_back(entry);
    for (std::size_t c = 0; c < classes.size(); ++c) {
      if (classes[c].empty()) continue;
      std::stable_sort(classes[c].begin(), classes[c].end(),
                       [](const SummaryEntry* a, const SummaryEntry* b) {
                         return medication_display_name(a->text) < medication_display_name(b->text);
                       });
      std::string items;
      render_past_medication_items(classes[c], f.redactor, items);
      parts.push_back(fmt::format(
          "<section class=\"mgroup mgroup-past\"><div class=\"mgroup-h mgroup-h-past\">{}</div><ul "
          "class=\"pastmed\">{}</ul></section>",
          escape_html(kMedicineClasses[c]), items));
    }
  }
  return join_lines(parts);
}

// ---- page 5 ------------------------------------------------------------------------------

std::string page_test_results(const Facts& f) {
  const LabCards labs =
      render_lab_cards(copies_of_kind(f.entries, SummaryEntryKind::Lab), f.redactor);
  const LabCards vitals =
      render_lab_cards(copies_of_kind(f.entries, SummaryEntryKind::Vital), f.redactor);
  std::vector<std::string> parts;
  parts.push_back(lead(
      "Your record holds these test results and vital signs. For each one you can see your most "
      "recent value and its date, and how many results were recorded. Where the lab printed a "
      "range or a flag on its report, it is shown as the lab printed it, with your value marked "
      "against that range. A test with two or more dated numeric results shows them in order. "
      "These are your own numbers. This does not say whether a number is good or bad, or what it "
      "means for you."));
  std::string note = "These values were measured and recorded in your results.";
  if (labs.newest_out_of_range || vitals.newest_out_of_range) {
    note +=
        " A small gold tag beside a value is the flag the lab printed on its report, shown as the "
        "lab printed it, or marks a value outside the range that lab listed with it.";
  }
  parts.push_back(source_note(note, std::string("Measured")));
  if (labs.cards.empty()) {
    parts.push_back(fmt::format("<p class=\"softnote\">{}</p>",
                                escape_html("Your sources did not list any test results.")));
  } else {
    parts.push_back(fmt::format("<div class=\"lab-grid\">{}</div>",
                                fmt::join(labs.cards.begin(), labs.cards.end(), "")));
  }
  if (!vitals.cards.empty()) {
    parts.push_back("<h3 class=\"med-h\">Vital signs</h3>");
    parts.push_back(fmt::format("<div class=\"lab-grid\">{}</div>",
                                fmt::join(vitals.cards.begin(), vitals.cards.end(), "")));
  }
  return join_lines(parts);
}

// ---- page 6 ------------------------------------------------------------------------------

std::string page_record_lacks(const Facts& f) {
  std::vector<std::string> lines;
  if (f.sources.size() < 2) {
    lines.push_back(fmt::format(
        "The records we gathered come from a single place{}. If care was provided anywhere else, "
        "those records are not part of what we have here.",
        f.place_in_brackets()));
  }
  std::array<std::size_t, 9> undated{};
  std::size_t n = 0;
  for (const SummaryEntry& entry : f.entries) {
    if (entry.date) continue;
    ++undated[static_cast<std::size_t>(entry.kind)];
    ++n;
  }
  if (n > 0) {
    std::vector<std::size_t> kinds;
    for (std::size_t k = 0; k < undated.size(); ++k) {
      if (undated[k] > 0) kinds.push_back(k);
    }
    std::stable_sort(kinds.begin(), kinds.end(),
                     [&](std::size_t a, std::size_t b) { return undated[a] > undated[b]; });
    std::vector<std::pair<std::uint64_t, std::uint8_t>> counted;
    counted.reserve(kinds.size());
    for (const std::size_t k : kinds) {
      counted.emplace_back(undated[k], static_cast<std::uint8_t>(k));
    }
    const std::vector<std::string> kind_parts = count_phrases(counted);
    lines.push_back(fmt::format("{} {} no date in {} source: {}.", n,
                                n == 1 ? "entry has" : "entries have", n == 1 ? "its" : "their",
                                join_kind_parts(kind_parts)));
  }
  std::string items;
  render_gap_items(lines, f.redactor, items);
  return fmt::format(
      "{}<ul class=\"gaplist\">{}</ul>",
      render_callout("callout-soft callout-lead", "Why a record has gaps",
                     escape_html("Records are gathered from many different places, and they are "
                                 "almost never complete. These lines describe what the gathered "
                                 "records do not contain.")),
      items);
}

// ---- page 7 ------------------------------------------------------------------------------

std::string page_differences(const Facts& f, const std::vector<SourceDifference>& differences) {
  std::vector<std::string> items;
  if (f.sources.size() < 2) {
    items.push_back(
        escape_html("All entries come from one source, so there is nothing to compare."));
  } else if (differences.empty()) {
    items.push_back(
        escape_html("Where your sources recorded the same item, they recorded the same values."));
  } else {
    for (const SourceDifference& difference : differences) {
      std::string_view label;
      switch (difference.kind) {
        case DifferenceKind::Dose:
          label = "Your sources recorded this medication at different doses.";
          break;
        case DifferenceKind::Status:
          label = "Your sources recorded this medication with different statuses.";
          break;
        case DifferenceKind::SameDateValue:
          label = "Your sources recorded different values for this test on the same date.";
          break;
        case DifferenceKind::Allergy:
          label = "One source lists no known allergies, and another lists an allergy.";
          break;
      }
      const std::string name =
          difference.name.empty()
              ? std::string()
              : fmt::format("<div class=\"dq-name\">{}</div>", f.scrubbed(difference.name));
      std::string rows;
      render_discrepancy_rows(difference.recordings, difference.kind, difference.date, f.redactor,
                              rows);
      items.push_back(
          fmt::format("<div class=\"dq-line\">{}</div>{}{}", escape_html(label), name, rows));
    }
  }
  return fmt::format(
      "<p class=\"lead\">{}</p><ul class=\"qlist\">{}</ul>",
      escape_html("Where two of your sources recorded the same item differently, each recording "
                  "is listed here as its source recorded it, with its date and source."),
      render_prebuilt_items(items));
}

// ---- page 8 ------------------------------------------------------------------------------

std::string page_topics(const Facts& f, std::size_t differences) {
  std::vector<TopicRow> rows;
  if (f.sources.size() < 2) {
    rows.push_back({"Records from other places",
                    f.redactor.scrub(fmt::format("The records here come from a single place{}.",
                                                 f.place_in_brackets())),
                    "Records from other places are not part of this summary."});
  }
  std::size_t procedures = 0;
  std::optional<std::string> followup;
  for (const SummaryEntry& entry : f.entries) {
    if (entry.kind == SummaryEntryKind::Procedure || entry.kind == SummaryEntryKind::Immunization) {
      ++procedures;
    }
    if (entry.category == "followup" && entry.date && (!followup || *entry.date > *followup)) {
      followup = entry.date;
    }
  }
  if (procedures > 0) {
    rows.push_back({"Tests and procedures", fmt::format("{} listed.", procedures),
                    "Your record lists tests and procedures, but not the full written report for "
                    "each one."});
  }
  if (f.sources.size() >= 2 && differences > 0) {
    rows.push_back({"Things that differ between your sources",
                    fmt::format("{} listed in the section before this one.", differences),
                    "Some items are recorded differently by your sources."});
  }
  if (followup) {
    rows.push_back({"A follow-up already in your record", month_year(*followup),
                    "Your record notes a planned follow-up."});
  }
  std::string body;
  render_topic_rows(rows, body);
  return fmt::format(
      "<p class=\"lead\">{}</p><table class=\"matrix\"><thead><tr><th class=\"mx-topic\">Topic or "
      "area</th><th class=\"mx-shows\">What your record shows</th><th "
      "class=\"mx-ask\">Detail</th></tr></thead><tbody>{}</tbody></table>",
      escape_html("This brings together a few topics from your own record in one place. Each row "
                  "shows what your record says today. It is an organizing aid, not a care plan."),
      body);
}

// ---- page 9 ------------------------------------------------------------------------------

std::string page_trust() {
  const std::string key = fmt::format(
      "<ul class=\"trustkey\"><li><span class=\"trust\">Measured</span> {}</li><li><span "
      "class=\"trust\">From your care team</span> {}</li><li><span class=\"trust\">From what you "
      "shared</span> {}</li></ul>",
      escape_html("this came from a test or a measurement."),
      escape_html("a clinician wrote this down."),
      escape_html("this came from something you or a past record reported."));
  return fmt::format(
      "<p class=\"lead\">{}</p><p>{}</p><h3 class=\"med-h med-h-trust\">Where this comes "
      "from</h3><p class=\"lead\">{}</p>{}<p>{}</p><section class=\"callout callout-soft\"><p "
      "class=\"callout-b callout-b-strong\">{}</p></section>",
      escape_html("This summary keeps your own history and your list of medicines in one place."),
      escape_html("It lists what your record says. It does not replace talking with your care "
                  "team."),
      escape_html("Every statement in this summary comes from your own health records. Nothing "
                  "was made up, and nothing was added that is not in your records."),
      key,
      escape_html("This summary is built only from the records we were able to gather. If records "
                  "exist somewhere we could not reach, they are not here. That is why there are "
                  "gaps, and why nothing here is the whole picture."),
      escape_html("This summary lists what your record says. It is not medical advice, and it "
                  "does not decide anything about your care."));
}

}  // namespace

std::map<std::size_t, std::vector<std::size_t>> merged_condition_groups(
    std::span<const ConditionItem> items) {
  std::vector<std::size_t> parent(items.size());
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  for (std::size_t i = 0; i < items.size(); ++i) {
    for (std::size_t j = i + 1; j < items.size(); ++j) {
      if (!items_merge(items[i], items[j])) continue;
      const std::size_t a = find_root(parent, i);
      const std::size_t b = find_root(parent, j);
      // The smaller position stays the root, so a group is keyed by its first row.
      if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
  }
  std::map<std::size_t, std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < items.size(); ++i) groups[find_root(parent, i)].push_back(i);
  std::erase_if(groups, [](const auto& group) { return group.second.size() < 2; });
  return groups;
}

std::string personal_summary_document(const PersonalSummaryInput& input,
                                      const PersonalSummaryOptions& options) {
  const qm_policy::Redactor redactor(options.deidentify ? input.names : std::vector<std::string>{},
                                     options.deidentify);
  Facts f(redactor);

  // Claims that a reconciliation or the person's own correction withdrew
  // are no medication history of the person; a withdrawn claim that is active
  // again (reinstated) is.
  std::set<std::string> retracted;
  reconcile_retracted_targets(input.provenance, retracted);

  f.entries = selection::claim_summary_entries(input.live_claims);
  selection::append_signal_summary_entries(f.entries, input.signals);
  selection::append_visit_summary_entries(f.entries, input.encounters);
  f.entry_refs = refs_of(f.entries);

  std::vector<DecryptedNode> history = input.all_claims;
  selection::without_listed_inactive(history, retracted);
  f.medications = selection::medication_summary_entries(history);

  f.sources = source_systems(f.entry_refs);
  f.single_source = single_source(f.entry_refs);
  f.dates = entry_dates(f.entry_refs);
  f.condition_rows = condition_rows(f.entries);
  f.current_groups = current_medication_groups(f.medications);
  f.past_medicines = past_medications(f.medications);
  const std::vector<SourceDifference> differences = find_source_differences(f.entries);

  std::vector<std::string> bodies;
  bodies.push_back(page_plain_language(f));
  bodies.push_back(page_record_shows(f));
  bodies.push_back(page_over_time(f));
  bodies.push_back(page_medications(f));
  bodies.push_back(page_test_results(f));
  bodies.push_back(page_record_lacks(f));
  bodies.push_back(page_differences(f, differences));
  bodies.push_back(page_topics(f, differences.size()));
  bodies.push_back(page_trust());

  std::string doc =
      "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"/>\n<meta "
      "name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n<title>";
  doc += escape_html(kTitle);
  doc += "</title>\n<style>";
  doc += detail::personal_summary_stylesheet();
  doc += "</style></head>\n<body>";
  doc += cover_page(input, options);
  render_summary_pages(bodies, 0, doc);
  doc += "</body></html>";
  return doc;
}

qm_vault_core::VaultResult<std::string> render_personal_health_summary_html(
    const adapter::VaultCoreAdapter& adapter, const PersonalSummaryOptions& options,
    const qm_base::Clock& clock) {
  PersonalSummaryInput input;
  qm_vault_core::NodeQuery query;
  query.limit = kSummaryQueryLimit;
  query.node_type = "Claim";
  QM_TRY_ASSIGN(input.live_claims, adapter.query_nodes_union(query));
  query.include_inactive = true;
  QM_TRY_ASSIGN(input.all_claims, adapter.query_nodes_union(query));
  query.include_inactive = false;
  query.node_type = "ProvenanceRecord";
  QM_TRY_ASSIGN(input.provenance, adapter.query_nodes_union(query));
  query.node_type = "Signal";
  query.source_kind = "PRIMORA";
  QM_TRY_ASSIGN(input.signals, adapter.query_nodes_union(query));
  query.source_kind.reset();
  query.node_type = "Encounter";
  QM_TRY_ASSIGN(input.encounters, adapter.query_nodes_union(query));
  query.node_type = "Person";
  QM_TRY_ASSIGN(input.persons, adapter.query_nodes_union(query));
  if (options.deidentify) {
    QM_TRY_ASSIGN(input.names, patient::names_to_scrub(adapter));
  }
  input.now = clock.now();
  return personal_summary_document(input, options);
}

qm_vault_core::VaultResult<std::string> render_personal_health_summary_html(
    const adapter::VaultCoreAdapter& adapter, const PersonalSummaryOptions& options) {
  return render_personal_health_summary_html(adapter, options, qm_base::SystemClock::instance());
}

}  // namespace qm_vault::personal_summary_html
