// Issuer allowlist: normalising entries and testing an issuer's host.
#include "qm_fhir/smart/issuer_allowlist.h"

#include <utility>

#include "qm_base/numbers.h"
#include "qm_base/unicode.h"

namespace qm_fhir::smart {
namespace {

// Trims, lower-cases and drops repeated leading "https://", then "http://".
std::string strip_scheme(std::string_view text) {
  std::string lowered = qm_base::to_lower(qm_base::trim_white_space(text));
  std::string_view rest = lowered;
  while (rest.starts_with("https://")) rest.remove_prefix(8);
  while (rest.starts_with("http://")) rest.remove_prefix(7);
  return std::string(rest);
}

// Characters that split or disguise a host for some URL parser, so a host
// holding one is never compared.
bool host_is_plain(std::string_view host) {
  for (const char32_t cp : qm_base::code_points(host)) {
    if (cp == U'?' || cp == U'#' || cp == U'\\' || cp == U'@') return false;
    if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) return false;
    if (qm_base::is_white_space(cp)) return false;
  }
  return true;
}

}  // namespace

IssuerAllowlist::IssuerAllowlist(std::vector<std::string> issuers) {
  entries_.reserve(issuers.size());
  for (std::string& issuer : issuers) {
    issuer = strip_scheme(issuer);
    while (issuer.ends_with('/')) issuer.pop_back();
    entries_.push_back(std::move(issuer));
  }
}

bool IssuerAllowlist::is_allowed(std::string_view issuer) const {
  if (!qm_base::is_valid_utf8(issuer)) return false;
  const std::string rest = strip_scheme(issuer);
  const std::string_view host = std::string_view(rest).substr(0, rest.find('/'));
  if (!host_is_plain(host)) return false;
  for (const std::string& entry : entries_) {
    if (entry.empty()) continue;
    if (host == entry) return true;
    if (host.size() > entry.size() && host.ends_with(entry) &&
        host[host.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

std::optional<UrlOrigin> url_origin(std::string_view url) {
  const std::size_t colon = url.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  UrlOrigin origin;
  origin.scheme = qm_base::ascii_lower(url.substr(0, colon));
  if (origin.scheme == "https") {
    origin.port = 443;
  } else if (origin.scheme == "http") {
    origin.port = 80;
  } else {
    return std::nullopt;
  }
  std::string_view authority = url.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  for (const char c : authority) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f || c == '@' || c == '\\') return std::nullopt;
  }
  std::string_view host = authority;
  if (const std::size_t port_colon = authority.rfind(':');
      port_colon != std::string_view::npos &&
      authority.find(']', port_colon) == std::string_view::npos) {
    host = authority.substr(0, port_colon);
    const std::string_view port_text = authority.substr(port_colon + 1);
    const std::optional<std::uint64_t> port = qm_base::parse_u64(port_text);
    if (port_text.empty() || port_text[0] == '+' || !port || *port == 0 || *port > 65535) {
      return std::nullopt;
    }
    origin.port = static_cast<std::uint16_t>(*port);
  }
  if (host.empty()) return std::nullopt;
  origin.host = qm_base::ascii_lower(host);
  return origin;
}

}  // namespace qm_fhir::smart
