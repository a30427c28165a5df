// The Health ID deletion client against the loopback test server: paths,
// headers and bodies of the seven calls, the session rule, the two lookups'
// "not known", and the mapping of refusals.
#include "qm_transport/health_id_deletion_http.h"

#include <gtest/gtest.h>

#include "qm_base/http_test_server.h"
#include "qm_base/testing.h"

namespace {

using namespace std::chrono_literals;
using qm_base::testing::LoopbackHttpServer;
using qm_base::testing::ScriptedReply;
using qm_transport::HealthIdDeletionHttpClient;
using K = qm_transport::HealthIdDeletionHttpErrorKind;

constexpr const char* kAccepted =
    R"({"request_id":"r1","state":"scheduled","mode":"settings","requested_at":"2025-01-01T00:00:00Z","executes_at":"2025-01-08T00:00:00Z"})";

HealthIdDeletionHttpClient client_of(const LoopbackHttpServer& server,
                                     const std::string& suffix = "",
                                     std::optional<std::string> token = "tok") {
  return HealthIdDeletionHttpClient(server.base_url() + suffix, std::move(token), nullptr, 5s);
}

TEST(HealthIdDeletionHttp, CallsSendTheirPathsHeadersAndBodies) {
  LoopbackHttpServer server;
  auto client = client_of(server, "//");
  server.script(ScriptedReply::json(200, R"({"challenge_hex":"ab","expires_at":"e"})"));
  ASSERT_OK(client.challenge());
  server.script(ScriptedReply::json(200, kAccepted));
  ASSERT_OK(client.submit({"did:key:i", "r1", "settings", "h", "tk", "ab", "t", "sig", {}}));
  server.script(ScriptedReply::json(200, R"({"state":"scheduled","executes_at":null})"));
  ASSERT_OK(client.pending());
  server.script(ScriptedReply::json(200, R"({"request_id":"r1","state":"cancelled"})"));
  ASSERT_OK(client.cancel_with_session({}));
  server.script(ScriptedReply::json(200, R"({"request_id":"r1","state":"cancelled"})"));
  ASSERT_OK(client.cancel_with_session({"r1"}));
  server.script(ScriptedReply::json(200, R"({"request_id":"r1","state":"cancelled"})"));
  ASSERT_OK(client.cancel_signed({"did:key:i", std::nullopt, "t", "sig"}));
  server.script(ScriptedReply::json(404, R"({"error":"not_found"})"));
  ASSERT_OK(client.status({"r1", "tk"}));
  server.script(ScriptedReply::json(404, R"({"error":"not_found"})"));
  ASSERT_OK(client.deletion_status({"tk"}));

  struct Expected {
    std::string path;
    std::string body;
    bool session;
  };
  const std::vector<Expected> expected = {
      {"/health-id/delete-request/challenge", "{}", true},
      {"/health-id/delete-request",
       R"({"individual_did":"did:key:i","request_id":"r1","mode":"settings","handover_id":"h","tombstone_key_hex":"tk","challenge_hex":"ab","issued_at":"t","signature_hex":"sig"})",
       true},
      {"/health-id/delete-request/pending", "{}", true},
      {"/health-id/delete-request/cancel", "{}", true},
      {"/health-id/delete-request/cancel", R"({"request_id":"r1"})", true},
      {"/health-id/delete-request/cancel",
       R"({"individual_did":"did:key:i","issued_at":"t","signature_hex":"sig"})", false},
      {"/health-id/delete-request/status", R"({"request_id":"r1","tombstone_key_hex":"tk"})",
       false},
      {"/health-id/deletion-status", R"({"tombstone_key_hex":"tk"})", false},
  };
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(requests[i].method, "POST");
    EXPECT_EQ(requests[i].target, expected[i].path);
    EXPECT_EQ(requests[i].body, expected[i].body);
    EXPECT_EQ(requests[i].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[i].header("Authorization"),
              expected[i].session ? std::optional<std::string>("Bearer tok") : std::nullopt)
        << expected[i].path;
  }
}

TEST(HealthIdDeletionHttp, BlankSessionSendsNothing) {
  LoopbackHttpServer server;
  for (const std::optional<std::string>& token :
       {std::optional<std::string>(), std::optional<std::string>("   "),
        std::optional<std::string>("\u2003")}) {
    auto client = client_of(server, "", token);
    EXPECT_ERROR(client.challenge(), K::Unauthorized, "unauthorized: session_required");
    EXPECT_ERROR(client.pending(), K::Unauthorized, "unauthorized: session_required");
    EXPECT_ERROR(client.submit({}), K::Unauthorized, "unauthorized: session_required");
    EXPECT_ERROR(client.cancel_with_session({}), K::Unauthorized, "unauthorized: session_required");
  }
  EXPECT_TRUE(server.requests().empty());
  // The lookups and the signed cancel need no session.
  auto anonymous = client_of(server, "", std::nullopt);
  server.script(ScriptedReply::json(404, R"({"error":"not_found"})"));
  ASSERT_OK_AND_ASSIGN(auto none, anonymous.status({"r", "t"}));
  EXPECT_FALSE(none.has_value());
}

