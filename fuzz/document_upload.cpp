// Uploaded documents and inline storage URIs. Any bytes get a file type, a
// content hash and a Document node. A data URI that reads builds back into a
// URI that reads to the same bytes (and MIME type, when it holds no comma),
// and a file name keeps no directory.
#include <string>

#include "fuzz_check.h"
#include "qm_base/time.h"
#include "qm_ingestion/document_ingest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = qm_fuzz::bytes_of(data, size);
  const std::string_view text = qm_fuzz::text_of(data, size);

  (void)qm_ingestion::detect_file_type(bytes);
  (void)qm_ingestion::document_kind_for(bytes, "application/octet-stream");
  FUZZ_CHECK(qm_ingestion::content_hash(bytes).size() == 71);

  const auto [name, rest] = qm_fuzz::split_at_nul(text);
  const std::string_view base = qm_ingestion::file_base_name(name);
  FUZZ_CHECK(base.find('/') == std::string_view::npos);
  FUZZ_CHECK(base.find('\\') == std::string_view::npos);
  const qm_base::FixedClock clock = qm_base::FixedClock::at_unix_millis(1700000000000);
  auto node =
      qm_ingestion::create_document_node(qm_fuzz::bytes_of(data + name.size(), size - name.size()),
                                         "application/pdf", name, "issuer", "subject", clock);
  FUZZ_CHECK(node.has_value());

  if (auto uri = qm_ingestion::parse_inline_storage_uri(text)) {
    const auto& [mime, decoded] = *uri;
    const std::string built = qm_ingestion::build_inline_storage_uri(decoded, mime.value_or(""));
    auto again = qm_ingestion::parse_inline_storage_uri(built);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->second == decoded);
    if (!mime || mime->find(',') == std::string::npos) FUZZ_CHECK(again->first == mime);
  }
  return 0;
}
