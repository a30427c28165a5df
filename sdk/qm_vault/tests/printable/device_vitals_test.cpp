// Device signal cards, sections and series spans.
#include "qm_vault/device_vitals.h"

#include <gtest/gtest.h>

#include "html_check.h"
#include "qm_policy/deident.h"
#include "qm_vault/record_text.h"

namespace qm_vault {
namespace {

using testing::has;

const qm_policy::Redactor kOff({}, false);

std::string card(const VitalSeriesMap& map, std::string_view kind) {
  auto c = lab_card(map, kind, kOff);
  EXPECT_TRUE(c.has_value()) << kind;
  return c.value_or("");
}

TEST(DeviceVitals, CardsOnlyForTableKindsWithSeries) {
  VitalSeriesMap map;
  map["stress_index"].readings = {{"2024-01-01T00:00Z", 3, ""}};
  map["heart_rate"];
  EXPECT_FALSE(lab_card(map, "stress_index", kOff));
  EXPECT_FALSE(lab_card(map, "steps", kOff));
  EXPECT_EQ(card(map, "heart_rate"),
            "<div class=\"lab-card\"><div class=\"lab-top\"><span class=\"lab-h\">Heart "
            "rate</span></div><div class=\"lab-val lab-val-na\">—</div><div class=\"nochart\">no "
            "trend yet</div><div class=\"lab-ref\">0 readings · —</div><div "
            "class=\"lab-interp\">no recent reading</div></div>");
}

// The unit and a time that is no date are the device's own texts: a name in
// them is scrubbed when the redactor is on and kept when it is off.
TEST(DeviceVitals, CardsScrubTheDeviceTexts) {
  VitalSeriesMap map;
  map["heart_rate"].readings = {{"Doe", 61, "beats per Jane"}};
  const qm_policy::Redactor on({"Jane Doe"}, true);
  const std::string scrubbed = lab_card(map, "heart_rate", on).value_or("");
  EXPECT_TRUE(has(scrubbed, "61<em>beats per [name]</em>")) << scrubbed;
  EXPECT_TRUE(has(scrubbed, "1 readings · [name]</div><div class=\"lab-interp\">latest [name]"))
      << scrubbed;
  EXPECT_FALSE(has(scrubbed, "Jane") || has(scrubbed, "Doe")) << scrubbed;
  const std::string kept = card(map, "heart_rate");
  EXPECT_TRUE(has(kept, "beats per Jane") && has(kept, "latest Doe")) << kept;
}

TEST(DeviceVitals, RangeClassesAndNumbers) {
  const struct {
    const char* kind;
    double v;
    const char* expect;
  } cases[] = {
      {"resting_heart_rate", 40, "lab-val-ok\">40<em>bpm"},
      {"resting_heart_rate", 100, "lab-val-ok\">100<em>"},
      {"resting_heart_rate", 39.9, "lab-val-out\">39.9<em>"},
      {"resting_heart_rate", 100.5, "lab-val-out\">101<em>"},
      {"heart_rate", 150, "lab-val-ok\">150<em>"},
      {"weight", 72.0, ">72<em>kg"},
      {"weight", 36.76, ">36.8<em>"},
      {"weight", 1234.56, ">1235<em>"},
      {"weight", 99.96, ">100.0<em>"},
      {"weight", 0.0000000004, ">0<em>"},
      {"weight", -0.4, ">-0.4<em>"},
      {"steps", 5000, ">5000</div>"},
  };
  for (const auto& c : cases) {
    VitalSeriesMap map;
    map[c.kind].readings = {{"2024-03-01T08:00:00Z", c.v, ""}};
    EXPECT_TRUE(has(card(map, c.kind), c.expect)) << c.kind << " " << c.v << card(map, c.kind);
  }
  VitalSeriesMap map;
  map["heart_rate"].readings = {{"2024-03-01T08:00:00Z", 60, "count/min"}};
  EXPECT_TRUE(has(card(map, "heart_rate"), "<em>count/min</em>"));
}

TEST(DeviceVitals, TrendsSpansAndLatest) {
  VitalSeriesMap map;
  auto& hr = map["heart_rate"];
  hr.readings = {{"2024-03-01T08:00:00Z", 60, ""}, {"2024-03-01T20:00:00Z", 70, ""}};
  // One day of readings: one trend point, no chart; one date, no range.
  std::string c = card(map, "heart_rate");
  EXPECT_TRUE(has(c, "no trend yet"));
  EXPECT_TRUE(has(c, "2 readings · Mar 1, 2024<")) << c;
  EXPECT_TRUE(has(c, "latest Mar 1, 2024"));
  EXPECT_TRUE(has(c, ">70<em>"));

  // Daily summaries only: table unit, their latest day, last 60 points charted.
  auto& steps = map["resting_heart_rate"];
  for (int i = 0; i < 75; ++i) {
    steps.daily.push_back({ymd_from_ms(1704067200000LL + i * 86400000LL), 50.0 + i});
  }
  c = card(map, "resting_heart_rate");
  EXPECT_TRUE(has(c, "<em>bpm</em>"));
  EXPECT_TRUE(has(c, "75 readings"));
  const auto pts = c.substr(c.find("points=\""), c.find("\" fill=\"none\"") - c.find("points=\""));
  EXPECT_EQ(std::count(pts.begin(), pts.end(), ','), 60) << pts;

  VitalSeries s;
  s.daily = {{"2024-01-01", 1}};
  s.readings = {{"2024-03-05T10:00:00Z", 2, ""}};
  EXPECT_EQ(series_date_span(s), (std::pair<std::string, std::string>{"2024-01-01", "2024-03-05"}));
  EXPECT_EQ(day_prefix("2024-03-05T10"), "2024-03-05");
  EXPECT_EQ(day_prefix("é"), "é");
}

TEST(DeviceVitals, Sections) {
  VitalSeriesMap map;
  const std::vector<std::string_view> kinds = {"sleep_duration"};
  EXPECT_EQ(render_signal_section("Cardio fitness & readiness", "", kinds, map, kOff),
            "<section class=\"box\"><div class=\"box-h\">Cardio fitness &amp; readiness <span "
            "class=\"box-h-note\"></span></div><div class=\"nochart\">No connected-device data for "
            "this section yet.</div></section>");
  map["sleep_duration"].daily = {{"2024-01-01", 7}};
  EXPECT_TRUE(has(render_signal_section("Sleep", "n", kinds, map, kOff),
                  "<div class=\"lab-grid\"><div class=\"lab-card\">"));
}

}  // namespace
}  // namespace qm_vault
