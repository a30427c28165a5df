// Preparing a Primora run and the run state's JSON form.
#include "qm_deident/primora_run_state.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"
#include "qm_deident/calendar.h"

namespace qm_deident::primora {
namespace {

std::int64_t day(std::int64_t y, std::int64_t m, std::int64_t d) {
  return *days_from_civil(y, m, d);
}

// Entropy 0, 1, 2, ... with bytes 48-55 holding `offset_word` big-endian.
std::vector<std::uint8_t> entropy(std::uint64_t offset_word, std::size_t size = 64) {
  std::vector<std::uint8_t> e(size);
  for (std::size_t i = 0; i < size; ++i) e[i] = static_cast<std::uint8_t>(i);
  for (std::size_t i = 0; i < 8; ++i) {
    e[48 + i] = static_cast<std::uint8_t>(offset_word >> (8 * (7 - i)));
  }
  return e;
}

DocScan scan(std::vector<std::int64_t> days, std::optional<std::int64_t> earliest,
             std::optional<std::int64_t> birth_year = std::nullopt) {
  return DocScan{birth_year, std::move(days), earliest};
}

TEST(PrepareRun, EntropyLengthAndLayout) {
  const std::int64_t ref = day(2024, 5, 1);
  EXPECT_ERROR(prepare_run_from_scans({}, entropy(0, 63), ref, std::nullopt),
               RunErrorKind::EntropyTooShort, "run entropy must be 64 bytes");
  ASSERT_OK_AND_ASSIGN(auto exact, prepare_run_from_scans({}, entropy(0), ref, std::nullopt));
  EXPECT_EQ(exact.token_key, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  EXPECT_EQ(exact.map_salt, "202122232425262728292a2b2c2d2e2f");
  EXPECT_EQ(exact.anchor_civil_day, ref - 1);
  EXPECT_EQ(exact.reference_day, ref);
  // Longer entropy counts only its first 64 bytes; bytes 56-63 are reserved.
  auto longer = entropy(0, 100);
  longer[60] ^= 0xFF;
  ASSERT_OK_AND_ASSIGN(auto same, prepare_run_from_scans({}, longer, ref, std::nullopt));
  EXPECT_EQ(run_state_to_json(same), run_state_to_json(exact));
}

TEST(PrepareRun, AnchorLiesOneToAThousandDaysBeforeTheEarliestDate) {
  const std::vector<DocScan> scans = {scan({day(2020, 5, 1)}, day(2020, 5, 1)),
                                      scan({day(2020, 1, 10)}, day(2020, 1, 10)),
                                      scan({}, std::nullopt)};
  ASSERT_OK_AND_ASSIGN(auto zero, prepare_run_from_scans(scans, entropy(0), 0, std::nullopt));
  EXPECT_EQ(zero.anchor_civil_day, day(2020, 1, 10) - 1);
  ASSERT_OK_AND_ASSIGN(auto most, prepare_run_from_scans(scans, entropy(1999), 0, std::nullopt));
  EXPECT_EQ(most.anchor_civil_day, day(2020, 1, 10) - 1000);
}

TEST(PrepareRun, BirthYearAndMedian) {
  const auto e = entropy(5);
  const auto run = [&](std::vector<DocScan> scans, std::optional<std::int64_t> known) {
    auto r = prepare_run_from_scans(scans, e, 0, known);
    EXPECT_TRUE(r.has_value());
    return r ? *r : RunState{};
  };
  EXPECT_EQ(run({scan({}, {}), scan({}, {}, 1971)}, std::nullopt).birth_year, 1971);
  EXPECT_EQ(run({scan({}, {}, 1960), scan({}, {}, 1971)}, std::nullopt).birth_year, 1960);
  EXPECT_EQ(run({scan({}, {}, 1960)}, day(1990, 1, 1)).birth_year, 1990);
  EXPECT_EQ(run({scan({}, {}, 1960)}, day(1989, 12, 31)).birth_year, 1989);
  EXPECT_EQ(run({scan({10, 20}, 10)}, std::nullopt).median_day, 20);
  EXPECT_EQ(run({scan({30, 10}, 10), scan({20}, 20)}, std::nullopt).median_day, 20);
  EXPECT_EQ(run({scan({7, 7}, 7)}, std::nullopt).median_day, 7);
  EXPECT_EQ(run({}, std::nullopt).median_day, std::nullopt);
}

TEST(PrepareRun, FromTextsEqualsFromScans) {
  const std::vector<std::string> texts = {"DOB: 1950-03-04. Seen 2020-01-13.",
                                          "Follow-up 2020-02-01 and 2020-03-01."};
  std::vector<DocScan> scans;
  scans.reserve(texts.size());
  for (const auto& t : texts) scans.push_back(scan_document(t));
  EXPECT_EQ(scans[0].birth_year, 1950);
  EXPECT_EQ(scans[0].days, std::vector<std::int64_t>{day(2020, 1, 13)});
  EXPECT_EQ(scans[0].earliest, day(2020, 1, 13));
  ASSERT_OK_AND_ASSIGN(auto a, prepare_run(texts, entropy(3), day(2024, 1, 1), std::nullopt));
  ASSERT_OK_AND_ASSIGN(auto b, prepare_run_from_scans(scans, entropy(3), day(2024, 1, 1), {}));
  EXPECT_EQ(run_state_to_json(a), run_state_to_json(b));
  EXPECT_EQ(a.anchor_civil_day, day(2020, 1, 13) - 4);
  EXPECT_EQ(qm_base::to_json_text(scans[0]),
            "{\"birth_year\":1950,\"days\":[" + std::to_string(day(2020, 1, 13)) +
                "],\"earliest\":" + std::to_string(day(2020, 1, 13)) + "}");
}

TEST(RunStateJson, WritesFixedOrderAndNulls) {
  ASSERT_OK_AND_ASSIGN(auto state, prepare_run_from_scans({}, entropy(0), -5, std::nullopt));
  EXPECT_EQ(run_state_to_json(state),
            "{\"v\":1,\"token_key\":"
            "\"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\","
            "\"map_salt\":\"202122232425262728292a2b2c2d2e2f\",\"anchor_civil_day\":-6,"
            "\"reference_day\":-5,\"birth_year\":null,\"median_day\":null}");
  ASSERT_OK_AND_ASSIGN(auto back, run_state_from_json(run_state_to_json(state)));
  EXPECT_EQ(run_state_to_json(back), run_state_to_json(state));
  EXPECT_EQ(back.anchor_civil_day, -6);
}

TEST(RunStateJson, ReadsLeniently) {
  const std::string key(64, 'A');
  const std::string salt(32, 'b');
  ASSERT_OK_AND_ASSIGN(
      auto s,
      run_state_from_json("{\"map_salt\":\"" + salt + "\",\"extra\":[1],\"token_key\":\"" + key +
                          "\",\"v\":1,\"reference_day\":3,\"anchor_civil_day\":-2,"
                          "\"birth_year\":1950}"));
  EXPECT_EQ(s.birth_year, 1950);
  EXPECT_EQ(s.median_day, std::nullopt);
}

TEST(RunStateJson, RefusesMalformedStates) {
  const auto text = [](const std::string& v, const std::string& key, const std::string& salt) {
    return "{\"v\":" + v + ",\"token_key\":\"" + key + "\",\"map_salt\":\"" + salt +
           "\",\"anchor_civil_day\":0,\"reference_day\":0}";
  };
  const std::string key(64, 'a');
  const std::string salt(32, '0');
  ASSERT_OK(run_state_from_json(text("1", key, salt)));
  for (const std::string& bad :
       {text("2", key, salt), text("1", key.substr(2), salt), text("1", key.substr(1), salt),
        text("1", key, salt.substr(2)), text("1", std::string(63, 'a') + "g", salt),
        text("256", key, salt), std::string("not json"), std::string("{\"v\":1}")}) {
    EXPECT_ERROR(run_state_from_json(bad), RunErrorKind::Malformed, "run state is malformed")
        << bad;
  }
}

}  // namespace
}  // namespace qm_deident::primora
