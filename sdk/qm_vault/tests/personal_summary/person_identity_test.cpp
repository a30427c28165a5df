// Identities a Person record names.
#include "qm_vault/person_identity.h"

#include <gtest/gtest.h>

namespace qm_vault {
namespace {

using qm_base::Json;

TEST(PersonIdentityTest, BindingsAndIdentifiers) {
  const Json bound{{"identity_bindings", Json::array({Json{{"kind", "did"}, {"did", "did:x:1"}}})}};
  EXPECT_TRUE(person_is_bound_to(bound, "did:x:1"));
  EXPECT_FALSE(person_is_bound_to(bound, " did:x:1"));
  EXPECT_FALSE(person_is_bound_to(bound, "DID:x:1"));
  const Json capital{
      {"identity_bindings", Json::array({Json{{"kind", "DID"}, {"did", "did:x:1"}}})}};
  EXPECT_FALSE(person_is_bound_to(capital, "did:x:1"));
  const Json identifier{
      {"identifiers", Json::array({Json{{"system", "did"}, {"value", "did:x:2"}}})}};
  EXPECT_TRUE(person_is_bound_to(identifier, "did:x:2"));
}

TEST(PersonIdentityTest, MalformedEntriesArePassedOver) {
  const Json payload{
      {"identity_bindings", Json::array({Json{{"kind", "did"}}, Json{{"kind", "did"}, {"did", 7}},
                                         "did:x:0", Json{{"kind", "did"}, {"did", "did:x:1"}}})},
      {"identifiers", Json::array({Json{{"system", "did"}, {"value", "did:x:2"}},
                                   Json{{"system", "mrn"}, {"value", "9"}},
                                   Json{{"system", "did"}, {"value", "did:x:1"}}})}};
  EXPECT_TRUE(person_is_bound_to(payload, "did:x:2"));
  EXPECT_EQ(person_identities(payload),
            (std::vector<std::string>{"did:x:1", "did:x:2", "did:x:1"}));
  const Json object_not_array{{"identity_bindings", Json{{"kind", "did"}, {"did", "did:x:1"}}}};
  EXPECT_FALSE(person_is_bound_to(object_not_array, "did:x:1"));
  EXPECT_TRUE(person_identities(Json(nullptr)).empty());
  EXPECT_FALSE(person_is_bound_to(Json(nullptr), ""));
}

}  // namespace
}  // namespace qm_vault
