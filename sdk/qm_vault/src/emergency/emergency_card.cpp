// Renders the emergency card page from the shared emergency selection.
#include "qm_vault/emergency_card.h"

#include <fmt/format.h>

#include "emergency/card_stylesheet.h"
#include "emergency/person_text.h"
#include "qm_base/time.h"
#include "qm_policy/deident.h"
#include "qm_vault/patient.h"

namespace qm_vault::emergency {

namespace {

using detail::escape_html;
using detail::is_blank;
using detail::tidy_prose;

std::string text_member(const qm_base::Json& object, std::string_view key) {
  auto text = qm_base::get_str(object, key);
  return text ? std::string(*text) : std::string();
}

const qm_base::Json& extensions_of(const DecryptedNode& node) {
  static const qm_base::Json kNone;
  const qm_base::Json* extensions = qm_base::get_member(node.payload, "extensions");
  return extensions != nullptr ? *extensions : kNone;
}

std::string statement_text(const DecryptedNode& node) {
  const qm_base::Json* statement = qm_base::get_member(node.payload, "statement");
  return statement != nullptr ? text_member(*statement, "text") : std::string();
}

std::string note(std::string_view text) {
  return fmt::format("<div class=\"nochart\">{}</div>", text);
}

std::string pill_name(const qm_policy::Redactor& redactor, std::string_view text) {
  return fmt::format("<span class=\"mname\">{}</span>",
                     escape_html(redactor.scrub(tidy_prose(text))));
}

std::string now_minutes(const qm_base::Env& env) {
  auto time = qm_base::civil_from_unix(env.now());
  if (!time) return {};
  return fmt::format("{} {:02}:{:02} UTC", qm_base::format_ymd(time->date), time->hour,
                     time->minute);
}

std::string shown_name(const std::string& name, const HtmlRenderOptions& options,
                       const qm_policy::Redactor& redactor, const EmergencyRecords& records) {
  if (!options.deidentify) return redactor.scrub(name);
  switch (options.name_style) {
    case NameStyle::Pseudonym: {
      const auto key = records.vault_secret(kPseudonymKeyLabel);
      return detail::patient_pseudonym(name, key.span());
    }
    case NameStyle::Initials:
      return detail::name_initials(name);
    case NameStyle::Placeholder:
      break;
  }
  return "[PATIENT]";
}

}  // namespace

VaultResult<std::string> render_emergency_card_html(EmergencyRecords& records,
                                                    const HtmlRenderOptions& options,
                                                    const qm_base::Env& env) {
  QM_TRY_ASSIGN(EmergencyNodes nodes, emergency_node_queries(records));
  const std::optional<DecryptedNode> view = patient::patient_view(nodes.persons);

  const std::string name = emergency_display_name(view);
  const std::string date_of_birth = view ? detail::person_date_of_birth(view->payload) : "";
  const std::string sex = view ? detail::person_sex(view->payload) : "";
  // A failed lookup must not read as a healthy "not recorded".
  const auto blood_type = person_blood_type(view, records);
  const std::string contact = view ? text_member(extensions_of(*view), "emergency_contact") : "";
  const qm_base::CivilDate today =
      qm_base::CivilDate::from_unix_ms(env.now().unix_millis().value_or(0));
  std::string age_sex = detail::age_sex_line(date_of_birth, sex, today);

  std::vector<std::string> names;
  if (options.deidentify) {
    QM_TRY_ASSIGN(names, records.names_to_scrub());
  }
  const qm_policy::Redactor redactor(names, options.deidentify);

  std::string banner_name = shown_name(name, options, redactor, records);
  if (options.deidentify) age_sex = detail::deidentify_age_sex(age_sex);
  banner_name = escape_html(banner_name);
  age_sex = escape_html(age_sex);

  std::string blood_text = "unavailable";
  if (blood_type) {
    // A free text of the record like any other: the de-identified copy scrubs it.
    blood_text = (*blood_type && !is_blank(**blood_type))
                     ? escape_html(redactor.scrub(**blood_type))
                     : std::string("not recorded");
  }

  std::string allergies;
  for (const DecryptedNode* claim : allergy_claims(nodes.claims)) {
    const qm_base::Json& extensions = extensions_of(*claim);
    allergies += "<div class=\"mspill\">" + pill_name(redactor, statement_text(*claim));
    const std::string criticality = text_member(extensions, "criticality");
    if (!is_blank(criticality)) {
      allergies += fmt::format(" <span class=\"chip chip-refuted\">{}</span>",
                               escape_html(redactor.scrub(tidy_prose(criticality))));
    }
    const std::string reaction = text_member(extensions, "reaction");
    if (!is_blank(reaction)) {
      allergies += fmt::format(" <span class=\"msig\">{}</span>",
                               escape_html(redactor.scrub(tidy_prose(reaction))));
    }
    allergies += "</div>";
  }
  if (allergies.empty()) allergies = note("No allergies recorded — confirm with the individual.");

  std::string medications;
  for (const auto& claim : medication_claims(nodes.claims)) {
    const qm_base::Json& extensions = extensions_of(claim);
    medications += "<div class=\"mspill\">" + pill_name(redactor, statement_text(claim));
    std::string dosing;
    if (auto sig = qm_base::get_str(extensions, "sig")) {
      dosing = std::string(*sig);
    } else {
      dosing = text_member(extensions, "dosage");
    }
    if (!is_blank(dosing)) {
      medications += fmt::format(" <span class=\"msig\">{}</span>",
                                 escape_html(redactor.scrub(tidy_prose(dosing))));
    }
    medications += "</div>";
  }
  if (medications.empty()) medications = note("No active medications recorded.");

  std::string conditions;
  for (const auto& claim : condition_claims(nodes.claims)) {
    conditions += "<div class=\"mspill\">" + pill_name(redactor, statement_text(claim)) + "</div>";
  }
  if (conditions.empty()) conditions = note("No active conditions recorded.");

  std::string contact_html;
  if (is_blank(contact)) {
    contact_html = note("No emergency contact on file.");
  } else if (options.deidentify) {
    contact_html = note("Emergency contact on file; withheld from the de-identified copy.");
  } else {
    contact_html = "<div class=\"mspill\">" + pill_name(redactor, contact) + "</div>";
  }

  const std::string generated =
      is_blank(options.generated_at) ? now_minutes(env) : options.generated_at;

  std::string html;
  html.reserve(16 * 1024);
  html += "<!doctype html>\n<html lang=\"en\"><head>\n";
  html += "<meta charset=\"utf-8\"/>\n";
  html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n";
  html += "<title>Emergency Health Card</title>\n";
  html += "<style>";
  html += detail::kCardStylesheet;
  html += "</style>\n</head><body>\n";
  html += "<article class=\"page\">";
  html +=
      "<header class=\"mast\"><div class=\"mast-brand\"><div class=\"mast-txt\">"
      "<div class=\"mast-kicker\">Corvalis&#8482;</div>"
      "<div class=\"mast-title\">Emergency Health Card <span class=\"mast-beta\">Beta</span></div>"
      "<div class=\"mast-sub\">Critical health information for emergency care</div>"
      "</div></div><div class=\"mast-cds\">Emergency</div></header>";
  html += fmt::format(
      "<div class=\"banner\"><div class=\"banner-main\"><div class=\"b-name\">{}</div>"
      "<div class=\"b-meta\"><span>{}</span><span class=\"sep\">·</span>"
      "<span class=\"b-status\">Blood type {}</span></div></div></div>",
      banner_name, age_sex, blood_text);
  html += "<section class=\"box box-allergy\"><div class=\"box-h\">⚠ Allergies</div>" + allergies +
          "</section>";
  html += "<section class=\"box\"><div class=\"box-h\">Current medications</div>" + medications +
          "</section>";
  html += "<section class=\"box\"><div class=\"box-h\">Active conditions</div>" + conditions +
          "</section>";
  html += "<section class=\"box\"><div class=\"box-h\">Emergency contact</div>" + contact_html +
          "</section>";
  html += fmt::format(
      "<div class=\"pagefoot\"><span class=\"ff-brand\">Zephrane · Corvalis&#8482;</span>"
      "<span class=\"ff-disc\">Emergency information — verify with the individual when "
      "possible</span><span class=\"ff-ts\">generated {}</span></div>",
      escape_html(generated));
  html += "</article>\n</body></html>";
  return html;
}

}  // namespace qm_vault::emergency
