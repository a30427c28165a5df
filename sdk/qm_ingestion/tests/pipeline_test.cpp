// The FHIR sync run: ledger events, counts, dedup within and across runs,
// refusals and fetch errors, refresh windows, and the error texts.
#include "qm_ingestion/pipeline.h"

#include <gtest/gtest.h>

#include "qm_base/digest.h"
#include "qm_base/testing.h"
#include "qm_fhir/error.h"

namespace qm_ingestion {
namespace {

using qm_audit_ledger::AuditEntry;
using qm_audit_ledger::InMemoryAuditStorage;
using qm_base::Json;

// 2024-03-15T12:00:00Z
constexpr std::int64_t kNowSeconds = 1710504000;

SyncRunConfig config(std::vector<std::string> types, SyncMode mode = SyncMode::Primora) {
  SyncRunConfig c;
  c.issuer_id = "ep1";
  c.connection_id = "conn_x";
  c.patient_id = "pat-1";
  c.resource_types = std::move(types);
  c.mode = mode;
  return c;
}

Json resource(const char* id, const char* updated = "2024-01-01T00:00:00Z") {
  return Json{{"id", id}, {"meta", Json{{"lastUpdated", updated}}}};
}

std::vector<std::string> event_names(const std::vector<AuditEntry>& entries) {
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const AuditEntry& e : entries) names.emplace_back(qm_audit_ledger::event_name(e.kind));
  return names;
}

// An audit storage that refuses the entry of one event name.
struct RefusingStorage {
  InMemoryAuditStorage inner;
  std::string refuse;

