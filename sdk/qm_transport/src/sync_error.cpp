#include "qm_transport/sync_error.h"

#include <fmt/format.h>
#include <qm_policy/sanitizer.h>

#include <array>
#include <utility>

#ifndef QM_SDK_BUILD
#define QM_SDK_BUILD "0000000000000000000000000000000000000000"
#endif

namespace qm_transport {
namespace {

using K = SyncErrorKind;
using qm_base::SourceLocation;

bool sanitised_case(K kind) {
  switch (kind) {
    case K::General:
    case K::Network:
    case K::SnapshotError:
    case K::ManifestRollback:
    case K::NotConfigured:
      return true;
    default:
      return false;
  }
}

SyncError make(K kind, std::string detail, SourceLocation where) {
  return SyncError(kind, std::move(detail), where);
}

}  // namespace

std::string_view sdk_build_id() noexcept { return QM_SDK_BUILD; }

std::string_view SyncError::code() const {
  if (kind == K::Rejected) return service_code;
  if (kind == K::VaultKeyMismatch) return qm_base::error_code(K::VaultKeyInvalidLength);
  return Error::code();
}

std::string SyncError::message() const {
  if (sanitised_case(kind)) {
    const std::string clean = qm_policy::sanitize_error_message(detail).as_str();
    return qm_base::error_detail::compose(qm_base::error_case(kind).text, clean);
  }
  return Error::message();
}

SyncError SyncError::general(std::string text, SourceLocation where) {
  return make(K::General, std::move(text), where);
}
SyncError SyncError::network(std::string text, SourceLocation where) {
  return make(K::Network, std::move(text), where);
}
SyncError SyncError::auth_failed(SourceLocation where) { return make(K::AuthFailed, {}, where); }
SyncError SyncError::version_conflict(std::uint64_t cloud, std::uint64_t local,
                                      SourceLocation where) {
  SyncError e = make(K::VersionConflict, fmt::format("cloud={}, local={}", cloud, local), where);
  e.first = cloud;
  e.second = local;
  return e;
}
SyncError SyncError::blob_too_large(std::uint64_t size, std::uint64_t limit, SourceLocation where) {
  SyncError e = make(K::BlobTooLarge, fmt::format("{} bytes exceeds {} bytes", size, limit), where);
  e.first = size;
  e.second = limit;
  return e;
}
SyncError SyncError::hash_mismatch(std::string expected, std::string actual, SourceLocation where) {
  SyncError e = make(K::HashMismatch, fmt::format("expected {}, got {}", expected, actual), where);
  e.expected = std::move(expected);
  e.actual = std::move(actual);
  return e;
}
SyncError SyncError::server_error(std::uint16_t status, SourceLocation where) {
  SyncError e = make(K::ServerError, fmt::format("{}", status), where);
  e.status = status;
  return e;
}
SyncError SyncError::snapshot_error(std::string text, SourceLocation where) {
  return make(K::SnapshotError, std::move(text), where);
}
SyncError SyncError::manifest_rollback(std::string text, SourceLocation where) {
  return make(K::ManifestRollback, std::move(text), where);
}
SyncError SyncError::rejected(std::uint16_t status, std::string code, SourceLocation where) {
  SyncError e = make(K::Rejected, fmt::format("{} ({})", status, code), where);
  e.status = status;
  e.service_code = std::move(code);
  return e;
}
SyncError SyncError::merge_retry(std::string merge_class, SourceLocation where) {
  return make(K::MergeRetry, std::move(merge_class), where);
}
SyncError SyncError::merge_needs_update(std::string merge_class, SourceLocation where) {
  return make(K::MergeNeedsUpdate, std::move(merge_class), where);
}
SyncError SyncError::merge_needs_restore(std::string merge_class, SourceLocation where) {
  return make(K::MergeNeedsRestore, std::move(merge_class), where);
}
SyncError SyncError::merge_failed(std::string merge_class, SourceLocation where) {
  SyncError e =
      make(K::MergeFailed, fmt::format("{}, SDK build {}", merge_class, sdk_build_id()), where);
  e.build = std::string(sdk_build_id());
  return e;
}
SyncError SyncError::not_configured(std::string text, SourceLocation where) {
  return make(K::NotConfigured, std::move(text), where);
}
SyncError SyncError::vault_key_invalid_length(std::uint64_t length, SourceLocation where) {
  SyncError e = make(K::VaultKeyInvalidLength, fmt::format("{}", length), where);
  e.first = length;
  return e;
}
SyncError SyncError::health_id_deletion_scheduled(std::optional<std::string> executes_at,
                                                  SourceLocation where) {
  SyncError e = make(K::HealthIdDeletionScheduled, {}, where);
  e.executes_at = std::move(executes_at);
  return e;
}
SyncError SyncError::snapshot_format_unsupported(std::uint8_t format, SourceLocation where) {
  SyncError e = make(K::SnapshotFormatUnsupported, fmt::format("{}", format), where);
  e.first = format;
  return e;
}

SyncError SyncError::from_merge_refusal(std::string_view refusal_class, SourceLocation where) {
  struct Rule {
    std::string_view refusal;
    K becomes;
  };
  static constexpr std::array<Rule, 16> kRules = {{
      {"unknown_schema_object", K::MergeNeedsUpdate},
      {"unknown_columns", K::MergeNeedsUpdate},
      {"unknown_state_key", K::MergeNeedsUpdate},
      {"unknown_vault_version", K::MergeNeedsUpdate},
      {"key_epoch", K::MergeNeedsRestore},
      {"codec_key_epoch", K::MergeRetry},
      {"unknown_status", K::MergeNeedsRestore},
      {"state_conflict", K::MergeNeedsRestore},
      {"plaintext_dedup_key", K::MergeNeedsRestore},
      {"row_removed", K::MergeNeedsRestore},
      {"row_differs", K::MergeNeedsRestore},
      {"status_conflict", K::MergeNeedsRestore},
      {"undecryptable", K::MergeNeedsRestore},
      {"unsealable", K::MergeNeedsRestore},
      {"storage", K::MergeRetry},
      {"unclassified", K::MergeFailed},
  }};
  std::string text(refusal_class);
  for (const Rule& rule : kRules) {
    if (rule.refusal != refusal_class) continue;
    if (rule.becomes == K::MergeFailed) return merge_failed(std::move(text), where);
    return make(rule.becomes, std::move(text), where);
  }
  return merge_needs_restore(std::move(text), where);
}

}  // namespace qm_transport
