// The FHIR ingestion pipeline: a sync run pulls a person's resources type by
// type from a fetch backend, skips those already seen, normalises the rest
// into graph nodes and records its start, each fetched batch and its end in
// the hash-chained audit ledger.
//
// One refused resource never stops a run: it is counted, listed with its
// reason and the run goes on. A fetch that fails makes the run Partial and is
// listed in the result's errors. Dedup keys reach the store only after the
// completion event is recorded, so a run that fails to complete leaves no
// resource marked as seen.
//
// Thread safety: a pipeline is used by one run at a time.
#pragma once

#include <concepts>
#include <functional>
#include <utility>

#include "qm_audit_ledger/ledger.h"
#include "qm_audit_ledger/null_backend.h"
#include "qm_ingestion/control_plane.h"
#include "qm_ingestion/dedup.h"
#include "qm_ingestion/fetch.h"
#include "qm_ingestion/ingestion_error.h"
#include "qm_ingestion/sync.h"

namespace qm_ingestion {

namespace pipeline_detail {

// Appends one event to the run's ledger; AuditLedger with the ledger's text
// on failure.
using AppendEvent = std::function<IngestionResult<void>(qm_audit_ledger::AuditEventKind)>;

// The sync run over the given parts (see IngestionPipeline::run_sync).
IngestionResult<SyncRunResult> run_sync(const SyncRunConfig& config, FhirFetchBackend& fetch,
                                        DedupStore& dedup, const AppendEvent& append,
                                        const qm_base::Clock& clock);

// SHA-256 hex of the issuer, the mode and the quoted type list.
std::string window_hash(const SyncRunConfig& config);

}  // namespace pipeline_detail

template <qm_audit_ledger::AuditStorageBackend Storage, std::derived_from<DedupStore> Dedup,
          std::derived_from<FhirFetchBackend> Fetch, std::derived_from<ControlPlaneClient> Control>
class IngestionPipeline {
 public:
  // Opens the audit ledger over `storage`. Error: AuditLedger with the
  // ledger's text.
  static IngestionResult<IngestionPipeline> open(
      Storage storage, Dedup dedup, Fetch fetch, Control control,
      const qm_base::Clock& clock = qm_base::SystemClock::instance()) {
    QM_TRY_ASSIGN(
        auto ledger, (qm_audit_ledger::AuditLedger<Storage>::open(std::move(storage), clock)),
        [](const qm_audit_ledger::AuditLedgerError& e) { return IngestionError::from(e); });
    return IngestionPipeline(std::move(ledger), std::move(dedup), std::move(fetch),
                             std::move(control), clock);
  }

  // One sync run. Returns the result (status Complete, or Partial when a
  // fetch or a batch record failed), or AuditLedger when the start or the
  // completion event cannot be recorded (the nodes made are then dropped and
  // no dedup key is kept).
  IngestionResult<SyncRunResult> run_sync(const SyncRunConfig& config) {
    const pipeline_detail::AppendEvent append =
        [this](qm_audit_ledger::AuditEventKind event) -> IngestionResult<void> {
      auto entry = ledger_.append_audit_event(std::move(event));
      if (!entry) return qm_base::make_unexpected(IngestionError::from(entry.error()));
      return {};
    };
    return pipeline_detail::run_sync(config, fetch_, dedup_, append, *clock_);
  }

  qm_audit_ledger::AuditLedger<Storage>& ledger() noexcept { return ledger_; }
  Dedup& dedup() noexcept { return dedup_; }
  Fetch& fetch() noexcept { return fetch_; }
  Control& control() noexcept { return control_; }

 private:
  IngestionPipeline(qm_audit_ledger::AuditLedger<Storage> ledger, Dedup dedup, Fetch fetch,
                    Control control, const qm_base::Clock& clock)
      : ledger_(std::move(ledger)),
        dedup_(std::move(dedup)),
        fetch_(std::move(fetch)),
        control_(std::move(control)),
        clock_(&clock) {}

  qm_audit_ledger::AuditLedger<Storage> ledger_;
  Dedup dedup_;
  Fetch fetch_;
  Control control_;
  const qm_base::Clock* clock_;
};

using OfflinePipeline = IngestionPipeline<qm_audit_ledger::InMemoryAuditStorage, InMemoryDedupStore,
                                          NullFhirFetch, NullControlPlaneClient>;

// The pipeline of the offline parts: empty in-memory audit storage and dedup
// store, the null fetch backend and control-plane client.
IngestionResult<OfflinePipeline> offline_defaults(
    const qm_base::Clock& clock = qm_base::SystemClock::instance());

}  // namespace qm_ingestion
