#include "qm_transport/sync_error.h"

#include <gtest/gtest.h>

#include <string>

#include "qm_base/testing.h"
#include "qm_transport/service_errors.h"

namespace qm_transport {
namespace {

using K = SyncErrorKind;

TEST(SyncErrorTest, CodesAndMessagesOfCarryingCases) {
  struct Case {
    SyncError error;
    std::string_view code;
    std::string_view message;
  };
  const Case cases[] = {
      {SyncError::rejected(404, "object_not_found"), "object_not_found",
       "Sync request rejected: HTTP 404 (object_not_found)"},
      {SyncError::vault_key_invalid_length(16), "vault_key_invalid",
       "Sync refused: vault key is 16 bytes, expected 32"},
      {SyncError(K::VaultKeyMismatch), "vault_key_invalid",
       "Sync refused: the vault key does not match this vault"},
      {SyncError::snapshot_format_unsupported(2), "snapshot_format_unsupported",
       "Sync refused: snapshot format 2 is not supported"},
      {SyncError::blob_too_large(0, 0), "blob_too_large",
       "Sync blob too large: 0 bytes exceeds 0 bytes"},
      {SyncError::version_conflict(9, 7), "version_conflict",
       "Sync version conflict: cloud=9, local=7"},
      {SyncError::hash_mismatch("aa", "bb"), "hash_mismatch",
       "Sync hash mismatch: expected aa, got bb"},
      {SyncError::server_error(503), "server_error", "Sync server error: HTTP 503"},
      {SyncError::network("timeout"), "network", "Sync network error: timeout"},
      {SyncError::not_configured("configure_vault_sync has not been called"), "not_configured",
       "Sync not configured: configure_vault_sync has not been called"},
      {SyncError::health_id_deletion_scheduled(std::nullopt), "health_id_deletion_scheduled",
       "Sync paused: this Corvalis is set to be deleted"},
      {SyncError::health_id_deletion_scheduled("2026-01-01T00:00:00Z"),
       "health_id_deletion_scheduled", "Sync paused: this Corvalis is set to be deleted"},
      {SyncError(K::RuntimeShutDown), "runtime_shut_down",
       "Sync stopped: the runtime was shut down"},
      {SyncError(K::KeyEpochAdvanced), "key_epoch_advanced",
       "Sync stopped: the cloud copy is at a later key epoch; this device must re-join"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.message(), c.message);
  }
  EXPECT_EQ(SyncError::health_id_deletion_scheduled("x").executes_at, "x");
}

TEST(SyncErrorTest, ForeignTextsAreSanitisedWhenWrittenButStoredUnchanged) {
  const std::string with_ssn = "row for 123-45-6789 failed";
  const SyncError e = SyncError::general(with_ssn);
  EXPECT_EQ(e.code(), "general");
  EXPECT_EQ(e.detail, with_ssn);
  EXPECT_EQ(e.message().find("123-45-6789"), std::string::npos);
  EXPECT_NE(e.message().find("[PHI:"), std::string::npos);

  const SyncError long_text = SyncError::general(std::string(600, 'a'));
  EXPECT_EQ(long_text.message(), "Sync error: " + std::string(498, 'a') + "...[truncated]");

  // Service codes and digests are written as they are.
  EXPECT_EQ(SyncError::rejected(400, "123-45-6789").message(),
            "Sync request rejected: HTTP 400 (123-45-6789)");
}

TEST(SyncErrorTest, MergeRefusalsKeepOnlyTheirClass) {
  struct Case {
    std::string_view refusal;
    K kind;
  };
  const Case cases[] = {
      {"unknown_columns", K::MergeNeedsUpdate},
      {"unknown_vault_version", K::MergeNeedsUpdate},
      {"key_epoch", K::MergeNeedsRestore},
      {"codec_key_epoch", K::MergeRetry},
      {"storage", K::MergeRetry},
      {"row_differs", K::MergeNeedsRestore},
      {"some_caller_class", K::MergeNeedsRestore},
  };
  for (const Case& c : cases) {
    const SyncError e = SyncError::from_merge_refusal(c.refusal);
    EXPECT_EQ(e.kind, c.kind) << c.refusal;
    EXPECT_EQ(e.detail, c.refusal);
  }
  EXPECT_EQ(SyncError::from_merge_refusal("storage").message(),
            "Sync merge will be retried (storage)");

  const SyncError failed = SyncError::from_merge_refusal("unclassified");
  ASSERT_EQ(failed.kind, K::MergeFailed);
  ASSERT_EQ(sdk_build_id().size(), 40u);
  EXPECT_EQ(sdk_build_id().find_first_not_of("0123456789abcdef"), std::string_view::npos);
  EXPECT_EQ(failed.build, sdk_build_id());
  EXPECT_EQ(failed.message(),
            "Sync merge failed (unclassified, SDK build " + std::string(sdk_build_id()) + ")");
}

TEST(ServiceErrorsTest, EgressLedgerAndDeletionMessages) {
  EXPECT_EQ(EgressError::general("upstream closed").message(), "Egress error: upstream closed");
  EXPECT_EQ(EgressError::policy_violation("no PHI").message(), "Egress policy violation: no PHI");
  const EgressError tagged = EgressError::general("call 555-123-4567 failed");
  EXPECT_EQ(tagged.detail.find("555-123-4567"), std::string::npos);
  EXPECT_EQ(EgressError(EgressErrorKind::ServiceDisabled).message(), "Egress service disabled");

  EXPECT_EQ(LedgerError("anchor down").message(), "Ledger error: anchor down");
  const LedgerError ledger("ssn 123-45-6789");
  EXPECT_EQ(ledger.detail, "ssn 123-45-6789");
  EXPECT_EQ(ledger.message().find("123-45-6789"), std::string::npos);

  const auto refused = HealthIdDeletionHttpError::refused("already_scheduled", "2026-02-01", 409);
  EXPECT_EQ(refused.message(), "refused (409): already_scheduled");
  EXPECT_EQ(refused.executes_at, "2026-02-01");
  EXPECT_EQ(HealthIdDeletionHttpError::server_error("http_503", 503).message(),
            "server error (503): http_503");
  EXPECT_EQ(HealthIdDeletionHttpError::make(HealthIdDeletionHttpErrorKind::Unauthorized, "http_401")
                .message(),
            "unauthorized: http_401");
}

}  // namespace
}  // namespace qm_transport
