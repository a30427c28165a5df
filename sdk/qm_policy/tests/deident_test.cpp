// The text redactor: name terms, the fixed identifiers and their order, the
// JSON walk with its key renaming, and texts built to make patterns slow.
#include "qm_policy/deident.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adversarial.h"
#include "qm_base/json.h"
#include "qm_base/testing.h"

namespace qm_policy {
namespace {

using qm_base::Json;
using Names = std::vector<std::string>;

TEST(RedactorNames, TermsAreWholeNamesAndLongPiecesLongestFirst) {
  const struct {
    Names names;
    Names terms;
  } cases[] = {
      {{"Ann Q. Lee"}, {"Ann Q. Lee", "Ann", "Lee"}},
      {{"", "   ", "\t\u00A0"}, {}},
      {{"Al"}, {}},  // a two-letter name is dropped
      {{"Ann Lee", "ann lee"}, {"Ann Lee", "Ann", "Lee"}},
      {{"  Bo,Smith  "}, {"Bo,Smith", "Smith"}},
      {{"Zoë Ångström"}, {"Zoë Ångström", "Ångström", "Zoë"}},
      {{"Li", "Marie-Claire Dupont"}, {"Marie-Claire Dupont", "Marie-Claire", "Dupont"}},
      {{"ÉVA", "éva"}, {"ÉVA"}},  // compared in full lower case
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Redactor(c.names, true).name_terms(), c.terms) << ::testing::PrintToString(c.names);
  }
}

TEST(RedactorNames, NamesAreReplacedAsWholeWordsInAnyCase) {
  const Redactor redactor({"Ann Q. Lee"}, true);
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Patient Ann Q. Lee came in.", "Patient [name] came in."},
      {"ann and ANN and Ann", "[name] and [name] and [name]"},
      {"Annual review for Joann", "Annual review for Joann"},
      {"Mr. Lee", "Mr. [name]"},
      {"Dr. Lee", "Dr. [name]"},  // names run first; the provider pattern no longer matches
  };
  for (const auto& c : cases) EXPECT_EQ(redactor.scrub(c.text), c.expected) << c.text;

  const Redactor literal({"J.R Ewing", "Ann(e"}, true);
  EXPECT_EQ(literal.scrub("J.R and JxR"), "[name] and JxR");
  EXPECT_EQ(literal.scrub("x Ann(e y, Annxe"), "x [name] y, Annxe");
}

TEST(RedactorFixed, EachIdentifierBecomesItsLabel) {
  const Redactor redactor({}, true);
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"SSN 123-45-6789.", "SSN [ssn]."},
      {"call 1-555-123-4567", "call [phone]"},
      {"call 555.123.4567 now", "call [phone] now"},
      {"call +1 555 123 4567", "call +[phone]"},
      {"mail jane.doe@example.com", "mail [email]"},
      {"MRN: A12345", "[mrn]"},
      {"Account #99-1 closed", "[mrn] closed"},
      {"record 2023", "[mrn]"},
      {"RECORD # : X-7", "[mrn]"},
      {"Record of visit", "Record of visit"},  // no digit: not a number
      {"lives at 12 Main Street.", "lives at [address]"},
      {"1600 Pennsylvania Ave NW", "[address] NW"},
      {"42 elm st", "[address]"},
      {"7 Old Mill Hwy", "[address]"},
      {"1234567 Main Street", "1234567 Main Street"},  // seven digits are no house number
      {"seen by Dr. Lee today", "seen by [provider] today"},
      {"Doctor Ann Lee", "[provider]"},
      {"Prof Xu and Mrs Day", "[provider] and [provider]"},
      {"dr. lee", "dr. lee"},  // the provider pattern is case-sensitive
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(redactor.scrub(c.text), c.expected) << c.text;
}

TEST(RedactorFixed, DisabledRedactorChangesNothing) {
  const Redactor redactor({"Ann Lee"}, false);
  EXPECT_FALSE(redactor.enabled());
  EXPECT_EQ(redactor.scrub("Ann Lee, 123-45-6789"), "Ann Lee, 123-45-6789");
  Json value = {{"Ann", "Ann Lee 123-45-6789"}, {"list", {"Lee"}}};
  const Json before = value;
  redactor.scrub_json(value);
  EXPECT_EQ(value, before);
}

