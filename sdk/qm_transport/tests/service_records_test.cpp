// Service error bodies and the vault service's answer records.
#include <gtest/gtest.h>
#include <qm_base/json_record.h>
#include <qm_base/testing.h>
#include <qm_wire_protocol/vault.h>

#include "qm_transport/service_error_bodies.h"
#include "qm_transport/snapshot_types.h"

namespace qm_transport {
namespace {

TEST(ServiceErrorBodyTest, BodiesThatDoNotDecodeCountAsNone) {
  using snapshot_http::ErrorBody;
  const struct {
    const char* body;
    std::optional<ErrorBody> record;
  } cases[] = {
      {"{}", ErrorBody{}},
      {R"({"code":"gone_away","error":"x","executes_at":"2026-01-01"})",
       ErrorBody{"gone_away", "x", "2026-01-01"}},
      {R"({"code":null,"extra":{"deep":[1,2]}})", ErrorBody{}},
      {R"(["c", null, null])", ErrorBody{"c", std::nullopt, std::nullopt}},
      {"{} \n\t", ErrorBody{}},
      {"", std::nullopt},
      {"null", std::nullopt},
      {"<html>502</html>", std::nullopt},
      {R"({"code":5,"error":"valid"})", std::nullopt},
      {R"({"code":"a","code":"b"})", std::nullopt},
      {"{} x", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(snapshot_http::decode_error_body(c.body), c.record) << c.body;

  using D = health_id_deletion_http::ErrorBody;
  EXPECT_EQ(health_id_deletion_http::decode_error_body(R"({"error":"no","code":7})"),
            (D{"no", std::nullopt}));
  EXPECT_EQ(health_id_deletion_http::decode_error_body(R"({"error":"a","error":"b"})"),
            std::nullopt);
}

TEST(VaultServiceRecordsTest, AnswersDecodeByTheSharedRules) {
  using qm_wire_protocol::PresignDownloadResponse;
  using qm_wire_protocol::VaultUpsertResponse;
  const std::string download_head =
      R"({"download_url":"u","blob_key":"k","expires_at":"t","vault_blob_hash":"h","vault_version":)";
  const struct {
    std::string version;
    bool decodes;
  } versions[] = {{"0", true},
                  {"18446744073709551615", true},
                  {"-1", false},
                  {"1.0", false},
                  {"1e3", false},
                  {"\"7\"", false},
                  {"18446744073709551616", false}};
  for (const auto& v : versions) {
    EXPECT_EQ(qm_base::read_json_text<PresignDownloadResponse>(download_head + v.version + "}")
                  .has_value(),
              v.decodes)
        << v.version;
  }
  EXPECT_TRUE(qm_base::read_json_text<VaultUpsertResponse>(
                  R"({"individual_ref":"r","vault_version":1,"vault_blob_key":"k","x":1,"x":2})")
                  .has_value());
  EXPECT_FALSE(qm_base::read_json_text<VaultUpsertResponse>(
                   R"({"individual_ref":"r","vault_version":1,"vault_blob_key":"k"} x)")
                   .has_value());
}

TEST(VaultServiceRecordsTest, RequiredHeadersAddOnlyStringMembers) {
  using qm_wire_protocol::PresignUploadResponse;
  const std::string head =
      R"({"upload_url":"u","blob_key":"k","expires_at":"t","required_headers":)";
  for (const char* none : {"null", "[\"a\"]", "\"text\"", "{}"}) {
    ASSERT_OK_AND_ASSIGN(auto r, qm_base::read_json_text<PresignUploadResponse>(head + none + "}"));
    EXPECT_TRUE(required_header_pairs(r.required_headers).empty()) << none;
  }
  ASSERT_OK_AND_ASSIGN(auto r, qm_base::read_json_text<PresignUploadResponse>(
                                   head + R"({"content-type":"application/octet-stream","n":5}})"));
  EXPECT_EQ(required_header_pairs(r.required_headers),
            (std::vector<std::pair<std::string, std::string>>{
                {"content-type", "application/octet-stream"}}));
  std::string deep = std::string(200, '[') + std::string(200, ']');
  EXPECT_FALSE(qm_base::read_json_text<PresignUploadResponse>(head + deep + "}").has_value());
}

TEST(VaultServiceRecordsTest, ARevocationListInTheSyncState) {
  auto state = SnapshotSyncState::fresh("id");
  qm_crypto::VerifiedRevocationList empty;
  empty.individual_did = "did:key:z";
  state.revocation = empty;
  const std::string text = qm_base::to_json_text(state);
  EXPECT_NE(text.find(R"("revocation":{"individual_did":"did:key:z","version":0,"issued_at":null,)"
                      R"("entries":[],"signer_public_key_hex":null,"signature_hex":null})"),
            std::string::npos)
      << text;
  ASSERT_OK_AND_ASSIGN(auto back, qm_base::read_json_text<SnapshotSyncState>(text));
  EXPECT_EQ(back, state);
}

}  // namespace
}  // namespace qm_transport
