// Resolution of gateway capabilities against the configured service base
// URLs.
#include "qm_transport/route_resolver.h"

namespace qm_transport {

std::optional<ResolvedRoute> RouteResolver::resolve(Capability capability) const {
  const Route r = route(capability);
  const auto it = endpoints_.find(r.service);
  if (it == endpoints_.end()) return std::nullopt;
  return ResolvedRoute{request_url(capability, it->second), r.method, r.service, capability};
}

qm_base::Result<EgressRequest, EgressError> RouteResolver::build_egress_request(
    Capability capability, std::optional<qm_base::Json> body, PolicyContext policy) const {
  auto resolved = resolve(capability);
  if (!resolved) return qm_base::make_unexpected(EgressError(EgressErrorKind::ServiceDisabled));
  EgressRequest request;
  request.service = std::string(as_str(resolved->service));
  request.endpoint = std::move(resolved->url);
  request.method = std::string(as_str(resolved->method));
  request.body = std::move(body);
  request.payload_category = std::string(payload_category(capability));
  request.policy = std::move(policy);
  return request;
}

}  // namespace qm_transport
