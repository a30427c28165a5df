// Stub answers of the egress gateway for running offline.
#include "qm_transport/null_egress_client.h"

#include <qm_base/random.h>

#include <algorithm>

namespace qm_transport {

qm_base::Json NullEgressClient::stub_body() {
  return qm_base::Json{
      {"_stub", true},
      {"content", ""},
      {"provenance",
       qm_base::Json{
           {"confidence", 0.0}, {"model_version", nullptr}, {"source", "stub_generator"}}},
      {"references", qm_base::Json::array()},
  };
}

EgressResult<EgressResponse> NullEgressClient::call(const EgressRequest& request) {
  EgressResponse response;
  if (request.policy.request_id) {
    response.request_id = *request.policy.request_id;
  } else {
    auto uuid = qm_base::uuid_v4();
    if (!uuid) return qm_base::make_unexpected(EgressError::general("random source failed"));
    std::erase(*uuid, '-');
    response.request_id = "stub_" + request.service + "_" + *uuid;
  }
  response.service = request.service;
  response.body = stub_body();
  response.latency_ms = 0;
  response.status_code = 200;
  response.is_stub = true;
  return response;
}

EgressResult<void> NullEgressClient::stream(
    const EgressRequest& /*request*/, const std::function<void(const StreamChunk&)>& on_chunk) {
  on_chunk(StreamChunk{"Stub response chunk 1. ", "text", std::nullopt, false, true});
  on_chunk(StreamChunk{"Stub response chunk 2.", "text", std::nullopt, false, true});
  on_chunk(StreamChunk{"", "end", std::nullopt, true, true});
  return {};
}

}  // namespace qm_transport
