// The recovery and identity-rotation clients of the vault service: input
// checks, the set-verifier request against the loopback server, refusal
// rules, and refusal bodies that never keep the session token.
#include "qm_transport/recovery_http.h"

#include <gtest/gtest.h>

#include "qm_base/http_test_server.h"
#include "qm_base/testing.h"
#include "qm_transport/identity_rotation_http.h"

namespace {

using qm_base::testing::LoopbackHttpServer;
using qm_base::testing::ScriptedReply;
using qm_transport::RecoveryEnrollmentHttpClient;
using qm_transport::SyncError;
using qm_transport::SyncErrorKind;

const std::vector<std::uint8_t> kSalt(16, 0xab);
const std::vector<std::uint8_t> kVerifier{0x01, 0xfe};

std::string outcome(const SyncError& e) { return std::string(e.code()) + " | " + e.message(); }

TEST(RecoveryHttp, SetVerifierChecksRunInOrderAndSendNothing) {
  LoopbackHttpServer server;
  RecoveryEnrollmentHttpClient client(server.base_url(), "tok");
  const std::vector<std::uint8_t> short_salt(15, 1);
  EXPECT_ERROR(client.set_verifier("did:x", short_salt, {}), SyncErrorKind::General,
               "Sync error: salt must be >= 16 bytes (vault-api requirement)");
  EXPECT_ERROR(client.set_verifier("did:x", kSalt, {}), SyncErrorKind::General,
               "Sync error: verifier must not be empty");
  EXPECT_ERROR(client.set_verifier(" \t ", kSalt, kVerifier), SyncErrorKind::General,
               "Sync error: individual_did must not be empty");
  EXPECT_TRUE(server.requests().empty());
}

TEST(RecoveryHttp, SetVerifierSendsTheRequestAndReadsTheAnswer) {
  LoopbackHttpServer server;
  for (const std::string suffix : {"", "/", "///"}) {
    RecoveryEnrollmentHttpClient client(server.base_url() + suffix, "tok");
    server.script(ScriptedReply::json(200, R"({"status":"ok","extra":1})"));
    ASSERT_OK_AND_ASSIGN(auto answer, client.set_verifier(" did:x ", kSalt, kVerifier));
    EXPECT_EQ(answer.status, "ok");
  }
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/recovery/verifier");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(
        request.body,
        R"({"individual_did":" did:x ","salt_hex":"abababababababababababababababab","verifier_hex":"01fe"})");
  }

  RecoveryEnrollmentHttpClient client(server.base_url(), "tok");
  server.script(ScriptedReply::json(200, R"({"state":"ok"})"));
  auto bad = client.set_verifier("did:x", kSalt, kVerifier);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, SyncErrorKind::General);
  EXPECT_TRUE(bad.error().message().starts_with("Sync error: parse set-verifier response: "))
      << bad.error().message();

  // Nothing listening: a network error, not a refusal.
  RecoveryEnrollmentHttpClient nowhere("http://127.0.0.1:1", "tok");
  EXPECT_ERROR_KIND(nowhere.set_verifier("did:x", kSalt, kVerifier), SyncErrorKind::Network);
}

TEST(RecoveryHttp, RefusalsMapByStatus) {
  const struct {
    std::uint16_t status;
    std::string body;
    std::string recovery;
    std::string rotation;
  } cases[] = {
      {404, "missing", "general | Sync error: HTTP 404 Not Found: missing",
       "general | Sync error: HTTP 404 Not Found: missing"},
      {409, "stale", "general | Sync error: HTTP 409 Conflict: stale",
       "general | Sync error: conflict: stale"},
      {400, "x", "general | Sync error: HTTP 400 Bad Request: x",
       "general | Sync error: bad request: x"},
      {403, "x", "general | Sync error: HTTP 403 Forbidden: x",
       "general | Sync error: forbidden: x"},
      {401, "x", "auth_failed | Sync auth failed: session expired or invalid",
       "auth_failed | Sync auth failed: session expired or invalid"},
      {429, "x", "rate_limited | Sync rate limited", "rate_limited | Sync rate limited"},
      {503, "x", "server_error | Sync server error: HTTP 503",
       "server_error | Sync server error: HTTP 503"},
      {600, "x", "general | Sync error: HTTP 600 <unknown status code>: x",
       "server_error | Sync server error: HTTP 600"},
      {302, "", "general | Sync error: HTTP 302 Found: ", "general | Sync error: HTTP 302 Found: "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(qm_transport::recovery_http::map_http_error(c.status, c.body)), c.recovery);
    EXPECT_EQ(outcome(qm_transport::identity_rotation_http::map_http_error(c.status, c.body)),
              c.rotation);
  }
}

TEST(RecoveryHttp, RefusalBodiesAreCutAndNeverKeepTheToken) {
  LoopbackHttpServer server;
  const std::string token = "s3cr3t-session-token";
  RecoveryEnrollmentHttpClient client(server.base_url(), token);
  // A service that echoes the request headers back in its refusal.
  server.script(
      ScriptedReply::text(400, "Authorization: Bearer " + token + " and again " + token + " end"));
  auto refused = client.set_verifier("did:x", kSalt, kVerifier);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "Sync error: HTTP 400 Bad Request: Authorization: Bearer [redacted] and again "
            "[redacted] end");
  EXPECT_EQ(refused.error().detail.find(token), std::string::npos);

  // A huge body is cut to 1 MiB, even with the token across the cut.
  const std::string huge =
      std::string(qm_transport::kMaxRefusalBodyBytes - 5, 'z') + token + std::string(4096, 'y');
  server.script(ScriptedReply::text(400, huge));
  refused = client.set_verifier("did:x", kSalt, kVerifier);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().detail.find("s3cr"), std::string::npos);
  EXPECT_LE(refused.error().detail.size(), qm_transport::kMaxRefusalBodyBytes + 64);

  qm_transport::IdentityRotationHttpClient rotation(server.base_url() + "//", token);
  EXPECT_EQ(rotation.base_url(), server.base_url());
  EXPECT_EQ(rotation.auth_header(), "Bearer " + token);
  EXPECT_EQ(rotation.refusal(409, "echo " + token).message(),
            "Sync error: conflict: echo [redacted]");
}

TEST(RecoveryHttp, InputShapes) {
  using qm_transport::RecoverySessionHttpClient;
  EXPECT_ERROR(RecoverySessionHttpClient::require_uuid_shape("  "), SyncErrorKind::General,
               "Sync error: session_id must not be empty");
  EXPECT_OK(RecoverySessionHttpClient::require_uuid_shape("123e4567-e89b-12d3-a456-426614174000"));
  EXPECT_OK(RecoverySessionHttpClient::require_uuid_shape(std::string(32, '!')));
  EXPECT_OK(RecoverySessionHttpClient::require_uuid_shape(std::string(40, 'x')));
  for (std::size_t n : {31u, 41u}) {
    EXPECT_ERROR(RecoverySessionHttpClient::require_uuid_shape(std::string(n, 'x')),
                 SyncErrorKind::General,
                 "Sync error: session_id must look like a UUID (32-40 chars)");
  }
  EXPECT_EQ(RecoverySessionHttpClient("https://h///").base_url(), "https://h");
  EXPECT_EQ(RecoverySessionHttpClient("///").base_url(), "");

  using qm_transport::identity_rotation_http::is_hex_of_len;
  EXPECT_TRUE(is_hex_of_len("09aF", 4));
  EXPECT_FALSE(is_hex_of_len("09ag", 4));
  EXPECT_FALSE(is_hex_of_len("09a", 4));
}

}  // namespace
