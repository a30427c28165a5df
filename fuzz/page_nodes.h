// What the printable-page targets share: the fuzz input read as a JSON array
// of vault nodes ({"node_type", "status", "payload", ...}), the person name
// planted in the names to scrub, and the checks every page must pass: no
// script element, no event-handler attribute, no markup taken from the
// input, and (de-identified) no planted name.
#pragma once

#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "qm_base/json.h"
#include "qm_vault_core/records.h"

namespace qm_fuzz {

// At most this many nodes are read from one input, so that a run stays short.
inline constexpr std::size_t kMaxPageNodes = 64;

// The person's name the de-identified pages must not show; seeds and
// dictionaries plant it (and its parts) in payload texts.
inline constexpr std::string_view kPlantedName = "Quorvenna Blythe";
inline constexpr std::string_view kPlantedNameParts[] = {"quorvenna", "blythe"};

// An element the page builders never write: when it shows up in a page,
// input text reached the page without being escaped.
inline constexpr std::string_view kPlantedTag = "<qmark";

// The nodes of the input, or none when it is not an array of at most
// kMaxPageNodes objects. Missing fields take plain defaults; the status
// defaults to "active".
inline std::optional<std::vector<qm_vault_core::DecryptedNode>> page_nodes(std::string_view text) {
  auto parsed = qm_base::parse_json(text);
  if (!parsed || !parsed->is_array() || parsed->size() > kMaxPageNodes) return std::nullopt;
  std::vector<qm_vault_core::DecryptedNode> nodes;
  for (const auto& item : *parsed) {
    if (!item.is_object()) return std::nullopt;
    auto text_of_member = [&item](const char* key, std::string fallback) {
      const auto it = item.find(key);
      return it != item.end() && it->is_string() ? it->get<std::string>() : fallback;
    };
    qm_vault_core::DecryptedNode node;
    node.node_id = text_of_member("node_id", "n" + std::to_string(nodes.size()));
    node.node_type = text_of_member("node_type", "");
    node.node_class = text_of_member("node_class", "");
    node.status = text_of_member("status", "active");
    node.schema_version = text_of_member("schema_version", "");
    if (const auto it = item.find("payload"); it != item.end()) node.payload = *it;
    if (const auto it = item.find("created_at"); it != item.end() && it->is_number_integer()) {
      node.created_at = it->get<std::int64_t>();
    }
    if (const auto it = item.find("source_kind"); it != item.end() && it->is_string()) {
      node.source_kind = it->get<std::string>();
    }
    nodes.push_back(std::move(node));
  }
  return nodes;
}

// The nodes of one type, in input order; `active_only` keeps status "active".
inline std::vector<qm_vault_core::DecryptedNode> nodes_of_type(
    const std::vector<qm_vault_core::DecryptedNode>& nodes, std::string_view type,
    bool active_only) {
  std::vector<qm_vault_core::DecryptedNode> out;
  for (const auto& node : nodes) {
    if (node.node_type == type && (!active_only || node.status == "active")) out.push_back(node);
  }
  return out;
}

inline std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Whether the character before or after a match continues the word, as the
// redactor's Unicode word boundaries see it: ASCII letters, digits and "_",
// and any other character but the common punctuation and spaces (Latin-1
// signs, general punctuation, CJK punctuation, "×" and "÷").
inline bool continues_word(std::uint32_t c) {
  if (c < 0x80) return std::isalnum(static_cast<int>(c)) != 0 || c == '_';
  if (c <= 0xBF) return c == 0xAA || c == 0xB5 || c == 0xBA;
  if (c == 0xD7 || c == 0xF7) return false;
  if (c >= 0x2000 && c <= 0x206F) return false;
  if (c >= 0x3000 && c <= 0x303F) return false;
  return true;
}

// The code point that starts at `at` (a stray byte reads as itself), and the
// one that ends just before `at`.
inline std::uint32_t code_point_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return i < text.size() ? static_cast<std::uint32_t>(static_cast<unsigned char>(text[i])) : 0u;
  };
  const std::uint32_t b0 = byte(at);
  if (b0 < 0xC0) return b0;
  if (b0 < 0xE0) return ((b0 & 0x1F) << 6) | (byte(at + 1) & 0x3F);
  if (b0 < 0xF0) return ((b0 & 0x0F) << 12) | ((byte(at + 1) & 0x3F) << 6) | (byte(at + 2) & 0x3F);
  return ((b0 & 0x07) << 18) | ((byte(at + 1) & 0x3F) << 12) | ((byte(at + 2) & 0x3F) << 6) |
         (byte(at + 3) & 0x3F);
}

