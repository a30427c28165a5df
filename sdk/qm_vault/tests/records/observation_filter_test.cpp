// The kind filter of the observation listing over LifeMoment nodes.
#include "qm_vault/observation_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace qm_vault {
namespace {

using qm_base::Json;
using qm_vault_core::DecryptedNode;
using O = ObservationKind;

DecryptedNode moment(Json payload) {
  DecryptedNode node;
  node.node_id = "m-1";
  node.node_type = "LifeMoment";
  node.status = "active";
  payload["title"] = "noted";
  payload["time"] = Json{{"event_time", "2026-03-01T08:00:00Z"}};
  node.payload = std::move(payload);
  return node;
}

std::optional<O> kept_kind(std::optional<O> requested, Json moment_kind) {
  const auto kept = observation_of_kind(requested, moment(Json{{"moment_kind", moment_kind}}));
  if (!kept) return std::nullopt;
  return kept->kind;
}

TEST(ObservationFilterTest, MomentKindsAgainstEveryRequest) {
  struct Case {
    const char* moment_kind;
    std::optional<O> kind;  // the observation's kind, or not an observation
  };
  const Case cases[] = {
      {"symptom_episode", O::Symptom},
      {"sensation", O::Symptom},
      {"mood", O::Mood},
      {"routine", O::Activity},
      {"exercise", O::Activity},
      {"environmental_exposure", {}},
      {"injury", {}},
      {"other", {}},
      {"Mood", {}},
      {"mood ", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moment_kind);
    EXPECT_EQ(kept_kind(std::nullopt, c.moment_kind), c.kind);
    for (const O requested : {O::Symptom, O::Mood, O::Activity}) {
      EXPECT_EQ(kept_kind(requested, c.moment_kind), c.kind == requested ? c.kind : std::nullopt);
    }
  }
}

TEST(ObservationFilterTest, MissingOrNonTextMomentKindNeverPasses) {
  for (const std::optional<O> requested : {std::optional<O>{}, std::optional(O::Symptom),
                                           std::optional(O::Mood), std::optional(O::Activity)}) {
    EXPECT_EQ(kept_kind(requested, 3), std::nullopt);
    EXPECT_EQ(kept_kind(requested, nullptr), std::nullopt);
    EXPECT_FALSE(observation_of_kind(requested, moment(Json::object())).has_value());
  }
  // The kept observation is the reader's, whole.
  const auto kept = observation_of_kind(O::Mood, moment(Json{{"moment_kind", "mood"}}));
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->name, "noted");
  EXPECT_EQ(kept->observed_at_ms, 1772352000000);
}

}  // namespace
}  // namespace qm_vault
