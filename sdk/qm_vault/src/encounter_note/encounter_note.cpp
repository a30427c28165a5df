// The encounter note page and the scrubbed note JSON: see encounter_note.h.
#include "qm_vault/encounter_note.h"

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

#include "qm_base/json.h"
#include "qm_policy/deident.h"
#include "qm_vault/print_style.h"
#include "qm_vault/record_steps.h"
#include "qm_vault/record_text.h"
#include "qm_vault/selection_steps.h"

namespace qm_vault::encounter_note {
namespace {

using qm_base::Json;
using qm_vault_core::VaultError;

constexpr std::string_view kNoteStyle =
    ".note-p{font-size:13px;line-height:1.55;color:#2a3240;margin:6px 0 14px}"
    ".note-sub{font-size:11px;font-weight:600;letter-spacing:.04em;text-transform:uppercase;"
    "color:#5a6675;margin:12px 0 4px}"
    ".note-ul{margin:4px 0 14px 18px;padding:0;font-size:13px;line-height:1.5;color:#2a3240}"
    ".note-ul li{margin:2px 0}"
    ".note-code{font-size:10px;color:#5a6675;background:#eef1f6;border-radius:4px;padding:1px "
    "5px;margin-left:4px}"
    ".note-tbl{width:100%;border-collapse:collapse;margin:4px 0 14px;font-size:13px}"
    ".note-tbl td{padding:4px 8px;border-bottom:1px solid #e6eaf0;vertical-align:top}"
    ".note-k{font-weight:600;color:#2a3240;white-space:nowrap}"
    ".note-dim{color:#8592a1;font-size:11px}"
    ".note-attest{margin-top:16px;padding-top:10px;border-top:1px solid "
    "#d9dee6;font-size:11px;color:#5a6675}";

constexpr std::string_view kMasthead =
    "<header class=\"mast\"><div class=\"mast-brand\"><div class=\"mast-txt\"><div "
    "class=\"mast-kicker\">Corvalis&#8482;</div><div class=\"mast-title\">Encounter Note <span "
    "class=\"mast-beta\">Beta</span></div><div class=\"mast-sub\">Clinician scribe "
    "synthesis</div></div></div><div class=\"mast-cds\">Clinical decision support</div></header>";

constexpr std::string_view kMiddleDot = " \u00b7 ";

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

const Json* member(const Json* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  return qm_base::get_member(*object, key);
}

std::string member_text(const Json* object, std::string_view key) {
  const Json* value = member(object, key);
  return value == nullptr ? std::string() : value_text(*value);
}

// A parse failure as a serialization error. A repeated key is reported
// without the key: note keys can be a person's name.
VaultError parse_failure(const qm_base::JsonError& error) {
  if (error.kind == qm_base::JsonErrorKind::DuplicateKey) {
    return VaultError::serialization("duplicate key in note");
  }
  return VaultError::serialization(error.message());
}

std::string kind_heading(const Json* meta) {
  const std::string kind = member_text(meta, "encounter_kind");
  if (kind.empty()) return "Clinical encounter";
  if (kind == "outpatient") return "Outpatient encounter";
  if (kind == "inpatient") return "Inpatient encounter";
  if (kind == "emergency") return "Emergency encounter";
  if (kind == "urgent_care") return "Urgent care encounter";
  if (kind == "telehealth") return "Telehealth encounter";
  if (kind == "home_visit") return "Home visit";
  std::string words = kind;
  for (char& c : words) {
    if (c == '_') c = ' ';
  }
  if (words[0] >= 'a' && words[0] <= 'z') words[0] = static_cast<char>(words[0] - 'a' + 'A');
  return words + " encounter";
}

std::string current_utc_stamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buffer[32];
  const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M UTC", &utc);
  return std::string(buffer, n);
}

// The member lines of a note section, joined by " · ".
std::string member_line(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) out += kMiddleDot;
    out += line;
  }
  return out;
}

std::string subjective_section(const Json* subjective, const qm_policy::Redactor& redactor) {
  if (subjective == nullptr) return {};
  const std::string text = subjective->is_object()
                               ? member_line(selection::subjective_lines(*subjective))
                               : value_text(*subjective);
  if (is_blank(text)) return {};
  return fmt::format("<h2 class=\"ph\">Subjective</h2><p class=\"note-p\">{}</p>",
                     clean_note_text(text, redactor));
}

