// Readers of the registry projection's node and edge texts and of a recovery
// kit's payload.
#include "qm_vault/input_records.h"

#include "qm_base/json_record.h"
#include "qm_base/secret.h"

namespace qm_vault {

namespace {

// The byte offset just past the first top-level array or object of `text`,
// or none when the text does not start with one that closes.
std::optional<std::size_t> first_container_end(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() &&
         (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r')) {
    ++pos;
  }
  if (pos == text.size() || (text[pos] != '[' && text[pos] != '{')) return std::nullopt;
  std::size_t depth = 0;
  bool in_string = false;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (in_string) {
      if (c == '\\') {
        ++pos;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (--depth == 0) return pos + 1;
    }
  }
  return std::nullopt;
}

// Reads one record list, naming text after a complete array "trailing
// characters" with its position.
template <class T>
qm_base::Result<T, qm_base::JsonError> read_whole(std::string_view text) {
  auto read = qm_base::read_json_text<T>(text);
  if (read || read.error().kind != qm_base::JsonErrorKind::Syntax) return read;
  const auto end = first_container_end(text);
  if (!end || !qm_base::parse_json(text.substr(0, *end))) return read;
  std::size_t line = 1;
  std::size_t column = 0;
  std::size_t pos = *end;
  while (pos < text.size() &&
         (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r')) {
    ++pos;
  }
  for (std::size_t i = 0; i <= pos && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return qm_base::make_unexpected(qm_base::JsonError(
      qm_base::JsonErrorKind::Syntax,
      "trailing characters at line " + std::to_string(line) + " column " + std::to_string(column)));
}

}  // namespace

KitPayload& KitPayload::operator=(const KitPayload& other) {
  if (this != &other) {
    wipe_words();
    v = other.v;
    kit_id = other.kit_id;
    created_at = other.created_at;
    key_epoch = other.key_epoch;
    phrase_version = other.phrase_version;
    words = other.words;
  }
  return *this;
}

KitPayload& KitPayload::operator=(KitPayload&& other) noexcept {
  if (this != &other) {
    wipe_words();
    v = other.v;
    kit_id = std::move(other.kit_id);
    created_at = other.created_at;
    key_epoch = other.key_epoch;
    phrase_version = other.phrase_version;
    words = std::move(other.words);
    other.words.clear();
  }
  return *this;
}

KitPayload::~KitPayload() { wipe_words(); }

void KitPayload::wipe_words() noexcept {
  for (auto& word : words) qm_base::wipe(word);
}

qm_base::Result<std::vector<InputNode>, qm_base::JsonError> read_input_nodes(
    std::string_view text) {
  return read_whole<std::vector<InputNode>>(text);
}

qm_base::Result<std::vector<InputEdge>, qm_base::JsonError> read_input_edges(
    std::string_view text) {
  return read_whole<std::vector<InputEdge>>(text);
}

qm_base::Result<KitPayload, qm_base::JsonError> read_kit_payload(
    std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto read = read_whole<KitPayload>(text);
  if (read) return read;
  qm_base::JsonError error = std::move(read).error();
  // Type and value errors quote the offending value, which may be a word.
  using K = qm_base::JsonErrorKind;
  if (error.kind == K::InvalidType || error.kind == K::InvalidValue ||
      error.kind == K::UnknownVariant) {
    qm_base::wipe(error.detail);
    error.detail = "a value of the kit payload, expected another type or range";
  }
  return qm_base::make_unexpected(std::move(error));
}

}  // namespace qm_vault
