// JSON text from outside: the strict reader, the duplicate-recording reader,
// the writer and pointer lookup. What parses must print as text that parses
// back to the same value.
#include "fuzz_check.h"
#include "qm_base/json.h"
#include "qm_base/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qm_fuzz::text_of(data, size);

  auto strict = qm_base::parse_json(text);
  auto recorded = qm_base::parse_json_recording_duplicates(text);
  // The two readers differ only in how they treat a repeated key.
  if (strict) {
    FUZZ_CHECK(recorded.has_value());
    FUZZ_CHECK(recorded->duplicates.empty());
    FUZZ_CHECK(recorded->value == *strict);
  }
  if (!recorded) {
    FUZZ_CHECK(!strict.has_value());
    return 0;
  }
  FUZZ_CHECK(strict.has_value() == recorded->duplicates.empty());

  const qm_base::Json& value = recorded->value;
  const std::string printed = qm_base::json_text(value);
  FUZZ_CHECK(qm_base::is_valid_utf8(printed));
  auto again = qm_base::parse_json(printed);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == value);
  FUZZ_CHECK(qm_base::json_text(*again) == printed);
  // Verbatim keys (an old signed form) need not read back when a key holds a
  // character that needs escaping; they must only be written.
  (void)qm_base::json_text(value, qm_base::JsonKeys::kVerbatim);

  // A pointer to every member of the top level finds that member.
  if (const auto* object = qm_base::as_object(value)) {
    for (const auto& [key, member] : *object) {
      std::string pointer;  // "/" and the escaped key
      qm_base::append_json_pointer_token(pointer, key);
      FUZZ_CHECK(qm_base::json_pointer(value, pointer) == &member);
      FUZZ_CHECK(qm_base::get_member(value, key) == &member);
    }
  }
  // Every string in the input doubles as a pointer to try.
  if (const auto* array = qm_base::as_array(value)) {
    for (const auto& element : *array) {
      if (auto s = qm_base::as_str(element)) (void)qm_base::json_pointer(value, *s);
    }
  }
  return 0;
}
