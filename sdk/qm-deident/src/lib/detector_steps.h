// The passes of the identifier detector, shared by its source files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qm_deident/records.h"

namespace qm_deident::detector {

// Fixed patterns: social security, telephone, e-mail, postal codes, web and
// IP addresses, identifier words and long digit runs. `lower` is the
// ASCII-lower-cased copy of `text`.
void find_ssns(std::string_view text, std::vector<DeidentSpan>& spans);
void find_phones(std::string_view text, std::vector<DeidentSpan>& spans);
void find_international_phones(std::string_view text, std::vector<DeidentSpan>& spans);
void find_emails(std::string_view text, std::vector<DeidentSpan>& spans);
void find_postal_codes(std::string_view text, std::vector<DeidentSpan>& spans);
void find_urls(std::string_view text, std::string_view lower, std::vector<DeidentSpan>& spans);
void find_ipv4(std::string_view text, std::vector<DeidentSpan>& spans);
void find_identifier_words(std::string_view text, std::vector<DeidentSpan>& spans);
void find_long_digit_runs(std::string_view text, std::vector<DeidentSpan>& spans);

// Names after cue words and labels (main list).
void find_cued_names(std::string_view text, std::string_view lower,
                     std::vector<DeidentSpan>& spans);
// Contents of XML name and address elements (element list).
void find_xml_elements(std::string_view text, std::string_view lower,
                       std::vector<DeidentSpan>& spans);
// Known identifiers, whole and word by word (known-identifier list).
void find_known_identifiers(std::string_view text, const std::vector<std::string>& known,
                            std::vector<DeidentSpan>& spans);

}  // namespace qm_deident::detector
