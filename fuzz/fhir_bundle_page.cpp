// A page of search results from a FHIR server: the Bundle record, its paging
// reads, the pager's origin check, and the issuer allowlist on the addresses
// the page names. An address the pager admits is the page's own next link
// and always has the server's origin.
#include <string>

#include "fuzz_check.h"
#include "qm_base/json_record.h"
#include "qm_fhir/resources/bundle.h"
#include "qm_fhir/smart/issuer_allowlist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qm_fuzz::text_of(data, size);
  static const qm_fhir::smart::IssuerAllowlist allowlist({"fhir.example.org", " A.B/ "});

  auto page = qm_base::read_json_text<qm_fhir::resources::FhirBundle>(text);
  if (!page) {
    (void)allowlist.is_allowed(text);
    (void)qm_fhir::smart::url_origin(text);
    return 0;
  }
  (void)page->entry_resource_types();
  if (const auto next = page->next_page_url()) {
    (void)allowlist.is_allowed(*next);
    (void)qm_fhir::smart::url_origin(*next);
    auto pager =
        qm_fhir::resources::BundlePager::start(allowlist, "https://fhir.example.org/r4", 2);
    FUZZ_CHECK(pager.has_value());
    if (auto followed = pager->next(*page); followed && *followed) {
      FUZZ_CHECK(**followed == *next);
      FUZZ_CHECK(qm_fhir::smart::url_origin(**followed) ==
                 qm_fhir::smart::url_origin("https://fhir.example.org/r4"));
    }
  }
  // What was read writes back and reads again.
  FUZZ_CHECK(qm_base::read_json_text<qm_fhir::resources::FhirBundle>(qm_base::to_json_text(*page))
                 .has_value());
  return 0;
}
