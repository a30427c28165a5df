// Lab values read out of vault nodes: lab-result claims (claim_kind
// "lab_result_claim") and lab signals (Signal nodes the vocabulary classes as
// lab signals) become a LabResult, which the draw listing widens into a
// LabDraw with what the node says about where the value came from.
//
// The readers never fail: a node without a usable lab value gives none. They
// read the node's payload only.
//
// Thread safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qm_base/json.h"
#include "qm_vault_core/records.h"

namespace qm_vault {

struct LabResult {
  std::string analyte_key;  // the LOINC code, else the slug of the display name
  std::string display_name;
  std::optional<std::string> loinc;
  double value = 0;
  std::optional<std::string> unit;
  std::optional<std::string> reference_range;
  std::optional<std::string> abnormal_flag;
  std::int64_t taken_at_ms = 0;  // 0 when no time could be read
  std::string source_ref;        // the node id

  friend bool operator==(const LabResult&, const LabResult&) = default;
};

struct LabDraw {
  std::string node_id;
  std::string analyte_key;
  std::string display_name;
  std::optional<std::string> loinc;
  double value = 0;
  std::optional<std::string> unit;
  std::optional<double> normalized_value;
  std::optional<std::string> normalized_unit;
  std::optional<std::string> reference_range;
  std::optional<std::string> abnormal_flag;
  std::int64_t taken_at_ms = 0;
  std::optional<std::string> effective_time;  // as written
  std::optional<std::string> authority;
  std::optional<std::string> source_kind;
  std::optional<std::string> document_ref;
  std::int64_t ingested_at_ms = 0;

  friend bool operator==(const LabDraw&, const LabDraw&) = default;
};

// The code of the first coding whose system names LOINC ("loinc" in any case
// for a five-letter system, "loinc" in lower case inside a longer one); none
// when that coding's code is not text or no coding names LOINC.
std::optional<std::string> statement_loinc_code(const qm_base::Json& statement);

// The first non-blank of time.effective_start, recorded_time, asserted_time,
// event_time, unchanged.
std::optional<std::string> payload_time_text(const qm_base::Json& payload);

// The time text when given, else a non-blank clinical_date.
std::optional<std::string> time_text_or_clinical_date(std::optional<std::string> time_text,
                                                      const qm_base::Json& payload);

// Milliseconds of an RFC 3339 date-time, or of midnight UTC of a whole
// "%Y-%m-%d" date; 0 for anything else.
std::int64_t time_text_to_epoch_ms(std::string_view text);

std::optional<LabResult> lab_result_from_claim(const qm_vault_core::DecryptedNode& node);
std::optional<LabResult> lab_result_from_signal(const qm_vault_core::DecryptedNode& node);

// The step both readers share: the analyte key is the LOINC code when one is
// given and not empty, else the slug of the display name; none when both are
// empty.
std::optional<LabResult> finish_lab_result(const qm_vault_core::DecryptedNode& node,
                                           std::string display_name,
                                           std::optional<std::string> loinc,
                                           std::optional<std::string> unit,
                                           std::int64_t taken_at_ms, double value);

// The draw of a result read from the same node.
LabDraw lab_draw_from_result(const qm_vault_core::DecryptedNode& node, LabResult result);

}  // namespace qm_vault
