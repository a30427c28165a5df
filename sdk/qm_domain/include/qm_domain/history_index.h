// History index records: which rows of one import run are listed where.
//
// A `HistoryIndexPayload` carries the run that produced it, the partition of
// that run it covers, where the listed rows live (a sealed history segment or
// the vault itself), the reference to that segment and the index lines of the
// rows. The vault stores each record as a node of type `HistoryIndex` under
// its dedup key ("hix1:" and a SHA-256 in hex). `validate` is the one check
// that the segment and import ids are lower-case hex before other components
// use them as names: every writer calls it before storing, and both readers
// (`from_value`, `from_slice`) call it after reading.
//
// Thread safety: plain values and pure functions; any thread, at once.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qm_base/json.h"
#include "qm_base/json_record.h"
#include "qm_base/result.h"
#include "qm_domain/line_record.h"

namespace qm_domain {

// The only record format name a valid payload carries.
inline constexpr std::string_view kHistoryIndexSchema = "QM_History_Index_v1";
// The line derivation version written by the builders here.
inline constexpr std::uint32_t kHistoryDerivationVersion = 6;
// At most this many lines go into one vault-home record.
inline constexpr std::size_t kVaultHomeChunkLines = 2000;

// Where the listed rows live. Stored on disk as "segment" / "vault".
enum class HistoryHome : std::uint8_t { Segment, Vault };
// Which part of a run a record covers. Stored as "slice" / "domain" / "vault".
enum class PartitionKind : std::uint8_t { Slice, Domain, Vault };

// The stored texts of the enumerations. REQUIRES: a declared value (anything
// else throws qm_base::ProgrammingError).
std::string_view history_home_text(HistoryHome home);
std::string_view partition_kind_text(PartitionKind kind);

// The part of a run one record covers. `from` and `to` are the clinical date
// texts of the earliest and latest dated line, exactly as they stand.
struct HistoryPartition {
  std::uint32_t ordinal = 0;
  PartitionKind kind = PartitionKind::Vault;
  std::optional<std::string> domain;
  std::optional<std::string> from;
  std::optional<std::string> to;

  // Reads the record from a JSON object or positional array; the reader's
  // error otherwise. Writing never fails.
  static qm_base::Result<HistoryPartition, qm_base::JsonError> deserialize(
      const qm_base::Json& value);
  qm_base::Json serialize() const;

  bool operator==(const HistoryPartition&) const = default;
};

// The import run that produced a record.
struct HistoryRun {
  std::string run_id;
  std::string content_hash;
  std::string import_id;  // 32 lower-case hex digits once validated
  HistoryPartition partition;

  static qm_base::Result<HistoryRun, qm_base::JsonError> deserialize(const qm_base::Json& value);
  qm_base::Json serialize() const;

  bool operator==(const HistoryRun&) const = default;
};

// The sealed history segment that holds a record's rows. Sizes and counts are
// carried unchanged; only the id and digest are checked (by `validate`).
struct HistorySegmentRef {
  std::string id;  // 32 lower-case hex digits once validated
  std::uint64_t sealed_size = 0;
  std::string sha256;  // 64 lower-case hex digits once validated
  std::uint64_t key_epoch = 0;
  std::uint32_t format = 0;
  std::uint64_t row_count = 0;
  std::uint64_t edge_count = 0;

  static qm_base::Result<HistorySegmentRef, qm_base::JsonError> deserialize(
      const qm_base::Json& value);
  qm_base::Json serialize() const;

  bool operator==(const HistorySegmentRef&) const = default;
};

// Why a history index record was refused.
enum class HistoryIndexErrorKind : std::uint8_t {
  UnknownSchema,
  Decode,
  HomeSegmentMismatch,
  NotHex,
  EmptyRunOrHash,
  DuplicateNode,
};

}  // namespace qm_domain

// Every display text begins "history index: ".
template <>
struct qm_base::ErrorCases<qm_domain::HistoryIndexErrorKind> {
  using K = qm_domain::HistoryIndexErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::UnknownSchema, "unknown_schema", "history index: unknown schema"},
      {K::Decode, "decode", "history index: {}"},
      {K::HomeSegmentMismatch, "home_segment_mismatch", "history index: home and segment disagree"},
      {K::NotHex, "not_hex", "history index: {} is not hex"},
      {K::EmptyRunOrHash, "empty_run_or_hash", "history index: run id or hash empty"},
      {K::DuplicateNode, "duplicate_node", "history index: a node is listed twice"},
  };
};

namespace qm_domain {

// A refused history index record. `detail` is the JSON reader's message
// (Decode) or the field path (NotHex); empty otherwise.
struct HistoryIndexError : qm_base::Error<HistoryIndexErrorKind> {
  using Error::Error;
  using Where = qm_base::SourceLocation;

