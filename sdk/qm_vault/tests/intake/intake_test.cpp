// Intake answers on a real vault file: written, read back, replaced, a
// repeated write that keeps the answers readable, and refused times.
#include "qm_vault/intake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../adapter/adapter_test_util.h"
#include "qm_base/json.h"
#include "qm_base/testing.h"

namespace qm_vault {
namespace {

using qm_base::Json;
using qm_vault_core::DecryptedNode;
using qm_vault_core::VaultErrorKind;

IntakePreferences prefs(std::optional<std::string> activity, std::vector<std::string> priorities,
                        std::int64_t at) {
  IntakePreferences p;
  p.activity_level = std::move(activity);
  p.health_priorities = std::move(priorities);
  p.updated_at_ms = at;
  return p;
}

class Intake : public testing::AdapterFixture {
 protected:
  qm_vault_core::VaultResult<bool> write(const IntakePreferences& p) {
    return intake::write_intake_claims(adapter(), p, testing::kSubject);
  }
  std::vector<DecryptedNode> active() { return intake::active_intake_claims(vault()); }
};

TEST_F(Intake, WrittenReadAndReplaced) {
  IntakePreferences first = prefs("moderate", {"sleep", "stress"}, 1700000000000);
  first.extra_json = R"({"diet":"veg"})";
  ASSERT_OK_AND_ASSIGN(const bool inserted, write(first));
  EXPECT_TRUE(inserted);
  const auto claims = active();
  ASSERT_EQ(claims.size(), 2u);
  EXPECT_EQ(intake::read_intake_preferences(adapter()), first);
  for (const DecryptedNode& claim : claims) {
    EXPECT_EQ(claim.source_kind, "onboarding-intake");
    EXPECT_EQ(claim.payload.at("time").at("asserted_time"), "2023-11-14T22:13:20+00:00");
    EXPECT_EQ(claim.payload.at("authority").at("source_kind"), "patient");
  }

  // Priorities only, later: both earlier claims are retired.
  ASSERT_OK_AND_ASSIGN(const bool second, write(prefs(std::nullopt, {"weight"}, 1700000001000)));
  EXPECT_TRUE(second);
  ASSERT_EQ(active().size(), 1u);
  const auto read = intake::read_intake_preferences(adapter());
  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE(read->activity_level.has_value());
  EXPECT_EQ(read->health_priorities, (std::vector<std::string>{"weight"}));
  EXPECT_EQ(read->updated_at_ms, 1700000001000);

  // Empty answers leave nothing active.
  ASSERT_OK_AND_ASSIGN(const bool none, write(prefs(std::nullopt, {}, 1700000002000)));
  EXPECT_FALSE(none);
  EXPECT_FALSE(intake::read_intake_preferences(adapter()).has_value());
}

// Writing the same answers again (same time) keeps them readable: the stored
// claims under this write's keys are the answers and are not retired.
TEST_F(Intake, RepeatedWriteKeepsTheAnswers) {
  const IntakePreferences p = prefs("low", {"sleep"}, 1700000000000);
  ASSERT_OK(write(p));
  ASSERT_OK_AND_ASSIGN(const bool again, write(p));
  EXPECT_FALSE(again);
  EXPECT_EQ(active().size(), 2u);
  EXPECT_EQ(intake::read_intake_preferences(adapter()), p);
}

// A time the person did not give is refused, and the earlier answers stay.
TEST_F(Intake, OutOfRangeTimeIsRefused) {
  ASSERT_OK(write(prefs("low", {}, 1700000000000)));
  EXPECT_ERROR(write(prefs("high", {}, 253402300800000)), VaultErrorKind::InvalidInput,
               "Invalid input: updated_at_ms is not epoch milliseconds within the years 1 to 9999");
  const auto read = intake::read_intake_preferences(adapter());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->activity_level, "low");
}

TEST_F(Intake, ReaderRules) {
  auto put = [&](Json extensions, const char* key) {
    qm_vault_core::InsertNodeRequest request;
    request.node_type = "Claim";
    request.node_class = "Claim";
    request.ring = "R2";
    request.schema_version = "0.1";
    request.source_kind = "onboarding-intake";
    request.dedup_key = key;
    request.wrapped_vmk = placeholder_wrapped_vmk();
    request.payload = Json{{"statement", {{"text", "active"}}}, {"extensions", extensions}};
    ASSERT_OK(vault().insert_node(std::move(request)));
  };
  put(Json{{"intake_field", "Activity_Level"}, {"updated_at_ms", 9}}, "a");
  EXPECT_TRUE(active().empty());
  put(Json{{"intake_field", "activity_level"}, {"updated_at_ms", 1.5}}, "b");
  const auto read = intake::read_intake_preferences(adapter());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->updated_at_ms, 0);
  EXPECT_EQ(read->activity_level, "active");
}

}  // namespace
}  // namespace qm_vault
