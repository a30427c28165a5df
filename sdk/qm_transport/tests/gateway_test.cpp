#include "qm_transport/gateway.h"

#include <gtest/gtest.h>
#include <qm_base/digest.h>

#include "qm_base/testing.h"

namespace qm_transport {
namespace {

using qm_base::Json;
using namespace payload_redactor;

TEST(PayloadRedactorTest, KeysAndStrings) {
  const Json in = {{"Phone-Number", "555-123-4567"},
                   {"note", "SSN 123-45-6789 on file"},
                   {"api_key", {{"value", "k"}}},
                   {"home address", 12},
                   {"tokenizer", "bpe"},
                   {"Credit Card", nullptr},
                   {"count", 3},
                   {"list", {"plain", true}}};
  const Json out = redact_json(in);
  EXPECT_EQ(out["Phone-Number"], kRedacted);
  EXPECT_EQ(out["api_key"], kRedacted);
  EXPECT_EQ(out["home address"], kRedacted);
  EXPECT_EQ(out["tokenizer"], kRedacted);
  EXPECT_EQ(out["Credit Card"], kRedacted);
  EXPECT_EQ(out["note"], qm_policy::sanitize("SSN 123-45-6789 on file"));
  EXPECT_EQ(out["note"].get<std::string>().find("123-45-6789"), std::string::npos);
  EXPECT_EQ(out["count"], 3);
  EXPECT_EQ(out["list"], (Json{"plain", true}));
  EXPECT_EQ(out.size(), in.size());
  EXPECT_EQ(redact_string("x 123-45-6789"), redact_string_raw("x 123-45-6789"));
}

TEST(PayloadRedactorTest, DepthLimit) {
  Json nested = 7;
  for (int i = 0; i < 11; ++i) nested = Json::array({nested});
  Json out = redact_json(nested);
  for (int depth = 0; depth < 11; ++depth) {
    ASSERT_TRUE(out.is_array()) << depth;
    out = out[0];
  }
  EXPECT_EQ(out, (Json{{"_redacted", "max_depth_exceeded"}}));
}

TEST(PayloadRedactorTest, Hashes) {
  const Json a = Json::parse(R"({"b":1,"a":[true,null]})");
  const Json b = Json::parse(R"({"a":[true,null],"b":1})");
  EXPECT_EQ(hash_json(a), hash_json(b));
  EXPECT_EQ(hash_json(a),
            qm_base::sha256_hex(std::string_view(R"({"a":[true,null],"b":1})")).substr(0, 32));
  EXPECT_EQ(hash_json_short(a), hash_json(a).substr(0, 16));
  EXPECT_EQ(hash_payload("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(PolicyContextTest, ConsentCategoriesAndJson) {
  PolicyContext p;
  p.device_id = "device";
  p.user_id = "user";
  p.consent_flags = {{"ai", false}, {"share", true}};
  p.granted_consents = {"ai"};
  p.allowed_categories = {"clinical", "vault"};
  p.prohibited_categories = {"vault"};
  EXPECT_TRUE(p.has_consent("ai"));
  EXPECT_TRUE(p.has_consent("share"));
  EXPECT_FALSE(p.has_consent("Share"));
  EXPECT_TRUE(p.is_category_allowed("clinical"));
  EXPECT_FALSE(p.is_category_allowed("vault"));
  EXPECT_FALSE(p.is_category_allowed("auth"));
  PolicyContext open;
  open.prohibited_categories = {"auth"};
  EXPECT_TRUE(open.is_category_allowed("anything"));
  EXPECT_FALSE(open.is_category_allowed("auth"));
  EXPECT_EQ(qm_base::json_text(p.to_json()),
            R"({"allowed_categories":["clinical","vault"],"consent_keys":["ai","share"],)"
            R"("device_id":"device","prohibited_categories":["vault"],"request_id":null,)"
            R"("session_id":null})");
}

TEST(EgressRecordsTest, DebugAndDisplayForms) {
  EgressRequest r;
  r.service = "qm-llm-medium";
  r.endpoint = "https://llm/v1/llm/generate";
  r.method = "POST";
  r.body = Json::object();
  r.timeout_ms = 30000;
  r.payload_category = "clinical";
  r.headers["X-Request-Id"] = "abc";
  const std::string hash = qm_base::sha256_hex(std::string_view("{}")).substr(0, 16);
  EXPECT_EQ(
      r.debug_string(),
      "EgressRequest { service: \"qm-llm-medium\", endpoint: \"https://llm/v1/llm/generate\", "
      "method: \"POST\", body: \"<body hash=" +
          hash +
          " size=2>\", timeout_ms: Some(30000), "
          "payload_category: \"clinical\" }");
  r.body.reset();
  r.timeout_ms.reset();
  EXPECT_NE(r.debug_string().find("body: \"<none>\", timeout_ms: None"), std::string::npos);

  const EgressPolicyViolation v{"qm-ledger", "/v1/ledger/append", "ledger",
                                qm_policy::SanitizedString("no consent")};
  EXPECT_EQ(v.to_string(),
            "EgressPolicyViolation: service=qm-ledger endpoint=/v1/ledger/append category=ledger "
            "reason=no consent");
  EXPECT_EQ(qm_base::enum_text(ExternalServiceMode::Real), "real");

  ASSERT_OK_AND_ASSIGN(const StreamChunk chunk,
                       qm_base::read_json_text<StreamChunk>(
                           R"({"content":"","chunk_kind":"done","json":null,"is_final":true})"));
  EXPECT_TRUE(chunk.is_final);
  ASSERT_OK_AND_ASSIGN(const EgressResponse response,
                       qm_base::read_json_text<EgressResponse>(
                           R"({"request_id":"id","service":"s","headers":{"a":"b"},)"
                           R"("body":{"x":1},"latency_ms":1.5,"status_code":200})"));
  EXPECT_EQ(response.status_code, 200);
  EXPECT_EQ(response.headers.at("a"), "b");
}

}  // namespace
}  // namespace qm_transport
