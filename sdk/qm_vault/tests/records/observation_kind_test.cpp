// The observation kind filter, with a stand-in for the observation reader.
#include "qm_vault/observation_kind.h"

#include <gtest/gtest.h>

#include <string>

namespace qm_vault {
namespace {

using qm_base::Json;
using qm_vault_core::DecryptedNode;

// What the listing needs of an observation: its kind (and here its node id).
struct FakeObservation {
  std::string node_id;
  ObservationKind kind;
};

std::optional<FakeObservation> read_observation(const DecryptedNode& node) {
  const auto kind = observation_kind_of(node.payload);
  if (!kind) return std::nullopt;
  return FakeObservation{node.node_id, *kind};
}

DecryptedNode moment(Json moment_kind) {
  DecryptedNode node;
  node.node_id = "m-" + moment_kind.dump();
  node.node_type = "LifeMoment";
  node.status = "active";
  node.payload = Json{{"moment_kind", std::move(moment_kind)}, {"note", "x"}};
  return node;
}

std::optional<ObservationKind> passes(std::optional<ObservationKind> requested, Json moment_kind) {
  const auto kept =
      observation_of_kind(requested, moment(std::move(moment_kind)), read_observation);
  if (!kept) return std::nullopt;
  return kept->kind;
}

TEST(ObservationKindTest, MomentKindsAndTheRequestedKind) {
  using O = ObservationKind;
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
    EXPECT_EQ(passes(std::nullopt, c.moment_kind), c.kind);
    for (const O requested : {O::Symptom, O::Mood, O::Activity}) {
      const bool kept = c.kind == requested;
      EXPECT_EQ(passes(requested, c.moment_kind), kept ? c.kind : std::nullopt);
    }
  }
}

TEST(ObservationKindTest, NoOrNonTextMomentKindNeverPasses) {
  for (const std::optional<ObservationKind> requested :
       {std::optional<ObservationKind>{}, std::optional(ObservationKind::Mood)}) {
    EXPECT_EQ(passes(requested, 3), std::nullopt);
    EXPECT_EQ(passes(requested, nullptr), std::nullopt);
    DecryptedNode bare = moment("mood");
    bare.payload = Json{{"note", "x"}};
    EXPECT_FALSE(observation_of_kind(requested, std::move(bare), read_observation).has_value());
  }
  EXPECT_EQ(observation_kind_of(Json::array({"mood"})), std::nullopt);
}

}  // namespace
}  // namespace qm_vault
