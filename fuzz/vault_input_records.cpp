// Registry node and edge texts and decrypted recovery kit bytes, read as the
// vault reads them from outside. No input crashes a reader, and no kit
// reading error quotes a value: only field names (in backquotes), lengths and
// positions, so a recovery word cannot leak through it.
#include "fuzz_check.h"
#include "qm_vault/input_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qm_fuzz::text_of(data, size);
  (void)qm_vault::read_input_nodes(text);
  (void)qm_vault::read_input_edges(text);
  auto kit = qm_vault::read_kit_payload(qm_fuzz::bytes_of(data, size));
  if (!kit) FUZZ_CHECK(kit.error().message().find('"') == std::string::npos);
  return 0;
}
