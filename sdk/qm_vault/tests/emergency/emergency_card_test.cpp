#include "qm_vault/emergency_card.h"

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/xmlerror.h>

#include "emergency_test_util.h"
#include "qm_base/digest.h"
#include "qm_base/encoding.h"
#include "qm_base/testing.h"
#include "qm_base/unicode.h"
#include "qm_vault/adapter.h"

namespace qm_vault::emergency {
namespace {

using qm_base::Json;
using testing::claim;
using testing::FakeRecords;
using testing::person;
using VK = qm_vault_core::VaultErrorKind;

bool contains(const std::string& html, std::string_view part) {
  return html.find(part) != std::string::npos;
}

// The first "PT-" followed by six upper-case hex digits, or "".
std::string find_pseudonym(const std::string& html) {
  for (std::size_t at = html.find("PT-"); at != std::string::npos; at = html.find("PT-", at + 1)) {
    if (at + 9 > html.size()) break;
    const std::string digits = html.substr(at + 3, 6);
    if (digits.find_first_not_of("0123456789ABCDEF") == std::string::npos) {
      return html.substr(at, 9);
    }
  }
  return "";
}

// Parses the page with libxml2's HTML parser without recovery and returns
// every complaint. libxml2 knows HTML 4 only, so its "unknown tag" notice for
// the HTML5 sectioning elements is the one complaint let through. Also
// reports any script element found in the tree.
std::vector<std::string> html_errors(const std::string& html) {
  std::vector<std::string> errors;
  htmlParserCtxtPtr ctxt = htmlNewParserCtxt();
  xmlSetStructuredErrorFunc(&errors, [](void* data, xmlErrorPtr error) {
    auto* out = static_cast<std::vector<std::string>*>(data);
    const std::string message = error->message ? error->message : "";
    if (error->code == XML_HTML_UNKNOWN_TAG &&
        (contains(message, "article") || contains(message, "header") ||
         contains(message, "section"))) {
      return;
    }
    out->push_back(std::to_string(error->code) + ": " + message);
  });
  htmlDocPtr doc = htmlCtxtReadMemory(ctxt, html.data(), static_cast<int>(html.size()), nullptr,
                                      "UTF-8", HTML_PARSE_NONET | HTML_PARSE_PEDANTIC);
  if (doc == nullptr) errors.push_back("no document");
  std::vector<xmlNodePtr> pending;
  if (doc != nullptr) pending.push_back(xmlDocGetRootElement(doc));
  while (!pending.empty()) {
    xmlNodePtr n = pending.back();
    pending.pop_back();
    for (; n != nullptr; n = n->next) {
      if (n->type == XML_ELEMENT_NODE && xmlStrcasecmp(n->name, BAD_CAST "script") == 0) {
        errors.push_back("script element");
      }
      if (n->children != nullptr) pending.push_back(n->children);
    }
  }
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  if (doc != nullptr) xmlFreeDoc(doc);
  htmlFreeParserCtxt(ctxt);
  return errors;
}

class EmergencyCardTest : public ::testing::Test {
 protected:
  VaultResult<std::string> render(const HtmlRenderOptions& options = {}) {
    return render_emergency_card_html(records_, options, env_);
  }
  void small_record() {
    records_.persons = {
        person({{"display_name", "Ana Li"},
                {"date_of_birth", "1985-02-01"},
                {"sex_at_birth", "female"},
                {"extensions", {{"blood_type", "O+"}, {"emergency_contact", "Bo Li 555-0100"}}}})};
    records_.claims = {
        claim("allergy_claim", "Penicillin",
              {{"fhir_status", "resolved"}, {"criticality", "high"}, {"reaction", "hives"}}),
        claim("medication_claim", "Lisinopril  —  take with Ana Li", {{"sig", "10 mg daily"}}),
        claim("medication_claim", "Aspirin", {{"sig", " "}, {"dosage", "81 mg"}}),
        claim("medication_claim", "Warfarin", {{"fhir_status", "stopped"}}),
        claim("condition_claim", "Hypertension"),
    };
  }

