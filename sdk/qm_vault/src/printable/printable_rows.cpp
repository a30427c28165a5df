// Row, card and pill writers of the intake document and the emergency card.
#include "qm_vault/printable_rows.h"

#include "qm_base/numbers.h"
#include "qm_base/unicode.h"
#include "qm_policy/deident.h"
#include "qm_vault/record_text.h"

namespace qm_vault {
namespace {

using qm_base::Json;
using qm_vault_core::DecryptedNode;

// Scrubbed, then escaped.
std::string scrubbed(const qm_policy::Redactor& redactor, std::string_view text) {
  return escape_html(redactor.scrub(text));
}
// Tidied, scrubbed, then escaped.
std::string tidied(const qm_policy::Redactor& redactor, std::string_view text) {
  return escape_html(redactor.scrub(tidy_prose(text)));
}

bool is_blank(std::string_view text) { return qm_base::trim_white_space(text).empty(); }

// A string member at a key path of the payload; "" when missing or not a string.
std::string text_at(const DecryptedNode& node, std::string_view a, std::string_view b) {
  return payload_str_at(node, {a, b}).value_or("");
}

void append_note(std::string& out, std::string_view cls, const std::optional<std::string>& note,
                 const qm_policy::Redactor& redactor) {
  if (!note) return;
  out += " <span class=\"";
  out += cls;
  out += "\">";
  out += scrubbed(redactor, *note);
  out += "</span>";
}

}  // namespace

std::string plain_number(double value) { return qm_base::shortest_text(value); }

std::string_view criticality_class(std::string_view criticality) {
  return qm_base::eq_ignore_ascii_case(criticality, "high") ? "crit-high" : "crit-med";
}

void render_lab_cards(std::span<const LabCard> cards, const qm_policy::Redactor& redactor,
                      std::string& out) {
  for (const LabCard& card : cards) {
    const bool ranged = card.reference_low.has_value() && card.reference_high.has_value();
    const std::string unit = scrubbed(redactor, card.unit);
    std::string pill;
    std::string reference = "reference range not encoded";
    if (card.readings.empty()) {
      pill = "<span class=\"lab-val lab-val-na\">—</span>";
    } else {
      const double v = card.readings.back().value;
      const bool out_of_range = ranged && (v < *card.reference_low || !(v <= *card.reference_high));
      pill = "<span class=\"lab-val " + std::string(out_of_range ? "lab-val-out" : "lab-val-ok") +
             "\">" + plain_number(v) + "<em>" + unit + "</em></span>";
      if (ranged) {
        reference = "Source-lab reference " + plain_number(*card.reference_low) + "–" +
                    plain_number(*card.reference_high) + " " + unit;
      }
    }
    std::optional<Band> band;
    if (ranged) band = Band{*card.reference_low, *card.reference_high};
    out += "<div class=\"lab-card\"><div class=\"lab-top\"><span class=\"lab-h\">";
    out += scrubbed(redactor, card.label);
    out += "</span>";
    out += pill;
    out += "</div>";
    out += lab_trend_svg(card.readings, band);
    out += "<div class=\"lab-ref\">";
    out += reference;
    out += "</div><div class=\"lab-interp\">";
    out += std::to_string(card.readings.size());
    out += " dated result(s).</div></div>";
  }
}

void render_allergy_items(std::span<const AllergyItem> items, const qm_policy::Redactor& redactor,
                          std::string& out) {
  for (const AllergyItem& item : items) {
    out += "<li><span class=\"aname\">";
    out += scrubbed(redactor, item.name);
    out += "</span>";
    if (!item.criticality.empty()) {
      out += "<span class=\"atag ";
      out += criticality_class(item.criticality);
      out += "\">";
      out += scrubbed(redactor, item.criticality);
      out += " criticality</span>";
    }
    if (!item.reaction.empty()) {
      out += "<span class=\"atag areact\">";
      out += scrubbed(redactor, item.reaction);
      out += "</span>";
    }
    out += "</li>";
  }
}

void render_full_medication_rows(std::span<const MedicationRow> rows,
                                 const qm_policy::Redactor& redactor, std::string& out) {
  for (const MedicationRow& row : rows) {
    const std::string_view cls = row.status == "active" ? "ms-active" : "ms-hist";
    out += "<tr class=\"";
    out += cls;
    out += "\"><td class=\"mname\">";
    out += scrubbed(redactor, row.name);
    out += "</td><td>";
    out += scrubbed(redactor, row.sig);
    out += "</td><td class=\"mstat\"><span class=\"mspill ";
    out += cls;
    out += "\">";
    out += escape_html(row.status);
    out += "</span>";
    append_note(out, "pdate", row.note, redactor);
    out += "</td><td class=\"pdate\">";
    out += scrubbed(redactor, display_date(row.day));
    out += "</td></tr>";
  }
}

void render_domain_coverage_rows(std::span<const CountRow> rows, std::string& out) {
  for (const auto& [label, count] : rows) {
    out += "<tr><td>";
    out += escape_html(label);
    out += "</td><td class=\"pdate\">";
    out += std::to_string(count);
    out += "</td></tr>";
  }
}

void render_evidence_items(std::span<const EvidenceEntry> items, std::size_t limit,
                           const qm_policy::Redactor& redactor, std::string& out) {
  for (const EvidenceEntry& item : items.first(std::min(limit, items.size()))) {
    out += "<li><span class=\"ev-d\">";
    out += scrubbed(redactor, display_date(item.date));
    out += "</span><span class=\"ev-l\">";
    out += scrubbed(redactor, item.label);
    out += "</span></li>";
  }
}

void render_problem_items(std::span<const ProblemRow> rows, const qm_policy::Redactor& redactor,
                          std::string& out) {
  for (const ProblemRow& row : rows) {
    out += "<li><span class=\"op-n\">";
    out += tidied(redactor, row.name);
    out += "</span><span class=\"op-d\">";
    out += scrubbed(redactor, display_date(row.day));
    out += "</span>";
    append_note(out, "op-d", row.note, redactor);
    out += "</li>";
  }
}

void render_medication_table_rows(std::span<const MedicationRow> rows,
                                  const qm_policy::Redactor& redactor, std::string& out) {
  for (const MedicationRow& row : rows) {
    out += "<tr><td class=\"mname\">";
    out += scrubbed(redactor, row.name);
    out += "</td><td class=\"msig\">";
    out += scrubbed(redactor, row.sig);
    append_note(out, "pdate", row.note, redactor);
    out += "</td></tr>";
  }
}

void render_allergy_pills(std::span<const DecryptedNode* const> nodes,
                          const qm_policy::Redactor& redactor, std::string& out) {
  for (const DecryptedNode* node : nodes) {
    if (node == nullptr) continue;
    const std::string criticality = text_at(*node, "extensions", "criticality");
    const std::string reaction = text_at(*node, "extensions", "reaction");
    out += "<div class=\"mspill\"><span class=\"mname\">";
    out += tidied(redactor, text_at(*node, "statement", "text"));
    out += "</span>";
    if (!is_blank(criticality)) {
      out += " <span class=\"chip chip-refuted\">";
      out += scrubbed(redactor, criticality);
      out += "</span>";
    }
    if (!is_blank(reaction)) {
      out += " <span class=\"msig\">";
      out += tidied(redactor, reaction);
      out += "</span>";
    }
    out += "</div>";
  }
}

void render_medication_pills(std::span<const DecryptedNode* const> nodes,
                             const qm_policy::Redactor& redactor, std::string& out) {
  for (const DecryptedNode* node : nodes) {
    if (node == nullptr) continue;
    std::string instructions;
    if (auto sig = payload_str_at(*node, {"extensions", "sig"})) {
      instructions = std::move(*sig);
    } else if (auto dosage = payload_str_at(*node, {"extensions", "dosage"})) {
      instructions = std::move(*dosage);
    }
    out += "<div class=\"mspill\"><span class=\"mname\">";
    out += tidied(redactor, text_at(*node, "statement", "text"));
    out += "</span>";
    if (!is_blank(instructions)) {
      out += " <span class=\"msig\">";
      out += tidied(redactor, instructions);
      out += "</span>";
    }
    out += "</div>";
  }
}

void render_condition_pills(std::span<const DecryptedNode* const> nodes,
                            const qm_policy::Redactor& redactor, std::string& out) {
  for (const DecryptedNode* node : nodes) {
    if (node == nullptr) continue;
    out += "<div class=\"mspill\"><span class=\"mname\">";
    out += tidied(redactor, text_at(*node, "statement", "text"));
    out += "</span></div>";
  }
}

void render_document_pages(std::span<const std::string> bodies, std::string_view closing,
                           std::string& out) {
  for (const std::string& body : bodies) {
    out += "<article class=\"page\">";
    out += body;
    out += closing;
    out += "</article>";
  }
}

}  // namespace qm_vault
