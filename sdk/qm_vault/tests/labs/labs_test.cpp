// Lab listings and face-scan sessions on a real vault file.
#include "qm_vault/labs.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "../adapter/adapter_test_util.h"
#include "qm_base/json.h"
#include "qm_base/testing.h"

namespace qm_vault {
namespace {

using qm_base::Json;
using qm_vault_core::VaultErrorKind;

class Labs : public testing::AdapterFixture {
 protected:
  void SetUp() override {
    AdapterFixture::SetUp();
    consent_ = capture_consent();
  }

  std::string insert(const char* type, const char* source_kind, Json payload) {
    qm_vault_core::InsertNodeRequest request;
    request.node_type = type;
    request.node_class = type;
    request.ring = "R2";
    request.schema_version = "0.1";
    request.source_kind = source_kind;
    request.payload = std::move(payload);
    request.wrapped_vmk = placeholder_wrapped_vmk();
    auto id = vault().insert_node(std::move(request));
    EXPECT_OK(id);
    return id ? *id : std::string();
  }

  std::string lab_claim(const char* name, double value, const char* time) {
    return insert("Claim", "FHIR",
                  Json{{"claim_kind", "lab_result_claim"},
                       {"time", {{"effective_start", time}}},
                       {"statement", {{"text", name}, {"value", value}, {"units", "%"}}}});
  }

  std::string lab_signal(const char* name, double value, const char* time) {
    return insert("Signal", "PRIMORA",
                  Json{{"category", "lab"},
                       {"statement", {{"text", name}}},
                       {"values", Json::array({Json{{"t", time}, {"v", value}}})}});
  }

  BaselineScan scan(std::string id) {
    BaselineScan s;
    s.scan_session_id = std::move(id);
    s.completed_at_ms = 1740816930250;  // 2025-03-01T08:15:30.250Z
    s.heart_rate_bpm = 64;
    return s;
  }

  std::string consent_;
};

TEST_F(Labs, ListingsOrderFilterAndKeepTheClaimOnEqualTimes) {
  ASSERT_OK_AND_ASSIGN(auto empty, labs::lab_results(adapter(), std::nullopt, 10));
  EXPECT_TRUE(empty.empty());
  const std::string claim = lab_claim("Hemoglobin A1c (%)", 6.1, "2024-03-01T08:00:00Z");
  lab_signal("Hemoglobin A1c (%)", 9.9, "2024-03-01T08:00:00Z");
  lab_signal("LDL", 120, "2024-04-01T08:00:00Z");

  ASSERT_OK_AND_ASSIGN(auto latest, labs::latest_lab_results(adapter(), 10));
  ASSERT_EQ(latest.size(), 2u);
  EXPECT_EQ(latest[0].analyte_key, "ldl");
  EXPECT_EQ(latest[1].analyte_key, "hemoglobin_a1c");
  EXPECT_EQ(latest[1].source_ref, claim);
  EXPECT_EQ(latest[1].value, 6.1);

  ASSERT_OK_AND_ASSIGN(auto a1c,
                       labs::lab_results(adapter(), std::string("  hemoglobin_a1c "), 10));
  EXPECT_EQ(a1c.size(), 2u);
  ASSERT_OK_AND_ASSIGN(auto none, labs::lab_results(adapter(), std::nullopt, 0));
  EXPECT_TRUE(none.empty());
  ASSERT_OK_AND_ASSIGN(auto all, labs::lab_results(adapter(), std::nullopt, 10));
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].analyte_key, "ldl");
  EXPECT_FALSE(all[0].document_ref.has_value());
}

TEST_F(Labs, ScanSessionOneSignalPerMetric) {
  ASSERT_OK_AND_ASSIGN(
      const std::uint32_t one,
      labs::write_scan_session(adapter(), scan("s-0"), testing::kSubject, consent_));
  EXPECT_EQ(one, 1u);

  BaselineScan full = scan("s-1");
  full.hrv_sdnn_ms = 40;
  full.hrv_lnrmssd_ms = 3.5;
  full.systolic_bp_mmhg = 120;
  full.diastolic_bp_mmhg = 80;
  full.breathing_rate_bpm = 14;
  full.stress_index = 1.2;
  full.parasympathetic_activity = 55;
  full.cardiac_workload_mmhg_per_sec = 900;
  full.quality_json = R"({"snr":3})";
  ASSERT_OK_AND_ASSIGN(const std::uint32_t eight,
                       labs::write_scan_session(adapter(), full, testing::kSubject, consent_));
  EXPECT_EQ(eight, 8u);
  ASSERT_OK_AND_ASSIGN(const std::uint32_t again,
                       labs::write_scan_session(adapter(), full, testing::kSubject, consent_));
  EXPECT_EQ(again, 0u);

  ASSERT_OK_AND_ASSIGN(auto systolic,
                       vault().get_node_by_dedup_key("dira_scan:s-1:blood_pressure_systolic"));
  ASSERT_TRUE(systolic.has_value());
  const Json& p = systolic->payload;
  EXPECT_EQ(p.at("signal_kind"), "blood_pressure");
  EXPECT_EQ(p.at("time").at("event_time"), "2025-03-01T08:15:30.250+00:00");
  EXPECT_EQ(p.at("payload").at("values").at(0).at("v"), 120.0);
  EXPECT_EQ(p.at("extensions").at("quality"), R"({"snr":3})");
  EXPECT_FALSE(p.at("extensions").contains("metric"));
  EXPECT_EQ(systolic->source_kind, "dira_ai");
  ASSERT_OK_AND_ASSIGN(auto stress, vault().get_node_by_dedup_key("dira_scan:s-1:stress_index"));
  ASSERT_TRUE(stress.has_value());
  EXPECT_EQ(stress->payload.at("extensions").at("metric"), "stress_index");
}

// A scan is entered by the person: it passes the capture gate, and its time
// and values are the person's own or refused.
TEST_F(Labs, ScanRefusalsWriteNothing) {
  const auto count = node_count();
  EXPECT_ERROR(labs::write_scan_session(adapter(), scan("s-2"), testing::kSubject, std::nullopt),
               VaultErrorKind::InvalidInput,
               "Invalid input: consent: a consent snapshot id is required");
  BaselineScan late = scan("s-3");
  late.completed_at_ms = std::numeric_limits<std::int64_t>::max();
  EXPECT_ERROR(
      labs::write_scan_session(adapter(), late, testing::kSubject, consent_),
      VaultErrorKind::InvalidInput,
      "Invalid input: completed_at_ms is not epoch milliseconds within the years 1 to 9999");
  BaselineScan nan = scan("s-4");
  nan.stress_index = std::numeric_limits<double>::quiet_NaN();
  EXPECT_ERROR(labs::write_scan_session(adapter(), nan, testing::kSubject, consent_),
               VaultErrorKind::InvalidInput, "Invalid input: stress_index is not a finite number");
  EXPECT_EQ(node_count(), count);
}

}  // namespace
}  // namespace qm_vault