  static HistoryIndexError unknown_schema(Where where = Where::current()) {
    return {Kind::UnknownSchema, {}, where};
  }
  // `reader_message` is the JSON reader's message.
  static HistoryIndexError decode(std::string reader_message, Where where = Where::current()) {
    return {Kind::Decode, std::move(reader_message), where};
  }
  static HistoryIndexError home_segment_mismatch(Where where = Where::current()) {
    return {Kind::HomeSegmentMismatch, {}, where};
  }
  // `field_path` is "run.import_id", "segment.id" or "segment.sha256".
  static HistoryIndexError not_hex(std::string field_path, Where where = Where::current()) {
    return {Kind::NotHex, std::move(field_path), where};
  }
  static HistoryIndexError empty_run_or_hash(Where where = Where::current()) {
    return {Kind::EmptyRunOrHash, {}, where};
  }
  static HistoryIndexError duplicate_node(Where where = Where::current()) {
    return {Kind::DuplicateNode, {}, where};
  }
};

// One history index record.
struct HistoryIndexPayload {
  std::string schema;
  HistoryHome home = HistoryHome::Vault;
  HistoryRun run;
  std::optional<HistorySegmentRef> segment;  // present exactly for the segment home
  std::string rule_version_at_write;
  std::uint32_t derivation_version = 0;
  IndexContent content;
  std::vector<IndexLine> lines;

  // Reads one JSON text (whitespace around it allowed), then validates.
  // Returns the payload; `Decode` with the reader's message when the text
  // cannot be read; the validation error otherwise.
  static qm_base::Result<HistoryIndexPayload, HistoryIndexError> from_slice(
      std::span<const std::uint8_t> bytes);
  static qm_base::Result<HistoryIndexPayload, HistoryIndexError> from_slice(std::string_view text);
  // Reads an in-memory JSON value (left untouched), then validates; errors as
  // for `from_slice`.
  static qm_base::Result<HistoryIndexPayload, HistoryIndexError> from_value(
      const qm_base::Json& value);
  // The JSON value of the payload. Never fails.
  qm_base::Json to_value() const;
  // Success, or the error of the first failing check: schema, run id and
  // hash, import id, home and segment, segment id and digest, repeated node
  // ids.
  qm_base::Result<void, HistoryIndexError> validate() const;
  // The key the record is stored under: `history_index_dedup_key` of its home,
  // its run's content hash and its partition's ordinal.
  std::string dedup_key() const;

  bool operator==(const HistoryIndexPayload&) const = default;
};

// "hix1:" followed by the lower-case hex SHA-256 of "<home>:<hash>:<ordinal>",
// the hash trimmed and ASCII lower-cased; 69 characters.
std::string history_index_dedup_key(bool vault_home, std::string_view content_hash,
                                    std::uint32_t ordinal);

// True when `text` is exactly `length` bytes, each one of 0-9 or a-f.
bool is_lower_hex(std::string_view text, std::size_t length);

// A vault-home record of the given lines (kept in order), with the run's
// content hash normalised and the partition's `from` and `to` taken from the
// earliest and latest dated lines. Does not validate.
HistoryIndexPayload vault_home_record(std::string run_id, std::string_view content_hash,
                                      std::string import_id, IndexContent content,
                                      std::uint32_t ordinal, std::vector<IndexLine> lines);

// The vault-home records that together hold `lines`, in chunks of at most
// 2000 lines with ordinals 0, 1, 2 ...; one empty record when there are no
// lines. Does not validate.
std::vector<HistoryIndexPayload> vault_home_records(std::string_view run_id,
                                                    std::string_view content_hash,
                                                    std::string_view import_id,
                                                    IndexContent content,
                                                    std::vector<IndexLine> lines);

}  // namespace qm_domain

// Readers of the records, so other records can embed them
// (`reader.required<HistorySegmentRef>("segment")`).
namespace qm_base {

template <>
struct JsonRead<qm_domain::HistoryHome> {
  static Result<qm_domain::HistoryHome, JsonError> read(const JsonNode& node);
};
template <>
struct JsonRead<qm_domain::PartitionKind> {
  static Result<qm_domain::PartitionKind, JsonError> read(const JsonNode& node);
};
template <>
struct JsonRead<qm_domain::HistoryPartition> {
  static Result<qm_domain::HistoryPartition, JsonError> read(const JsonNode& node);
};
template <>
struct JsonRead<qm_domain::HistoryRun> {
  static Result<qm_domain::HistoryRun, JsonError> read(const JsonNode& node);
};
template <>
struct JsonRead<qm_domain::HistorySegmentRef> {
  static Result<qm_domain::HistorySegmentRef, JsonError> read(const JsonNode& node);
};
template <>
struct JsonRead<qm_domain::HistoryIndexPayload> {
  static Result<qm_domain::HistoryIndexPayload, JsonError> read(const JsonNode& node);
};

}  // namespace qm_base
