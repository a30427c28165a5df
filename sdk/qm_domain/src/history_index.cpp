// History index records: JSON form, validation, dedup keys and the builders of
// vault-home records.
//
// Validation matters beyond format hygiene: the segment id, its digest and
// the import id become file and object names in other components, so they
// must be lower-case hex before anything uses them. Every writer validates
// before storing, and every reader validates after reading.
#include "qm_domain/history_index.h"

#include <array>
#include <unordered_set>

#include "qm_base/digest.h"
#include "qm_base/unicode.h"
#include "qm_domain/line_record.h"
#include "qm_domain/slice.h"

namespace qm_domain {
namespace {

using qm_base::Json;
using qm_base::JsonError;

// The content hash as keys use it: trimmed of white space, ASCII letters
// lower-cased.
std::string normalize_content_hash(std::string_view content_hash) {
  return qm_base::ascii_lower(qm_base::trim_white_space(content_hash));
}

qm_base::Result<HistoryIndexPayload, HistoryIndexError> read_and_validate(
    qm_base::Result<HistoryIndexPayload, JsonError> read) {
  QM_TRY_ASSIGN(HistoryIndexPayload payload, std::move(read),
                [](const JsonError& error) { return HistoryIndexError::decode(error.message()); });
  QM_TRY(payload.validate());
  return payload;
}

}  // namespace

std::string_view history_home_text(HistoryHome home) { return qm_base::enum_text(home); }

std::string_view partition_kind_text(PartitionKind kind) { return qm_base::enum_text(kind); }

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

Json HistoryPartition::serialize() const { return qm_base::to_json_value(*this); }

Json HistoryRun::serialize() const { return qm_base::to_json_value(*this); }

Json HistorySegmentRef::serialize() const { return qm_base::to_json_value(*this); }

Json HistoryIndexPayload::to_value() const { return qm_base::to_json_value(*this); }

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

qm_base::Result<HistoryPartition, JsonError> HistoryPartition::deserialize(const Json& value) {
  return qm_base::read_json_value<HistoryPartition>(value);
}

qm_base::Result<HistoryRun, JsonError> HistoryRun::deserialize(const Json& value) {
  return qm_base::read_json_value<HistoryRun>(value);
}

qm_base::Result<HistorySegmentRef, JsonError> HistorySegmentRef::deserialize(const Json& value) {
  return qm_base::read_json_value<HistorySegmentRef>(value);
}

qm_base::Result<HistoryIndexPayload, HistoryIndexError> HistoryIndexPayload::from_slice(
    std::span<const std::uint8_t> bytes) {
  return from_slice(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

qm_base::Result<HistoryIndexPayload, HistoryIndexError> HistoryIndexPayload::from_slice(
    std::string_view text) {
  return read_and_validate(qm_base::read_json_text<HistoryIndexPayload>(text));
}

qm_base::Result<HistoryIndexPayload, HistoryIndexError> HistoryIndexPayload::from_value(
    const Json& value) {
  return read_and_validate(qm_base::read_json_value<HistoryIndexPayload>(value));
}

// ---------------------------------------------------------------------------
// Validation and keys
// ---------------------------------------------------------------------------

bool is_lower_hex(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

qm_base::Result<void, HistoryIndexError> HistoryIndexPayload::validate() const {
  using qm_base::make_unexpected;
  if (schema != kHistoryIndexSchema) return make_unexpected(HistoryIndexError::unknown_schema());
  if (qm_base::trim_white_space(run.run_id).empty() ||
      qm_base::trim_white_space(run.content_hash).empty()) {
    return make_unexpected(HistoryIndexError::empty_run_or_hash());
  }
  if (!is_lower_hex(run.import_id, 32))
    return make_unexpected(HistoryIndexError::not_hex("run.import_id"));
  if (home == HistoryHome::Vault) {
    if (segment) return make_unexpected(HistoryIndexError::home_segment_mismatch());
  } else {
    if (!segment) return make_unexpected(HistoryIndexError::home_segment_mismatch());
    if (!is_lower_hex(segment->id, 32))
      return make_unexpected(HistoryIndexError::not_hex("segment.id"));
    if (!is_lower_hex(segment->sha256, 64))
      return make_unexpected(HistoryIndexError::not_hex("segment.sha256"));
  }
  std::unordered_set<std::string_view> seen;
  seen.reserve(lines.size());
  for (const IndexLine& line : lines) {
    if (!seen.insert(line.node_id).second)
      return make_unexpected(HistoryIndexError::duplicate_node());
  }
  return {};
}

std::string HistoryIndexPayload::dedup_key() const {
  return history_index_dedup_key(home == HistoryHome::Vault, run.content_hash,
                                 run.partition.ordinal);
}

std::string history_index_dedup_key(bool vault_home, std::string_view content_hash,
                                    std::uint32_t ordinal) {
  std::string key_text = vault_home ? "vault" : "segment";
  key_text += ':';
  key_text += normalize_content_hash(content_hash);
  key_text += ':';
  key_text += std::to_string(ordinal);
  return "hix1:" + qm_base::sha256_hex(key_text);
}

// ---------------------------------------------------------------------------
// Vault-home builders
// ---------------------------------------------------------------------------

HistoryIndexPayload vault_home_record(std::string run_id, std::string_view content_hash,
                                      std::string import_id, IndexContent content,
                                      std::uint32_t ordinal, std::vector<IndexLine> lines) {
  HistoryIndexPayload payload;
  payload.schema = std::string(kHistoryIndexSchema);
  payload.home = HistoryHome::Vault;
  payload.run.run_id = std::move(run_id);
  payload.run.content_hash = normalize_content_hash(content_hash);
  payload.run.import_id = std::move(import_id);
  payload.run.partition.ordinal = ordinal;
  payload.run.partition.kind = PartitionKind::Vault;

  // Earliest and latest by the first day of each line's period; ties keep the
  // first line, and the texts are copied exactly as they stand.
  const IndexLine* earliest = nullptr;
  const IndexLine* latest = nullptr;
  CivilDate earliest_day;
  CivilDate latest_day;
  for (const IndexLine& line : lines) {
    if (!line.date) continue;
    const auto period = parse_clinical_period(*line.date);
    if (!period) continue;
    const CivilDate first_day = period->first;
    if (earliest == nullptr || first_day < earliest_day) {
      earliest = &line;
      earliest_day = first_day;
    }
    if (latest == nullptr || first_day > latest_day) {
      latest = &line;
      latest_day = first_day;
    }
  }
  if (earliest != nullptr) payload.run.partition.from = earliest->date;
  if (latest != nullptr) payload.run.partition.to = latest->date;

  payload.rule_version_at_write = std::string(kSliceRuleVersion);
  payload.derivation_version = kHistoryDerivationVersion;
  payload.content = content;
  payload.lines = std::move(lines);
  return payload;
}

std::vector<HistoryIndexPayload> vault_home_records(std::string_view run_id,
                                                    std::string_view content_hash,
                                                    std::string_view import_id,
                                                    IndexContent content,
                                                    std::vector<IndexLine> lines) {
  std::vector<HistoryIndexPayload> records;
  std::size_t start = 0;
  std::uint32_t ordinal = 0;
  do {
    const std::size_t stop = std::min(lines.size(), start + kVaultHomeChunkLines);
    std::vector<IndexLine> chunk(
        std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(start)),
        std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(stop)));
    records.push_back(vault_home_record(std::string(run_id), content_hash, std::string(import_id),
                                        content, ordinal, std::move(chunk)));
    start = stop;
    ++ordinal;
  } while (start < lines.size());
  return records;
}

}  // namespace qm_domain
