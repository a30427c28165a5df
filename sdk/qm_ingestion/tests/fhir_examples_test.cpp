// The official FHIR R4 examples (npm package hl7.fhir.r4.examples 4.0.1,
// fetched into a cache by scripts/fetch-fhir-examples): every top-level
// example of the ten imported types imports or is refused with a reason, the
// whole set runs through the sync pipeline, and a few outputs per type are
// checked against the example's content. Skipped when the cache is missing.
#include "qm_base/fhir_examples.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qm_base/testing.h"
#include "qm_ingestion/fhir_dispatch.h"
#include "qm_ingestion/pipeline.h"

namespace qm_ingestion {
namespace {

namespace fs = std::filesystem;
using qm_base::Json;

constexpr const char* kTypes[] = {
    "Patient",          "Observation",         "Condition", "AllergyIntolerance",
    "Immunization",     "MedicationStatement", "Procedure", "Encounter",
    "DiagnosticReport", "DocumentReference"};

Json load(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = qm_base::parse_json(text.str());
  if (!parsed) throw std::runtime_error(file.string() + ": " + parsed.error().message());
  return std::move(*parsed);
}

// The top-level examples of `type`: files "<type>-*.json" holding that type.
std::vector<Json> examples_of(const fs::path& dir, std::string_view type) {
  std::vector<fs::path> files;
  const std::string prefix = std::string(type) + "-";
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && entry.path().extension() == ".json") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<Json> out;
  for (const fs::path& file : files) {
    Json resource = load(file);
    if (qm_base::get_str(resource, "resourceType") == type) out.push_back(std::move(resource));
  }
  return out;
}

Json example(const fs::path& dir, const char* file) { return load(dir / file); }

CanonicalNode import(const char* type, const Json& resource) {
  auto node = normalize_resource_with_issuer("ex", "pat", type, resource);
  if (!node) throw std::runtime_error("no node");
  return std::move(*node);
}

TEST(FhirExamples, EveryExampleImportsOrIsRefusedWithAReason) {
  QM_REQUIRE_FHIR_EXAMPLES(dir);
  InMemoryFhirFetch fetch(7);
  std::uint64_t total = 0;
  for (const char* type : kTypes) {
    const std::vector<Json> resources = examples_of(dir, type);
    EXPECT_FALSE(resources.empty()) << type;
    std::size_t imported = 0;
    for (const Json& resource : resources) {
      auto node = normalize_resource_explained("ex", "pat", type, resource);
      if (node) {
        ++imported;
        EXPECT_EQ(node->source_resource_type, type);
        EXPECT_TRUE(node->payload.is_object());
      } else {
        EXPECT_FALSE(node.error().message().empty());
      }
      fetch.add(type, resource);
      ++total;
    }
    // Only Encounters and DocumentReferences are held back, by their level.
    const bool held_back =
        std::string_view(type) == "Encounter" || std::string_view(type) == "DocumentReference";
    EXPECT_EQ(imported, held_back ? 0u : resources.size()) << type;
  }

  ASSERT_OK_AND_ASSIGN(
      auto pipeline,
      (IngestionPipeline<qm_audit_ledger::InMemoryAuditStorage, InMemoryDedupStore,
                         InMemoryFhirFetch,
                         NullControlPlaneClient>::open(qm_audit_ledger::InMemoryAuditStorage{},
                                                       InMemoryDedupStore{}, std::move(fetch),
                                                       NullControlPlaneClient{})));
  SyncRunConfig config;
  config.issuer_id = "ex";
  config.patient_id = "pat";
  config.resource_types = SyncRunConfig::default_resource_types();
  config.mode = SyncMode::Primora;
  ASSERT_OK_AND_ASSIGN(SyncRunResult result, pipeline.run_sync(config));
  EXPECT_EQ(result.status, SyncStatus::Complete);
  EXPECT_EQ(result.resources_fetched, total);
  EXPECT_EQ(result.resources_stored + result.duplicates_skipped + result.provenance_filtered,
            total);
  EXPECT_EQ(result.refused.size(), result.provenance_filtered);
  EXPECT_EQ(result.nodes.size(), result.resources_stored);
  for (const SyncRefusal& refusal : result.refused) {
    EXPECT_TRUE(refusal.resource_type == "Encounter" ||
                refusal.resource_type == "DocumentReference")
        << refusal.resource_type << " " << refusal.resource_id << ": " << refusal.reason;
  }
}

TEST(FhirExamples, PatientsAndClaims) {
  QM_REQUIRE_FHIR_EXAMPLES(dir);
  CanonicalNode node = import("Patient", example(dir, "Patient-example.json"));
  EXPECT_EQ(node.id, "ex:Patient:example");
  EXPECT_EQ(qm_base::json_text(node.payload),
            R"({"active":true,"date_of_birth":"1974-12-25","display_name":"Peter James Chalmers",)"
            R"("roles":["patient"],"sex_at_birth":"male"})");

  node = import("Condition", example(dir, "Condition-example.json"));
  EXPECT_EQ(node.payload["statement"]["text"], "Burnt Ear");
  EXPECT_EQ(qm_base::json_text(node.payload["extensions"]),
            R"({"clinical_status":"active","verification_status":"confirmed"})");
  EXPECT_EQ(node.time->event_time, "2012-05-24");

  node = import("AllergyIntolerance", example(dir, "AllergyIntolerance-example.json"));
  EXPECT_EQ(node.payload["statement"]["text"], "Cashew nuts");
  EXPECT_EQ(qm_base::json_text(node.payload["extensions"]),
            R"({"category":["food"],"clinical_status":"active","criticality":"high",)"
            R"("reaction":"Anaphylactic reaction, Urticaria"})");
  EXPECT_EQ(node.time->event_time, "2004");
  EXPECT_EQ(node.payload["time"]["asserted_time"], "2014-10-09T14:58:00+11:00");

  node = import("Immunization", example(dir, "Immunization-example.json"));
  EXPECT_EQ(qm_base::json_text(node.payload["statement"]),
            R"({"codings":[{"code":"FLUVAX","system":"urn:oid:1.2.36.1.2001.1005.17"}],)"
            R"j("text":"Fluvax (Influenza)"})j");
  EXPECT_EQ(qm_base::json_text(node.payload["extensions"]),
            R"({"fhir_status":"completed","lot_number":"AAJN11K","primary_source":true})");
  EXPECT_EQ(node.provenance_level, ProvenanceLevel::Verified);

  node = import("MedicationStatement", example(dir, "MedicationStatement-example001.json"));
  EXPECT_EQ(node.payload["statement"]["text"], "(unspecified medication)");
  EXPECT_EQ(node.payload["extensions"]["dosage"],
            "1-2 tablets once daily at bedtime as needed for restless legs");
  EXPECT_EQ(qm_base::json_text(node.payload["time"]),
            R"({"asserted_time":"2015-02-22","effective_start":"2015-01-23"})");

  node = import("Procedure", example(dir, "Procedure-example.json"));
  EXPECT_EQ(node.payload["statement"]["text"], "Appendectomy");
  EXPECT_EQ(node.payload["extensions"]["fhir_status"], "completed");
  EXPECT_EQ(node.time->event_time, "2013-04-05");
  EXPECT_EQ(node.provenance_level, ProvenanceLevel::Structured);
}

TEST(FhirExamples, ObservationsEncountersAndDocuments) {
  QM_REQUIRE_FHIR_EXAMPLES(dir);
  CanonicalNode node = import("Observation", example(dir, "Observation-blood-pressure.json"));
  EXPECT_EQ(node.payload["signal_kind"], "blood_pressure");
  EXPECT_EQ(qm_base::json_text(node.payload["payload"]["values"]),
            R"([{"t":"2012-09-17","unit":"mmHg","v":{"diastolic":60.0,"systolic":107.0}}])");
  EXPECT_EQ(node.payload["extensions"]["code_text"], "Blood pressure systolic & diastolic");
  EXPECT_EQ(node.subtype, "vital_sign");

  node = import("Observation", example(dir, "Observation-example.json"));
  EXPECT_EQ(node.payload["signal_kind"], "weight");
  EXPECT_EQ(qm_base::json_text(node.payload["payload"]["values"]),
            R"([{"t":"2016-03-28","unit":"lbs","v":185.0}])");

  node = import("Observation", example(dir, "Observation-herd1.json"));
  EXPECT_EQ(node.node_type, "Claim");
  EXPECT_EQ(qm_base::json_text(node.payload["statement"]),
            R"({"codings":[{"code":"80219-9","display":"Mycoplasma hyopneumoniae - MHP",)"
            R"("system":"LOINC"}],"text":"Mycoplasma hyopneumoniae - MHP",)"
            R"j("units":"% (sample/positive control)","value":0.2})j");
  EXPECT_EQ(qm_base::json_text(node.payload["extensions"]),
            R"({"abnormal_flag":"NEG","fhir_status":"final",)"
            R"("ref_range":">0.4 Positive; 0.3 to 0.4 Suspect < 0.3 Negative"})");

  // Timed by a period only: the payload has the start, the node no time.
  node = import("Observation", example(dir, "Observation-f001.json"));
  EXPECT_EQ(node.payload["time"]["event_time"], "2013-04-02T09:30:10+01:00");
  EXPECT_FALSE(node.time);

  node = import("Encounter", example(dir, "Encounter-example.json"));
  EXPECT_EQ(node.payload["encounter_kind"], "inpatient");
  EXPECT_EQ(qm_base::json_text(node.payload["extensions"]),
            R"({"fhir_class":"IMP","fhir_status":"in-progress"})");
  EXPECT_EQ(node.payload["time"]["event_time"], "1970-01-01T00:00:00Z");

  node = import("DiagnosticReport", example(dir, "DiagnosticReport-102.json"));
  EXPECT_EQ(node.payload["title"], "DXA BONE DENSITOMETRY");
  EXPECT_EQ(qm_base::json_text(node.payload["extensions"]),
            R"({"code_text":"DXA BONE DENSITOMETRY","effective_date":"2008-06-17",)"
            R"("fhir_status":"final","issued":"2008-06-18T09:23:00+10:00",)"
            R"("subtype":"diagnostic_report"})");
  EXPECT_EQ(node.time->event_time, "2008-06-17");

  node = import("DocumentReference", example(dir, "DocumentReference-example.json"));
  EXPECT_FALSE(node.payload.contains("title"));
  EXPECT_EQ(qm_base::json_text(node.payload["extensions"]),
            R"({"description":"Physical","doc_status":"preliminary",)"
            R"("fhir_date":"2005-12-24T09:43:41+11:00","fhir_status":"current"})");
  EXPECT_EQ(node.provenance_level, ProvenanceLevel::Unverified);
}

}  // namespace
}  // namespace qm_ingestion
