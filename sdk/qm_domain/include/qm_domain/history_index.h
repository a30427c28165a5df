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
#include <tuple>
#include <vector>

#include "qm_base/json.h"
#include "qm_base/json_record.h"
#include "qm_base/record.h"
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

// The declarations of the records and their enumerations, from which the
// readers, writers and byte forms follow (so other records can embed them).
// Like the line records, each reads every present field before it reports a
// missing one, and an enumeration given as another JSON type than a text or
// an object is "invalid type: ..., expected enum <name>".

template <>
struct qm_base::EnumTexts<qm_domain::HistoryHome> {
  using K = qm_domain::HistoryHome;
  static constexpr std::string_view name = "HistoryHome";
  static constexpr qm_base::EnumOtherType other_type = qm_base::EnumOtherType::kInvalidTypeEnum;
  static constexpr qm_base::EnumText<K> table[] = {{"segment", K::Segment}, {"vault", K::Vault}};
};

template <>
struct qm_base::EnumTexts<qm_domain::PartitionKind> {
  using K = qm_domain::PartitionKind;
  static constexpr std::string_view name = "PartitionKind";
  static constexpr qm_base::EnumOtherType other_type = qm_base::EnumOtherType::kInvalidTypeEnum;
  static constexpr qm_base::EnumText<K> table[] = {
      {"slice", K::Slice}, {"domain", K::Domain}, {"vault", K::Vault}};
};

template <>
struct qm_base::RecordFields<qm_domain::HistoryPartition> {
  using R = qm_domain::HistoryPartition;
  static constexpr std::string_view name = "HistoryPartition";
  static constexpr qm_base::FieldErrorOrder errors = qm_base::FieldErrorOrder::kTypeBeforeMissing;
  static inline const auto fields = std::tuple{
      qm_base::required("ordinal", &R::ordinal), qm_base::required("kind", &R::kind),
      qm_base::optional("domain", &R::domain),   qm_base::optional("from", &R::from),
      qm_base::optional("to", &R::to),
  };
};

template <>
struct qm_base::RecordFields<qm_domain::HistoryRun> {
  using R = qm_domain::HistoryRun;
  static constexpr std::string_view name = "HistoryRun";
  static constexpr qm_base::FieldErrorOrder errors = qm_base::FieldErrorOrder::kTypeBeforeMissing;
  static inline const auto fields = std::tuple{
      qm_base::required("run_id", &R::run_id),
      qm_base::required("content_hash", &R::content_hash),
      qm_base::required("import_id", &R::import_id),
      qm_base::required("partition", &R::partition),
  };
};

template <>
struct qm_base::RecordFields<qm_domain::HistorySegmentRef> {
  using R = qm_domain::HistorySegmentRef;
  static constexpr std::string_view name = "HistorySegmentRef";
  static constexpr qm_base::FieldErrorOrder errors = qm_base::FieldErrorOrder::kTypeBeforeMissing;
  static inline const auto fields = std::tuple{
      qm_base::required("id", &R::id),
      qm_base::required("sealed_size", &R::sealed_size),
      qm_base::required("sha256", &R::sha256),
      qm_base::required("key_epoch", &R::key_epoch),
      qm_base::required("format", &R::format),
      qm_base::required("row_count", &R::row_count),
      qm_base::required("edge_count", &R::edge_count),
  };
};

// `derivation_version` reads as 0 when absent (records written before it
// existed) and is always written.
template <>
struct qm_base::RecordFields<qm_domain::HistoryIndexPayload> {
  using R = qm_domain::HistoryIndexPayload;
  static constexpr std::string_view name = "HistoryIndexPayload";
  static constexpr qm_base::FieldErrorOrder errors = qm_base::FieldErrorOrder::kTypeBeforeMissing;
  static inline const auto fields = std::tuple{
      qm_base::required("schema", &R::schema),
      qm_base::required("home", &R::home),
      qm_base::required("run", &R::run),
      qm_base::optional("segment", &R::segment),
      qm_base::required("rule_version_at_write", &R::rule_version_at_write),
      qm_base::defaulted("derivation_version", &R::derivation_version),
      qm_base::required("content", &R::content),
      qm_base::required("lines", &R::lines),
  };
};