  qm_audit_ledger::AuditResult<std::optional<qm_audit_ledger::Checkpoint>> load_checkpoint() {
    return inner.load_checkpoint();
  }
  qm_audit_ledger::AuditResult<void> save_checkpoint(const qm_audit_ledger::Checkpoint& c) {
    return inner.save_checkpoint(c);
  }
  qm_audit_ledger::AuditResult<void> append(const AuditEntry& entry) {
    if (qm_audit_ledger::event_name(entry.kind) == refuse) {
      return qm_base::make_unexpected(qm_audit_ledger::AuditLedgerError(
          qm_audit_ledger::AuditLedgerErrorKind::Storage, "disk full"));
    }
    return inner.append(entry);
  }
  qm_audit_ledger::AuditResult<std::vector<AuditEntry>> read_all() { return inner.read_all(); }
  qm_audit_ledger::AuditResult<std::vector<AuditEntry>> read_from(std::uint64_t s) {
    return inner.read_from(s);
  }
};

using TestPipeline = IngestionPipeline<RefusingStorage, InMemoryDedupStore, InMemoryFhirFetch,
                                       NullControlPlaneClient>;

// A fetch backend that remembers the window it was asked for.
struct RecordingFetch final : FhirFetchBackend {
  std::vector<std::optional<std::string>> since_seen;
  IngestionResult<std::vector<FetchPage>> fetch_resource_type(
      std::string_view, std::string_view, const std::optional<std::string>& since) override {
    since_seen.push_back(since);
    return std::vector<FetchPage>{};
  }
};

TEST(SyncRun, OfflineRunSaysNothingCouldBeFetched) {
  const qm_base::FixedClock clock(qm_base::UnixTime{kNowSeconds, 0});
  ASSERT_OK_AND_ASSIGN(auto pipeline, offline_defaults(clock));
  ASSERT_OK_AND_ASSIGN(SyncRunResult result,
                       pipeline.run_sync(config(SyncRunConfig::default_resource_types())));
  // The null backend fetched nothing because none is configured: the run is
  // Partial and says why for every type, instead of claiming a complete pull.
  EXPECT_EQ(result.status, SyncStatus::Partial);
  ASSERT_EQ(result.errors.size(), 10u);
  EXPECT_EQ(result.errors[0], (SyncError{"Patient",
                                         "Ingestion: FHIR fetch error: no FHIR fetch "
                                         "backend is configured"}));
  EXPECT_EQ(result.resources_fetched, 0u);
  EXPECT_TRUE(result.resource_counts.empty());
  EXPECT_TRUE(result.nodes.empty());

  const auto& entries = pipeline.ledger().storage().entries;
  EXPECT_EQ(event_names(entries), (std::vector<std::string>{"SyncRunStarted", "SyncRunCompleted"}));
  const auto& completed = std::get<qm_audit_ledger::SyncRunCompleted>(entries[1].kind);
  EXPECT_EQ(completed.status, "PARTIAL");
  EXPECT_EQ(completed.counts_hash, qm_base::sha256_hex("fetched:0|stored:0|dupes:0"));
  const auto& started = std::get<qm_audit_ledger::SyncRunStarted>(entries[0].kind);
  EXPECT_EQ(started.run_type, "PRIMORA");
  EXPECT_EQ(started.window_hash,
            qm_base::sha256_hex("ep1|PRIMORA|[\"Patient\", \"Observation\", \"Condition\", "
                                "\"MedicationStatement\", \"DocumentReference\", "
                                "\"DiagnosticReport\", \"AllergyIntolerance\", \"Procedure\", "
                                "\"Immunization\", \"Encounter\"]"));
}

TEST(SyncRun, CountsDuplicatesAndRefusalsWithoutStopping) {
  InMemoryFhirFetch fetch(2);
  fetch.add("Condition", resource("c1"));
  fetch.add("Condition", resource("c1"));                          // duplicate
  fetch.add("Condition", resource("c1", "2024-02-01T00:00:00Z"));  // new version
  fetch.add("Condition", Json{{"id", 42}});                        // keyed "unknown", refused
  fetch.add("Condition", Json{{"id", 43}});                        // same key: duplicate
  fetch.add("Condition", Json::array());   // not an object: the same "unknown" key
  fetch.add("Encounter", resource("e1"));  // below Structured
  fetch.add("Encounter", resource("e2"));
  fetch.add("Basic", resource("b1"));  // unsupported type
  ASSERT_OK_AND_ASSIGN(auto pipeline,
                       TestPipeline::open(RefusingStorage{}, InMemoryDedupStore{}, std::move(fetch),
                                          NullControlPlaneClient{}));
  ASSERT_OK_AND_ASSIGN(SyncRunResult result,
                       pipeline.run_sync(config({"Condition", "Encounter", "Basic"})));
  EXPECT_EQ(result.status, SyncStatus::Complete);
  EXPECT_EQ(result.resources_fetched, 9u);
  EXPECT_EQ(result.resources_stored, 2u);
  EXPECT_EQ(result.duplicates_skipped, 3u);
  EXPECT_EQ(result.provenance_filtered, 4u);
  ASSERT_EQ(result.nodes.size(), 2u);
  EXPECT_EQ(result.nodes[0].node_id, "ep1:Condition:c1");
  EXPECT_EQ(result.nodes[0].metadata.at("subject_ref"), "pat-1");
  EXPECT_EQ(result.refused,
            (std::vector<SyncRefusal>{
                {"Condition", "unknown", "Ingestion: normalization error: resource has no text id"},
                {"Encounter", "e1",
                 "Ingestion: normalization error: provenance level Unverified is below Structured"},
                {"Encounter", "e2",
                 "Ingestion: normalization error: provenance level Unverified is below Structured"},
                {"Basic", "b1", "Ingestion: unsupported resource type: Basic"}}));
  EXPECT_EQ(result.resource_counts, (std::map<std::string, std::uint64_t>{
                                        {"Basic", 0}, {"Condition", 2}, {"Encounter", 0}}));

  // Pages of two: three batches of Condition, one of Encounter, one of Basic.
  const auto& entries = pipeline.ledger().storage().inner.entries;
  ASSERT_EQ(entries.size(), 7u);
  const auto& batch = std::get<qm_audit_ledger::ResourceBatchFetched>(entries[3].kind);
  EXPECT_EQ(batch.count, 2u);
  EXPECT_EQ(batch.batch_hash, qm_base::sha256_hex("Condition|2|2"));

  const Json json = result.to_json();
  EXPECT_FALSE(json.contains("nodes"));
  EXPECT_EQ(json["status"], "Complete");
  EXPECT_EQ(json["refused"][3]["reason"], "Ingestion: unsupported resource type: Basic");
  EXPECT_EQ(json["resource_counts"]["Condition"], 2);
}

TEST(SyncRun, FailedFetchIsReportedAndTheNextTypeStillRuns) {
  InMemoryFhirFetch fetch;
  fetch.add("Patient", resource("p1"));
  fetch.fail("Condition", "server said 503 for jane@example.org");
  fetch.add("Procedure", resource("x1"));
  ASSERT_OK_AND_ASSIGN(auto pipeline,
                       TestPipeline::open(RefusingStorage{}, InMemoryDedupStore{}, std::move(fetch),
                                          NullControlPlaneClient{}));
  ASSERT_OK_AND_ASSIGN(SyncRunResult result,
                       pipeline.run_sync(config({"Patient", "Condition", "Procedure"})));
  EXPECT_EQ(result.status, SyncStatus::Partial);
  EXPECT_EQ(result.resources_stored, 2u);
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_EQ(result.errors[0].resource_type, "Condition");
  EXPECT_EQ(result.errors[0].message.find("jane@example.org"), std::string::npos);
  EXPECT_EQ(result.to_json()["status"], "Partial");
}

// Keys reach the store only with the completion event: a run whose end
// cannot be recorded leaves nothing marked as seen, and the next run imports
// the same resources.
TEST(SyncRun, DedupKeysAreKeptOnlyWithTheCompletion) {
  InMemoryFhirFetch fetch;
  fetch.add("Condition", resource("c1"));
  fetch.add("Encounter", resource("e1"));
  ASSERT_OK_AND_ASSIGN(auto pipeline, TestPipeline::open(RefusingStorage{{}, "SyncRunCompleted"},
                                                         InMemoryDedupStore{}, std::move(fetch),
                                                         NullControlPlaneClient{}));
  EXPECT_ERROR(pipeline.run_sync(config({"Condition", "Encounter"})),
               IngestionErrorKind::AuditLedger,
               "Ingestion: audit ledger error: Audit ledger: storage backend error");
  EXPECT_EQ(pipeline.dedup().size(), 0u);

  pipeline.ledger().storage().refuse.clear();
  ASSERT_OK_AND_ASSIGN(SyncRunResult second, pipeline.run_sync(config({"Condition", "Encounter"})));
  EXPECT_EQ(second.resources_stored, 1u);
  EXPECT_EQ(second.duplicates_skipped, 0u);
  EXPECT_EQ(pipeline.dedup().size(), 2u);

  ASSERT_OK_AND_ASSIGN(SyncRunResult third, pipeline.run_sync(config({"Condition", "Encounter"})));
  EXPECT_EQ(third.resources_stored, 0u);
  EXPECT_EQ(third.duplicates_skipped, 2u);
}

TEST(SyncRun, LedgerFailuresAtStartAndPerBatch) {
  InMemoryFhirFetch fetch;
  fetch.add("Condition", resource("c1"));
  ASSERT_OK_AND_ASSIGN(auto start_fails,
                       TestPipeline::open(RefusingStorage{{}, "SyncRunStarted"},
                                          InMemoryDedupStore{}, fetch, NullControlPlaneClient{}));
  EXPECT_ERROR_KIND(start_fails.run_sync(config({"Condition"})), IngestionErrorKind::AuditLedger);

  ASSERT_OK_AND_ASSIGN(auto batch_fails,
                       TestPipeline::open(RefusingStorage{{}, "ResourceBatchFetched"},
                                          InMemoryDedupStore{}, fetch, NullControlPlaneClient{}));
  ASSERT_OK_AND_ASSIGN(SyncRunResult result, batch_fails.run_sync(config({"Condition"})));
  EXPECT_EQ(result.status, SyncStatus::Partial);
  EXPECT_EQ(result.resources_fetched, 0u);
  ASSERT_EQ(result.errors.size(), 1u);
}

TEST(SyncRun, RefreshWindow) {
  const qm_base::FixedClock clock(qm_base::UnixTime{kNowSeconds, 0});
  ASSERT_OK_AND_ASSIGN(
      auto pipeline,
      (IngestionPipeline<InMemoryAuditStorage, InMemoryDedupStore, RecordingFetch,
                         NullControlPlaneClient>::open(InMemoryAuditStorage{}, InMemoryDedupStore{},
                                                       RecordingFetch{}, NullControlPlaneClient{},
                                                       clock)));
  ASSERT_OK(pipeline.run_sync(config({"Patient"}, SyncMode::Refresh)));
  ASSERT_OK(pipeline.run_sync(config({"Patient"}, SyncMode::Primora)));
  EXPECT_EQ(pipeline.fetch().since_seen,
            (std::vector<std::optional<std::string>>{"2024-03-01T12:00:00+00:00", std::nullopt}));
}

TEST(SyncWindows, DeltaAndClamp) {
  const qm_base::FixedClock clock(qm_base::UnixTime{kNowSeconds, 0});
  EXPECT_EQ(compute_delta_since("nope", 14), std::nullopt);
  EXPECT_EQ(compute_delta_since("2024-03-15T12:00:00.5Z", 1), "2024-03-14T12:00:00.500+00:00");
  EXPECT_EQ(clamp_to_lookback_window("nope", 45, clock), "2024-01-30T12:00:00+00:00");
  EXPECT_EQ(clamp_to_lookback_window("2024-03-14T14:00:00.25+02:00", 45, clock),
            "2024-03-14T14:00:00.25+02:00");
  EXPECT_EQ(clamp_to_lookback_window("2020-01-01T00:00:00Z", 45, clock),
            "2024-01-30T12:00:00+00:00");
  EXPECT_EQ(compute_fhir_dedup_key("a", "b", "c", ""), qm_base::sha256_hex("a|b|c|"));
}

TEST(IngestionErrors, TextsAndConversions) {
  EXPECT_EQ(IngestionError(IngestionErrorKind::PartialSync).message(), "Ingestion: partial sync");
  EXPECT_EQ(IngestionError(IngestionErrorKind::AmbiguousSubject).message(),
            "Ingestion: ambiguous subject \u2014 fail closed");
  const IngestionError control = IngestionError::control_plane("ask jane@example.org");
  EXPECT_EQ(control.message().find("jane@example.org"), std::string::npos);
  EXPECT_EQ(control.message().rfind("Ingestion: control plane error: ask ", 0), 0u);
  EXPECT_EQ(IngestionError::from(qm_fhir::FhirError::unsupported_resource_type("Basic")).message(),
            "Ingestion: FHIR fetch error: FHIR: unsupported resource type: Basic");

  NullControlPlaneClient client;
  EXPECT_ERROR(client.list_issuers(), IngestionErrorKind::ControlPlane,
               "Ingestion: control plane error: Control plane not configured");
  ASSERT_OK_AND_ASSIGN(PolicyDefaults defaults, client.get_policy_defaults());
  EXPECT_EQ(defaults.refresh_cadence, "monthly");
  EXPECT_EQ(defaults.lookback_days, 45u);
  EXPECT_EQ(defaults.delta_overlap_days, 14u);
}

}  // namespace
}  // namespace qm_ingestion
