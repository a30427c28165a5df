// The offline egress client: stub answers, request ids and stream pieces.
#include "qm_transport/null_egress_client.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"

namespace {

using qm_transport::EgressRequest;
using qm_transport::NullEgressClient;
using qm_transport::StreamChunk;

TEST(NullEgressClient, AnswersWithTheStubBody) {
  NullEgressClient client;
  EXPECT_TRUE(client.health_check());
  EgressRequest request;
  request.service = "qm-llm-medium";
  request.policy.request_id = "r1";
  ASSERT_OK_AND_ASSIGN(auto answer, client.call(request));
  EXPECT_EQ(answer.request_id, "r1");
  EXPECT_EQ(answer.service, "qm-llm-medium");
  EXPECT_EQ(answer.status_code, 200);
  EXPECT_EQ(answer.latency_ms, 0);
  EXPECT_TRUE(answer.headers.empty());
  EXPECT_TRUE(answer.is_stub);
  EXPECT_FALSE(answer.is_first);
  EXPECT_EQ(qm_base::json_text(answer.body),
            R"({"_stub":true,"content":"","provenance":{"confidence":0.0,"model_version":null,)"
            R"("source":"stub_generator"},"references":[]})");

  request.policy.request_id.reset();
  ASSERT_OK_AND_ASSIGN(answer, client.call(request));
  const std::string prefix = "stub_qm-llm-medium_";
  ASSERT_EQ(answer.request_id.size(), prefix.size() + 32);
  EXPECT_TRUE(answer.request_id.starts_with(prefix));
  EXPECT_EQ(answer.request_id.find_first_not_of("0123456789abcdef", prefix.size()),
            std::string::npos);
}

TEST(NullEgressClient, StreamsThreePieces) {
  NullEgressClient client;
  std::vector<StreamChunk> pieces;
  ASSERT_OK(client.stream({}, [&](const StreamChunk& c) { pieces.push_back(c); }));
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].content, "Stub response chunk 1. ");
  EXPECT_EQ(pieces[1].content, "Stub response chunk 2.");
  EXPECT_EQ(pieces[2].content, "");
  EXPECT_EQ(pieces[0].chunk_kind, "text");
  EXPECT_EQ(pieces[2].chunk_kind, "end");
  EXPECT_FALSE(pieces[1].is_final);
  EXPECT_TRUE(pieces[2].is_final);
  for (const StreamChunk& piece : pieces) EXPECT_TRUE(piece.is_stub);
}

}  // namespace