inline std::uint32_t code_point_before(std::string_view text, std::size_t at) {
  std::size_t start = at - 1;
  while (start > 0 && at - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  return code_point_at(text, start);
}

// Where `word` (lower case) first stands in `lower` as a whole word; npos
// when it does not.
inline std::size_t whole_word_at(std::string_view lower, std::string_view word) {
  for (auto at = lower.find(word); at != std::string_view::npos; at = lower.find(word, at + 1)) {
    const bool starts = at == 0 || !continues_word(code_point_before(lower, at));
    const std::size_t end = at + word.size();
    const bool ends = end == lower.size() || !continues_word(code_point_at(lower, end));
    if (starts && ends) return at;
  }
  return std::string_view::npos;
}

// Fails the run when a planted name part stands in `text` as a whole word,
// printing the text around it so that the writer that let it through shows.
inline void check_no_planted_name(std::string_view text) {
  const std::string lower = lower_ascii(text);
  for (const auto part : kPlantedNameParts) {
    const std::size_t at = whole_word_at(lower, part);
    if (at != std::string_view::npos) {
      const std::size_t from = at > 200 ? at - 200 : 0;
      const std::string_view around = text.substr(from, 300);
      std::fprintf(stderr, "planted name in: %.*s\n", static_cast<int>(around.size()),
                   around.data());
    }
    FUZZ_CHECK(at == std::string_view::npos);
  }
}

// Whether some tag of the page carries an attribute whose name starts with
// "on". Tags are read as a browser would: a name, then attributes with
// quoted or bare values, up to ">".
inline bool has_event_handler(std::string_view lower) {
  std::size_t i = 0;
  while ((i = lower.find('<', i)) != std::string_view::npos) {
    ++i;
    if (i >= lower.size() || !std::isalpha(static_cast<unsigned char>(lower[i]))) continue;
    while (i < lower.size() && lower[i] != '>' &&
           !std::isspace(static_cast<unsigned char>(lower[i])) && lower[i] != '/') {
      ++i;
    }
    while (i < lower.size() && lower[i] != '>') {
      if (std::isspace(static_cast<unsigned char>(lower[i])) || lower[i] == '/') {
        ++i;
        continue;
      }
      const std::size_t name_start = i;
      while (i < lower.size() && lower[i] != '>' && lower[i] != '=' && lower[i] != '/' &&
             !std::isspace(static_cast<unsigned char>(lower[i]))) {
        ++i;
      }
      if (lower.substr(name_start, 2) == "on") return true;
      while (i < lower.size() && std::isspace(static_cast<unsigned char>(lower[i]))) ++i;
      if (i >= lower.size() || lower[i] != '=') continue;
      ++i;
      while (i < lower.size() && std::isspace(static_cast<unsigned char>(lower[i]))) ++i;
      if (i < lower.size() && (lower[i] == '"' || lower[i] == '\'')) {
        const std::size_t close = lower.find(lower[i], i + 1);
        i = close == std::string_view::npos ? lower.size() : close + 1;
      } else {
        while (i < lower.size() && lower[i] != '>' &&
               !std::isspace(static_cast<unsigned char>(lower[i]))) {
          ++i;
        }
      }
    }
  }
  return false;
}

// The checks every page passes, whatever its input.
inline void check_page(std::string_view page, bool deidentified) {
  FUZZ_CHECK(!page.empty());
  const std::string lower = lower_ascii(page);
  FUZZ_CHECK(lower.find("<script") == std::string::npos);
  FUZZ_CHECK(lower.find(kPlantedTag) == std::string::npos);
  FUZZ_CHECK(!has_event_handler(lower));
  if (deidentified) check_no_planted_name(page);
}

// Builds a printable page from `input` in every mode: identified once, then
// de-identified under each banner label, checking each page. The input gets
// the planted name to scrub, a fixed clock and a fixed patient-code key.
template <typename Input, typename Options, typename Build>
void check_page_modes(Input& input, Build build) {
  input.names = {std::string(kPlantedName)};
  input.now_text = "2026-10-13 09:30 UTC";
  input.today_days = 20739;  // 2026-10-13
  static const std::array<std::uint8_t, 32> kCodeKey = [] {
    std::array<std::uint8_t, 32> key{};
    key.fill(0x42);
    return key;
  }();
  input.code_key = kCodeKey;

  Options options;
  options.generated_at = "2026-10-13 09:30 UTC";
  check_page(build(input, options), false);
  options.deidentify = true;
  for (const std::uint8_t mode : {0, 1, 2}) {
    options.label_mode = mode;
    check_page(build(input, options), true);
  }
}

}  // namespace qm_fuzz
