#include "qm_episodes/groups.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "qm_base/testing.h"
#include "qm_baseline/entry.h"

namespace qm_episodes {
namespace {

constexpr std::int64_t kDay = qm_baseline::kMsPerDay;
constexpr std::int64_t kAsOf = 1000 * kDay;

ConditionEntry entry(std::string id, std::string condition, double start_day,
                     std::optional<double> end_day = std::nullopt,
                     std::optional<double> severity = std::nullopt) {
  ConditionEntry e;
  e.id = std::move(id);
  e.condition_id = std::move(condition);
  e.start_ms = static_cast<std::int64_t>(start_day * kDay);
  if (end_day) e.end_ms = static_cast<std::int64_t>(*end_day * kDay);
  e.severity = severity;
  return e;
}

std::vector<ConditionEntry> instants(const std::string& condition, const std::vector<int>& days) {
  std::vector<ConditionEntry> out;
  out.reserve(days.size());
  for (int d : days) out.push_back(entry("e" + std::to_string(d), condition, d));
  return out;
}

TEST(ConditionGroups, ChainingWithTheTypicalWindow) {
  const auto gout = condition_groups(instants("gout", {0, 10, 30}), kAsOf);
  ASSERT_EQ(gout.size(), 2u);
  EXPECT_EQ(gout[0].kind, EpisodeKind::FlareUp);
  EXPECT_EQ(gout[0].start_ms, 0);
  EXPECT_EQ(gout[0].end_ms, 10 * kDay);
  EXPECT_EQ(gout[0].days, 11u);
  EXPECT_EQ(gout[0].entry_ids, (std::vector<std::string>{"e0", "e10"}));
  EXPECT_EQ(gout[0].window_days, 14u);
  EXPECT_EQ(gout[0].cap_days, 28u);
  EXPECT_EQ(gout[0].basis, EpisodeBasis::Typical);
  EXPECT_EQ(gout[0].domain, "movement");
  EXPECT_FALSE(gout[0].open);
  EXPECT_EQ(gout[1].start_ms, 30 * kDay);
  EXPECT_EQ(gout[1].days, 1u);

  EXPECT_EQ(condition_groups(instants("gout", {0, 14}), kAsOf).size(), 2u);

  const auto migraine = condition_groups(instants("migraine", {0, 2, 4, 6}), kAsOf);
  ASSERT_EQ(migraine.size(), 2u);
  EXPECT_EQ(migraine[0].end_ms, 4 * kDay);
  EXPECT_EQ(migraine[1].start_ms, 6 * kDay);

  const auto cold =
      condition_groups(std::vector<ConditionEntry>{entry("c", "common_cold", 0, 20)}, kAsOf);
  ASSERT_EQ(cold.size(), 1u);
  EXPECT_EQ(cold[0].kind, EpisodeKind::Episode);
  EXPECT_EQ(cold[0].days, 21u);
  EXPECT_EQ(cold[0].cap_days, 20u);
  EXPECT_EQ(cold[0].judgement, EpisodeJudgement::NotJudged);
}

TEST(ConditionGroups, LeftOut) {
  std::vector<ConditionEntry> entries{entry("a", "chronic_migraine", 1), entry("b", "asthma", 1),
                                      entry("c", "atopic_dermatitis", 1),
                                      entry("d", "not_a_condition", 1)};
  EXPECT_TRUE(condition_groups(entries, kAsOf).empty());
  ConditionEntry late = entry("e", "gout", 0);
  late.start_ms = kAsOf + 1;
  EXPECT_TRUE(condition_groups(std::vector<ConditionEntry>{late}, kAsOf).empty());
  late.start_ms = kAsOf;
  EXPECT_EQ(condition_groups(std::vector<ConditionEntry>{late}, kAsOf).size(), 1u);
}

TEST(ConditionGroups, EndBeforeStartIsAnInstant) {
  const auto g = condition_groups(std::vector<ConditionEntry>{entry("a", "gout", 5, 2)}, kAsOf);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].end_ms, g[0].start_ms);
}

TEST(ConditionGroups, OpenWhileAnEntryAtTheAsOfTimeWouldJoin) {
  const auto recent = condition_groups(instants("gout", {990}), kAsOf);
  EXPECT_TRUE(recent[0].open);
  const auto long_ago = condition_groups(instants("gout", {980}), kAsOf);
  EXPECT_FALSE(long_ago[0].open);
  // Within the window, but joining would exceed the 28-day cap.
  const auto capped =
      condition_groups(std::vector<ConditionEntry>{entry("a", "gout", 970, 990)}, kAsOf);
  EXPECT_FALSE(capped[0].open);
}