TEST(HealthIdDeletionHttp, RefusalsMapToErrors) {
  struct Case {
    std::uint16_t status;
    std::string body;
    K kind;
    std::string message;
    std::optional<std::string> executes_at;
  };
  const std::vector<Case> cases = {
      {409, R"({"error":"health_id_deletion_scheduled","executes_at":"2030-01-01T00:00:00Z"})",
       K::Refused, "refused (409): health_id_deletion_scheduled", "2030-01-01T00:00:00Z"},
      {429, R"({"error":"slow","executes_at":"2030-01-01T00:00:00Z"})", K::RateLimited,
       "rate limited: slow", std::nullopt},
      {429, "", K::RateLimited, "rate limited: http_429", std::nullopt},
      {503, "<html>", K::ServerError, "server error (503): http_503", std::nullopt},
      {503, R"({"error":"contact jane.doe@example.com"})", K::ServerError,
       "server error (503): contact [PHI:EMAIL]", std::nullopt},
      {401, R"({"error":"expired"})", K::Unauthorized, "unauthorized: expired", std::nullopt},
      {404, R"({"error":"gone"})", K::Refused, "refused (404): gone", std::nullopt},
      {404, "not json", K::Refused, "refused (404): http_404", std::nullopt},
      {400, "{\"error\":\"bad\xff\"}", K::Refused, "refused (400): bad\xEF\xBF\xBD", std::nullopt},
      {400, R"({"error":"x"} tail)", K::Refused, "refused (400): http_400", std::nullopt},
      {400, "{\"error\":\"x\"}  \n", K::Refused, "refused (400): x", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto e = HealthIdDeletionHttpClient::map_error(c.status, c.body);
    EXPECT_EQ(e.kind, c.kind) << c.body;
    EXPECT_EQ(e.message(), c.message) << c.body;
    EXPECT_EQ(e.executes_at, c.executes_at) << c.body;
  }
}

TEST(HealthIdDeletionHttp, NotFoundIsAbsentOnlyForTheLookups) {
  LoopbackHttpServer server;
  auto client = client_of(server);
  for (const char* body : {R"({"error":"Not_Found"})", R"({"error":" not_found"})", "x"}) {
    server.script(ScriptedReply::json(404, body));
    EXPECT_ERROR_KIND(client.deletion_status({"tk"}), K::Refused) << body;
  }
  server.script(ScriptedReply::json(404, R"({"error":"not_found"})"));
  EXPECT_ERROR(client.submit({}), K::Refused, "refused (404): not_found");
  server.script(ScriptedReply::json(404, R"({"error":"not_found"})"));
  EXPECT_ERROR(client.challenge(), K::Refused, "refused (404): not_found");
  // A tombstone that is there comes back.
  qm_crypto::Tombstone tombstone;
  tombstone.kid = "k1";
  server.script(ScriptedReply::json(200, qm_base::to_json_text(tombstone)));
  ASSERT_OK_AND_ASSIGN(auto found, client.deletion_status({"tk"}));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->kid, "k1");
}

TEST(HealthIdDeletionHttp, AnswersThatDoNotDecode) {
  LoopbackHttpServer server;
  auto client = client_of(server);
  const std::string without_executes_at =
      R"({"request_id":"r1","state":"scheduled","mode":"settings","requested_at":"t"})";
  server.script(ScriptedReply::json(200, without_executes_at));
  EXPECT_ERROR(client.submit({}), K::Decode, "decode failure: error decoding response body");
  server.script(ScriptedReply::text(204));
  EXPECT_ERROR_KIND(client.pending(), K::Decode);
  server.script(ScriptedReply::json(200, R"({"request_id":"r","request_id":"r","state":"s"})"));
  EXPECT_ERROR_KIND(client.cancel_signed({}), K::Decode);
  std::string with_extras = kAccepted;
  with_extras.insert(with_extras.size() - 1, R"(,"receipt":null,"extra":[1])");
  server.script(ScriptedReply::json(200, with_extras));
  ASSERT_OK_AND_ASSIGN(auto accepted, client.submit({}));
  EXPECT_FALSE(accepted.receipt.has_value());
}

TEST(HealthIdDeletionHttp, TransportFailuresAreNetworkErrors) {
  int closed_port = 0;
  {
    LoopbackHttpServer gone;
    closed_port = gone.port();
  }
  HealthIdDeletionHttpClient refused("http://127.0.0.1:" + std::to_string(closed_port), "tok",
                                     nullptr, 2s);
  EXPECT_ERROR_KIND(refused.challenge(), K::Network);
  // Only slashes leave an empty base: the path alone is no URL.
  HealthIdDeletionHttpClient empty("///", "tok");
  EXPECT_EQ(empty.base_url(), "");
  EXPECT_ERROR(empty.deletion_status({"tk"}), K::Network,
               "network: invalid URL: not an absolute http or https URL");
  HealthIdDeletionHttpClient no_session("///", std::nullopt);
  EXPECT_ERROR_KIND(no_session.challenge(), K::Unauthorized);
}

TEST(HealthIdDeletionHttp, NetworkAndDecodeTextsAreSanitisedWhenMade) {
  using qm_transport::HealthIdDeletionHttpError;
  const auto network =
      HealthIdDeletionHttpError::make(K::Network, "peer said jane.doe@example.com is unknown");
  EXPECT_EQ(network.text.find("jane.doe@example.com"), std::string::npos) << network.text;
  EXPECT_EQ(network.message().find("jane.doe@example.com"), std::string::npos);
  const auto decode = HealthIdDeletionHttpError::make(K::Decode, "bad field jane.doe@example.com");
  EXPECT_EQ(decode.message().find("jane.doe@example.com"), std::string::npos) << decode.message();
  // Fixed wording passes unchanged.
  EXPECT_EQ(HealthIdDeletionHttpError::make(K::Decode, "error decoding response body").message(),
            "decode failure: error decoding response body");
}

}  // namespace
