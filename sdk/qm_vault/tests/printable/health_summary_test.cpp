// The printable health summary: worked examples, de-identification,
// escaping and a strict parse of the page.
#include "qm_vault/health_summary.h"

#include <gtest/gtest.h>

#include "html_check.h"
#include "qm_base/json.h"
#include "qm_base/testing.h"
#include "qm_vault/adapter.h"
#include "qm_vault/record_text.h"

namespace qm_vault {
namespace {

using qm_base::Json;
using qm_vault_core::DecryptedNode;
using testing::check_html;
using testing::has;

DecryptedNode node(std::string type, std::string_view payload) {
  DecryptedNode n;
  n.node_type = std::move(type);
  n.status = "active";
  n.payload = Json::parse(payload);
  return n;
}

const std::vector<std::uint8_t> kKey(32, 0x5a);

HealthSummaryInput sample() {
  HealthSummaryInput in;
  in.now_text = "2024-06-01 09:30 UTC";
  in.today_days = 19875;  // 2024-06-01
  in.persons.push_back(node("Person", R"({"display_name":"Jane <b>Doe</b>",
      "birth_date":"1980-04-09","sex_at_birth":"female","telecom":"555-123-4567"})"));
  in.names = {"Jane <b>Doe</b>", "Jane Doe"};
  in.signals.push_back(node("Signal", R"({"signal_kind":"heart_rate","values":[
      {"t":"2024-03-05T08:00:00Z","v":61,"unit":"bpm"},{"t":"2024-03-04T08:00:00Z","v":64}]})"));
  in.signals.push_back(node("Signal", R"({"signal_kind":"daily_summary",
      "summary":{"domain":"heart_rate","date":"2024-01-01","avg":66.5}})"));
  in.signals.push_back(node("Signal", R"({"signal_kind":"stress_index","values":[]})"));
  in.insights = {{"Resting rate <script>x</script> for Jane",
                  "Jane Doe at 12 Oak Street, call "
                  "555-123-4567 — \"onload=alert(1)",
                  0.875},
                 {"too weak", "x", 0.49}};
  return in;
}

TEST(HealthSummary, TheStrictCheckFindsFaults) {
  EXPECT_FALSE(check_html("<!doctype html><html><body><p><b>x</p></body></html>").ok());
  EXPECT_FALSE(check_html("<!doctype html><html><body><script>x</script></body></html>").ok());
  EXPECT_FALSE(check_html("<!doctype html><html><body><p onload=\"x\">y</p></body></html>").ok());
  EXPECT_TRUE(check_html("<!doctype html><html><body><p>y</p></body></html>").ok());
}

TEST(HealthSummary, EmptyVault) {
  HealthSummaryInput in;
  in.now_text = "2024-06-01 09:30 UTC";
  const std::string page = health_summary_html(in, {});
  EXPECT_TRUE(has(page, "<title>Current Health State · Individual</title>"));
  EXPECT_TRUE(has(page, "no device data yet"));
  EXPECT_TRUE(has(page, "No connected-device data for this section yet."));
  EXPECT_TRUE(
      has(page, "No device-derived insights yet — they appear once enough trend data accrues."));
  EXPECT_TRUE(has(page, "No connected-device data has synced to this device yet."));
  EXPECT_TRUE(has(page, "generated 2024-06-01 09:30 UTC"));
  const auto check = check_html(page);
  EXPECT_TRUE(check.ok()) << (check.errors.empty() ? "" : check.errors.front());
}

TEST(HealthSummary, IdentifiedPage) {
  HealthSummaryOptions opts;
  opts.generated_at = "2024-01-02 03:04 UTC";
  const std::string page = health_summary_html(sample(), opts);
  EXPECT_TRUE(has(page, "<div class=\"b-name\">Jane &lt;b&gt;Doe&lt;/b&gt;</div>"));
  EXPECT_TRUE(has(page, "<span>DOB Apr 9, 1980</span>"));
  EXPECT_TRUE(has(page, "<span>44 F</span>"));
  EXPECT_TRUE(
      has(page, "Signal span Jan 1, 2024 – Mar 5, 2024 · 2 metrics · last sync Mar 5, 2024"));
  EXPECT_TRUE(has(page, "<tr><td>stress index</td><td>0</td><td>—</td></tr>"));
  EXPECT_TRUE(has(page, "88% confidence"));
  EXPECT_FALSE(has(page, "too weak"));
  EXPECT_TRUE(has(page, "Cardio fitness &amp; readiness"));
  EXPECT_TRUE(has(page, "generated 2024-01-02 03:04 UTC"));
  EXPECT_FALSE(has(page, "<script>x"));
  EXPECT_FALSE(has(page, "\"onload"));
  const auto check = check_html(page);
  EXPECT_TRUE(check.ok()) << (check.errors.empty() ? "" : check.errors.front());
}

TEST(HealthSummary, DeidentifiedPageHoldsNoIdentifiers) {
  for (std::uint8_t mode : {0, 1, 2}) {
    HealthSummaryOptions opts;
    opts.deidentify = true;
    opts.label_mode = mode;
    HealthSummaryInput in = sample();
    in.code_key = kKey;
    const std::string page = health_summary_html(in, opts);
    for (const char* secret : {"Jane", "Doe", "555-123-4567", "Oak Street", "1980", "Apr 9"}) {
      EXPECT_FALSE(has(page, secret)) << int(mode) << " " << secret;
    }
    EXPECT_TRUE(has(page, "<span>44F</span>"));
    const std::string label = mode == 0   ? patient_code(kKey, "Jane <b>Doe</b>")
                              : mode == 1 ? std::string("J.")
                                          : std::string("[INDIVIDUAL]");
    EXPECT_TRUE(has(page, "<title>Current Health State · " + label + "</title>")) << label;
    const auto check = check_html(page);
    EXPECT_TRUE(check.ok()) << (check.errors.empty() ? "" : check.errors.front());
  }
}

// A device's own texts (a metric it names, a time that is no date) are
// shown as they stand, so the de-identified page scrubs them as well.
TEST(HealthSummary, DeidentifiedPageScrubsDeviceTexts) {
  HealthSummaryInput in = sample();
  in.signals.push_back(
      node("Signal", R"({"signal_kind":"jane_index","values":[{"t":"Doe","v":1}]})"));
  const std::string identified = health_summary_html(in, {});
  EXPECT_TRUE(has(identified, "<td>jane index</td>"));
  EXPECT_TRUE(has(identified, "Signal span Jan 1, 2024 – Doe"));
  HealthSummaryOptions opts;
  opts.deidentify = true;
  const std::string page = health_summary_html(in, opts);
  EXPECT_TRUE(has(page, "<td>[name] index</td>"));
  EXPECT_TRUE(has(page, "Signal span Jan 1, 2024 – [name]"));
  for (const char* secret : {"Jane", "jane", "Doe"}) EXPECT_FALSE(has(page, secret)) << secret;
}

TEST(HealthSummary, VaultPagesCarryTheVaultKeyedPatientCode) {
  std::vector<std::string> codes;
  for (int vault = 0; vault < 2; ++vault) {
    ASSERT_OK_AND_ASSIGN(auto adapter, open_inproc_vault_adapter("device"));
    qm_vault_core::InsertNodeRequest person;
    person.node_type = "Person";
    person.node_class = "Entity";
    person.ring = "R1";
    person.schema_version = "0.1";
    person.payload = Json::parse(R"({"display_name":"Jane Doe"})");
    person.wrapped_vmk = placeholder_wrapped_vmk();
    ASSERT_OK(adapter.vault()->insert_node(person));
    HealthSummaryOptions opts;
    opts.deidentify = true;
    ASSERT_OK_AND_ASSIGN(const std::string page, render_health_summary_html(adapter, opts, {}));
    const auto key = adapter.vault()->derive_labelled_secret(kPatientCodeLabel);
    codes.push_back(patient_code(key.span(), "Jane Doe"));
    EXPECT_TRUE(has(page, "<div class=\"b-name\">" + codes.back() + "</div>")) << codes.back();
    EXPECT_FALSE(has(page, "Jane"));
  }
  EXPECT_NE(codes[0], codes[1]);
}

}  // namespace
}  // namespace qm_vault
