// Tests of the health-domain and body-place enumerations and their ids.
#include "qm_domain/health_domain.h"

#include <gtest/gtest.h>

namespace qm_domain {
namespace {

TEST(HealthDomainIds, RoundTripInDeclarationOrder) {
  const char* expected[] = {"mind",      "sleep",  "nerves",    "senses",
                            "mouth",     "cardio", "breathing", "metabolic",
                            "digestion", "immune", "urinary",   "reproductive",
                            "movement",  "skin",   "context",   "unplaced"};
  ASSERT_EQ(all_health_domains().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const HealthDomain d = all_health_domains()[i];
    EXPECT_EQ(static_cast<std::size_t>(d), i);
    EXPECT_EQ(id(d), expected[i]);
    EXPECT_EQ(try_from_str<HealthDomain>(expected[i]), d);
  }
}

TEST(BodyPlaceIds, RoundTripInDeclarationOrder) {
  const char* expected[] = {"head",  "eyes",      "ears",   "mouth",   "jaw",     "throat",
                            "neck",  "shoulders", "chest",  "breasts", "abdomen", "pelvis",
                            "spine", "arms",      "hands",  "legs",    "knees",   "feet",
                            "sleep", "mind",      "energy", "immune",  "skin"};
  ASSERT_EQ(all_body_places().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const BodyPlace p = all_body_places()[i];
    EXPECT_EQ(static_cast<std::size_t>(p), i);
    EXPECT_EQ(id(p), expected[i]);
    EXPECT_EQ(try_from_str<BodyPlace>(expected[i]), p);
  }
}

TEST(HealthDomainIds, ParsingIsExact) {
  for (std::string_view text : {"Mind", " mind", "mind ", "", "energy", "MIND", "mind\n"}) {
    EXPECT_EQ(try_from_str<HealthDomain>(text), std::nullopt) << '"' << text << '"';
  }
  EXPECT_EQ(try_from_str<HealthDomain>("unplaced"), HealthDomain::Unplaced);
  EXPECT_EQ(try_from_str<BodyPlace>("energy"), BodyPlace::Energy);
  EXPECT_EQ(try_from_str<BodyPlace>("cardio"), std::nullopt);
  EXPECT_EQ(try_from_str<BodyPlace>("Knees"), std::nullopt);
  // Ids shared by both enumerations parse to the value of each type.
  EXPECT_EQ(try_from_str<HealthDomain>("skin"), HealthDomain::Skin);
  EXPECT_EQ(try_from_str<BodyPlace>("skin"), BodyPlace::Skin);
  EXPECT_EQ(try_from_str<HealthDomain>("mouth"), HealthDomain::Mouth);
  EXPECT_EQ(try_from_str<BodyPlace>("mouth"), BodyPlace::Mouth);
}

}  // namespace
}  // namespace qm_domain
