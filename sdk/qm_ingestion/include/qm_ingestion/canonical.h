// The one record every normaliser of ingestion returns: a `CanonicalNode`
// with its identity, place in the graph, origin, time, payload and level of
// provenance; its conversion into a graph `Node`; the provenance record of a
// raw source; and the RFC 3339 text that ingestion writes for instants.
//
// Thread safety: plain values; the functions keep no state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qm_base/json.h"
#include "qm_base/time.h"
#include "qm_corvalis/graph.h"

namespace qm_ingestion {

// How far a record can be trusted. Stored as one byte with these values.
enum class ProvenanceLevel : std::uint8_t {
  Unverified = 1,
  Structured = 2,
  Clinical = 3,
  Verified = 4,
};

// "Unverified", "Structured", "Clinical" or "Verified".
std::string_view as_str(ProvenanceLevel level);

struct CanonicalTime {
  // RFC 3339 where the normaliser writes it itself; a copied source
  // timestamp keeps its text.
  std::string event_time;
  std::optional<std::string> clinical_date;

  friend bool operator==(const CanonicalTime&, const CanonicalTime&) = default;
};

struct CanonicalNode {
  std::string id;
  std::string node_type;
  std::string node_class;
  std::string subject_ref;
  std::string source_resource_type;
  std::string source_resource_id;
  std::string issuer_id;
  std::string ring;
  std::optional<std::string> subtype;
  std::optional<CanonicalTime> time;
  qm_base::Json payload;
  qm_corvalis::JsonMap metadata;
  ProvenanceLevel provenance_level = ProvenanceLevel::Unverified;

  // The graph node of this record. `created_at` is the event time when there
  // is one, else `clock`'s current time as RFC 3339; the metadata gains
  // "provenance_level", "ring", "node_class", "subject_ref",
  // "source_resource_type" and "issuer_id" (as JSON strings, replacing any
  // entries of those names). Never fails.
  qm_corvalis::Node to_qm_node(
      const qm_base::Clock& clock = qm_base::SystemClock::instance()) const;

  friend bool operator==(const CanonicalNode&, const CanonicalNode&) = default;
};

// Where a raw source came from and the hash of its bytes.
struct ProvenanceRecord {
  std::string issuer_id;
  std::string resource_type;
  std::string resource_id;
  // SHA-256 of the raw bytes, 64 lower-case hexadecimal digits.
  std::string content_hash;
  // RFC 3339 time of creation.
  std::string created_at;

  static ProvenanceRecord make(std::string issuer_id, std::string resource_type,
                               std::string resource_id, std::span<const std::uint8_t> raw,
                               const qm_base::Clock& clock = qm_base::SystemClock::instance());

  friend bool operator==(const ProvenanceRecord&, const ProvenanceRecord&) = default;
};

// An instant as ingestion writes it: UTC, "+00:00" (never "Z"), and a
// fraction of 3, 6 or 9 digits only when the nanoseconds are not 0. Nanos of
// one billion or more mark a leap second, written as second 60.
std::string rfc3339_utc(const qm_base::UnixTime& instant);

}  // namespace qm_ingestion
