// FHIR resource records read from FHIR R4 JSON, bundle paging and the guard
// on following a server's next-page links.
#include <gtest/gtest.h>

#include <string>

#include "qm_base/json_record.h"
#include "qm_base/testing.h"
#include "qm_fhir/resources/allergy.h"
#include "qm_fhir/resources/bundle.h"
#include "qm_fhir/resources/condition.h"
#include "qm_fhir/resources/diagnostic.h"
#include "qm_fhir/resources/document_ref.h"
#include "qm_fhir/resources/encounter.h"
#include "qm_fhir/resources/immunization.h"
#include "qm_fhir/resources/medication.h"
#include "qm_fhir/resources/observation.h"
#include "qm_fhir/resources/patient.h"
#include "qm_fhir/resources/procedure.h"

namespace qm_fhir::resources {
namespace {

using qm_base::JsonErrorKind;

FhirBundle bundle(std::string_view text) {
  auto r = qm_base::read_json_text<FhirBundle>(text);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return r ? *r : FhirBundle{};
}

TEST(FhirBundle, NextPageUrlTakesTheFirstNextLinkOnly) {
  struct Case {
    const char* links;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {R"([{"relation":"self","url":"https://h/1"},{"relation":"next","url":"https://h/2"}])",
       "https://h/2"},
      {R"([{"relation":"next"},{"relation":"next","url":"https://h/2"}])", std::nullopt},
      {R"([{"relation":"NEXT","url":"https://h/2"}])", std::nullopt},
      {R"([{"relation":" next","url":"https://h/2"}])", std::nullopt},
      {R"([{"url":"https://h/2"},{"relation":"next","url":"https://h/3"}])", "https://h/3"},
      {R"([])", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Case& c : cases) {
    const FhirBundle b = bundle(std::string(R"({"resourceType":"Bundle","link":)") + c.links + "}");
    const auto url = b.next_page_url();
    EXPECT_EQ(url ? std::optional<std::string>(*url) : std::nullopt, c.expected) << c.links;
  }
  EXPECT_FALSE(bundle(R"({"resourceType":"Bundle"})").next_page_url());
}

TEST(FhirBundle, EntryResourceTypesKeepOrderAndDuplicatesAndSkipOddEntries) {
  const FhirBundle b = bundle(R"({"resourceType":"Bundle","type":"searchset","total":5,"entry":[
      {"fullUrl":"a","resource":{"resourceType":"Observation","id":"1"},"search":{"mode":"match"}},
      {"resource":{"resourceType":"Condition"}},
      {"resource":{"resourceType":5}},
      {"resource":"Observation"},
      {"search":{"mode":"include"}},
      {"resource":{"resourceType":"Observation"}},
      {"resource":{"resourceType":"Observation"}}]})");
  EXPECT_EQ(b.entry_resource_types(),
            (std::vector<std::string>{"Observation", "Condition", "Observation", "Observation"}));
  EXPECT_TRUE(bundle(R"({"resourceType":"Bundle"})").entry_resource_types().empty());
  EXPECT_TRUE(bundle(R"({"entry":[{},{"fullUrl":"x"}]})").entry_resource_types().empty());
}

TEST(FhirResources, ErrorsNameTheRecord) {
  EXPECT_ERROR(qm_base::read_json_text<FhirBundle>("5"), JsonErrorKind::InvalidType,
               "invalid type: integer `5`, expected struct FhirBundle");
  EXPECT_ERROR(qm_base::read_json_text<Coding>(R"("x")"), JsonErrorKind::InvalidType,
               "invalid type: string \"x\", expected struct Coding");
  EXPECT_ERROR_KIND(qm_base::read_json_text<FhirObservation>(R"({"code":{"coding":[{"code":1}]}})"),
                    JsonErrorKind::InvalidType);
}

TEST(FhirResources, ReadTheirFhirMembers) {
  ASSERT_OK_AND_ASSIGN(const FhirObservation bp, qm_base::read_json_text<FhirObservation>(R"({
    "resourceType":"Observation","id":"blood-pressure","status":"final",
    "category":[{"coding":[{"system":"http://terminology.hl7.org/CodeSystem/observation-category","code":"vital-signs"}]}],
    "code":{"coding":[{"system":"http://loinc.org","code":"85354-9"}],"text":"Blood pressure"},
    "subject":{"reference":"Patient/example"},"effectiveDateTime":"1999-07-02",
    "component":[
      {"code":{"coding":[{"system":"http://loinc.org","code":"8480-6"}]},
       "valueQuantity":{"value":107,"unit":"mmHg","system":"http://unitsofmeasure.org","code":"mm[Hg]"}},
      {"code":{"coding":[{"system":"http://loinc.org","code":"8462-4"}]},
       "valueQuantity":{"value":60.5,"unit":"mmHg"}}],
    "unknownMember":{"kept":false}})"));
  ASSERT_TRUE(bp.component.has_value());
  ASSERT_EQ(bp.component->size(), 2u);
  EXPECT_EQ((*bp.component)[0].value_quantity->value, 107.0);
  EXPECT_EQ((*bp.component)[1].value_quantity->value, 60.5);
  EXPECT_EQ(*bp.code->text, "Blood pressure");
  EXPECT_EQ(*(*bp.category)[0].coding->at(0).code, "vital-signs");
  EXPECT_EQ(*bp.subject->reference, "Patient/example");

  ASSERT_OK_AND_ASSIGN(const FhirEncounter enc, qm_base::read_json_text<FhirEncounter>(R"({
    "resourceType":"Encounter","status":"finished",
    "class":{"system":"http://terminology.hl7.org/CodeSystem/v3-ActCode","code":"AMB"},
    "participant":[{"individual":{"reference":"Practitioner/1"}}],
    "diagnosis":[{"condition":{"reference":"Condition/1"},"rank":1}],
    "location":[{"location":{"display":"Ward 3"}}]})"));
  EXPECT_EQ(*enc.class_->code, "AMB");
  EXPECT_EQ(*(*enc.diagnosis)[0].rank, 1u);
  EXPECT_EQ(*(*enc.location)[0].location->display, "Ward 3");

  ASSERT_OK_AND_ASSIGN(const FhirPatient patient, qm_base::read_json_text<FhirPatient>(R"({
    "resourceType":"Patient","name":[{"family":"Chalmers","given":["Peter","James"]}],
    "gender":"male","birthDate":"1974-12-25","telecom":[{"system":"phone","value":"(03) 5555 6473","rank":2}],
    "address":[{"line":["534 Erewhon St"],"city":"PleasantVille","postalCode":"3999"}]})"));
  EXPECT_EQ((*patient.name)[0].given->at(1), "James");
  EXPECT_EQ(*(*patient.address)[0].postal_code, "3999");

  ASSERT_OK_AND_ASSIGN(const FhirAllergyIntolerance allergy,
                       qm_base::read_json_text<FhirAllergyIntolerance>(R"({
    "resourceType":"AllergyIntolerance","criticality":"high","category":["food"],
    "patient":{"reference":"Patient/example"},
    "reaction":[{"manifestation":[{"text":"Anaphylactic reaction"}],"severity":"severe"}]})"));
  EXPECT_EQ(*(*allergy.reaction)[0].manifestation->at(0).text, "Anaphylactic reaction");

  ASSERT_OK_AND_ASSIGN(const FhirDocumentReference doc,
                       qm_base::read_json_text<FhirDocumentReference>(R"({
    "resourceType":"DocumentReference","status":"current",
    "content":[{"attachment":{"contentType":"application/hl7-v3+xml","size":3654,"url":"http://x/y"}}],
    "context":{"period":{"start":"2004-12-23T08:00:00+11:00"}}})"));
  EXPECT_EQ(*(*doc.content)[0].attachment->size, 3654u);
  EXPECT_EQ(*doc.context->period->start, "2004-12-23T08:00:00+11:00");

  ASSERT_OK_AND_ASSIGN(const FhirImmunization imm, qm_base::read_json_text<FhirImmunization>(R"({
    "resourceType":"Immunization","status":"completed","vaccineCode":{"text":"Fluvax"},
    "performer":[{"function":{"text":"AP"},"actor":{"reference":"Practitioner/example"}}]})"));
  EXPECT_EQ(*(*imm.performer)[0].function_->text, "AP");

  ASSERT_OK_AND_ASSIGN(const FhirProcedure proc, qm_base::read_json_text<FhirProcedure>(R"({
    "resourceType":"Procedure","status":"completed","performer":[{"actor":{"display":"Dr Cecil"}}]})"));
  EXPECT_EQ(*(*proc.performer)[0].actor->display, "Dr Cecil");

  ASSERT_OK(qm_base::read_json_text<FhirCondition>(
      R"({"resourceType":"Condition","onsetDateTime":"2012"})"));
  ASSERT_OK(qm_base::read_json_text<FhirDiagnosticReport>(
      R"({"resourceType":"DiagnosticReport","result":[{"reference":"Observation/1"}]})"));
  ASSERT_OK(qm_base::read_json_text<FhirMedicationStatement>(
      R"({"resourceType":"MedicationStatement","dosage":[{"sequence":1,"text":"one tablet daily","asNeededBoolean":false}]})"));
}

TEST(BundlePager, FollowsOnlyTheServersOwnOriginUpToTheCap) {
  const smart::IssuerAllowlist allowlist({"fhir.example.org"});
  const auto page_to = [](std::string_view url) {
    FhirBundle b;
    b.link = std::vector<BundleLink>{{"next", std::string(url)}};
    return b;
  };

  ASSERT_OK_AND_ASSIGN(BundlePager pager,
                       BundlePager::start(allowlist, "https://fhir.example.org/r4", 3));
  ASSERT_OK_AND_ASSIGN(auto next, pager.next(page_to("https://FHIR.example.org:443/r4?page=2")));
  EXPECT_EQ(next, "https://FHIR.example.org:443/r4?page=2");
  ASSERT_OK_AND_ASSIGN(next, pager.next(page_to("https://fhir.example.org/r4?page=3")));
  EXPECT_EQ(next, "https://fhir.example.org/r4?page=3");
  EXPECT_ERROR(pager.next(page_to("https://fhir.example.org/r4?page=4")),
               FhirErrorKind::InvalidResource, "FHIR: invalid resource");
  ASSERT_OK_AND_ASSIGN(next, pager.next(FhirBundle{}));
  EXPECT_FALSE(next);

  for (const char* away : {
           "https://evil.example/r4?page=2",
           "http://fhir.example.org/r4?page=2",
           "https://fhir.example.org:8443/r4",
           "https://fhir.example.org@evil.example/r4",
           "https://evil.example\\@fhir.example.org/r4",
           "https://evil.example#.fhir.example.org",
           "https://sub.fhir.example.org/r4",
           "/r4?page=2",
           "javascript:alert(1)",
       }) {
    ASSERT_OK_AND_ASSIGN(BundlePager p,
                         BundlePager::start(allowlist, "https://fhir.example.org/r4"));
    const auto r = p.next(page_to(away));
    EXPECT_ERROR_KIND(r, FhirErrorKind::InvalidResource) << away;
    if (!r) {
      EXPECT_EQ(r.error().detail, "next page link leaves the server") << away;
    }
  }

  EXPECT_ERROR(BundlePager::start(allowlist, "https://evil.example/r4"),
               FhirErrorKind::IssuerNotAllowed,
               "FHIR: issuer not in allowlist: https://evil.example/r4");
  EXPECT_ERROR_KIND(BundlePager::start(allowlist, "ftp://fhir.example.org/r4"),
                    FhirErrorKind::IssuerNotAllowed);
}

}  // namespace
}  // namespace qm_fhir::resources
