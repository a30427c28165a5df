// The person's own status, read from a record and worded for the summary.
#include "qm_vault/person_status.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"

namespace qm_vault::person_status {
namespace {

DecryptedNode person_node(qm_base::Json correction,
                          std::optional<std::string> source_kind = "PERSON") {
  DecryptedNode node;
  node.source_kind = std::move(source_kind);
  node.payload = {{"extensions", {{"person_correction", std::move(correction)}}}};
  return node;
}

TEST(PersonStatusTest, ReadsOnlyAPersonsStringStatus) {
  EXPECT_FALSE(read_person_correction(person_node({{"status", "stopped"}}, "FHIR")).has_value());
  EXPECT_FALSE(
      read_person_correction(person_node({{"status", "stopped"}}, std::nullopt)).has_value());
  EXPECT_FALSE(read_person_correction(person_node({{"status", 3}})).has_value());
  DecryptedNode plain;
  plain.source_kind = "PERSON";
  plain.payload = {{"extensions", qm_base::Json::object()}};
  EXPECT_FALSE(read_person_correction(plain).has_value());
}

TEST(PersonStatusTest, Sentences) {
  const struct {
    qm_base::Json correction;
    const char* sentence;
  } cases[] = {
      {{{"status", "unknown"}, {"at", "2024-03-05T14:30:00Z"}},
       "You said you're not sure, on March 5, 2024"},
      {{{"status", "unknown"}}, "You said you're not sure"},
      {{{"status", " no-longer-taking "}}, "You marked it no longer taking"},
      {{{"status", "stopped"}, {"at", "2024-11-31T00:00"}}, "You marked it stopped"},
      {{{"status", "stopped"}, {"at", "2024-03"}}, "You marked it stopped"},
      {{{"status", "stopped"}, {"at", "2024-03-05"}, {"original_source_system", "   "}},
       "You marked it stopped on March 5, 2024"},
      {{{"status", "resolved"}, {"original_source_system", " Clinic EHR "}},
       "You marked it resolved; first recorded by Clinic EHR"},
  };
  for (const auto& c : cases) {
    const auto read = read_person_correction(person_node(c.correction));
    ASSERT_TRUE(read.has_value()) << c.correction.dump();
    EXPECT_EQ(describe_person_correction(*read), c.sentence) << c.correction.dump();
  }
}

TEST(PersonStatusTest, SummaryEntryCorrectionIsWordedTheSame) {
  const personal_summary_html::EntryCorrection correction{"on-hold", "2021-01-09", "Lab"};
  EXPECT_EQ(describe_person_correction(correction),
            "You marked it on hold on January 9, 2021; first recorded by Lab");
}

}  // namespace
}  // namespace qm_vault::person_status
