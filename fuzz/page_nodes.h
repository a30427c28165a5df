// What the printable-page targets share: the fuzz input read as a JSON array
// of vault nodes ({"node_type", "status", "payload", ...}), the person name
// planted in the names to scrub, and the checks every page must pass: no
// script element, no event-handler attribute, no markup taken from the
// input, and (de-identified) no planted name.
#pragma once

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

inline bool is_word_byte(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Whether `word` (lower case) stands in `lower` as a whole word.
inline bool has_whole_word(std::string_view lower, std::string_view word) {
  for (auto at = lower.find(word); at != std::string_view::npos; at = lower.find(word, at + 1)) {
    const bool starts = at == 0 || !is_word_byte(lower[at - 1]);
    const std::size_t end = at + word.size();
    const bool ends = end == lower.size() || !is_word_byte(lower[end]);
    if (starts && ends) return true;
  }
  return false;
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
  if (deidentified) {
    for (const auto part : kPlantedNameParts) FUZZ_CHECK(!has_whole_word(lower, part));
  }
}

}  // namespace qm_fuzz
