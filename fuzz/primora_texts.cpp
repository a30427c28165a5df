// A Primora run on outside text: the run state the application hands back and
// the texts a document or the Primora service supplies. The input is split at
// its first NUL: the part before is a run state's JSON text, the part after
// a document. A state that reads writes itself back unchanged; its
// de-identification's spans rebuild the output from the document;
// re-identification and the token searches take any text.
#include "qm_deident/primora_texts.h"

#include <string>
#include <vector>

#include "fuzz_check.h"
#include "qm_deident/entry_points.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [state_text, text] = qm_fuzz::split_at_nul(qm_fuzz::text_of(data, size));
  (void)qm_deident::primora::carries_tokens(text);
  (void)qm_deident::primora::doc_tokens(text);
  (void)qm_deident::server_token_regions(text);
  auto state = qm_deident::primora::run_state_from_json(state_text);
  if (!state) return 0;
  const std::string json = qm_deident::primora::run_state_to_json(*state);
  auto again = qm_deident::primora::run_state_from_json(json);
  FUZZ_CHECK(again.has_value() && qm_deident::primora::run_state_to_json(*again) == json);

  const auto t = qm_deident::primora::deidentify(*state, text, {"John Smith"});
  std::string rebuilt;
  std::size_t last = 0;
  for (const auto& s : t.spans) {
    FUZZ_CHECK(last <= s.start && s.start <= s.end && s.end <= text.size());
    FUZZ_CHECK(s.original == text.substr(s.start, s.end - s.start));
    rebuilt.append(text.substr(last, s.start - last));
    rebuilt += s.replacement;
    last = s.end;
  }
  rebuilt.append(text.substr(last));
  FUZZ_CHECK(rebuilt == t.text);
  (void)qm_deident::primora::reidentify(t.text, t.spans);
  (void)qm_deident::primora::reidentify(text, t.spans);
  (void)qm_deident::verify_relative_strict(t.text, {});
  return 0;
}
