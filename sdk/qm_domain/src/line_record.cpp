// JSON form of the history index line records.
//
// Lines are stored inside history index records and exchanged with the core
// interface, so the form is fixed: fields by name (or by position in the
// array form), absent optionals and empty lists left out on writing, and an
// `EntryKind` as its text. The records are declared in the header; these are
// the named entry points callers use.
#include "qm_domain/line_record.h"

#include <algorithm>

#include "entry_kind_texts.h"

namespace qm_domain {
namespace {

// The declared texts are the stored texts `entry_kind_text` gives.
constexpr bool entry_kind_tables_agree() {
  const auto& table = qm_base::EnumTexts<EntryKind>::table;
  if (std::size(table) != kEntryKindTexts.size()) return false;
  for (std::size_t i = 0; i < kEntryKindTexts.size(); ++i) {
    if (table[i].text != kEntryKindTexts[i] || static_cast<std::size_t>(table[i].value) != i) {
      return false;
    }
  }
  return true;
}
static_assert(entry_kind_tables_agree());

}  // namespace

qm_base::Json serialize(EntryKind kind) { return qm_base::to_json_value(kind); }
qm_base::Json serialize(const LineCoding& coding) { return qm_base::to_json_value(coding); }
qm_base::Json serialize(const LinePlacement& placement) {
  return qm_base::to_json_value(placement);
}
qm_base::Json serialize(const LineClaim& claim) { return qm_base::to_json_value(claim); }
qm_base::Json serialize(const IndexContent& content) { return qm_base::to_json_value(content); }
qm_base::Json serialize(const IndexLine& line) { return qm_base::to_json_value(line); }

void write_json(qm_base::JsonWriter& writer, const LineCoding& coding) {
  qm_base::write_json(writer, coding);
}
void write_json(qm_base::JsonWriter& writer, const LinePlacement& placement) {
  qm_base::write_json(writer, placement);
}
void write_json(qm_base::JsonWriter& writer, const LineClaim& claim) {
  qm_base::write_json(writer, claim);
}
void write_json(qm_base::JsonWriter& writer, const IndexContent& content) {
  qm_base::write_json(writer, content);
}
void write_json(qm_base::JsonWriter& writer, const IndexLine& line) {
  qm_base::write_json(writer, line);
}

}  // namespace qm_domain