std::string objective_section(const Json* objective, const qm_policy::Redactor& redactor) {
  if (objective == nullptr || objective->is_null()) return {};
  if (!objective->is_object()) {
    return fmt::format("<h2 class=\"ph\">Objective</h2><p class=\"note-p\">{}</p>",
                       clean_note_text(value_text(*objective), redactor));
  }
  std::string rows;
  if (const Json* vitals = member(objective, "vitals"); vitals != nullptr && vitals->is_object()) {
    for (const auto& [key, value] : vitals->items()) {
      rows +=
          fmt::format("<tr><td class=\"note-k\">{}</td><td>{}</td></tr>",
                      clean_note_text(key, redactor), clean_note_text(value_text(value), redactor));
    }
  }
  const std::string text = member_line(selection::objective_lines(*objective));
  std::string table;
  if (!rows.empty()) {
    table = fmt::format("<table class=\"note-tbl\"><tbody>{}</tbody></table>", rows);
  }
  std::string paragraph;
  if (!is_blank(text)) {
    paragraph = fmt::format("<p class=\"note-p\">{}</p>", clean_note_text(text, redactor));
  }
  if (table.empty() && paragraph.empty()) return {};
  return fmt::format("<h2 class=\"ph\">Objective</h2>{}{}", table, paragraph);
}

std::string diagnosis_items(const Json* atoms, const Json* assessment,
                            const qm_policy::Redactor& redactor) {
  std::string items;
  if (const Json* diagnoses = member(atoms, "diagnoses");
      diagnoses != nullptr && diagnoses->is_array()) {
    for (const Json& item : *diagnoses) {
      std::string label;
      std::string code;
      if (item.is_string()) {
        label = item.get<std::string>();
      } else if (item.is_object()) {
        const std::string display = member_text(&item, "display");
        const std::string icd10 = member_text(&item, "icd10");
        const std::string snomed = member_text(&item, "snomed");
        label = is_blank(display) ? icd10 : display;
        if (!icd10.empty()) {
          code = "ICD-10 " + icd10;
        } else if (!snomed.empty()) {
          code = "SNOMED " + snomed;
        }
      } else {
        continue;
      }
      if (label.empty()) continue;
      items += "<li>" + clean_note_text(label, redactor);
      if (!code.empty()) {
        items +=
            fmt::format(" <span class=\"note-code\">{}</span>", clean_note_text(code, redactor));
      }
      items += "</li>";
    }
  }
  if (!items.empty()) return items;
  if (const Json* listed = member(assessment, "diagnoses");
      listed != nullptr && listed->is_array()) {
    for (const Json& item : *listed) {
      const std::string text = value_text(item);
      if (!is_blank(text)) items += fmt::format("<li>{}</li>", clean_note_text(text, redactor));
    }
  }
  return items;
}

std::string assessment_section(const Json* assessment, const Json* atoms,
                               const qm_policy::Redactor& redactor) {
  std::string differentials;
  std::string text;
  if (assessment != nullptr && assessment->is_object()) {
    const Json* list = member(assessment, "differential");
    if (list == nullptr) list = member(assessment, "differentials");
    if (list != nullptr && list->is_array()) {
      for (const Json& item : *list) {
        const std::string item_text = value_text(item);
        if (!is_blank(item_text)) {
          differentials += fmt::format("<li>{}</li>", clean_note_text(item_text, redactor));
        }
      }
    }
    const Json* narrative = member(assessment, "text");
    if (narrative == nullptr) narrative = member(assessment, "narrative");
    if (narrative != nullptr) text = value_text(*narrative);
  } else if (assessment != nullptr && !assessment->is_null()) {
    text = value_text(*assessment);
  }
  const std::string diagnoses = diagnosis_items(atoms, assessment, redactor);
  std::string blocks;
  if (!diagnoses.empty()) {
    blocks += fmt::format("<div class=\"note-sub\">Diagnoses</div><ul class=\"note-ul\">{}</ul>",
                          diagnoses);
  }
  if (!differentials.empty()) {
    blocks += fmt::format(
        "<div class=\"note-sub\">Differential considerations</div><ul class=\"note-ul\">{}</ul>",
        differentials);
  }
  if (!is_blank(text)) {
    blocks += fmt::format("<p class=\"note-p\">{}</p>", clean_note_text(text, redactor));
  }
  if (blocks.empty()) return {};
  return "<h2 class=\"ph\">Assessment</h2>" + blocks;
}

std::string plan_section(const Json* plan, const Json* atoms, const qm_policy::Redactor& redactor) {
  std::string items;
  auto add_item = [&](const Json& value) {
    const std::string text = value_text(value);
    if (!is_blank(text)) items += fmt::format("<li>{}</li>", clean_note_text(text, redactor));
  };
  if (plan != nullptr && plan->is_array()) {
    for (const Json& item : *plan) add_item(item);
  } else if (plan != nullptr && !plan->is_null()) {
    add_item(*plan);
  }
  std::string rows;
  if (const Json* changes = member(atoms, "rx_changes");
      changes != nullptr && changes->is_array()) {
    for (const Json& change : *changes) {
      const std::string drug = member_text(&change, "drug");
      if (is_blank(drug)) continue;
      const std::string prior = member_text(&change, "prior_dose");
      const std::string next = member_text(&change, "new_dose");
      std::string dose;
      if (!is_blank(prior) && !is_blank(next)) {
        dose = fmt::format("{} \u2192 {}", prior, next);
      } else if (!is_blank(prior)) {
        dose = prior;
      } else if (!is_blank(next)) {
        dose = next;
      }
      rows += fmt::format(
          "<tr><td class=\"note-k\">{}</td><td>{}</td><td class=\"note-dim\">{}</td></tr>",
          clean_note_text(drug, redactor), clean_note_text(dose, redactor),
          clean_note_text(member_text(&change, "action"), redactor));
    }
  }
  std::string blocks;
  if (!items.empty()) blocks += fmt::format("<ul class=\"note-ul\">{}</ul>", items);
  if (!rows.empty()) {
    blocks += fmt::format(
        "<div class=\"note-sub\">Medication changes</div><table "
        "class=\"note-tbl\"><tbody>{}</tbody></table>",
        rows);
  }
  if (blocks.empty()) return {};
  return "<h2 class=\"ph\">Plan</h2>" + blocks;
}

}  // namespace

