// Builds a small sample vault in memory (a person, conditions, medicines, an
// allergy, lab results, a procedure and a few days of watch readings) and
// writes the printable documents into a folder: the intake summary, the
// Current Health State page, the personal health summary and the note of one
// visit, each identified and de-identified; then prints the counts of the
// vault's longitudinal registry.
//
// Usage: printable_documents <output folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "qm_base/json.h"
#include "qm_base/random.h"
#include "qm_base/secret.h"
#include "qm_vault/adapter.h"
#include "qm_vault/encounter_note.h"
#include "qm_vault/health_summary.h"
#include "qm_vault/intake_html.h"
#include "qm_vault/longitudinal.h"
#include "qm_vault/personal_summary_page.h"
#include "qm_vault_core/vault.h"

namespace {

using nlohmann::json;

// One finalised visit note of the sample person.
constexpr const char* kEncounterNote = R"({
  "note_body": {
    "encounter_meta": {"encounter_kind": "outpatient"},
    "subjective": {"complaint": "Maria Lopez reports morning readings near 150/95; call 555-201-3344"},
    "objective": {"appearance": "well", "vitals": {"bp": "148/92 mmHg", "hr": 78}},
    "assessment": {"narrative": "Blood pressure above goal on current dose."},
    "plan": ["Recheck blood pressure in 4 weeks", "Home log twice daily"]
  },
  "atoms": {
    "diagnoses": [{"display": "Essential hypertension", "icd10": "I10"}],
    "rx_changes": [{"drug": "Lisinopril", "prior_dose": "10 mg", "new_dose": "20 mg",
                    "action": "increase"}]
  },
  "attestation": {"finalized_at": "2024-03-05T10:12:00Z", "note_checksum": "sha256:3f9a"}
})";

struct Sample {
  const char* type;
  const char* node_class;
  const char* source_kind;
  const char* payload;
};

const Sample kSamples[] = {
    {"Person", "Entity", "EHR",
     R"({"display_name":"Maria Lopez","birth_date":"1958-09-14","sex_at_birth":"female",
         "telecom":"555-201-3344","address":"48 Birch Avenue"})"},
    {"Claim", "Claim", "EHR",
     R"({"claim_kind":"condition_claim","statement":{"text":"TYPE 2 DIABETES"},
         "clinical_date":"2019-04-02"})"},
    {"Claim", "Claim", "EHR",
     R"({"claim_kind":"diagnosis_claim","statement":{"text":"Hypertension — Maria reports home readings"},
         "clinical_date":"2021-08-17"})"},
    {"Claim", "Claim", "EHR",
     R"({"claim_kind":"medication_claim","statement":{"text":"Metformin 500 mg"},
         "extensions":{"sig":"1 tablet twice daily with meals"},"clinical_date":"2019-04-02"})"},
    {"Claim", "Claim", "EHR",
     R"({"claim_kind":"medication_claim","statement":{"text":"Lisinopril 10 mg"},
         "extensions":{"sig":"once daily"},"clinical_date":"2021-08-17"})"},
    {"Claim", "Claim", "EHR",
     R"({"claim_kind":"medication_claim","statement":{"text":"Atorvastatin 20 mg"},
         "extensions":{"sig":"nightly","fhir_status":"stopped"},"clinical_date":"2020-01-10"})"},
    {"Claim", "Claim", "EHR",
     R"({"claim_kind":"allergy_claim","statement":{"text":"Penicillin"},
         "extensions":{"reaction":"hives","criticality":"high"}})"},
    {"Claim", "Claim", "EHR",
     R"({"claim_kind":"lab_result_claim","statement":{"text":"Hemoglobin A1c","value":7.4,"units":"%"},
         "extensions":{"ref_range":"4.0–5.6"},"clinical_date":"2023-03-01"})"},
    {"Claim", "Claim", "EHR",
     R"({"claim_kind":"lab_result_claim","statement":{"text":"Hemoglobin A1c","value":6.9,"units":"%"},
         "extensions":{"ref_range":"4.0–5.6"},"clinical_date":"2024-02-12"})"},
    {"Claim", "Claim", "EHR",
     R"({"claim_kind":"lab_result_claim","statement":{"text":"Potassium","value":4.2,"units":"mmol/L"},
         "extensions":{"ref_range":"3.5-5.1"},"clinical_date":"2024-02-12"})"},
    {"Claim", "Claim", "EHR",
     R"({"claim_kind":"procedure_claim","statement":{"text":"Retinal exam"},
         "clinical_date":"2023-06-20"})"},
    {"Encounter", "Event", "EHR", R"({"clinical_date":"2024-02-12"})"},
    {"Signal", "Signal", "DEVICE",
     R"({"signal_kind":"resting_heart_rate","values":[
         {"t":"2024-05-01T07:00:00Z","v":64,"unit":"bpm"},{"t":"2024-05-02T07:00:00Z","v":62,"unit":"bpm"},
         {"t":"2024-05-03T07:00:00Z","v":66,"unit":"bpm"}]})"},
    {"Signal", "Signal", "DEVICE",
     R"({"signal_kind":"daily_summary","summary":{"domain":"steps","date":"2024-05-01","avg":8200}})"},
    {"Signal", "Signal", "DEVICE",
     R"({"signal_kind":"daily_summary","summary":{"domain":"steps","date":"2024-05-02","avg":10450}})"},
};

