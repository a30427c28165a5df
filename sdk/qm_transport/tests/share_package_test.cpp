// Share package manifests (identifier and content hash) and the placeholder
// document renderer.
#include <gtest/gtest.h>

#include "qm_base/json_record.h"
#include "qm_base/testing.h"
#include "qm_transport/share_manifest.h"
#include "qm_transport/share_pdf.h"

namespace {

using qm_transport::PackageManifest;

TEST(PackageManifest, IdsAndHashes) {
  const struct {
    const char* first;
    const char* second;
    std::vector<std::string> entries;
    const char* id;
    const char* hash;
  } cases[] = {
      {"alice", "clinic", {}, "mfst_5abc8e0fec4cb268", "cfb0ec4e944fb496a474f3d3711ce7cd"},
      {"alice",
       "clinic",
       {"form.pdf", "consent.json"},
       "mfst_5abc8e0fec4cb268",
       "ce733f81780aa0c51c82abdfc8af0d16"},
      {"clinic",
       "alice",
       {"form.pdf", "consent.json"},
       "mfst_9308952648c39e92",
       "1a441db92cad4e3a48fd33d836e668ce"},
      {"", "", {""}, "mfst_f569beb5bacc505a", "71546855d6279ef70d20909b292c42c2"},
  };
  for (const auto& c : cases) {
    const auto m = PackageManifest::build(c.first, c.second, c.entries, "note");
    EXPECT_EQ(m.manifest_id, c.id);
    EXPECT_EQ(m.content_hash, c.hash);
    EXPECT_EQ(m.manifest_id.size(), 21u);
    EXPECT_EQ(m.content_hash.size(), 32u);
    EXPECT_EQ(m.entry_count, c.entries.size());
    EXPECT_EQ(m.package_entries, c.entries);
    EXPECT_EQ(m.package_note, "note");
  }
  // The note is covered by neither hash.
  const auto a = PackageManifest::build("k1", "k2", {"e"}, "one");
  const auto b = PackageManifest::build("k1", "k2", {"e"}, "two");
  EXPECT_EQ(a.manifest_id, b.manifest_id);
  EXPECT_EQ(a.content_hash, b.content_hash);

  ASSERT_OK_AND_ASSIGN(auto back,
                       qm_base::read_json_text<PackageManifest>(qm_base::to_json_text(a)));
  EXPECT_EQ(back, a);
}

TEST(NullPdfGenerator, FourLines) {
  const qm_transport::NullPdfGenerator pdf;
  EXPECT_EQ(pdf.generate("", {}), "%PDF-stub\nForm: \nFields: 0\n%%EOF");
  EXPECT_EQ(pdf.generate("patient_intake_basic", {{}, {}, {}}),
            "%PDF-stub\nForm: patient_intake_basic\nFields: 3\n%%EOF");
}

}  // namespace
