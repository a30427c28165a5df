// The placeholder document renderer.
#include "qm_transport/share_pdf.h"

namespace qm_transport {

std::string NullPdfGenerator::generate(std::string_view form_name,
                                       const std::vector<FilledField>& fields) const {
  return "%PDF-stub\nForm: " + std::string(form_name) +
         "\nFields: " + std::to_string(fields.size()) + "\n%%EOF";
}

}  // namespace qm_transport