TEST(RedactorFixed, TextThatCannotBeExaminedIsReplacedWhole) {
  // A stray byte that is not UTF-8 makes every pattern fail: nothing of the
  // text is passed on.
  EXPECT_EQ(Redactor({"Ann"}, true).scrub("Ann \xFF 123-45-6789"), "[name]");
  EXPECT_EQ(Redactor({}, true).scrub("Ann \xFF 123-45-6789"), "[ssn]");
}

TEST(RedactorJson, KeysGoThroughNamesValuesThroughEverything) {
  const Redactor redactor({"Alice"}, true);
  Json note = {
      {"Alice", "Alice called 555-123-4567"},
      {"[name]", "spoke with Dr. Smith"},
      {"123-45-6789", "kept key"},
      {"nested", {{"items", {"bob@example.com", "alice@example.com", 3, nullptr, true}}}},
  };
  redactor.scrub_json(note);
  EXPECT_EQ(note, (Json{
                      {"[name]", "[name] called [phone]"},
                      {"[name] (2)", "spoke with [provider]"},
                      {"123-45-6789", "kept key"},
                      // Names run first: "alice" is a whole word before "@".
                      {"nested", {{"items", {"[email]", "[name]@example.com", 3, nullptr, true}}}},
                  }));

  Json three = {{"alice", 1}, {"ALICE", 2}, {"[name]", 3}};
  redactor.scrub_json(three);
  // Taken in byte order of the old keys: "ALICE" < "[name]" < "alice".
  EXPECT_EQ(three, (Json{{"[name]", 2}, {"[name] (2)", 3}, {"[name] (3)", 1}}));

  Json untouched = {{"plain", "no names"}, {"ssn 123-45-6789", 1}};
  redactor.scrub_json(untouched);
  EXPECT_EQ(untouched, (Json{{"plain", "no names"}, {"ssn 123-45-6789", 1}}));
}

TEST(RedactorJson, DeepValuesAndJsonText) {
  const Redactor redactor({"Alice"}, true);
  Json deep = Json::array();
  Json* innermost = &deep;
  for (int i = 0; i < 200'000; ++i) {
    innermost->push_back(Json::array());
    innermost = &innermost->back();
  }
  innermost->push_back("Alice");
  redactor.scrub_json(deep);
  const Json* walk = &deep;
  while (walk->is_array() && !walk->empty()) walk = &walk->front();
  EXPECT_EQ(*walk, "[name]");

  ASSERT_OK_AND_ASSIGN(const Json read,
                       redactor.scrub_json_text(R"({"Alice": ["SSN 123-45-6789"]})"));
  EXPECT_EQ(read, (Json{{"[name]", {"SSN [ssn]"}}}));
  EXPECT_ERROR(redactor.scrub_json_text(std::string(129, '[') + std::string(129, ']')),
               PolicyErrorKind::InvalidJson,
               "The JSON text cannot be read: recursion limit exceeded");
  EXPECT_ERROR_KIND(redactor.scrub_json_text("{\"a\": 1} x"), PolicyErrorKind::InvalidJson);
}

TEST(RedactorFixed, HostileTextsFinishQuicklyAndComeOutScrubbed) {
  const Redactor redactor({"Ann Lee"}, true);
  for (const auto& hostile : testing::hostile_texts()) {
    std::string out;
    const double seconds = testing::seconds_for([&] { out = redactor.scrub(hostile.text); });
    EXPECT_LT(seconds, testing::kQuickSeconds) << hostile.name;
    // Nothing is left for a second pass to find.
    EXPECT_EQ(redactor.scrub(out), out) << hostile.name;
  }
  EXPECT_EQ(redactor.scrub("Record" + testing::run(" ") + "#" + testing::run(" ") + ":" +
                           testing::run(" ") + "A12345"),
            "[mrn]");
  EXPECT_EQ(redactor.scrub("Dr" + testing::run(" ") + "Smith"), "[provider]");
  EXPECT_EQ(redactor.scrub(testing::run("a.") + "@" + testing::run("b-") + ".org"), "[email]");
}

}  // namespace
}  // namespace qm_policy
