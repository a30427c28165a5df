// The redactor and the policy gate's context redaction on outside text. The
// input is split at its first NUL: the part before is a ";"-separated list of
// the person's names (at most four), the part after the text, or JSON text,
// to redact. A disabled redactor changes nothing, and the gate's redaction of
// a context it read is idempotent.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "qm_policy/deident.h"
#include "qm_policy/policy_gate.h"

namespace {

std::vector<std::string> names_of(std::string_view list) {
  std::vector<std::string> names;
  while (!list.empty() && names.size() < 4) {
    const std::size_t comma = list.find(';');
    names.emplace_back(list.substr(0, comma));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [names_text, text] = qm_fuzz::split_at_nul(qm_fuzz::text_of(data, size));

  const qm_policy::Redactor redactor(names_of(names_text), true);
  (void)redactor.scrub(text);
  (void)redactor.scrub(names_text);
  if (auto scrubbed = redactor.scrub_json_text(text)) {
    // What was scrubbed is valid JSON of nlohmann's own; writing it must not throw.
    (void)scrubbed->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }

  const qm_policy::Redactor disabled(names_of(names_text), false);
  FUZZ_CHECK(disabled.scrub(text) == text);

  static const qm_policy::PolicyGate gate = qm_policy::PolicyGate::with_defaults();
  if (auto redacted = gate.redact_context_text(text)) {
    // Redaction only replaces member values: it is idempotent.
    FUZZ_CHECK(gate.redact_context(*redacted) == *redacted);
  }
  return 0;
}