  qm_base::TestEnv env_{qm_base::UnixTime::from_unix_millis(testing::kNowMillis)};
  FakeRecords records_;
};

// The check itself finds faults: a stray end tag and an unescaped ampersand.
TEST(EmergencyCardHtmlCheckTest, ParserReportsBrokenMarkup) {
  EXPECT_FALSE(
      html_errors("<!doctype html>\n<html><body><div></span></div></body></html>").empty());
  EXPECT_FALSE(html_errors("<!doctype html>\n<html><body><div>a & b</div></body></html>").empty());
  EXPECT_FALSE(
      html_errors("<!doctype html>\n<html><body><script>x</script></body></html>").empty());
}

TEST_F(EmergencyCardTest, EmptyVaultRendersTheFullPage) {
  ASSERT_OK_AND_ASSIGN(auto html, render());
  EXPECT_TRUE(
      html.starts_with("<!doctype html>\n<html lang=\"en\"><head>\n<meta charset=\"utf-8\"/>\n"));
  EXPECT_TRUE(html.ends_with("</article>\n</body></html>"));
  EXPECT_TRUE(contains(html, "<title>Emergency Health Card</title>"));
  EXPECT_TRUE(contains(html,
                       "<div class=\"b-name\">Individual</div><div class=\"b-meta\"><span></span>"
                       "<span class=\"sep\">·</span><span class=\"b-status\">Blood type not "
                       "recorded</span>"));
  for (const char* note :
       {"No allergies recorded — confirm with the individual.", "No active medications recorded.",
        "No active conditions recorded.", "No emergency contact on file."}) {
    EXPECT_TRUE(contains(html, std::string("<div class=\"nochart\">") + note + "</div>")) << note;
  }
  EXPECT_TRUE(contains(html, "<span class=\"ff-ts\">generated 2026-10-13 09:30 UTC</span>"));
  EXPECT_EQ(html_errors(html), std::vector<std::string>{});
}

TEST_F(EmergencyCardTest, SmallRecordShowsEachSection) {
  small_record();
  HtmlRenderOptions options;
  options.generated_at = "not a time <yet>";
  ASSERT_OK_AND_ASSIGN(auto html, render(options));
  EXPECT_TRUE(contains(html, "<div class=\"b-name\">Ana Li</div>"));
  EXPECT_TRUE(contains(html, "<span>41 F</span>"));
  EXPECT_TRUE(contains(html, "Blood type O+</span>"));
  EXPECT_TRUE(contains(html,
                       "<div class=\"mspill\"><span class=\"mname\">Penicillin</span> <span "
                       "class=\"chip chip-refuted\">high</span> <span "
                       "class=\"msig\">hives</span></div>"));
  EXPECT_TRUE(contains(html,
                       "<span class=\"mname\">Lisinopril, take with Ana Li</span> <span "
                       "class=\"msig\">10 mg daily</span></div>"));
  EXPECT_TRUE(contains(html, "<div class=\"mspill\"><span class=\"mname\">Aspirin</span></div>"));
  EXPECT_FALSE(contains(html, "Warfarin"));
  EXPECT_TRUE(contains(html, "<span class=\"mname\">Hypertension</span>"));
  EXPECT_TRUE(contains(html, "<span class=\"mname\">Bo Li 555-0100</span>"));
  EXPECT_TRUE(contains(html, "generated not a time &lt;yet&gt;</span>"));
  EXPECT_EQ(html_errors(html), std::vector<std::string>{});
}

TEST_F(EmergencyCardTest, EveryFreeTextIsEscaped) {
  const std::string hostile = "<script>alert(\"x\")</script> & 'Bo'";
  records_.persons = {
      person({{"display_name", hostile},
              {"extensions", {{"emergency_contact", hostile}, {"blood_type", hostile}}}})};
  records_.claims = {
      claim("allergy_claim", hostile, {{"criticality", hostile}, {"reaction", hostile}}),
      claim("medication_claim", hostile, {{"sig", hostile}}), claim("condition_claim", hostile)};
  HtmlRenderOptions options;
  options.generated_at = hostile;
  ASSERT_OK_AND_ASSIGN(auto html, render(options));
  EXPECT_FALSE(contains(html, "<script"));
  EXPECT_TRUE(contains(html,
                       "<div class=\"b-name\">&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; "
                       "&amp; &#x27;Bo&#x27;</div>"));
  EXPECT_EQ(html_errors(html), std::vector<std::string>{});
}

// A query that fails behind a section is reported, never shown as "not recorded".
TEST_F(EmergencyCardTest, FailedQueriesAreNeverShownAsAbsence) {
  for (const char* failing : {"Claim", "Person"}) {
    SCOPED_TRACE(failing);
    FakeRecords records;
    records.failing = {failing};
    EXPECT_ERROR(render_emergency_card_html(records, {}, env_), VK::Sqlite,
                 "SQLite error: disk I/O error");
  }
  records_.failing = {"names"};
  HtmlRenderOptions deidentified;
  deidentified.deidentify = true;
  EXPECT_ERROR_KIND(render(deidentified), VK::Sqlite);

  records_.failing = {"Signal"};
  ASSERT_OK_AND_ASSIGN(auto html, render());
  EXPECT_TRUE(contains(html, "<span class=\"b-status\">Blood type unavailable</span>"));
  EXPECT_FALSE(contains(html, "not recorded"));
  EXPECT_EQ(html_errors(html), std::vector<std::string>{});

  records_.persons = {person({{"extensions", {{"blood_type", "B+"}}}})};
  ASSERT_OK_AND_ASSIGN(auto recorded, render());
  EXPECT_TRUE(contains(recorded, "Blood type B+</span>"));
}

TEST_F(EmergencyCardTest, DeidentifiedCopy) {
  small_record();
  records_.names = {"Ana Li"};
  records_.claims[0].payload["extensions"]["criticality"] = "high for Ana Li";
  HtmlRenderOptions options;
  options.deidentify = true;
  ASSERT_OK_AND_ASSIGN(auto html, render(options));
  const std::string pseudonym = find_pseudonym(html);
  ASSERT_FALSE(pseudonym.empty());
  EXPECT_TRUE(contains(html, "<div class=\"b-name\">" + pseudonym + "</div>"));
  EXPECT_TRUE(contains(html, "<span>41F</span>"));
  EXPECT_TRUE(contains(html, "Blood type O+</span>"));
  EXPECT_TRUE(contains(html, "Lisinopril, take with [name]"));
  EXPECT_TRUE(contains(html, "<span class=\"chip chip-refuted\">high for [name]</span>"));
  EXPECT_TRUE(contains(html, "Emergency contact on file; withheld from the de-identified copy."));
  EXPECT_FALSE(contains(html, "Ana Li"));
  EXPECT_FALSE(contains(html, "Bo Li"));
  EXPECT_EQ(html_errors(html), std::vector<std::string>{});

  struct Case {
    NameStyle style;
    const char* dob;
    const char* sex;
    const char* banner;
  };
  for (const Case& c :
       {Case{NameStyle::Placeholder, "1931-01-01", "female",
             "<div class=\"b-name\">[PATIENT]</div><div class=\"b-meta\"><span>90+F</span>"},
        Case{NameStyle::Initials, "1931-01-01", "other",
             "<div class=\"b-name\">A.L.</div><div class=\"b-meta\"><span>90+</span>"},
        Case{NameStyle::Initials, "", "female",
             "<div class=\"b-name\">A.L.</div><div class=\"b-meta\"><span>age "
             "withheld</span>"}}) {
    records_.persons[0].payload["date_of_birth"] = c.dob;
    records_.persons[0].payload["sex_at_birth"] = c.sex;
    options.name_style = c.style;
    ASSERT_OK_AND_ASSIGN(auto page, render(options));
    EXPECT_TRUE(contains(page, c.banner)) << c.banner;
  }
}

// The blood type is a free text of the record too: a name in it is scrubbed
// from the de-identified copy and kept in the identified one.
TEST_F(EmergencyCardTest, DeidentifiedCopyScrubsTheBloodTypeText) {
  small_record();
  records_.names = {"Ana Li"};
  records_.persons[0].payload["extensions"]["blood_type"] = "B- per Ana";
  HtmlRenderOptions options;
  ASSERT_OK_AND_ASSIGN(auto identified, render(options));
  EXPECT_TRUE(contains(identified, "Blood type B- per Ana</span>"));
  options.deidentify = true;
  ASSERT_OK_AND_ASSIGN(auto html, render(options));
  EXPECT_TRUE(contains(html, "Blood type B- per [name]</span>"));
  EXPECT_FALSE(contains(html, "Ana"));
}

// The pseudonym is keyed with a secret of the vault: the plain digest of the
// name does not give it away, and another vault gives another pseudonym.
TEST_F(EmergencyCardTest, PseudonymIsKeyedByTheVault) {
  records_.persons = {person({{"display_name", "Ana  Li"}})};
  HtmlRenderOptions options;
  options.deidentify = true;
  ASSERT_OK_AND_ASSIGN(auto html, render(options));
  const auto plain = qm_base::sha256(std::string_view("ana li"));
  const std::string unkeyed =
      "PT-" + qm_base::ascii_upper(qm_base::hex_encode(std::span(plain).first(3)));
  const std::string shown = find_pseudonym(html);
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(shown, unkeyed);

  auto pseudonym_in = [&](std::uint8_t fill) {
    qm_base::SecretBytes vmk(32);
    for (auto& b : vmk.span()) b = fill;
    auto adapter = open_inproc_vault_adapter_with_vmk("dev", std::move(vmk), env_);
    EXPECT_OK(adapter);
    qm_vault_core::InsertNodeRequest request;
    request.node_type = "Person";
    request.node_class = "Identity";
    request.ring = "R1";
    request.schema_version = "1.0.0";
    request.payload = {{"display_name", "Ana Li"}};
    request.wrapped_vmk = placeholder_wrapped_vmk();
    EXPECT_OK(adapter->vault()->insert_node(std::move(request)));
    VaultEmergencyRecords records(*adapter,
                                  [] { return VaultResult<std::vector<EmergencyLab>>(); });
    auto page = render_emergency_card_html(records, options, env_);
    EXPECT_OK(page);
    return page ? find_pseudonym(*page) : std::string();
  };
  const std::string first = pseudonym_in(1);
  EXPECT_EQ(first.size(), 9u);
  EXPECT_EQ(first, pseudonym_in(1));
  EXPECT_NE(first, pseudonym_in(2));
}

}  // namespace
}  // namespace qm_vault::emergency
