// An encounter note from outside, as the page and as the scrubbed JSON: the
// input is the note's JSON text. The page, identified and de-identified,
// passes the shared page checks; the scrubbed JSON reads back as JSON and,
// de-identified, holds no planted name. A note that is refused is refused by
// both with a reason.
#include "page_nodes.h"
#include "qm_vault/encounter_note.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view note = qm_fuzz::text_of(data, size);
  const std::vector<std::string> names = {std::string(qm_fuzz::kPlantedName)};
  for (const bool deidentify : {false, true}) {
    qm_vault::encounter_note::EncounterNoteOptions options;
    options.generated_at_label = "2026-10-13 09:30 UTC";
    options.scrub_names = names;
    options.deidentify = deidentify;
    auto page = qm_vault::encounter_note::render_encounter_note_html(note, options);
    if (page) {
      qm_fuzz::check_page(*page, deidentify);
    } else {
      FUZZ_CHECK(!page.error().message().empty());
    }
    auto scrubbed = qm_vault::encounter_note::scrub_note_json(note, deidentify, names);
    FUZZ_CHECK(scrubbed.has_value() || !page.has_value());
    if (scrubbed) {
      FUZZ_CHECK(qm_base::parse_json(*scrubbed).has_value());
      if (deidentify) qm_fuzz::check_no_planted_name(*scrubbed);
    }
  }
  return 0;
}
