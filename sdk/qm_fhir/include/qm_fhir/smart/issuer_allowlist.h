// The issuers (FHIR servers) a person has chosen to trust, and the test an
// authorisation or a fetch passes before any request leaves for a server.
//
// An entry is kept normalised: trimmed of white space, lower-cased, with any
// leading "https://" and "http://" and every trailing "/" removed. An issuer
// is admitted when the host of its address equals an entry or is a sub-domain
// of one (entry a.b admits a.b and x.a.b, never xa.b). The scheme plays no
// part. The host is what comes before the first "/" once the scheme is gone;
// a port stays part of it, so an entry must name the port to admit one.
// Addresses whose host holds "?", "#", "\", "@", white space or a control
// character are refused outright: browsers and HTTP clients cut such hosts
// in other places than a plain text comparison would, so "evil.com?.a.b"
// must not pass for a host under a.b.
//
// Thread safety: immutable after construction; any number of threads may ask.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm_fhir::smart {

class IssuerAllowlist {
 public:
  // Normalises each entry as above, keeping their order (no sorting, no
  // de-duplication). An entry that ends up empty admits nothing.
  explicit IssuerAllowlist(std::vector<std::string> issuers);

  // Whether `issuer` is admitted; false for an empty list.
  bool is_allowed(std::string_view issuer) const;

  const std::vector<std::string>& entries() const noexcept { return entries_; }

 private:
  std::vector<std::string> entries_;
};

// The origin of an http(s) address: scheme, host and port, compared to decide
// whether two addresses reach the same server.
struct UrlOrigin {
  std::string scheme;      // "https" or "http", lower case
  std::string host;        // lower case
  std::uint16_t port = 0;  // the explicit port, else 443 or 80 by scheme

  friend bool operator==(const UrlOrigin&, const UrlOrigin&) = default;
};

// The origin of `url`, or none when it is not an absolute http(s) address
// with a plain host: the scheme is "https" or "http" (any case) followed by
// "://"; the authority runs to the first "/", "?" or "#" and must be a
// non-empty host with an optional ":port" (1 to 65535) and nothing else (no
// user information, backslash, white space or control character).
std::optional<UrlOrigin> url_origin(std::string_view url);

}  // namespace qm_fhir::smart
