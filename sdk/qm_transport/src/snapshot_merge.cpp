// Merging a newer cloud snapshot into the vault file: staging, choosing the
// merge base, copying the vault, running the row merge and applying its
// result only when the vault did not change meanwhile.
#include "qm_transport/snapshot_merge.h"

#include <qm_base/sqlite.h>

#include "qm_transport/snapshot_export.h"
#include "qm_transport/snapshot_import.h"
#include "qm_transport/snapshot_merge_rows.h"
#include "qm_transport/snapshot_staging.h"
#include "qm_transport/snapshot_vault_provider.h"
#include "qm_transport/vault_identity.h"

namespace qm_transport {
namespace {

using qm_base::sqlite::Connection;
using qm_base::sqlite::Statement;

SyncError storage() { return SyncError::merge_retry("storage"); }

// Stages `bytes` as a new private file, flushed to disk.
SyncResult<TempFile> stage(const std::string& vault_path, std::span<const std::uint8_t> bytes) {
  auto file = TempFile::beside(vault_path, kImportTag);
  if (!file) return qm_base::make_unexpected(storage());
  if (!write_new_private_file(file->path(), bytes, true)) {
    return qm_base::make_unexpected(storage());
  }
  return std::move(*file);
}

// Removes derived rows from a staged copy; every failure is ignored.
void strip_staged(const std::string& path) {
  auto conn = open_private_copy(path, "strip");
  if (!conn) return;
  (void)strip_derived_rows_conn(*conn);
  (void)close_private_copy(std::move(*conn), path, "strip");
}

// True when every live node, edge and envelope of the pending base B is also
// in the cloud copy R, so B is a common ancestor.
bool base_contained_in(const std::string& base, const std::string& cloud) {
  auto conn = open_db(base, OpenMode::ReadOnly);
  if (!conn) return false;
  auto attach = conn->prepare("ATTACH DATABASE ?1 AS o");
  if (!attach || !attach->bind_text(1, cloud) || !attach->run()) return false;
  for (const auto& [table, id] : {std::pair{"nodes", "node_id"}, std::pair{"edges", "edge_id"},
                                  std::pair{"envelopes", "envelope_id"}}) {
    const std::string sql = std::string("SELECT COUNT(*) FROM ") + live_rows("main", table) +
                            " WHERE " + id + " NOT IN (SELECT " + id + " FROM " +
                            live_rows("o", table) + ")";
    auto stmt = conn->prepare(sql);
    if (!stmt) return false;
    const RowMapper<std::int64_t> count = [](const Statement& s) { return column_i64(s, 0); };
    auto n = query_one(*stmt, {}, count);
    if (!n || *n != 0) return false;
  }
  return true;
}

}  // namespace

std::optional<MergeRefused> RefusingVaultMerger::merge_vault_files(
    const std::optional<std::string>&, const std::string&, const std::string&, const std::string&,
    const MergeCodec*, const std::string&) const {
  return MergeRefused{"unclassified", "vault merge not available in this build"};
}

SyncResult<bool> merge_into_vault_file(const std::string& vault_path,
                                       std::optional<std::span<const std::uint8_t>> committed_base,
                                       std::optional<std::span<const std::uint8_t>> pending_base,
                                       std::span<const std::uint8_t> cloud, const MergeCodec& codec,
                                       const std::string& device_label, const VaultMerger& merger) {
  if (!has_sqlite_header(cloud)) {
    return qm_base::make_unexpected(SyncError::merge_needs_restore("not_a_vault_file"));
  }
  QM_TRY_ASSIGN(TempFile r, stage(vault_path, cloud));
  strip_staged(r.path());

  std::optional<TempFile> base;
  if (pending_base && has_sqlite_header(*pending_base)) {
    QM_TRY_ASSIGN(TempFile b, stage(vault_path, *pending_base));
    strip_staged(b.path());
    if (base_contained_in(b.path(), r.path())) base = std::move(b);
  }
  if (!base && committed_base && has_sqlite_header(*committed_base)) {
    QM_TRY_ASSIGN(TempFile a, stage(vault_path, *committed_base));
    strip_staged(a.path());
    base = std::move(a);
  }

  auto l = TempFile::beside(vault_path, kExportTag);
  if (!l || !vacuum_vault_into(vault_path, l->path())) return qm_base::make_unexpected(storage());
  std::string copied_print;
  {
    auto conn = open_db(l->path(), OpenMode::ReadOnly);
    if (!conn) return qm_base::make_unexpected(storage());
    auto print = vault_content_fingerprint(*conn);
    if (!print) return qm_base::make_unexpected(storage());
    copied_print = print->hex;
  }
  strip_staged(l->path());

  auto m = TempFile::beside(vault_path, kImportTag);
  // The merged file is private from its first byte, like every staging copy.
  if (!m || !write_new_private_file(m->path(), {}, false)) {
    return qm_base::make_unexpected(storage());
  }
  const std::optional<std::string> base_path =
      base ? std::optional<std::string>(base->path()) : std::nullopt;
  if (auto refused = merger.merge_vault_files(base_path, l->path(), r.path(), m->path(), &codec,
                                              device_label)) {
    return qm_base::make_unexpected(SyncError::from_merge_refusal(refused->refusal_class));
  }
  auto merged = read_private_file(m->path());
  if (!merged) return qm_base::make_unexpected(storage());

  bool vault_changed = false;
  const PreApplyCheck unchanged = [&](Connection&) -> SyncResult<void> {
    auto now = vault_file_fingerprint(vault_path);
    if (!now || now->hex != copied_print) {
      vault_changed = true;
      return qm_base::make_unexpected(SyncError::merge_retry("vault_changed"));
    }
    return {};
  };
  auto applied = import_vault_file_checked(vault_path, merged->span(), unchanged);
  if (applied) return false;
  if (vault_changed) return true;
  if (applied.error().kind == SyncErrorKind::SnapshotError) {
    return qm_base::make_unexpected(SyncError::merge_retry("apply"));
  }
  return qm_base::make_unexpected(applied.error());
}

SyncResult<bool> SnapshotVaultProvider::merge_snapshot(
    std::span<const std::uint8_t> cloud_blob, std::uint64_t cloud_version,
    std::optional<VersionedBlob> committed_base, std::optional<VersionedBlob> pending_base) const {
  if (!codec_) return qm_base::make_unexpected(SyncError(SyncErrorKind::Diverged));
  QM_TRY_ASSIGN(qm_base::SecretBytes cloud, open_snapshot(cloud_blob, cloud_version));
  // A base that does not open is treated as not given. The plaintexts are
  // wiping buffers, overwritten whatever the outcome.
  auto open_base = [this](const std::optional<VersionedBlob>& b) {
    std::optional<qm_base::SecretBytes> out;
    if (b) {
      if (auto plain = open_snapshot(b->blob, b->vault_version)) out = std::move(*plain);
    }
    return out;
  };
  const auto committed = open_base(committed_base);
  const auto pending = open_base(pending_base);
  auto view = [](const std::optional<qm_base::SecretBytes>& s) {
    return s ? std::optional<std::span<const std::uint8_t>>(s->span()) : std::nullopt;
  };
  return merge_into_vault_file(vault_path_, view(committed), view(pending), cloud.span(), *codec_,
                               device_label_, *merger_);
}

}  // namespace qm_transport
