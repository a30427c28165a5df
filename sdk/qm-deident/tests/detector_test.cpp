// The identifier detector and the operations around it.
#include "qm_deident/detector.h"

#include <gtest/gtest.h>

#include <string>

namespace qm_deident {
namespace {

using C = IdentifierCategory;

struct Found {
  std::string matched;
  C category;
  friend bool operator==(const Found&, const Found&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Found& f) {
    return os << "{" << f.matched << ", " << qm_base::enum_text(f.category) << "}";
  }
};
using Founds = std::vector<Found>;

Founds detect(std::string_view text, const std::vector<std::string>& known = {},
              bool include_dates = false) {
  Founds out;
  const auto spans = detect_identifiers(text, known, include_dates);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const auto& s = spans[i];
    EXPECT_EQ(s.matched, text.substr(s.start, s.end - s.start));
    if (i > 0) {
      EXPECT_LE(spans[i - 1].start, s.start);
    }
    out.push_back({s.matched, s.category});
  }
  return out;
}

// Only the spans of one category.
Founds only(const Founds& all, C category) {
  Founds out;
  for (const auto& f : all) {
    if (f.category == category) out.push_back(f);
  }
  return out;
}

TEST(Detector, EmptyText) {
  EXPECT_TRUE(detect("").empty());
  EXPECT_TRUE(detect("", {}, true).empty());
}

TEST(Detector, FixedPatterns) {
  struct Case {
    std::string_view text;
    Founds want;
  };
  const Case cases[] = {
      {"ssn 123-45-6789 on file", {{"123-45-6789", C::Ssn}}},
      {"1234-45-6789", {}},
      {"123-45-67890", {}},
      {"call (555) 123-4567", {{"(555) 123-4567", C::Phone}}},
      {"call (555)123-4567", {{"(555)123-4567", C::Phone}}},
      {"call 555.123-4567", {{"555.123-4567", C::Phone}}},
      {"call +44 20 7946 0958 now", {{"+44 20 7946 0958", C::Phone}}},
      {"+1  555 1234567", {{"1234567", C::Mrn}}},
      {"mail ann.lee+x@mail.example.org.", {{"ann.lee+x@mail.example.org", C::Email}}},
      {"mail a@b.example-.", {{"a@b.example", C::Email}}},
      {"a@b", {}},
      {"CA 90210", {{"90210", C::Zip}}},
      {"90210", {}},
      {"90210-1234", {{"90210-1234", C::Zip}}},
      {"K1A 0B1", {{"K1A 0B1", C::Zip}}},
      {"SW1A 1AA", {{"SW1A 1AA", C::Zip}}},
      {"M1 1AE", {{"M1 1AE", C::Zip}}},
      {"see https://example.org/x.", {{"https://example.org/x.", C::Url}}},
      {"192.168.0.1", {{"192.168.0.1", C::Ip}}},
      {"192.168.0.1.", {}},
      {"999.999.999.999", {{"999.999.999.999", C::Ip}}},
      {"ICD-1234", {}},
      {"AB-1234", {{"AB-1234", C::Mrn}}},
      {"CPT99213", {{"CPT99213", C::Mrn}}},
      {"A1234567", {}},
      {"5551234567", {{"5551234567", C::Mrn}}},
      {"1234567.5", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(detect(c.text), c.want) << c.text;
}

TEST(Detector, UrlsInAttributesAreCutAtTheQuote) {
  EXPECT_EQ(detect(R"(<a href="https://example.org/p">x</a>)"),
            (Founds{{"https://example.org/p", C::Url}}));
  EXPECT_EQ(detect("https://www.example.org/"), (Founds{{"https://www.example.org/", C::Url}}));
}

TEST(Detector, CuedValues) {
  EXPECT_EQ(detect("MRN: 12345678"), (Founds{{"12345678", C::Mrn}}));
  EXPECT_EQ(detect("Medical Record Number: 12345678"),
            (Founds{{"12345678", C::Mrn}, {"12345678", C::Account}, {"12345678", C::Mrn}}));
  EXPECT_EQ(detect("Medical Record Number: 123-456"),
            (Founds{{"123-456", C::Mrn}, {"123-456", C::Account}}));
  EXPECT_EQ(detect("Member ID# XJ-44"), (Founds{{"XJ-44", C::HealthPlan}}));
  EXPECT_EQ(detect("fax: 555-123-4567"),
            (Founds{{"555-123-4567", C::Phone}, {"555-123-4567", C::Fax}}));
  EXPECT_EQ(detect("vineyard 12"), Founds{});
}

TEST(Detector, NamesAfterCueWords) {
  struct Case {
    std::string_view text;
    Founds want;
  };
  const Case cases[] = {
      {"Dr. Jane Smith", {{"Jane Smith", C::Name}}},
      {"Dr Jane Smith", {{"Jane Smith", C::Name}}},
      {"Dr.Jane Smith", {}},
      {"Bed 4 Dr Smith", {}},
      {"Dr. O'Brien's chart", {{"O'Brien", C::Name}}},
      {"Dr. Mary-Jane Ortiz", {{"Mary-Jane Ortiz", C::Name}}},
      {"Dr. Smith, John", {{"Smith, John", C::Name}}},
      {"Dr. Smith March 3", {{"Smith", C::Name}}},
      {"seen by Dr. Émile Zola", {{"Émile Zola", C::Name}}},
  };
  for (const auto& c : cases) EXPECT_EQ(detect(c.text), c.want) << c.text;
}

TEST(Detector, NamesAfterLabels) {
  struct Case {
    std::string_view text;
    Founds want;
  };
  const Case cases[] = {
      {"Patient Name: John Smith DOB: 01/02/1990", {{"John Smith", C::Name}}},
      {"Drug name: Aspirin", {}},
      {"Provider name: Jane Roe", {{"Jane Roe", C::Name}}},
      {"Emergency contact name: Ann Lee", {}},
      {"Emergency contact name: Ann Lee DOB: 1/2/03", {{"Ann Lee", C::Name}}},
      {"PATIENT INFORMATION Name: Ann Lee", {{"Ann Lee", C::Name}}},
      {"PATIENT INFORMATION NAME: Ann Lee", {}},
      {"Surname: Nguyen", {{"Nguyen", C::Name}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(only(detect(c.text), C::Name), c.want) << c.text;
  }
}

TEST(Detector, KnownIdentifiers) {
  EXPECT_EQ(detect("Annabel", {"Ann"}), Founds{});
  EXPECT_EQ(detect("ANN.", {"Ann"}), (Founds{{"ANN", C::Name}}));
  EXPECT_EQ(detect("Dr. Lee-Smith", {"Lee"}), (Founds{{"Lee-Smith", C::Name}}));
  EXPECT_EQ(detect("Dr. Lee Smith", {"Lee"}), (Founds{{"Lee", C::Name}}));
  EXPECT_EQ(detect("saw O'Brien today", {"Brien"}), (Founds{{"O'Brien", C::Name}}));
  EXPECT_EQ(detect("saw O&#39;Brien today", {"o'brien"}), (Founds{{"O&#39;Brien", C::Name}}));
  EXPECT_EQ(detect("  ", {"  "}), Founds{});
}

TEST(Detector, KnownNamesInTheFormsRecordsUse) {
  // A known name is found word by word and in either Unicode normal form.
  const std::vector<std::string> known = {"Smith, John"};
  EXPECT_EQ(detect("John Smith came", known), (Founds{{"John", C::Name}, {"Smith", C::Name}}));
  EXPECT_EQ(only(detect("PID|1||9^^^MRN||SMITH^JOHN||", known), C::Name),
            (Founds{{"SMITH", C::Name}, {"JOHN", C::Name}}));
  const std::string nfc =
      "Ren\xC3\xA9"
      "e";  // Renée, composed
  const std::string nfd =
      "Rene\xCC\x81"
      "e";  // Renée, decomposed
  EXPECT_EQ(detect("seen " + nfd + " today", {nfc}), (Founds{{nfd, C::Name}}));
  EXPECT_EQ(detect("seen " + nfc + " today", {nfd}), (Founds{{nfc, C::Name}}));
  EXPECT_EQ(detect("MRN 4455 noted", {"MRN 4455"}),
            (Founds{{"MRN 4455", C::Name}, {"4455", C::Mrn}}));
}

TEST(Detector, XmlElements) {
  EXPECT_EQ(detect("<given>John</given>"), (Founds{{"John", C::Name}}));
  EXPECT_EQ(detect("<given value=\"John\"/>"), Founds{});
  EXPECT_EQ(detect("<hl7:family> Doe </hl7:family>"), (Founds{{"Doe", C::Name}}));
  EXPECT_EQ(detect("<streetAddressLine>1 Main St</streetAddressLine>"),
            (Founds{{"1 Main St", C::Address}}));
  EXPECT_EQ(detect("<postalCode>02139</postalCode>"), (Founds{{"02139", C::Zip}}));
  EXPECT_EQ(detect("<given>John"), (Founds{{"John", C::Name}}));
  EXPECT_EQ(detect("<given a='>'"), Founds{});
}

TEST(Detector, FragmentsNextToRedactedNames) {
  EXPECT_EQ(detect("[REDACTED-NAME] 12, 1985"), (Founds{{"12, 1985", C::Date}}));
  EXPECT_EQ(detect("O'[REDACTED-NAME]"), (Founds{{"O", C::Name}}));
  EXPECT_EQ(detect("[REDACTED-NAME]'Brien"), (Founds{{"Brien", C::Name}}));
  EXPECT_EQ(detect("[REDACTED-NAME]'s chart"), Founds{});
}

TEST(Detector, ExistingTags) {
  EXPECT_EQ(redaction_tag_regions("a [REDACTED-NAME] b [REDACTED-MRN-0a1b2c3d] c"),
            (std::vector<ByteRange>{{2, 17}, {20, 43}}));
  EXPECT_TRUE(redaction_tag_regions("[REDACTED-NAME-1]").empty());
  EXPECT_TRUE(redaction_tag_regions("[REDACTED-NAME").empty());
  EXPECT_EQ(detect("Dr. [REDACTED-NAME-0a1b2c3d] and [REDACTED-ZIP]"), Founds{});
}

TEST(Detector, NamesNeverOverlapContactDetails) {
  EXPECT_EQ(detect("Dr. Jane jane@example.org"),
            (Founds{{"Jane", C::Name}, {"jane@example.org", C::Email}}));
}

TEST(Detector, DatesAndAges) {
  EXPECT_EQ(detect("Seen 2020-03-05 and 3/4/85, aged 93", {}, true),
            (Founds{{"2020-03-05", C::Date}, {"3/4/85", C::Date}, {"93", C::Age}}));
  EXPECT_EQ(detect("Seen 2020-03-05", {}, false), Founds{});
  EXPECT_EQ(detect("Seen March 5, 2020", {}, false), (Founds{{"March 5, 2020", C::Date}}));
  // A name captured from a month gives way to the date.
  EXPECT_EQ(detect("Dr. May 5, 2020", {}, true), (Founds{{"May 5, 2020", C::Date}}));
}

TEST(DetectorOperations, CutNameBeforeDates) {
  const std::string text = "Ann Lee, 2020-03-05";
  const DeidentSpan name{0, 19, text, C::Name};
  const auto cut = cut_name_before_dates(text, name, {{9, 19}});
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->matched, "Ann Lee");
  EXPECT_EQ(cut->end, 7u);
  EXPECT_EQ(cut_name_before_dates(text, name, {{0, 19}}), name);
  EXPECT_EQ(cut_name_before_dates(", x", DeidentSpan{0, 3, ", x", C::Name}, {{2, 3}}),
            std::nullopt);
  const DeidentSpan date{0, 19, text, C::Date};
  EXPECT_EQ(cut_name_before_dates(text, date, {{9, 19}}), date);
}

TEST(DetectorOperations, DatesOutsideCuedValues) {
  const std::string text = "MRN: 20200305 seen 2020-03-06 and 3/4/85";
  std::vector<DeidentSpan> cued;
  find_cued_values(text, cued);
  ASSERT_EQ(cued.size(), 1u);
  Founds got;
  for (const auto& s : find_dates_outside(text, cued)) got.push_back({s.matched, s.category});
  EXPECT_EQ(got, (Founds{{"2020-03-06", C::Date}, {"3/4/85", C::Date}}));
}

TEST(DetectorOperations, Apostrophes) {
  EXPECT_EQ(apostrophe_at("'", 0), 1u);
  EXPECT_EQ(apostrophe_at("\u2019", 0), 3u);
  EXPECT_EQ(apostrophe_at("&APOS;", 0), 6u);
  EXPECT_EQ(apostrophe_at("&#039;", 0), 6u);
  EXPECT_EQ(apostrophe_at("&#+39;", 0), 6u);
  EXPECT_EQ(apostrophe_at("&#8217;", 0), 7u);
  EXPECT_EQ(apostrophe_at("&#x27;", 0), 6u);
  EXPECT_EQ(apostrophe_at("&#X2019;", 0), 8u);
  EXPECT_EQ(apostrophe_at("&#40;", 0), std::nullopt);
  EXPECT_EQ(apostrophe_at("&#000000000039;", 0), std::nullopt);  // longer than 11 bytes
  EXPECT_TRUE(possessive_s_at("'s", 0));
  EXPECT_FALSE(possessive_s_at("'sa", 0));
  EXPECT_TRUE(inner_apostrophe_at("O'B", 1));
  EXPECT_FALSE(inner_apostrophe_at("'B", 0));
}

}  // namespace
}  // namespace qm_deident
