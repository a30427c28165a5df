// A small tour of the core library: it places a few health records into
// health domains and body places, and converts a lab value between units.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qm_domain/health_domain.h"
#include "qm_domain/lab.h"
#include "qm_domain/placement.h"
#include "qm_domain/vocabulary.h"

namespace {

std::string describe(const qm_domain::Placement& placement) {
  if (!placement.is_placed()) return "not placed";
  std::string text = qm_domain::info(placement.primary).label;
  for (auto domain : placement.secondary) text += ", also " + qm_domain::info(domain).label;
  for (auto place : placement.places) text += " @" + std::string(qm_domain::id(place));
  for (const auto& basis : placement.basis) text += "  [" + basis.render() + "]";
  return text;
}

}  // namespace

int main() {
  using nlohmann::json;
  std::puts("Corvalis core: placing a few records\n");

  const std::vector<std::pair<const char*, json>> records = {
      {"Condition: obstructive sleep apnea",
       {{"node_type", "Claim"},
        {"claim_kind", "condition_claim"},
        {"statement",
         {{"text", "Obstructive sleep apnea"},
          {"codings", json::array({{{"system", "http://hl7.org/fhir/sid/icd-10-cm"},
                                    {"code", "G47.33"}}})}}}}},
      {"Signal: resting heart rate", {{"node_type", "Signal"}, {"signal_kind", "resting_heart_rate"}}},
      {"Symptom: lower-back pain",
       {{"node_type", "Claim"},
        {"claim_kind", "symptom_claim"},
        {"statement", {{"text", "Lower-back pain"}}}}},
  };
  for (const auto& [title, payload] : records) {
    std::printf("%-34s %s\n", title, describe(qm_domain::place_node(payload, {})).c_str());
  }

  std::printf("\n%-34s %s\n", "Body site \"left knee\"",
              describe(qm_domain::place_body_site("left knee")).c_str());

  if (auto celsius = qm_domain::convert_value("body_temperature", "degF", "Cel", 98.6)) {
    std::printf("\n98.6 degF body temperature is %.1f Cel\n", *celsius);
  }
  return 0;
}
