// Canonical nodes: conversion into graph nodes, provenance records and the
// RFC 3339 text of instants.
#include "qm_ingestion/canonical.h"

#include "qm_base/digest.h"

namespace qm_ingestion {
namespace {

constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

}  // namespace

std::string_view as_str(ProvenanceLevel level) {
  switch (level) {
    case ProvenanceLevel::Unverified:
      return "Unverified";
    case ProvenanceLevel::Structured:
      return "Structured";
    case ProvenanceLevel::Clinical:
      return "Clinical";
    case ProvenanceLevel::Verified:
      return "Verified";
  }
  return "Unverified";
}

std::string rfc3339_utc(const qm_base::UnixTime& instant) {
  qm_base::UnixTime shown = instant;
  const bool leap = instant.nanos >= kNanosPerSecond;
  if (leap) shown.nanos = (instant.nanos - kNanosPerSecond) % kNanosPerSecond;
  std::string text =
      qm_base::format_rfc3339(shown, qm_base::SecondsFormat::AutoSi, false).value_or(std::string());
  if (leap) {
    // The second's two digits sit right after the last ':' before the
    // fraction or offset: "...T23:59:59[.fff]+00:00".
    const std::size_t t = text.find('T');
    if (t != std::string::npos && text.size() > t + 8) text.replace(t + 7, 2, "60");
  }
  return text;
}

qm_corvalis::Node CanonicalNode::to_qm_node(const qm_base::Clock& clock) const {
  qm_corvalis::Node node;
  node.node_id = id;
  node.node_type = node_type;
  node.subtype = subtype;
  node.payload = payload;
  node.created_at = time ? time->event_time : rfc3339_utc(clock.now());
  node.metadata = metadata;
  node.metadata["provenance_level"] = std::string(as_str(provenance_level));
  node.metadata["ring"] = ring;
  node.metadata["node_class"] = node_class;
  node.metadata["subject_ref"] = subject_ref;
  node.metadata["source_resource_type"] = source_resource_type;
  node.metadata["issuer_id"] = issuer_id;
  return node;
}

ProvenanceRecord ProvenanceRecord::make(std::string issuer_id, std::string resource_type,
                                        std::string resource_id, std::span<const std::uint8_t> raw,
                                        const qm_base::Clock& clock) {
  return ProvenanceRecord{std::move(issuer_id), std::move(resource_type), std::move(resource_id),
                          qm_base::sha256_hex(raw), rfc3339_utc(clock.now())};
}

}  // namespace qm_ingestion