std::string value_text(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_string()) return value.get<std::string>();
  return qm_base::json_text(value);
}

std::string clean_note_text(std::string_view text, const qm_policy::Redactor& redactor) {
  return escape_html(tidy_prose(redactor.scrub(text)));
}

qm_base::Result<std::string, VaultError> render_encounter_note_html(
    std::string_view note_json, const EncounterNoteOptions& options) {
  QM_TRY_ASSIGN(const Json envelope, qm_base::parse_json(note_json), parse_failure);
  const Json* body = member(&envelope, "note_body");
  if (body == nullptr || body->is_null()) {
    return tl::make_unexpected(
        VaultError::invalid_input("encounter note envelope missing note_body"));
  }
  const Json* atoms = member(body, "atoms");
  if (atoms == nullptr) atoms = member(&envelope, "atoms");
  const Json* attestation = member(&envelope, "attestation");
  const Json* meta = member(body, "encounter_meta");
  const qm_policy::Redactor redactor(options.scrub_names, options.deidentify);
  const std::string stamp =
      is_blank(options.generated_at_label) ? current_utc_stamp() : options.generated_at_label;

  // The kind, the finalised date and the checksum are free texts of the note
  // too: a de-identified page scrubs them like the rest (no change when
  // identified, where the redactor is off).
  const std::string heading = redactor.scrub(kind_heading(meta));
  std::string finalized;
  if (const std::string at = member_text(attestation, "finalized_at"); !at.empty()) {
    finalized = escape_html(redactor.scrub(display_date(at)));
  }

  std::string sections = subjective_section(member(body, "subjective"), redactor);
  sections += objective_section(member(body, "objective"), redactor);
  sections += assessment_section(member(body, "assessment"), atoms, redactor);
  sections += plan_section(member(body, "plan"), atoms, redactor);
  if (sections.empty()) {
    sections =
        "<div class=\"nochart\">This encounter note has no structured content to display.</div>";
  }

  // The banner says how the note was written: an identified note carries the
  // person's names, so labelling it de-identified would mislead the reader.
  const std::string_view status =
      options.deidentify ? "De-identified encounter note" : "Identified encounter note";
  std::string banner = fmt::format(
      "<div class=\"banner\"><div class=\"banner-main\"><div class=\"b-name\">{}</div><div "
      "class=\"b-meta\"><span class=\"b-status\">{}</span>",
      escape_html(heading), status);
  if (!finalized.empty())
    banner += fmt::format("<span class=\"sep\">\u00b7</span><span>{}</span>", finalized);
  banner += "</div></div></div>";

  std::string attest = "<div class=\"note-attest\">Clinician-attested";
  if (!finalized.empty()) attest += fmt::format(" \u00b7 finalized {}", finalized);
  if (const std::string checksum = member_text(attestation, "note_checksum"); !checksum.empty()) {
    attest += fmt::format(" \u00b7 note checksum {}", escape_html(redactor.scrub(checksum)));
  }
  attest += "</div>";

  const std::string footer = fmt::format(
      "<div class=\"pagefoot\"><span class=\"ff-brand\">Zephrane \u00b7 "
      "Corvalis&#8482;</span><span "
      "class=\"ff-disc\">Clinical decision support \u00b7 not a diagnosis or medical "
      "record</span><span class=\"ff-ts\">generated {}</span></div>",
      escape_html(stamp));

  return fmt::format(
      "<!doctype html>\n<html lang=\"en\"><head>\n<meta charset=\"utf-8\"/>\n<meta "
      "name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n<title>Encounter "
      "Note</title>\n<style>{}\n{}</style>\n</head><body>\n<article "
      "class=\"page\">{}{}{}{}{}</article>\n</body></html>",
      print_stylesheet(), kNoteStyle, kMasthead, banner, sections, attest, footer);
}

qm_base::Result<std::string, VaultError> scrub_note_json(
    std::string_view note_json, bool deidentify, const std::vector<std::string>& scrub_names) {
  QM_TRY_ASSIGN(Json value, qm_base::parse_json(note_json), parse_failure);
  const qm_policy::Redactor redactor(scrub_names, deidentify);
  redactor.scrub_json(value);
  return qm_base::json_text(value);
}

}  // namespace qm_vault::encounter_note
