// The consent reference of a record payload and the Terms acceptance dedup key.
#include "qm_vault/consent_refs.h"

#include <gtest/gtest.h>

namespace qm_vault {
namespace {

using qm_base::Json;

TEST(ConsentRefTest, ReadOnlyANonEmptyString) {
  EXPECT_EQ(node_consent_ref(Json{{"consent_snapshot_ref", "snap-9"}, {"x", 1}}),
            std::optional<std::string_view>("snap-9"));
  for (const Json& payload : {Json{{"consent_snapshot_ref", ""}}, Json{{"consent_snapshot_ref", 7}},
                              Json{{"consent_snapshot_ref", nullptr}}, Json{{"other", "snap"}},
                              Json::array({"consent_snapshot_ref"}), Json("snap")}) {
    SCOPED_TRACE(payload.dump());
    EXPECT_EQ(node_consent_ref(payload), std::nullopt);
  }
}

TEST(TermsDedupKeyTest, TextsJoinedUnchanged) {
  EXPECT_EQ(terms_acceptance_dedup_key("S", "V", "H"), "consent_snapshot:terms:S:V:H");
  EXPECT_EQ(terms_acceptance_dedup_key("did:x:y", "v 2\"", ""),
            "consent_snapshot:terms:did:x:y:v 2\":");
}

}  // namespace
}  // namespace qm_vault