bool write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "cannot create %s\n", folder.c_str());
    return 1;
  }

  qm_base::SecretBytes vmk(32);
  if (!qm_base::random_bytes(vmk.span())) {
    std::fprintf(stderr, "no random bytes\n");
    return 1;
  }
  auto adapter = qm_vault::open_inproc_vault_adapter_with_vmk("example", std::move(vmk));
  if (!adapter) {
    std::fprintf(stderr, "%s\n", adapter.error().message().c_str());
    return 1;
  }
  for (const Sample& sample : kSamples) {
    qm_vault_core::InsertNodeRequest request;
    request.node_type = sample.type;
    request.node_class = sample.node_class;
    request.ring = "R1";
    request.schema_version = "0.1";
    request.payload = json::parse(sample.payload);
    request.source_kind = sample.source_kind;
    request.wrapped_vmk = qm_vault::placeholder_wrapped_vmk();
    if (auto id = adapter->vault()->insert_node(request); !id) {
      std::fprintf(stderr, "%s\n", id.error().message().c_str());
      return 1;
    }
  }

  const std::vector<qm_vault::SignalNote> insights = {
      {"Resting heart rate steady", "Within your usual range for the last three days.", 0.82}};
  for (const bool deidentify : {false, true}) {
    const std::string suffix = deidentify ? "-deidentified.html" : ".html";
    qm_vault::IntakeHtmlOptions intake;
    intake.deidentify = deidentify;
    auto intake_page = qm_vault::render_intake_html(*adapter, intake);
    qm_vault::HealthSummaryOptions summary;
    summary.deidentify = deidentify;
    auto summary_page = qm_vault::render_health_summary_html(*adapter, summary, insights);
    qm_vault::personal_summary_html::PersonalSummaryOptions personal;
    personal.deidentify = deidentify;
    auto personal_page =
        qm_vault::personal_summary_html::render_personal_health_summary_html(*adapter, personal);
    for (const auto* page : {&intake_page, &summary_page, &personal_page}) {
      if (!*page) {
        std::fprintf(stderr, "%s\n", page->error().message().c_str());
        return 1;
      }
    }
    qm_vault::encounter_note::EncounterNoteOptions note;
    note.deidentify = deidentify;
    if (deidentify) note.scrub_names = {"Maria Lopez"};
    auto note_page = qm_vault::encounter_note::render_encounter_note_html(kEncounterNote, note);
    if (!note_page) {
      std::fprintf(stderr, "%s\n", note_page.error().message().c_str());
      return 1;
    }
    if (!write_file(folder / ("intake" + suffix), *intake_page) ||
        !write_file(folder / ("health-summary" + suffix), *summary_page) ||
        !write_file(folder / ("personal-summary" + suffix), *personal_page) ||
        !write_file(folder / ("encounter-note" + suffix), *note_page)) {
      std::fprintf(stderr, "cannot write into %s\n", folder.c_str());
      return 1;
    }
  }
  std::printf("registry counts: %s\n",
              qm_base::json_text(
                  qm_base::parse_json(qm_vault::longitudinal::project_vault_registry(*adapter))
                      .value()["registry"]["counts"])
                  .c_str());
  std::printf(
      "wrote intake.html, intake-deidentified.html, health-summary.html, "
      "health-summary-deidentified.html, personal-summary.html, "
      "personal-summary-deidentified.html, encounter-note.html and "
      "encounter-note-deidentified.html into %s\n",
      folder.c_str());
  return 0;
}