TEST(ConditionGroups, PersonalWindow) {
  // Two closed flare-ups: the typical window stays.
  const auto two = condition_groups(
      std::vector<ConditionEntry>{entry("a", "gout", 0, 1), entry("b", "gout", 100, 102)}, kAsOf);
  EXPECT_EQ(two[0].basis, EpisodeBasis::Typical);

  const auto three = condition_groups(
      std::vector<ConditionEntry>{entry("a", "gout", 0, 1), entry("b", "gout", 100, 102),
                                  entry("c", "gout", 200, 205)},
      kAsOf);
  ASSERT_EQ(three.size(), 3u);
  for (const Group& g : three) {
    EXPECT_EQ(g.basis, EpisodeBasis::Personal);
    EXPECT_EQ(g.window_days, 2u);
    EXPECT_EQ(g.cap_days, 28u);
  }

  const auto short_ones = condition_groups(
      std::vector<ConditionEntry>{entry("a", "gout", 0, 0.1), entry("b", "gout", 100, 100.3),
                                  entry("c", "gout", 200, 200.5)},
      kAsOf);
  EXPECT_EQ(short_ones[0].window_days, 1u);
}

TEST(ConditionGroups, JudgingFlareUps) {
  std::vector<ConditionEntry> e{
      entry("a", "migraine", 0, std::nullopt, 4), entry("b", "migraine", 10, std::nullopt, 5),
      entry("c", "migraine", 20, std::nullopt, 6), entry("d", "migraine", 30, std::nullopt, 9)};
  auto g = condition_groups(e, kAsOf);
  ASSERT_EQ(g.size(), 4u);
  EXPECT_EQ(g[3].judgement, EpisodeJudgement::WorseThanUsual);
  EXPECT_EQ(g[3].worse_on, std::vector<WorseOn>{WorseOn::Severity});
  EXPECT_EQ(g[3].compared_with, 3u);
  EXPECT_EQ(g[3].peak_severity, 9);
  EXPECT_EQ(g[2].judgement, EpisodeJudgement::NotJudged);
  EXPECT_EQ(g[2].compared_with, 2u);

  e[2].severity = 9;
  e[3].severity = 8;
  g = condition_groups(e, kAsOf);
  EXPECT_EQ(g[3].judgement, EpisodeJudgement::Usual);
  EXPECT_TRUE(g[3].worse_on.empty());

  // As long as the 0.9 percentile of earlier lengths: not worse on length.
  std::vector<ConditionEntry> lengths{entry("a", "gout", 0, 1), entry("b", "gout", 100, 101),
                                      entry("c", "gout", 200, 201), entry("d", "gout", 300, 301)};
  g = condition_groups(lengths, kAsOf);
  EXPECT_EQ(g[3].judgement, EpisodeJudgement::Usual);
  lengths[3].end_ms = 301 * kDay + 1;
  g = condition_groups(lengths, kAsOf);
  EXPECT_EQ(g[3].worse_on, std::vector<WorseOn>{WorseOn::Length});

  // Episodes of one-off conditions are never judged.
  const auto colds = condition_groups(
      std::vector<ConditionEntry>{
          entry("a", "common_cold", 0, 1, 2), entry("b", "common_cold", 50, 51, 2),
          entry("c", "common_cold", 100, 101, 2), entry("d", "common_cold", 150, 160, 9)},
      kAsOf);
  for (const Group& c : colds) {
    EXPECT_EQ(c.judgement, EpisodeJudgement::NotJudged);
    EXPECT_EQ(c.compared_with, 0u);
    EXPECT_EQ(c.basis, EpisodeBasis::Typical);
  }
}

TEST(ConditionGroups, SameStartIsOrderedById) {
  const std::string vocabulary = R"({"sources": [], "conditions": [
      {"id": "a_relapse", "label": "A", "domain": "d", "course": "relapsing", "flare_window_days": 2},
      {"id": "b_oneoff", "label": "B", "domain": "d", "course": "one_off", "flare_window_days": 2}]})";
  ASSERT_OK_AND_ASSIGN(const Vocabulary v, Vocabulary::parse(vocabulary, {}));
  const auto g = condition_groups_with(
      v, std::vector<ConditionEntry>{entry("x", "a_relapse", 5), entry("y", "b_oneoff", 5)}, kAsOf);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].id(), "episode:b_oneoff:y");
  EXPECT_EQ(g[1].id(), "flare_up:a_relapse:x");
}

qm_baseline::SignalBaseline known_baseline(
    const std::vector<std::pair<std::int64_t, double>>& points, std::int64_t as_of_day) {
  qm_baseline::SignalBaseline b;
  b.kind = "resting_heart_rate";
  b.band = qm_baseline::BaselineBand{60, 65, 70};
  b.readiness = qm_baseline::BaselineReadiness::Known;
  b.band_source = qm_baseline::BandSource::Personal;
  b.metric_class = qm_baseline::BaselineClass::DenseDaily;
  b.range_class = qm_baseline::UsualRangeClass::DenseDaily;
  b.as_of_ms = as_of_day * kDay + 5;
  for (const auto& [day, value] : points) b.rolling.push_back({day * kDay, value, 7});
  return b;
}

