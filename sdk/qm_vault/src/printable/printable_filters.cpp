// Record filters of the printable documents.
#include "qm_vault/printable_filters.h"

#include <array>

#include "qm_base/time.h"
#include "qm_base/unicode.h"
#include "qm_vault/record_text.h"

namespace qm_vault {
namespace {

std::string str_at(const DecryptedNode& node, std::initializer_list<std::string_view> keys) {
  return payload_str_at(node, keys).value_or("");
}

bool is_blank(std::string_view text) { return qm_base::trim_white_space(text).empty(); }

}  // namespace

std::optional<PersonCorrection> person_correction_of(const DecryptedNode& node) {
  if (node.source_kind != "PERSON") return std::nullopt;
  auto status = payload_str_at(node, {"extensions", "person_correction", "status"});
  if (!status) return std::nullopt;
  PersonCorrection c;
  c.status = std::string(qm_base::trim_white_space(*status));
  if (auto at = payload_str_at(node, {"extensions", "person_correction", "at"});
      at && at->size() >= 10 && qm_base::parse_ymd(std::string_view(*at).substr(0, 10))) {
    c.at = at->substr(0, 10);
  }
  if (auto src =
          payload_str_at(node, {"extensions", "person_correction", "original_source_system"})) {
    // A source of only white space is no source: no "first recorded by".
    if (auto trimmed = qm_base::trim_white_space(*src); !trimmed.empty()) {
      c.original_source_system = std::string(trimmed);
    }
  }
  return c;
}

std::string person_correction_text(const PersonCorrection& c) {
  const bool unknown = c.status == "unknown";
  std::string out = unknown ? "You said you're not sure" : "You marked it " + c.status;
  if (c.at) {
    if (auto date = qm_base::parse_ymd(*c.at)) {
      out += unknown ? ", on " : " on ";
      out += std::string(qm_base::month_name(date->month)) + " " + std::to_string(date->day) +
             ", " + qm_base::format_year(date->year);
    }
  }
  if (c.original_source_system) out += "; first recorded by " + *c.original_source_system;
  return out;
}

MedicationRow medication_row(const DecryptedNode& node) {
  static constexpr std::array<std::string_view, 5> kEnded = {"entered-in-error", "completed",
                                                             "not-taken", "stopped", "on-hold"};
  MedicationRow row;
  row.name = statement_text_of(node);
  if (auto sig = payload_str_at(node, {"extensions", "sig"})) {
    row.sig = *sig;
  } else if (auto dosage = payload_str_at(node, {"extensions", "dosage"})) {
    row.sig = *dosage;
  } else {
    row.sig = str_at(node, {"statement", "units"});
  }
  const std::string fhir = str_at(node, {"extensions", "fhir_status"});
  const bool ended = std::find(kEnded.begin(), kEnded.end(), fhir) != kEnded.end();
  row.status = node.status == "active" && !ended ? "active" : "historical";
  row.day = record_date_or_empty(node);
  if (auto c = person_correction_of(node)) row.note = person_correction_text(*c);
  return row;
}

void reconcile_retracted_targets(std::span<const DecryptedNode> nodes, std::set<std::string>& out) {
  constexpr std::string_view kReconcile = "primora_reconcile_";
  for (const auto& node : nodes) {
    if (str_at(node, {"record_kind"}) != "retraction") continue;
    const std::string reason = str_at(node, {"reason"});
    const bool reconciled = reason.size() > kReconcile.size() && reason.starts_with(kReconcile);
    if (!reconciled && reason != "person_status_correction") continue;
    if (auto target = payload_str_at(node, {"target_ref"})) out.insert(*target);
  }
}

std::vector<std::pair<std::string, std::string>> dated_claim_texts(
    std::span<const DecryptedNode> nodes, std::string_view kind_a, std::string_view kind_b) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& node : nodes) {
    const std::string kind = claim_kind_of(node);
    if (kind != kind_a && kind != kind_b) continue;
    auto day = record_date_ymd(node);
    if (!day || day->empty()) continue;
    std::string text = statement_text_of(node);
    if (is_blank(text)) continue;
    out.emplace_back(std::move(*day), std::move(text));
  }
  return out;
}

std::vector<MedicationRow> intake_medication_rows(std::span<const DecryptedNode> nodes,
                                                  std::string_view kind) {
  std::vector<MedicationRow> out;
  for (const auto& node : nodes) {
    if (claim_kind_of(node) != kind) continue;
    // A merged, disputed or redacted record is not the person's medication; a
    // superseded or corrected one is an earlier version of a line listed
    // under its current version, not a past medication.
    if (node.status == "merged" || node.status == "disputed" || node.status == "redacted" ||
        node.status == "superseded" || node.status == "corrected") {
      continue;
    }
    MedicationRow row = medication_row(node);
    if (!is_blank(row.name)) out.push_back(std::move(row));
  }
  return out;
}

std::vector<MedicationRow> active_intake_medication_rows(std::span<const DecryptedNode> nodes,
                                                         std::string_view kind) {
  std::vector<MedicationRow> out;
  for (const auto& node : nodes) {
    if (claim_kind_of(node) != kind) continue;
    MedicationRow row = medication_row(node);
    if (!is_blank(row.name) && row.status == "active") out.push_back(std::move(row));
  }
  return out;
}

void push_slug_chars(std::string_view text, std::string& out) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto cp = qm_base::decode_utf8(text, pos);
    if (!cp) {
      out += '_';
      ++pos;
      continue;
    }
    const char32_t c = cp->code_point;
    const bool keep = c < 0x80 ? ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
                                  (c >= U'0' && c <= U'9'))
                               : qm_base::is_alphanumeric(c);
    if (keep) {
      out.append(text.substr(pos, cp->length));
    } else {
      out += '_';
    }
    pos += cp->length;
  }
}

}  // namespace qm_vault
