// Rendering a filled form into a document. `NullPdfGenerator` stands in for a
// real renderer: four lines "%PDF-stub", "Form: <name>", "Fields: <count>",
// "%%EOF" joined by a line feed, none after the last.
//
// Thread safety: the placeholder is stateless.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qm_transport/share.h"

namespace qm_transport {

class PdfGenerator {
 public:
  virtual ~PdfGenerator() = default;
  // The document bytes of the form.
  virtual std::string generate(std::string_view form_name,
                               const std::vector<FilledField>& fields) const = 0;
};

class NullPdfGenerator final : public PdfGenerator {
 public:
  std::string generate(std::string_view form_name,
                       const std::vector<FilledField>& fields) const override;
};

}  // namespace qm_transport
