#include "qm_transport/share.h"

#include <gtest/gtest.h>
#include <qm_base/digest.h>
#include <qm_base/encoding.h>

#include "qm_base/testing.h"

namespace qm_transport {
namespace {

using qm_base::Json;

FormSchema schema(std::string_view template_id) {
  FormSchema s;
  s.id = std::string(template_id);
  s.fields = build_fields_from_template(template_id);
  return s;
}

std::string value_of(const std::vector<FilledField>& filled, std::string_view id) {
  for (const FilledField& f : filled) {
    if (f.id == id) return f.value;
  }
  return "(missing)";
}

TEST(ShareFormsTest, Templates) {
  const auto intake = build_fields_from_template("patient_intake_basic");
  ASSERT_EQ(intake.size(), 5u);
  EXPECT_EQ(intake[3], (FormField{"phone", "Phone Number", "phone", "patient.phone", 4, true}));
  EXPECT_FALSE(intake[4].required);
  const auto consent = build_fields_from_template("consent_form_basic");
  ASSERT_EQ(consent.size(), 4u);
  EXPECT_EQ(consent[2].vault_path, "user.signature_image");
  EXPECT_TRUE(build_fields_from_template("patient_intake").empty());
  EXPECT_TRUE(build_fields_from_template("Consent_Form_Basic").empty());
}

TEST(ShareFormsTest, FillingFromTheDocument) {
  FormSchema s = schema("patient_intake_basic");
  s.path_overrides["phone"] = "contact.mobile";
  s.path_overrides["email"] = "contact.none";
  const Json data = Json::parse(R"({
    "patient": {"name": {"first": "Ada"}, "date_of_birth": "1990-01-02",
                "address": {"street": "1 Main St", "city": "Springfield", "state": "IL", "zip": "62701"},
                "phone": null, "email": "a@b.example"},
    "contact": {"mobile": 5551234}})");
  const auto filled = fill_form_from_vault(s, data);
  ASSERT_EQ(filled.size(), 5u);
  EXPECT_EQ(value_of(filled, "patient_name"), R"({"first":"Ada"})");
  EXPECT_EQ(value_of(filled, "address"), "1 Main St, Springfield, IL 62701");
  EXPECT_EQ(value_of(filled, "phone"), "5551234");
  EXPECT_EQ(value_of(filled, "email"), "a@b.example");
  EXPECT_EQ(filled[0].label, "Patient Name");

  const Json street_only = Json::parse(R"({"patient": {"address": {"street": "1 Main St"},
      "name": "Ada Lovelace"}})");
  FormSchema s2 = schema("patient_intake_basic");
  s2.fields.push_back(FormField{"first", "First", "name", "patient.name.first", 6, false});
  const auto partial = fill_form_from_vault(s2, street_only);
  EXPECT_EQ(value_of(partial, "address"), "1 Main St, ,  ");
  EXPECT_EQ(value_of(partial, "first"), "");
  EXPECT_EQ(value_of(partial, "phone"), "");

  const Json no_street = Json::parse(R"({"patient": {"address": {"city": "X"}}})");
  EXPECT_EQ(value_of(fill_form_from_vault(s2, no_street), "address"), R"({"city":"X"})");
}

TEST(ShareFormsTest, RecordsReceiptsAndBase64) {
  qm_base::TestEnv env(qm_base::UnixTime{1772357400, 125000000});
  ASSERT_OK_AND_ASSIGN(const SignatureReceipt r,
                       create_signature_receipt("form-7", "signer-2", "field-3", "img", env));
  EXPECT_EQ(r.created_at, "2026-03-01T09:30:00.125+00:00");
  EXPECT_EQ(r.receipt_hash, qm_base::sha256_hex(std::string_view(
                                "form-7:signer-2:2026-03-01T09:30:00.125+00:00:field-3")));
  EXPECT_EQ(r.data, "img");
  ASSERT_OK_AND_ASSIGN(const SignatureReceipt again,
                       create_signature_receipt("form-7", "signer-2", "field-3", "img", env));
  EXPECT_NE(again.id, r.id);
  EXPECT_EQ(again.receipt_hash, r.receipt_hash);
  env.fixed_clock().set(qm_base::UnixTime{1772357401, 0});
  ASSERT_OK_AND_ASSIGN(const SignatureReceipt later,
                       create_signature_receipt("form-7", "signer-2", "field-3", "img", env));
  EXPECT_NE(later.receipt_hash, r.receipt_hash);
  EXPECT_EQ(r.id.size(), 36u);
  EXPECT_EQ(r.id[14], '4');

  ASSERT_OK_AND_ASSIGN(const ConsentRecord c, create_consent_record("a", "b", "c", {}, env));
  EXPECT_EQ(c.content_hash, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(c.created_at, "2026-03-01T09:30:01+00:00");

  EXPECT_EQ(encode_for_api(qm_base::as_bytes(std::string_view("abc"))), "YWJj");
  ASSERT_OK_AND_ASSIGN(const auto bytes, decode_from_api("YWJj"));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  EXPECT_ERROR_KIND(decode_from_api("YWJ"), ShareDecodeErrorKind::InvalidBase64);
  EXPECT_ERROR_KIND(decode_from_api("YR=="), ShareDecodeErrorKind::InvalidBase64);
}

}  // namespace
}  // namespace qm_transport
