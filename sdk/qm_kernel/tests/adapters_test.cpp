// The offline adapters' fixed answers and the adapters' error display.
#include "qm_kernel/adapters.h"

#include <gtest/gtest.h>

#include "qm_base/json.h"
#include "qm_base/record.h"
#include "qm_base/testing.h"

namespace qm_kernel {
namespace {

using qm_base::Json;
using qm_base::json_text;

TEST(AdapterSetTest, DefaultSetIsTheOfflineSetWithItsNames) {
  const auto check = [](const AdapterSet& set) {
    EXPECT_EQ(set.llm->name(), "NullLLMAdapter");
    EXPECT_EQ(set.transport->name(), "NullTransportAdapter");
    EXPECT_EQ(set.retrieval->name(), "NullRetrievalAdapter");
    EXPECT_EQ(set.vault->name(), "InprocVaultAdapter");
  };
  check(AdapterSet());
  check(AdapterSet::offline_defaults());
}

TEST(NullAdaptersTest, RefuseOrFindNothingWithFixedTexts) {
  const AdapterSet set;
  EXPECT_ERROR(set.llm->query("what is my blood pressure?"), AdapterErrorKind::ServiceDisabled,
               "Service disabled: LLM adapter not configured (offline mode)");
  EXPECT_ERROR(set.transport->call("sync", Json::object()), AdapterErrorKind::ServiceDisabled,
               "Service disabled: Transport adapter not configured (offline mode)");
  ASSERT_OK_AND_ASSIGN(auto found, set.retrieval->search("anything", 10));
  EXPECT_TRUE(found.empty());
  EXPECT_FALSE(set.llm->health_check());
  EXPECT_FALSE(set.transport->health_check());
  EXPECT_FALSE(set.retrieval->health_check());
}

TEST(InprocVaultAdapterTest, AnswersOfflineWithFixedDocuments) {
  const InprocVaultAdapter vault;
  EXPECT_TRUE(vault.health_check());
  struct Case {
    const char* what;
    AdapterResult<Json> got;
    const char* text;
  };
  const Case cases[] = {
      {"boot", vault.boot(), R"({"status":"offline","vault_id":"inproc-local","version":"0.1.0"})"},
      {"status", vault.status(),
       R"({"edge_count":0,"node_count":0,"status":"offline","vault_id":"inproc-local"})"},
      {"query", vault.query("Claim", 10, {"snap-1"}), R"({"mode":"offline","results":[]})"},
      {"parse_file", vault.parse_file("/tmp/a.pdf", "application/pdf", Json::object(), "snap-1"),
       R"({"content_type":"application/pdf","edges":[],"file_path":"/tmp/a.pdf","mode":"offline","nodes":[],"ok":true})"},
      {"parse_file empty", vault.parse_file("", "", std::nullopt, ""),
       R"({"content_type":"","edges":[],"file_path":"","mode":"offline","nodes":[],"ok":true})"},
      {"ingest_transcript", vault.ingest_transcript(Json::object({{"kind", "x"}}), "snap-1"),
       R"({"edges_count":0,"mode":"offline","nodes_count":0,"ok":true})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_OK(c.got);
    EXPECT_EQ(json_text(*c.got), c.text);
  }
}

TEST(AdapterErrorTest, DisplayTexts) {
  EXPECT_EQ(AdapterError::timeout().message(), "Adapter timeout");
  EXPECT_EQ(AdapterError::not_configured("vault").message(), "Adapter not configured: vault");
  EXPECT_EQ(AdapterError::service_disabled("x").code(), "service_disabled");
}

TEST(AdapterErrorTest, SanitisesCallFailedAndPolicyViolationOnlyWhenDisplayed) {
  const AdapterError failed = AdapterError::call_failed("mail jane.doe@example.com failed");
  EXPECT_EQ(failed.message(), "Adapter call failed: mail [PHI:EMAIL] failed");
  EXPECT_EQ(failed.detail, "mail jane.doe@example.com failed");
  const AdapterError refused = AdapterError::policy_violation("born 01/02/1980");
  EXPECT_EQ(refused.message(), "Policy violation: born [PHI:DOB]");
  // The other texts are shown as stored.
  EXPECT_EQ(AdapterError::service_disabled("jane.doe@example.com").message(),
            "Service disabled: jane.doe@example.com");
}

TEST(AdapterResponsesTest, ReadFromJson) {
  ASSERT_OK_AND_ASSIGN(auto llm, qm_base::read_json_text<LLMResponse>(R"({"text":"hi"})"));
  EXPECT_EQ(llm, (LLMResponse{"hi", std::nullopt}));
  ASSERT_OK_AND_ASSIGN(auto transport, qm_base::read_json_text<TransportResponse>(
                                           R"({"status":200,"body":{"a":1}})"));
  EXPECT_EQ(transport.status, 200);
  EXPECT_EQ(transport.body, Json::object({{"a", 1}}));
}

}  // namespace
}  // namespace qm_kernel
