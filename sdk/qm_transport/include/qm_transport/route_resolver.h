// Turns a gateway capability into the full URL of the service that serves it
// and into the egress request an egress client sends. The resolver holds one
// base URL per configured service; a service without one is not available
// and its capabilities resolve to nothing.
//
// Thread safety: built once, then only read; share it without locking.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qm_transport/gateway.h"
#include "qm_transport/router.h"
#include "qm_transport/service_errors.h"

namespace qm_transport {

struct ResolvedRoute {
  std::string url;
  RouteMethod method = RouteMethod::Get;
  Service service = Service::VaultService;
  Capability capability = Capability::VaultUpsert;
};

class RouteResolver {
 public:
  RouteResolver() = default;
  // A later entry for the same service replaces an earlier one (map order).
  explicit RouteResolver(std::map<Service, std::string> endpoints)
      : endpoints_(std::move(endpoints)) {}

  // The base URL without its trailing "/" followed by the route's path;
  // nullopt when the capability's service has no base URL. Base URLs are not
  // validated: an empty one gives the path alone.
  std::optional<ResolvedRoute> resolve(Capability capability) const;
  // The request for the capability: service name, resolved URL, method text,
  // the body and policy as given, the capability's payload category, no
  // time-out and no headers. ServiceDisabled when the service has no base URL.
  qm_base::Result<EgressRequest, EgressError> build_egress_request(
      Capability capability, std::optional<qm_base::Json> body, PolicyContext policy) const;
  bool is_service_available(Service service) const { return endpoints_.contains(service); }
  // From the route table alone, in ordinal order.
  static std::vector<Capability> capabilities_for(Service service) {
    return capabilities_of(service);
  }

 private:
  std::map<Service, std::string> endpoints_;
};

}  // namespace qm_transport
