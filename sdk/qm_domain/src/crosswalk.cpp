// Code crosswalks: parsing of the embedded crosswalk documents and the three
// questions asked of them (accepts, lookup, knows). See crosswalk.h.
#include "qm_domain/crosswalk.h"

#include <qm_base/result.h>
#include <qm_base/unicode.h>

#include "json_util.h"

namespace qm_domain {
namespace {

using qm_base::Json;

[[noreturn]] void stop(const std::string& message) { throw qm_base::ProgrammingError(message); }

HealthDomain domain_or_stop(std::string_view id) {
  const auto domain = try_from_str<HealthDomain>(id);
  if (!domain) stop("crosswalk names unknown domain " + json_util::quoted(id));
  return *domain;
}

std::optional<std::string> optional_text(const Json& row, std::string_view key) {
  const auto text = qm_base::get_str(row, key);
  if (!text) return std::nullopt;
  return std::string(*text);
}

CrosswalkEntry read_entry(const Json& row, const Json& primary) {
  if (!primary.is_string()) stop("primary");
  CrosswalkEntry entry;
  entry.primary = domain_or_stop(primary.get_ref<const std::string&>());
  entry.code = optional_text(row, "code");
  entry.prefix = optional_text(row, "prefix");
  entry.low = optional_text(row, "low");
  entry.high = optional_text(row, "high");
  if (const Json* secondary = qm_base::get_member(row, "secondary");
      secondary != nullptr && secondary->is_array()) {
    for (const Json& element : *secondary) {
      if (element.is_string()) {
        entry.secondary.push_back(domain_or_stop(element.get_ref<const std::string&>()));
      }
    }
  }
  if (const Json* places = qm_base::get_member(row, "places");
      places != nullptr && places->is_array()) {
    for (const Json& element : *places) {
      if (!element.is_string()) continue;
      const auto& text = element.get_ref<const std::string&>();
      const auto place = try_from_str<BodyPlace>(text);
      if (!place) stop("unknown place " + text);
      entry.places.push_back(*place);
    }
  }
  return entry;
}

// The code of an ICD lookup: trimmed, ASCII-upper-cased, dots removed.
// Returns nullopt when shorter than three bytes or holding non-ASCII bytes.
std::optional<std::string> icd_normal_form(std::string_view code) {
  std::string out;
  for (char c : qm_base::trim_white_space(code)) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    if (c == '.') continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out.push_back(c);
  }
  if (out.size() < 3) return std::nullopt;
  return out;
}

}  // namespace

Crosswalk Crosswalk::parse(std::string_view text) {
  const Json document = json_util::parse_document(text, "crosswalk parses").value;
  Crosswalk crosswalk;
  crosswalk.icd_category = qm_base::get_str(document, "match") == "icd_category";

  const Json* rows = qm_base::get_member(document, "entries");
  if (rows == nullptr || !rows->is_array()) stop("entries");
  for (const Json& row : *rows) {
    if (qm_base::get_member(row, "primary") != nullptr) continue;
    if (const auto code = qm_base::get_str(row, "code")) {
      crosswalk.known_unplaced.emplace_back(*code);
    }
  }
  for (const Json& row : *rows) {
    if (const Json* primary = qm_base::get_member(row, "primary")) {
      crosswalk.entries.push_back(read_entry(row, *primary));
    }
  }

  const auto id = qm_base::get_str(document, "crosswalk_id");
  if (!id) stop("crosswalk_id");
  crosswalk.crosswalk_id = std::string(*id);
  crosswalk.source_system =
      std::string(qm_base::get_str(document, "source_system").value_or(std::string_view{}));
  crosswalk.mapping_version =
      std::string(qm_base::get_str(document, "mapping_version").value_or(std::string_view{}));
  if (const Json* uris = qm_base::get_member(document, "source_system_uris");
      uris != nullptr && uris->is_array()) {
    for (const Json& uri : *uris) {
      if (uri.is_string()) {
        crosswalk.source_system_uris.push_back(
            qm_base::ascii_lower(uri.get_ref<const std::string&>()));
      }
    }
  }
  return crosswalk;
}

bool Crosswalk::accepts(std::string_view system) const {
  const std::string wanted = qm_base::ascii_lower(qm_base::trim_white_space(system));
  for (const std::string& uri : source_system_uris) {
    if (uri == wanted) return true;
  }
  return false;
}

const CrosswalkEntry* Crosswalk::lookup(std::string_view system, std::string_view code) const {
  if (!accepts(system)) return nullptr;
  if (!icd_category) {
    const std::string_view trimmed = qm_base::trim_white_space(code);
    for (const CrosswalkEntry& entry : entries) {
      if (entry.code && *entry.code == trimmed) return &entry;
    }
    return nullptr;
  }
  const auto normal = icd_normal_form(code);
  if (!normal) return nullptr;
  const std::string_view category = std::string_view(*normal).substr(0, 3);
  for (const CrosswalkEntry& entry : entries) {
    if (entry.prefix) {
      if (normal->starts_with(*entry.prefix)) return &entry;
      continue;
    }
    if (entry.low && entry.high && *entry.low <= category && category <= *entry.high) {
      return &entry;
    }
  }
  return nullptr;
}

bool Crosswalk::knows(std::string_view system, std::string_view code) const {
  if (!accepts(system)) return false;
  if (lookup(system, code) != nullptr) return true;
  const std::string_view trimmed = qm_base::trim_white_space(code);
  for (const std::string& known : known_unplaced) {
    if (known == trimmed) return true;
  }
  return false;
}

}  // namespace qm_domain
