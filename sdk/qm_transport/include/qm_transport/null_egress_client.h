// The egress client for running without a gateway: every call is answered at
// once with fixed stub data and nothing touches the network.
//
// A call answers status 200 with the body {"_stub":true,"content":"",
// "provenance":{"confidence":0.0,"model_version":null,"source":
// "stub_generator"},"references":[]}, no headers and latency 0, under the
// request id of the policy context or else "stub_<service>_" + 32 hex digits
// of a fresh random UUID. A stream yields two "text" pieces and a final "end"
// piece.
//
// Thread safety: stateless.
#pragma once

#include "qm_transport/dev_client.h"

namespace qm_transport {

class NullEgressClient final : public EgressClientBackend {
 public:
  bool health_check() override { return true; }
  // Fails only when the random source fails (for an id without a request id).
  EgressResult<EgressResponse> call(const EgressRequest& request) override;
  EgressResult<void> stream(const EgressRequest& request,
                            const std::function<void(const StreamChunk&)>& on_chunk) override;

  // The body every call answers with.
  static qm_base::Json stub_body();
};

}  // namespace qm_transport