TEST(OutsideUsualRuns, Runs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto runs = outside_usual_runs(
      known_baseline({{10, 75}, {11, 71}, {12, 80}, {13, 70}, {14, 75}}, 14), "heart");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].days, 3u);
  EXPECT_EQ(runs[0].start_ms, 10 * kDay);
  EXPECT_EQ(runs[0].end_ms, 13 * kDay - 1);
  EXPECT_FALSE(runs[0].open);
  EXPECT_EQ(runs[0].direction, UsualDirection::Above);
  EXPECT_EQ(runs[0].window_days, 28u);
  EXPECT_EQ(runs[0].basis, EpisodeBasis::Baseline);
  EXPECT_EQ(runs[0].signal_kind, "resting_heart_rate");
  EXPECT_EQ(runs[0].domain, "heart");
  EXPECT_EQ(runs[0].id(), "outside_usual:resting_heart_rate:10");
  EXPECT_EQ(runs[1].days, 1u);
  EXPECT_TRUE(runs[1].open);

  EXPECT_EQ(outside_usual_runs(known_baseline({{1, 75}, {2, 50}}, 20), "").size(), 2u);
  EXPECT_EQ(outside_usual_runs(known_baseline({{1, 75}, {3, 75}}, 20), "").size(), 2u);
  EXPECT_EQ(outside_usual_runs(known_baseline({{1, 75}, {2, nan}, {3, 75}}, 20), "").size(), 2u);
  EXPECT_EQ(outside_usual_runs(known_baseline({{1, 60}, {2, 70}}, 20), "").size(), 0u);
}

TEST(OutsideUsualRuns, OnlyKnownPersonalBands) {
  const auto base = known_baseline({{1, 75}}, 1);
  ASSERT_EQ(outside_usual_runs(base, "").size(), 1u);
  auto forming = base;
  forming.readiness = qm_baseline::BaselineReadiness::Forming;
  auto stale = base;
  stale.readiness = qm_baseline::BaselineReadiness::Stale;
  auto lab = base;
  lab.band_source = qm_baseline::BandSource::LabReference;
  auto no_low = base;
  no_low.band->low.reset();
  auto estimate = base;
  estimate.metric_class = qm_baseline::BaselineClass::Estimate;
  for (const auto& b : {forming, stale, lab, no_low, estimate}) {
    EXPECT_TRUE(outside_usual_runs(b, "").empty());
  }
}

TEST(Groups, Ids) {
  Group flare;
  flare.condition_id = "migraine";
  flare.entry_ids = {"e1", "e2"};
  EXPECT_EQ(flare.id(), "flare_up:migraine:e1");
  flare.entry_ids.clear();
  EXPECT_EQ(flare.id(), "flare_up:migraine:");
  Group run;
  run.kind = EpisodeKind::OutsideUsual;
  run.signal_kind = "resting_heart_rate";
  run.start_ms = kDay;
  EXPECT_EQ(run.id(), "outside_usual:resting_heart_rate:1");
  run.start_ms = -1;
  EXPECT_EQ(run.id(), "outside_usual:resting_heart_rate:-1");
  Group bare;
  bare.kind = EpisodeKind::Episode;
  bare.start_ms = -123;
  EXPECT_EQ(bare.id(), "episode:-123");
}

TEST(Groups, RunTexts) {
  EXPECT_EQ(outside_usual_text(" Resting heart rate ", UsualDirection::Above, 3),
            "Resting heart rate above your usual \xC2\xB7 3 days");
  EXPECT_EQ(outside_usual_text("  ", UsualDirection::Below, 1),
            "Signal below your usual \xC2\xB7 1 day");
  EXPECT_EQ(outside_usual_text("HRV", UsualDirection::Below, 0),
            "HRV below your usual \xC2\xB7 0 days");
  EXPECT_EQ(episode_kind_text(EpisodeKind::FlareUp), "flare_up");
  EXPECT_EQ(worse_on_text(WorseOn::Length), "length");
}

TEST(Groups, ExtremeTimesSaturate) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  ConditionEntry early = entry("a", "gout", 0);
  early.start_ms = kMin;
  ConditionEntry late = entry("b", "gout", 0);
  late.start_ms = kMax;
  const auto g = condition_groups(std::vector<ConditionEntry>{early, late}, kMax);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_FALSE(g[0].open);
  EXPECT_TRUE(g[1].open);
  const auto runs = outside_usual_runs(known_baseline({{106'751'991'167, 75}}, 0), "");
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].end_ms, kMax);
}

}  // namespace
}  // namespace qm_episodes
