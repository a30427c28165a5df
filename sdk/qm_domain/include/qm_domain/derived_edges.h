// Derived edges: links between node records that nobody stored but that follow
// from the records' own fields (version 1).
//
// Three kinds exist: "about" (a record points to the person hub named by its
// "subject_ref"), "indexes" (a topic hub points to each record whose "category"
// names it) and "precedes" (within a series of dated Signal records measuring
// the same thing, each record points to the next one in date order). A hub is a
// record among the observed ones whose "id" is the SHA-256 digest (64 lower-case
// hex digits) of the hub's key; an edge to a hub is made only when that hub
// record was observed too.
//
// The core interface streams the records of an imported bundle through
// DerivedEdgesV1Builder::observe and calls finish at the end;
// derived_edges::derive_edges_v1 does both for a ready list. Nothing here fails:
// a missing or wrongly typed key only skips the step that needs it.
//
// Thread safety: a builder belongs to one caller; the free functions are pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm_domain {

// The kinds of derived edge. Numbering and texts are part of the core
// interface: never change them.
enum class DerivedEdgeKind : std::uint8_t {
  About = 0,     // "about"
  Indexes = 1,   // "indexes"
  Precedes = 2,  // "precedes"
};

// The text of an edge kind ("about", "indexes", "precedes").
std::string_view as_str(DerivedEdgeKind kind);

// One edge between two node indexes (positions in observation order).
struct EdgeRef {
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  DerivedEdgeKind kind = DerivedEdgeKind::About;

  bool operator==(const EdgeRef&) const = default;
};

// The result of DerivedEdgesV1Builder::finish.
struct DerivedEdgesV1 {
  // One entry per observed record, in observation order: its text "id", or
  // nullopt when it has none. A record's index here is its node index.
  std::vector<std::optional<std::string>> node_ids;
  // Every "about" edge, then every "indexes" edge, then every "precedes" edge.
  std::vector<EdgeRef> edges;

  // The number of edges of that kind.
  std::size_t count(DerivedEdgeKind kind) const;
};

// One row of derive_edges_v1: the ids of the two records and the kind's text.
struct DerivedEdge {
  std::string from;
  std::string edge_type;
  std::string to;

  bool operator==(const DerivedEdge&) const = default;
};

// How a clinical date sorts within a series: a relative day token ("day+3",
// "day-12~m") by its number, any other date by its text.
struct DateOrderKey {
  bool token = false;      // true for a day token
  std::int64_t value = 0;  // the token's day number; 0 for a text date
  std::string text;        // the date text; empty for a token

  bool operator==(const DateOrderKey&) const = default;
};

// A dated series member kept by the builder until finish.
struct SeriesMember {
  std::string clinical_date;
  std::int64_t order_value = 0;
  std::uint8_t token = 0;  // 1 for a day token, 0 for a text date
  std::uint32_t series = 0;
  std::uint32_t node = 0;
};

// Collects node records one by one and derives their edges at the end.
// A new builder is empty; it is used for one pass and consumed by finish().
class DerivedEdgesV1Builder {
 public:
  // Records one node record (a JSON object; anything else only takes a node
  // index). Throws qm_base::ProgrammingError past 2^32 - 1 records, which no
  // node index could name.
  void observe(const nlohmann::json& record);

  // Resolves hubs, orders the series and returns the node ids and edges.
  DerivedEdgesV1 finish() &&;

 private:
  // Appends a new hub for `key` unless `hubs` already maps `ref`; returns the
  // hub number.
  std::uint32_t hub_number(std::map<std::string, std::uint32_t, std::less<>>& hubs,
                           const std::string& ref, std::string_view key_prefix);

  std::vector<std::optional<std::string>> node_ids_;
  std::vector<std::string> hub_ids_;  // hub ids in first-seen order
  std::map<std::string, std::uint32_t, std::less<>> person_hubs_;
  std::map<std::string, std::uint32_t, std::less<>> topic_hubs_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> about_members_;  // (node, hub)
  std::vector<std::pair<std::uint32_t, std::uint32_t>> topic_members_;  // (node, hub)
  std::map<std::string, std::uint32_t, std::less<>> series_numbers_;
  std::vector<SeriesMember> series_members_;
};

namespace derived_edges {

// Observes each record in order, finishes, and returns one row per edge in edge
// order. Records without a text "id" are never an endpoint.
std::vector<DerivedEdge> derive_edges_v1(const std::vector<nlohmann::json>& records);

// The series a record belongs to: its ASCII-lower-cased "category", then "|c:"
// with a coding label and code, or "|t:" with normalized_term of the statement
// text. nullopt when "category" is not text.
std::optional<std::string> series_key(const nlohmann::json& record);

// A statement text reduced for series matching: lower-cased words of letters and
// digits without dose forms, statuses, product numbers and frequency words,
// brand names replaced by generic names, sorted and de-duplicated, joined by
// single spaces.
std::string normalized_term(std::string_view text);

// The sort key of a clinical date: a token when the whole text is one day token,
// else the text itself.
DateOrderKey date_order_key(std::string_view date);

// The (start, end) byte offsets, end exclusive and in text order, of the day
// tokens ("day", a sign, digits, an optional "~m") in `text`.
std::vector<std::pair<std::size_t, std::size_t>> date_token_regions(std::string_view text);

}  // namespace derived_edges
}  // namespace qm_domain
