#include "qm_transport/share.h"

#include <qm_base/digest.h>
#include <qm_base/encoding.h>
#include <qm_base/time.h>

#include <utility>

namespace qm_transport {
namespace {

using qm_base::Json;

std::string json_member_text(const Json& object, std::string_view key) {
  const Json* member = qm_base::get_member(object, key);
  if (member == nullptr || !member->is_string()) return {};
  return member->get<std::string>();
}

std::string value_text(const Json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object() && qm_base::get_member(value, "street") != nullptr) {
    return json_member_text(value, "street") + ", " + json_member_text(value, "city") + ", " +
           json_member_text(value, "state") + " " + json_member_text(value, "zip");
  }
  return qm_base::json_text(value);
}

std::string resolve_path(const Json& data, std::string_view path) {
  const Json* current = &data;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = path.find('.', start);
    const std::string_view step =
        path.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (!current->is_object()) return {};
    current = qm_base::get_member(*current, step);
    if (current == nullptr) return {};
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return value_text(*current);
}

std::string now_text(const qm_base::Env& env) {
  return qm_base::format_rfc3339(env.now(), qm_base::SecondsFormat::AutoSi, false).value_or("");
}

FormField field(std::string id, std::string label, std::string type, std::string path,
                std::uint32_t order, bool required) {
  return FormField{std::move(id), std::move(label), std::move(type), std::move(path),
                   order,         required};
}

}  // namespace

std::vector<FormField> build_fields_from_template(std::string_view template_id) {
  if (template_id == "patient_intake_basic") {
    return {field("patient_name", "Patient Name", "name", "patient.name", 1, true),
            field("date_of_birth", "Date of Birth", "date", "patient.date_of_birth", 2, true),
            field("address", "Address", "address", "patient.address", 3, true),
            field("phone", "Phone Number", "phone", "patient.phone", 4, true),
            field("email", "Email", "email", "patient.email", 5, false)};
  }
  if (template_id == "consent_form_basic") {
    return {field("patient_name", "Patient Name", "name", "patient.name", 1, true),
            field("date_of_birth", "Date of Birth", "date", "patient.date_of_birth", 2, true),
            field("signature", "Signature", "signature", "user.signature_image", 3, true),
            field("date", "Date", "date", "system.current_date", 4, true)};
  }
  return {};
}

std::vector<FilledField> fill_form_from_vault(const FormSchema& schema, const Json& data) {
  std::vector<FilledField> out;
  out.reserve(schema.fields.size());
  for (const FormField& f : schema.fields) {
    std::string value = f.vault_path ? resolve_path(data, *f.vault_path) : std::string();
    if (value.empty()) {
      const auto it = schema.path_overrides.find(f.id);
      if (it != schema.path_overrides.end()) value = resolve_path(data, it->second);
    }
    out.push_back(FilledField{f.id, f.label, std::move(value), f.field_type});
  }
  return out;
}

qm_base::Result<ConsentRecord, qm_base::RandomError> create_consent_record(
    std::string_view a, std::string_view b, std::string_view c,
    std::span<const std::uint8_t> content, const qm_base::Env& env) {
  QM_TRY_ASSIGN(std::string id, qm_base::uuid_v4());
  return ConsentRecord{std::move(id), std::string(a), std::string(b),
                       now_text(env), std::string(c), compute_content_hash(content)};
}

qm_base::Result<SignatureReceipt, qm_base::RandomError> create_signature_receipt(
    std::string_view a, std::string_view b, std::string_view c, std::string_view d,
    const qm_base::Env& env) {
  QM_TRY_ASSIGN(std::string id, qm_base::uuid_v4());
  std::string created_at = now_text(env);
  std::string signing =
      std::string(a) + ":" + std::string(b) + ":" + created_at + ":" + std::string(c);
  return SignatureReceipt{std::move(id),
                          std::string(a),
                          std::string(b),
                          std::move(created_at),
                          std::string(c),
                          std::string(d),
                          qm_base::sha256_hex(signing)};
}

std::string compute_content_hash(std::span<const std::uint8_t> content) {
  return qm_base::sha256_hex(content);
}

std::string encode_for_api(std::span<const std::uint8_t> bytes) {
  return qm_base::base64_encode(bytes);
}

qm_base::Result<std::vector<std::uint8_t>, ShareDecodeError> decode_from_api(
    std::string_view text) {
  auto bytes = qm_base::base64_decode(text);
  if (!bytes)
    return qm_base::make_unexpected(ShareDecodeError(ShareDecodeErrorKind::InvalidBase64));
  return std::move(*bytes);
}

}  // namespace qm_transport
