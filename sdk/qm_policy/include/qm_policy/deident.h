// The text redactor: removes a person's names and a fixed set of identifiers
// from texts the core renders for display, printing or export.
//
// A `Redactor` is made with the person's known names. `scrub` replaces every
// whole-word occurrence of a name (or of a part of one) by "[name]", then
// social security and telephone numbers, e-mail addresses, record and account
// numbers, street addresses and titled provider names by "[ssn]", "[phone]",
// "[email]", "[mrn]", "[address]" and "[provider]". `scrub_json` does the same
// to every string of a JSON value, and runs object keys through the names
// only, numbering keys that come out equal ("[name]", "[name] (2)", ...).
//
// A pattern that cannot finish matching (a match limit, or text that is not
// UTF-8) does not let the text through: the whole text becomes that
// pattern's replacement. Nothing here reports an error except the reading of
// JSON text.
//
// Thread safety: a Redactor is immutable after construction and may be used
// from many threads at once; the fixed patterns are built once per process on
// first use.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "qm_base/regex.h"
#include "qm_base/result.h"
#include "qm_policy/error.h"

namespace qm_policy {

class Redactor {
 public:
  // Collects name terms: each trimmed name, and each piece of more than two
  // characters between white space and commas; terms shorter than three bytes
  // are dropped, the rest ordered longest first (ties keep their order) and
  // repeated terms (compared in lower case) kept once. A term whose pattern
  // does not compile is left out. With `enabled` off the redactor changes
  // nothing.
  Redactor(const std::vector<std::string>& names, bool enabled);

  // The text with names and fixed identifiers replaced; a copy of it when
  // the redactor is disabled.
  std::string scrub(std::string_view text) const;

  // Scrubs every string of `value` in place and renames object keys that hold
  // a name (see above). Works without recursion, whatever the nesting.
  void scrub_json(nlohmann::json& value) const;
  // Reads JSON text with the strict reader (nesting at most 128, no repeated
  // keys) and returns it scrubbed. Returns InvalidJson when the text is
  // refused.
  qm_base::Result<nlohmann::json, PolicyError> scrub_json_text(std::string_view json_text) const;

  bool enabled() const noexcept { return enabled_; }
  // The name terms in the order they are applied.
  const std::vector<std::string>& name_terms() const noexcept { return terms_; }

 private:
  // The text with name terms replaced (the first step of scrub).
  std::string scrub_names(std::string_view text) const;

  std::vector<std::string> terms_;
  std::vector<qm_base::Regex> name_patterns_;
  bool enabled_ = false;
};

}  // namespace qm_policy
