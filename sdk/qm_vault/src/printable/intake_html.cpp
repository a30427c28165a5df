// The printable Clinical Intake Summary.
#include "qm_vault/intake_html.h"

#include <algorithm>
#include <map>
#include <set>

#include "printable/vault_page.h"
#include "qm_base/numbers.h"
#include "qm_base/unicode.h"
#include "qm_domain/lab.h"
#include "qm_policy/deident.h"
#include "qm_vault/adapter.h"
#include "qm_vault/health_summary.h"
#include "qm_vault/intake_timeline.h"
#include "qm_vault/observations.h"
#include "qm_vault/patient.h"
#include "qm_vault/print_style.h"
#include "qm_vault/printable_filters.h"
#include "qm_vault/record_steps.h"
#include "qm_vault/record_text.h"

namespace qm_vault {
namespace {

using qm_base::Json;
using qm_vault_core::DecryptedNode;

constexpr std::uint64_t kQueryLimit = 20000;
constexpr std::size_t kObservationLimit = 200;
constexpr std::size_t kLabCards = 8;

constexpr std::string_view kMast =
    "<header class=\"mast\"><div class=\"mast-brand\"><div class=\"mast-txt\"><div "
    "class=\"mast-kicker\">Corvalis&#8482;</div><div class=\"mast-title\">Clinical Intake Summary "
    "<span class=\"mast-beta\">Beta</span></div><div class=\"mast-sub\">Reconciled from available "
    "health records</div></div></div><div class=\"mast-cds\">Clinical decision "
    "support</div></header>";

bool is_blank(std::string_view s) { return qm_base::trim_white_space(s).empty(); }

std::string normalised_name(std::string_view name) {
  std::string out;
  for (std::string_view piece : qm_base::split_white_space(name)) {
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return qm_base::to_lower(out);
}

const Json* member(const Json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

std::optional<std::pair<double, double>> parse_ref_range(const DecryptedNode& node) {
  auto text = payload_str_at(node, {"extensions", "ref_range"});
  if (!text) return std::nullopt;
  std::string s;
  constexpr std::string_view kEnDash = "–";
  for (std::size_t i = 0; i < text->size();) {
    if (std::string_view(*text).substr(i).starts_with(kEnDash)) {
      s += '-';
      i += kEnDash.size();
    } else {
      s += (*text)[i++];
    }
  }
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '-') {
      pieces.push_back(std::string_view(s).substr(start, i - start));
      start = i + 1;
    }
  }
  if (pieces.size() != 2) return std::nullopt;
  auto low = qm_base::parse_f64(qm_base::trim_white_space(pieces[0]));
  auto high = qm_base::parse_f64(qm_base::trim_white_space(pieces[1]));
  if (!low || !high) return std::nullopt;
  return std::pair(*low, *high);
}

struct LabSeries {
  std::optional<double> low;
  std::optional<double> high;
  std::string name;
  std::vector<TrendPoint> points;
  std::string unit;
};

void add_lab_reading(std::map<std::string, LabSeries>& map, const DecryptedNode& node,
                     const std::string& analyte, const std::string& unit, double value) {
  if (is_blank(analyte)) return;
  const auto range = parse_ref_range(node);
  auto [it, fresh] = map.try_emplace(qm_base::to_lower(analyte));
  LabSeries& series = it->second;
  if (fresh) series.name = analyte;
  if (auto day = record_date_ymd(node)) series.points.push_back({*day, value});
  if (range && !series.low) series.low = range->first;
  if (range && !series.high) series.high = range->second;
  if (series.unit.empty()) series.unit = unit;
}

double lab_score(const LabSeries& s) {
  if (s.points.empty() || !s.low || !s.high) return -0.5;
  const double last = s.points.back().value;
  const double width = std::max(std::fabs(*s.high - *s.low), 1e-9);
  if (last > *s.high) return (last - *s.high) / width;
  if (last < *s.low) return (*s.low - last) / width;
  return -1;
}

}  // namespace

std::vector<MedicationRow> merge_medication_lines(std::vector<MedicationRow> lines) {
  std::vector<MedicationRow> kept;
  std::vector<std::string> keys;
  for (MedicationRow& line : lines) {
    const std::string key = normalised_name(line.name);
    std::size_t i = 0;
    while (i < kept.size() && !(kept[i].status == line.status && keys[i] == key)) ++i;
    if (i == kept.size()) {
      kept.push_back(std::move(line));
      keys.push_back(key);
      continue;
    }
    MedicationRow& into = kept[i];
    if (is_blank(into.sig)) into.sig = line.sig;
    if (line.day > into.day) into.day = line.day;
    if (!into.note) into.note = line.note;
  }
  return kept;
}

std::vector<LabCard> intake_lab_cards(std::span<const DecryptedNode> active_claims,
                                      std::span<const DecryptedNode> signals,
                                      std::size_t& lab_count) {
  std::map<std::string, LabSeries> map;
  lab_count = 0;
  for (const DecryptedNode& node : active_claims) {
    if (claim_kind_of(node) != "lab_result_claim") continue;
    ++lab_count;
    const Json* statement = member(node.payload, "statement");
    const Json* value = statement ? member(*statement, "value") : nullptr;
    if (value == nullptr || !value->is_number()) continue;
    add_lab_reading(map, node, statement_text_of(node),
                    payload_str_at(node, {"statement", "units"}).value_or(""),
                    value->get<double>());
  }
  for (const DecryptedNode& node : signals) {
    if (node.node_type != "Signal" || node.source_kind != "PRIMORA") continue;
    Json payload = node.payload;
    if (payload.is_object()) payload["node_type"] = "Signal";
    if (!qm_domain::is_lab_signal(payload)) continue;
    ++lab_count;
    const Json* first = nullptr;
    if (const Json* values = member(node.payload, "values");
        values != nullptr && values->is_array() && !values->empty() &&
        values->front().is_object()) {
      first = &values->front();
    }
    std::optional<double> value;
    if (const Json* v = first ? member(*first, "v") : nullptr; v && v->is_number()) {
      value = v->get<double>();
    } else if (const Json* st = member(node.payload, "statement")) {
      if (const Json* sv = member(*st, "value"); sv && sv->is_number()) value = sv->get<double>();
    }
    if (!value) continue;
    std::string unit;
    if (const Json* u = first ? member(*first, "unit") : nullptr; u && u->is_string()) {
      unit = u->get<std::string>();
    } else {
      unit = payload_str_at(node, {"statement", "units"}).value_or("");
    }
    add_lab_reading(map, node, statement_text_of(node), unit, *value);
  }
  std::vector<LabSeries> series;
  for (auto& [_, s] : map) {
    std::stable_sort(s.points.begin(), s.points.end(),
                     [](const TrendPoint& a, const TrendPoint& b) { return a.day < b.day; });
    series.push_back(std::move(s));
  }
  std::stable_sort(series.begin(), series.end(), [](const LabSeries& a, const LabSeries& b) {
    return lab_score(a) > lab_score(b);
  });
  if (series.size() > kLabCards) series.resize(kLabCards);
  std::vector<LabCard> cards;
  for (auto& s : series) {
    cards.push_back({s.low, s.high, std::move(s.name), std::move(s.points), std::move(s.unit)});
  }
  return cards;
}

std::string intake_html(const IntakeInput& input, const IntakeHtmlOptions& options) {
  // Records withdrawn by reconciliation or by the person leave the full list.
  std::set<std::string> retracted;
  reconcile_retracted_targets(input.provenance, retracted);
  std::vector<DecryptedNode> all_claims = input.all_claims;
  selection::without_listed_inactive(all_claims, retracted);

  // The person.
  std::string name;
  std::string birth_date;
  std::string age_sex;
  if (auto person = patient::patient_view(input.persons)) {
    name = person_display_name(*person).value_or("");
    birth_date = date_of_birth(*person);
    age_sex = age_sex_label(birth_date, sex_at_birth(*person), input.today_days);
  }
  if (is_blank(name)) name = "Patient";

  // Problems, newest first; undated last.
  std::vector<ProblemRow> problems;
  for (const DecryptedNode& node : input.active_claims) {
    const std::string kind = claim_kind_of(node);
    if (kind != "condition_claim" && kind != "diagnosis_claim") continue;
    std::string text = statement_text_of(node);
    if (is_blank(text)) continue;
    std::optional<std::string> note;
    if (auto c = person_correction_of(node)) note = person_correction_text(*c);
    problems.push_back({std::move(text), record_date_or_empty(node), std::move(note)});
  }
  std::stable_sort(problems.begin(), problems.end(),
                   [](const ProblemRow& a, const ProblemRow& b) { return a.day > b.day; });

  // Medications.
  std::vector<MedicationRow> current =
      active_intake_medication_rows(input.active_claims, "medication_claim");
  std::stable_sort(current.begin(), current.end(), [](const auto& a, const auto& b) {
    return qm_base::to_lower(a.name) < qm_base::to_lower(b.name);
  });
  current = merge_medication_lines(std::move(current));
  std::vector<MedicationRow> full = intake_medication_rows(all_claims, "medication_claim");
  std::stable_sort(full.begin(), full.end(), [](const auto& a, const auto& b) {
    if (a.status != b.status) return a.status < b.status;
    return qm_base::to_lower(a.name) < qm_base::to_lower(b.name);
  });
  full = merge_medication_lines(std::move(full));

  // Allergies.
  std::vector<AllergyItem> allergies;
  for (const DecryptedNode& node : input.active_claims) {
    if (claim_kind_of(node) != "allergy_claim") continue;
    std::string text = statement_text_of(node);
    if (is_blank(text)) continue;
    allergies.push_back({std::move(text),
                         payload_str_at(node, {"extensions", "reaction"}).value_or(""),
                         payload_str_at(node, {"extensions", "criticality"}).value_or("")});
  }

  std::size_t lab_count = 0;
  const std::vector<LabCard> labs = intake_lab_cards(input.active_claims, input.signals, lab_count);

  // Timeline lists.
  std::vector<TimelineItem> episodes;
  for (const auto& [day, label] : input.episodes) {
    if (!is_blank(label)) episodes.push_back({day, label});
  }
  std::vector<TimelineItem> studies;
  for (auto& [day, text] :
       dated_claim_texts(input.active_claims, "procedure_claim", "immunization_claim")) {
    studies.push_back({day, text});
  }
  std::stable_sort(studies.begin(), studies.end(),
                   [](const auto& a, const auto& b) { return a.date < b.date; });
  std::vector<TimelineItem> starts;
  for (auto& [day, name] : selection::dated_medication_names(current)) {
    starts.push_back({std::move(day), std::move(name)});
  }

  // Record span and counts.
  std::vector<std::string> days;
  for (const auto* list : {&input.active_claims, &input.signals, &input.encounters}) {
    for (const auto& node : *list) {
      if (auto d = record_date_ymd(node)) days.push_back(*d);
    }
  }
  std::sort(days.begin(), days.end());
  const std::string first_day = days.empty() ? "" : days.front();
  const std::string last_day = days.empty() ? "" : days.back();
  const std::size_t E = input.encounters.size();
  const std::size_t L = lab_count;
  const std::size_t V = count_claims_of_kind(input.active_claims, "vital_claim") +
                        count_recorded_signals(input.signals);
  const std::size_t T = episodes.size() + studies.size() + starts.size();
  const std::size_t P = problems.size();
  const std::size_t M = current.size();
  const std::size_t A = allergies.size();

  const qm_policy::Redactor redactor(options.deidentify ? input.names : std::vector<std::string>{},
                                     options.deidentify);

  // Banner.
  std::string name_html;
  std::string age_html;
  std::string dob_html;
  if (options.deidentify) {
    name_html =
        escape_html(deidentified_label(options.label_mode, input.code_key, name, "[PATIENT]"));
    age_html = escape_html(deidentified_age_label(age_sex));
  } else {
    name_html = escape_html(redactor.scrub(name));
    age_html = escape_html(age_sex);
    dob_html = escape_html(display_date(birth_date));
  }
  std::vector<std::string> meta_pieces;
  if (!age_html.empty()) meta_pieces.push_back("<span>" + age_html + "</span>");
  if (!dob_html.empty()) meta_pieces.push_back("<span>DOB " + dob_html + "</span>");
  std::string meta;
  for (std::size_t i = 0; i < meta_pieces.size(); ++i) {
    if (i > 0) meta += "<span class=\"sep\">·</span>";
    meta += meta_pieces[i];
  }
  // Record days are the records' own texts, shown as they stand when they are
  // no date: scrubbed like the rest of the page.
  const std::string first_html = escape_html(redactor.scrub(display_date(first_day)));
  const std::string last_html = escape_html(redactor.scrub(display_date(last_day)));
  const std::string banner =
      "<div class=\"banner\"><div class=\"banner-main\"><div class=\"b-name\">" + name_html +
      "</div><div class=\"b-meta\">" + meta + "</div><div class=\"b-record\">Record span " +
      first_html + " – " + last_html + " · " + std::to_string(E) + " " +
      (E == 1 ? "encounter" : "encounters") + " · " + std::to_string(L) + " " +
      (L == 1 ? "lab" : "labs") + "</div></div></div>";

  const std::string generated =
      is_blank(options.generated_at) ? input.now_text : options.generated_at;
  const std::string footer =
      "<div class=\"pagefoot\"><span class=\"ff-brand\">Zephrane · Corvalis&#8482;</span><span "
      "class=\"ff-disc\">Clinical decision support · not a diagnosis or medical record</span><span "
      "class=\"ff-ts\">generated " +
      escape_html(generated) + "</span></div>";
  const std::string mast(kMast);

  std::vector<std::string> pages;
  // 1. Allergies and current medications.
  {
    std::string allergy_block;
    if (allergies.empty()) {
      allergy_block = nochart_html("No allergies recorded in this vault.");
    } else {
      allergy_block = "<ul class=\"alist\">";
      render_allergy_items(allergies, redactor, allergy_block);
      allergy_block += "</ul>";
    }
    std::string med_rows;
    if (current.empty()) {
      med_rows = "<tr><td>" + nochart_html("No active medications recorded.") + "</td></tr>";
    } else {
      render_medication_table_rows(current, redactor, med_rows);
    }
    pages.push_back(mast + banner +
                    "<section class=\"box box-allergy\"><div class=\"box-h\">⚠ Allergies</div>" +
                    allergy_block +
                    "</section><section class=\"box\"><div class=\"box-h\">Current medications "
                    "<span class=\"box-h-note\">(" +
                    std::to_string(M) +
                    " listed as active)</span></div><table class=\"med-t\"><tbody>" + med_rows +
                    "</tbody></table></section>");
  }
  // 2. Active problem list.
  {
    std::string block;
    if (problems.empty()) {
      block = nochart_html("No problems or conditions recorded in this vault.");
    } else {
      block = "<ul class=\"op-list\">";
      render_problem_items(problems, redactor, block);
      block += "</ul>";
    }
    pages.push_back(
        mast +
        "<h2 class=\"ph\">Active problem list <span class=\"ph-note\">carried active</span></h2>"
        "<div class=\"legend\"><span class=\"lg-item\"><span class=\"chip chip-working\"><span "
        "class=\"chip-ic\">●</span>active/working</span><span class=\"lg-d\">carried "
        "active</span></span></div><div class=\"grp-h grp-h-other\">Active problems <span "
        "class=\"grp-c\">" +
        std::to_string(P) + "</span></div>" + block);
  }
  // 3. Key lab trends.
  {
    std::string block;
    if (labs.empty()) {
      block = nochart_html("No lab results with encoded values are recorded in this vault.");
    } else {
      block = "<div class=\"lab-grid\">";
      render_lab_cards(labs, redactor, block);
      block += "</div>";
    }
    pages.push_back(
        mast +
        "<h2 class=\"ph\">Key lab trends <span class=\"ph-note\">out-of-range analytes "
        "first</span></h2>" +
        block +
        "<p class=\"lab-note\">Analytes with an encoded reference band and a dated trend are "
        "shown, out-of-range first, capped at eight. Reference bands are the per-analyte ranges "
        "recorded on the source lab reports; marks outside the band are drawn in gold, as the "
        "lab's own flag would be; nothing is judged against a range.</p>");
  }
  // 4. Longitudinal timeline.
  pages.push_back(mast + intake_timeline_html(episodes, studies, starts, redactor));
  // 5. Full medication list.
  {
    std::string table;
    if (full.empty()) {
      table = nochart_html("No medications recorded in this vault.");
    } else {
      table =
          "<table class=\"med-full\"><thead><tr><th>Medication</th><th>Sig</th><th>Status</"
          "th><th>Last seen</th></tr></thead><tbody>";
      render_full_medication_rows(full, redactor, table);
      table += "</tbody></table>";
    }
    pages.push_back(mast +
                    "<h2 class=\"ph\">Full medication list <span class=\"ph-note\">active &amp; "
                    "historical</span></h2>" +
                    table);
  }
  // 6. Data coverage and provenance.
  {
    const std::vector<CountRow> rows = {
        {"Diagnoses / problems", P}, {"Medications", M}, {"Lab results", L},    {"Vitals", V},
        {"Encounters", E},           {"Allergies", A},   {"Timeline events", T}};
    std::size_t populated = 0;
    for (const auto& row : rows) populated += row.second != 0 ? 1 : 0;
    std::string cov;
    render_domain_coverage_rows(rows, cov);
    pages.push_back(
        mast +
        "<h2 class=\"ph\">Data coverage &amp; provenance</h2><div class=\"grid2\"><section "
        "class=\"box\"><div class=\"box-h\">Coverage · clinical data domains</div><table "
        "class=\"cov-t\"><tbody>" +
        cov + "</tbody></table><p class=\"cov-note\">Structured across " +
        std::to_string(populated) + " populated clinical domains. Record span " + first_html +
        " to " + last_html +
        ".</p></section><section class=\"box\"><div class=\"box-h\">Provenance</div><ul "
        "class=\"prov-list\"><li>Every statement traces to a source NQM node in the on-device "
        "vault.</li><li>Superseded and retracted nodes are excluded from this summary.</li><li>No "
        "data left the device to produce this document.</li></ul></section></div><p "
        "class=\"prov-note\">This is clinical decision <b>support</b>: it organises existing "
        "evidence. It does not diagnose or direct treatment.</p>");
  }

  std::string articles;
  render_document_pages(pages, footer, articles);
  std::string doc = "<!doctype html>\n<html lang=\"en\"><head>\n<meta charset=\"utf-8\"/>\n";
  doc += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n";
  doc += "<title>Clinical Intake Summary · " + name_html + "</title>\n<style>";
  doc += print_stylesheet();
  doc += "</style>\n</head><body>\n";
  doc += articles;
  doc += "\n</body></html>";
  return doc;
}

qm_vault_core::VaultResult<std::string> render_intake_html(const adapter::VaultCoreAdapter& adapter,
                                                           const IntakeHtmlOptions& options) {
  IntakeInput input;
  auto query = [&](const char* type, bool inactive) {
    qm_vault_core::NodeQuery q;
    q.node_type = type;
    q.include_inactive = inactive;
    q.limit = kQueryLimit;
    return adapter.query_nodes_union(q);
  };
  QM_TRY_ASSIGN(input.active_claims, query("Claim", false));
  QM_TRY_ASSIGN(input.all_claims, query("Claim", true));
  QM_TRY_ASSIGN(input.provenance, query("ProvenanceRecord", false));
  QM_TRY_ASSIGN(input.encounters, query("Encounter", false));
  QM_TRY_ASSIGN(input.persons, query("Person", false));
  QM_TRY_ASSIGN(input.signals, query("Signal", false));
  // Symptom observations, newest first; a failed read leaves the list empty.
  if (auto moments = query("LifeMoment", false)) {
    std::vector<Observation> symptoms;
    for (const DecryptedNode& node : *moments) {
      auto obs = observation_from_node(node);
      if (obs && matches_kind(ObservationKind::Symptom, *obs)) symptoms.push_back(std::move(*obs));
    }
    std::stable_sort(symptoms.begin(), symptoms.end(), [](const auto& a, const auto& b) {
      return a.observed_at_ms > b.observed_at_ms;
    });
    if (symptoms.size() > kObservationLimit) symptoms.resize(kObservationLimit);
    input.episodes = observation_day_lines(std::move(symptoms));
  }
  return build_vault_page(adapter, input, options,
                          [](const auto& in, const auto& opts) { return intake_html(in, opts); });
}

}  // namespace qm_vault
