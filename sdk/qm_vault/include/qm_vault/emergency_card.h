// The emergency card: a one-page printable HTML document, "Emergency Health
// Card", with the person's name, age and sex, blood type, allergies, current
// medications, active conditions and emergency contact, laid out for a
// Letter-size page.
//
// Two copies exist. The normal copy shows the person as recorded. The
// de-identified copy replaces the name (a keyed pseudonym, initials or a
// placeholder), generalises the age, withholds the emergency contact and
// scrubs the account holder's names and common identifiers from the listed
// items' texts.
//
// Every free text is escaped; the page holds no script. A lookup that fails
// behind a shown value reads "unavailable", never "not recorded".
#pragma once

#include <cstdint>
#include <string>

#include "qm_base/env.h"
#include "qm_vault/emergency_selection.h"

namespace qm_vault::emergency {

enum class NameStyle : std::uint8_t { Pseudonym, Initials, Placeholder };

// The options of the vault's printable documents.
struct HtmlRenderOptions {
  // Printed (escaped) as the generation time when non-blank; otherwise the
  // current UTC time as "%Y-%m-%d %H:%M UTC".
  std::string generated_at;
  bool deidentify = false;
  // Read only when deidentify is on.
  NameStyle name_style = NameStyle::Pseudonym;
};

// The label under which the pseudonym key is derived from the vault key.
inline constexpr std::string_view kPseudonymKeyLabel = "qm-vault/emergency-card/pseudonym/v1";

// The complete HTML document. Fails with the VaultError of the Claim query,
// the Person query, or (de-identified copy) the name listing; no partial
// document.
[[nodiscard]] VaultResult<std::string> render_emergency_card_html(
    EmergencyRecords& records, const HtmlRenderOptions& options,
    const qm_base::Env& env = qm_base::Env::system());

}  // namespace qm_vault::emergency
