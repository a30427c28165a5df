// The development egress client: sends egress calls straight to a configured
// base address instead of through the egress gateway's full client. The
// kernel builds one when it wires the assistant's egress path.
//
// A call goes to the endpoint itself when it is an absolute http(s) address,
// else to the base address followed by the endpoint, with the request's
// method (PUT, POST, DELETE or PATCH; anything else is GET), its headers and
// its JSON body. Every request has a 10-second connect time-out; a call's
// total time-out is its own (30 s when it names none, held to 1 ms .. 1 h), health checks use 60 s.
// Failure texts pass the PHI sanitiser.
//
// Thread safety: a client holds only immutable data; calls may run at once.
#pragma once

#include <qm_base/http.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "qm_transport/gateway.h"
#include "qm_transport/service_errors.h"

namespace qm_transport {

template <class T>
using EgressResult = qm_base::Result<T, EgressError>;

// The egress gateway client as the assistant's egress path uses it.
class EgressClientBackend {
 public:
  virtual ~EgressClientBackend() = default;
  // True when the service answers its health address with a 2xx status.
  virtual bool health_check() = 0;
  // Sends the call and returns the answer, whatever its status.
  virtual EgressResult<EgressResponse> call(const EgressRequest& request) = 0;
  // Sends the call as a streamed chat completion and hands each piece to
  // `on_chunk`, the last one always the single "done" piece.
  virtual EgressResult<void> stream(const EgressRequest& request,
                                    const std::function<void(const StreamChunk&)>& on_chunk) = 0;
};

class DevEgressClient final : public EgressClientBackend {
 public:
  static constexpr std::chrono::milliseconds kConnectTimeout{10'000};
  static constexpr std::chrono::milliseconds kTotalTimeout{60'000};
  static constexpr std::uint64_t kDefaultCallTimeoutMs = 30'000;
  // A request's own time-out is held to this range.
  static constexpr std::uint64_t kMinCallTimeoutMs = 1;
  static constexpr std::uint64_t kMaxCallTimeoutMs = 3'600'000;

  // `base_url` is kept as given. `http` defaults to the libcurl client.
  explicit DevEgressClient(std::string base_url,
                           std::shared_ptr<qm_base::HttpClient> http = nullptr);

  const std::string& base_url() const { return base_url_; }
  // The method sent for a request's method text.
  static std::string wire_method(std::string_view method);

  bool health_check() override;
  EgressResult<EgressResponse> call(const EgressRequest& request) override;
  EgressResult<void> stream(const EgressRequest& request,
                            const std::function<void(const StreamChunk&)>& on_chunk) override;

 private:
  qm_base::HttpRequest build(const EgressRequest& request) const;

  std::string base_url_;
  std::shared_ptr<qm_base::HttpClient> http_;
};

}  // namespace qm_transport
