// The printable "Current Health State" document.
#include "qm_vault/health_summary.h"

#include <array>
#include <chrono>

#include "printable/vault_page.h"
#include "qm_base/time.h"
#include "qm_base/unicode.h"
#include "qm_policy/deident.h"
#include "qm_vault/adapter.h"
#include "qm_vault/patient.h"
#include "qm_vault/print_style.h"
#include "qm_vault/printable_rows.h"
#include "qm_vault/record_text.h"

namespace qm_vault {
namespace {

using qm_base::Json;
using qm_vault_core::DecryptedNode;

constexpr std::string_view kMast =
    "<header class=\"mast\"><div class=\"mast-brand\"><div class=\"mast-txt\"><div "
    "class=\"mast-kicker\">Corvalis&#8482;</div><div class=\"mast-title\">Current Health State "
    "<span class=\"mast-beta\">Beta</span></div><div class=\"mast-sub\">From connected devices · "
    "not a clinical record</div></div></div><div class=\"mast-cds\">Wearable "
    "summary</div></header>";

constexpr std::array<std::string_view, 11> kVitalsNow = {"resting_heart_rate",
                                                         "heart_rate_variability",
                                                         "heart_rate",
                                                         "walking_heart_rate",
                                                         "blood_pressure",
                                                         "oxygen_saturation",
                                                         "respiration_rate",
                                                         "temperature",
                                                         "weight",
                                                         "body_mass_index",
                                                         "body_fat_percentage"};
constexpr std::array<std::string_view, 7> kActivity = {
    "steps",         "activity_energy",          "basal_energy",
    "exercise_time", "distance_walking_running", "flights_climbed",
    "stand_time"};
constexpr std::array<std::string_view, 2> kSleep = {"sleep_duration", "sleep_stage"};
constexpr std::array<std::string_view, 4> kCardio = {
    "vo2_max", "heart_rate_recovery", "heart_rate_variability", "resting_heart_rate"};

const Json* member(const Json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

struct Collected {
  VitalSeriesMap series;
  std::string first_day;
  std::string last_day;
  std::string last_sync;
};

void note_day(Collected& c, const std::string& day) {
  if (c.first_day.empty() && c.last_day.empty()) {
    c.first_day = c.last_day = day;
    return;
  }
  if (day < c.first_day) c.first_day = day;
  if (day >= c.last_day) c.last_day = day;
}

Collected collect(std::span<const DecryptedNode> signals) {
  Collected c;
  bool any_day = false;
  bool any_reading = false;
  auto add_day = [&](const std::string& day) {
    if (!any_day) {
      c.first_day = c.last_day = day;
      any_day = true;
    } else {
      note_day(c, day);
    }
  };
  for (const DecryptedNode& node : signals) {
    const Json* kind = member(node.payload, "signal_kind");
    if (kind == nullptr || !kind->is_string()) continue;
    const std::string kind_text = kind->get<std::string>();
    if (kind_text == "daily_summary") {
      const Json* summary = member(node.payload, "summary");
      if (summary == nullptr) continue;
      const Json* domain = member(*summary, "domain");
      const Json* date = member(*summary, "date");
      const Json* avg = member(*summary, "avg");
      if (domain == nullptr || !domain->is_string() || date == nullptr || !date->is_string() ||
          avg == nullptr || !avg->is_number()) {
        continue;
      }
      const std::string day = day_prefix(date->get<std::string>());
      c.series[domain->get<std::string>()].daily.push_back({day, avg->get<double>()});
      add_day(day);
      continue;
    }
    const Json* values = member(node.payload, "values");
    if (values == nullptr || !values->is_array()) continue;
    VitalSeries& series = c.series[kind_text];
    for (const Json& reading : *values) {
      const Json* t = member(reading, "t");
      const Json* v = member(reading, "v");
      if (t == nullptr || !t->is_string() || v == nullptr || !v->is_number()) continue;
      const Json* unit = member(reading, "unit");
      const std::string time = t->get<std::string>();
      series.readings.push_back(
          {time, v->get<double>(),
           unit != nullptr && unit->is_string() ? unit->get<std::string>() : ""});
      add_day(day_prefix(time));
      if (!any_reading || time >= c.last_sync) c.last_sync = time;
      any_reading = true;
    }
  }
  if (!any_reading) c.last_sync = c.last_day;
  return c;
}

bool is_blank(std::string_view s) { return qm_base::trim_white_space(s).empty(); }

}  // namespace

std::string utc_minute_text() {
  using namespace std::chrono;
  const auto secs = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  auto civil = qm_base::civil_from_unix(qm_base::UnixTime{secs, 0});
  if (!civil) return {};
  std::string hh = std::to_string(civil->hour);
  std::string mm = std::to_string(civil->minute);
  if (hh.size() < 2) hh.insert(0, "0");
  if (mm.size() < 2) mm.insert(0, "0");
  return qm_base::format_ymd(civil->date) + " " + hh + ":" + mm + " UTC";
}

std::int64_t utc_today_days() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return qm_base::days_from_unix_millis(ms);
}

std::string health_summary_html(const HealthSummaryInput& input,
                                const HealthSummaryOptions& options) {
  const qm_policy::Redactor redactor(options.deidentify ? input.names : std::vector<std::string>{},
                                     options.deidentify);
  const Collected c = collect(input.signals);

  // The person.
  std::string name;
  std::string birth_date;
  std::string age_sex;
  if (auto person = patient::patient_view(input.persons)) {
    name = person_display_name(*person).value_or("");
    birth_date = date_of_birth(*person);
    age_sex = age_sex_label(birth_date, sex_at_birth(*person), input.today_days);
  }
  if (is_blank(name)) name = "Individual";
  std::string banner_name;
  std::string meta;
  std::string dob_piece;
  if (options.deidentify) {
    banner_name =
        escape_html(deidentified_label(options.label_mode, input.code_key, name, "[INDIVIDUAL]"));
    meta = escape_html(deidentified_age_label(age_sex));
  } else {
    banner_name = escape_html(redactor.scrub(name));
    meta = escape_html(age_sex);
    if (!birth_date.empty()) {
      dob_piece = "<span>DOB " + escape_html(display_date(birth_date)) +
                  "</span><span class=\"sep\">·</span>";
    }
  }

  const std::string generated =
      is_blank(options.generated_at) ? input.now_text : options.generated_at;
  const std::string footer =
      "<div class=\"pagefoot\"><span class=\"ff-brand\">Zephrane · Corvalis&#8482;</span><span "
      "class=\"ff-disc\">Derived from connected-device signals · not a clinical record</span><span "
      "class=\"ff-ts\">generated " +
      escape_html(generated) + "</span></div>";

  // The days come from the devices' own time texts, shown as they stand when
  // they are no date: the de-identified copy scrubs them like other text.
  const auto shown_day = [&redactor](const std::string& day) {
    return escape_html(redactor.scrub(display_date(day)));
  };
  const std::string sync_text =
      c.last_sync.empty() ? std::string("no sync yet") : "last sync " + shown_day(c.last_sync);
  const std::string record_line =
      c.first_day.empty()
          ? std::string("no device data yet")
          : "Signal span " + shown_day(c.first_day) + " – " + shown_day(c.last_day) + " · " +
                std::to_string(c.series.size()) + " metrics · " + sync_text;
  const std::string banner =
      "<div class=\"banner\"><div class=\"banner-main\"><div class=\"b-name\">" + banner_name +
      "</div><div class=\"b-meta\"><span>" + meta + "</span><span class=\"sep\">·</span>" +
      dob_piece +
      "<span class=\"b-status\">connected devices</span></div><div class=\"b-record\">" +
      record_line + "</div></div></div>";

  // Insights: confidence of at least one half, at most six.
  std::vector<SignalNote> shown;
  for (const SignalNote& note : input.insights) {
    if (shown.size() == 6) break;
    if (note.confidence >= 0.5) shown.push_back(note);
  }
  std::string insights;
  if (shown.empty()) {
    insights = "<section class=\"box\"><div class=\"box-h\">Signals worth noting</div>" +
               nochart_html(
                   "No device-derived insights yet — they appear once enough trend data accrues.") +
               "</section>";
  } else {
    insights =
        "<section class=\"box\"><div class=\"box-h\">Signals worth noting <span "
        "class=\"box-h-note\">on-device, deterministic</span></div>";
    render_signal_notes(shown, redactor, insights);
    insights += "</section>";
  }

  std::string coverage;
  if (c.series.empty()) {
    coverage = "<section class=\"box\"><div class=\"box-h\">Coverage</div>" +
               nochart_html("No connected-device data has synced to this device yet.") +
               "</section>";
  } else {
    std::vector<std::string> keys;
    for (const auto& [kind, _] : c.series) keys.push_back(kind);
    coverage =
        "<section class=\"box\"><div class=\"box-h\">Coverage <span class=\"box-h-note\">what "
        "your devices are contributing</span></div><table class=\"cov-t\"><tbody><tr><th>Metric</"
        "th><th>Readings</th><th>Date span</th></tr>";
    render_device_coverage_rows(keys, c.series, redactor, coverage);
    coverage += "</tbody></table>";
    if (!c.last_sync.empty()) {
      coverage += "<div class=\"lab-note\">Last device sync: " + shown_day(c.last_sync) + "</div>";
    }
    coverage += "</section>";
  }

  std::vector<std::string> pages;
  pages.push_back(
      std::string(kMast) + banner +
      render_signal_section("Vitals now", "latest reading + trend", kVitalsNow, c.series,
                            redactor) +
      render_signal_section("Activity", "recent daily totals", kActivity, c.series, redactor));
  pages.push_back(std::string(kMast) +
                  render_signal_section("Sleep", "duration + trend", kSleep, c.series, redactor) +
                  render_signal_section("Cardio fitness & readiness",
                                        "VO₂ max · recovery · HRV · resting HR", kCardio, c.series,
                                        redactor) +
                  insights + coverage);
  std::string articles;
  render_document_pages(pages, footer, articles);

  std::string doc = "<!doctype html>\n<html lang=\"en\"><head>\n<meta charset=\"utf-8\"/>\n";
  doc += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n";
  doc += "<title>Current Health State · " + banner_name + "</title>\n";
  doc += "<style>";
  doc += print_stylesheet();
  doc += "</style>\n</head><body>\n";
  doc += articles;
  doc += "\n</body></html>";
  return doc;
}

qm_vault_core::VaultResult<std::string> render_health_summary_html(
    const adapter::VaultCoreAdapter& adapter, const HealthSummaryOptions& options,
    std::vector<SignalNote> insights) {
  HealthSummaryInput input;
  qm_vault_core::NodeQuery query;
  query.limit = 20000;
  query.node_type = "Signal";
  QM_TRY_ASSIGN(input.signals, adapter.query_nodes_union(query));
  query.node_type = "Person";
  QM_TRY_ASSIGN(input.persons, adapter.query_nodes_union(query));
  input.insights = std::move(insights);
  return build_vault_page(adapter, input, options, [](const auto& in, const auto& opts) {
    return health_summary_html(in, opts);
  });
}

}  // namespace qm_vault
