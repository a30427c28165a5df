// The pieces of a shared form package: a form's fields from a built-in
// template, the form filled from a JSON document of the person's data, a
// consent record and a signature receipt (each with a fresh UUID, the current
// time and a SHA-256), and base64 for carrying bytes in API payloads.
//
// The receipt hash covers "a:b:created_at:c" with nothing escaped, so a colon
// inside a, b or c makes that text ambiguous; callers pass texts without one.
//
// Thread safety: pure functions apart from the random source and the clock.
#pragma once

#include <qm_base/env.h>
#include <qm_base/json.h>
#include <qm_base/random.h>
#include <qm_base/record.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm_transport {

struct FormField {
  std::string id;
  std::string label;
  std::string field_type;
  std::optional<std::string> vault_path;
  std::uint32_t order = 0;
  bool required = false;

  friend bool operator==(const FormField&, const FormField&) = default;
};

struct FormSchema {
  std::string id;
  std::string title;
  std::vector<FormField> fields;
  std::map<std::string, std::string> path_overrides;
};

struct FilledField {
  std::string id;
  std::string label;
  std::string value;
  std::string field_type;

  friend bool operator==(const FilledField&, const FilledField&) = default;
};

struct ConsentRecord {
  std::string id;
  std::string text_a;
  std::string text_b;
  std::string created_at;
  std::string text_c;
  std::string content_hash;
};

struct SignatureReceipt {
  std::string id;
  std::string text_a;
  std::string text_b;
  std::string created_at;
  std::string text_c;
  std::string data;
  std::string receipt_hash;
};

enum class ShareDecodeErrorKind : std::uint8_t { InvalidBase64 };

}  // namespace qm_transport

template <>
struct qm_base::ErrorCases<qm_transport::ShareDecodeErrorKind> {
  using K = qm_transport::ShareDecodeErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::InvalidBase64, "invalid_base64", "not valid padded base64"},
  };
};

namespace qm_transport {

struct ShareDecodeError : qm_base::Error<ShareDecodeErrorKind> {
  using Error::Error;
};

// "patient_intake_basic" and "consent_form_basic"; any other id: no fields.
std::vector<FormField> build_fields_from_template(std::string_view template_id);
// One filled field per schema field, in order; a path that leads nowhere
// gives the empty value, and then a path override (if any) is tried.
std::vector<FilledField> fill_form_from_vault(const FormSchema& schema, const qm_base::Json& data);
qm_base::Result<ConsentRecord, qm_base::RandomError> create_consent_record(
    std::string_view a, std::string_view b, std::string_view c,
    std::span<const std::uint8_t> content, const qm_base::Env& env = qm_base::Env::system());
qm_base::Result<SignatureReceipt, qm_base::RandomError> create_signature_receipt(
    std::string_view a, std::string_view b, std::string_view c, std::string_view d,
    const qm_base::Env& env = qm_base::Env::system());
std::string compute_content_hash(std::span<const std::uint8_t> content);
// Standard alphabet with "=" padding.
std::string encode_for_api(std::span<const std::uint8_t> bytes);
qm_base::Result<std::vector<std::uint8_t>, ShareDecodeError> decode_from_api(std::string_view text);

}  // namespace qm_transport

template <>
struct qm_base::RecordFields<qm_transport::FormField> {
  using R = qm_transport::FormField;
  static constexpr std::string_view name = "FormField";
  static inline const auto fields = std::tuple{
      qm_base::required("id", &R::id),
      qm_base::required("label", &R::label),
      qm_base::required("field_type", &R::field_type),
      qm_base::optional("vault_path", &R::vault_path),
      qm_base::required("order", &R::order),
      qm_base::required("required", &R::required),
  };
};

template <>
struct qm_base::RecordFields<qm_transport::FormSchema> {
  using R = qm_transport::FormSchema;
  static constexpr std::string_view name = "FormSchema";
  static inline const auto fields = std::tuple{
      qm_base::required("id", &R::id),
      qm_base::required("title", &R::title),
      qm_base::required("fields", &R::fields),
      qm_base::defaulted("path_overrides", &R::path_overrides),
  };
};

template <>
struct qm_base::RecordFields<qm_transport::FilledField> {
  using R = qm_transport::FilledField;
  static constexpr std::string_view name = "FilledField";
  static inline const auto fields = std::tuple{
      qm_base::required("id", &R::id),
      qm_base::required("label", &R::label),
      qm_base::required("value", &R::value),
      qm_base::required("field_type", &R::field_type),
  };
};

template <>
struct qm_base::RecordFields<qm_transport::ConsentRecord> {
  using R = qm_transport::ConsentRecord;
  static constexpr std::string_view name = "ConsentRecord";
  static inline const auto fields = std::tuple{
      qm_base::required("id", &R::id),         qm_base::required("text_a", &R::text_a),
      qm_base::required("text_b", &R::text_b), qm_base::required("created_at", &R::created_at),
      qm_base::required("text_c", &R::text_c), qm_base::required("content_hash", &R::content_hash),
  };
};

template <>
struct qm_base::RecordFields<qm_transport::SignatureReceipt> {
  using R = qm_transport::SignatureReceipt;
  static constexpr std::string_view name = "SignatureReceipt";
  static inline const auto fields = std::tuple{
      qm_base::required("id", &R::id),
      qm_base::required("text_a", &R::text_a),
      qm_base::required("text_b", &R::text_b),
      qm_base::required("created_at", &R::created_at),
      qm_base::required("text_c", &R::text_c),
      qm_base::required("data", &R::data),
      qm_base::required("receipt_hash", &R::receipt_hash),
  };
};
