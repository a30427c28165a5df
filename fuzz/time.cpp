// RFC 3339 date-times and civil dates from outside. What parses must format
// to a text that parses back to the same instant or date.
#include "qm_base/time.h"

#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qm_fuzz::text_of(data, size);

  if (auto parsed = qm_base::parse_rfc3339(text)) {
    FUZZ_CHECK(parsed->instant.nanos < 1'000'000'000u);
    FUZZ_CHECK(parsed->offset_seconds % 60 == 0);
    const std::int32_t offset_minutes = parsed->offset_seconds / 60;
    FUZZ_CHECK(offset_minutes >= -1439 && offset_minutes <= 1439);
    (void)parsed->unix_millis();
    auto printed = qm_base::format_rfc3339(parsed->instant, qm_base::SecondsFormat::Nanos,
                                           parsed->zulu, offset_minutes);
    FUZZ_CHECK(printed.has_value());
    auto again = qm_base::parse_rfc3339(*printed);
    if (!again) {
      // A leap second at the end of year 9999 is an instant of year 10000,
      // which the four-digit form cannot carry.
      FUZZ_CHECK(printed->front() == '+' || printed->front() == '-');
      return 0;
    }
    FUZZ_CHECK(again->instant == parsed->instant);
    FUZZ_CHECK(again->offset_seconds == parsed->offset_seconds);
    auto local = qm_base::civil_from_unix(parsed->instant, parsed->offset_seconds);
    FUZZ_CHECK(local.has_value());
    FUZZ_CHECK(qm_base::is_valid_date(local->date));
  }

  for (auto form : {qm_base::YearForm::FourDigits, qm_base::YearForm::Signed}) {
    auto date = qm_base::parse_ymd(text, form);
    if (!date) continue;
    FUZZ_CHECK(qm_base::is_valid_date(*date));
    const std::string printed = qm_base::format_ymd(*date);
    if (form == qm_base::YearForm::FourDigits) FUZZ_CHECK(printed == text);
    auto again = qm_base::parse_ymd(printed, qm_base::YearForm::Signed);
    FUZZ_CHECK(again.has_value() && *again == *date);
    if (auto days = qm_base::days_from_civil(*date)) {
      FUZZ_CHECK(qm_base::civil_from_days(*days) == *date);
      (void)qm_base::weekday_from_days(*days);
      (void)qm_base::unix_millis_from_days(*days);
    }
  }
  return 0;
}
