// A seeded corpus of clinical notes, HL7 messages (LF and CR separated), CDA
// XML and single-line FHIR JSON, written from templates with the offsets of
// every identifier planted in them and of values that must stay. Every
// planted identifier must be found (glued dates are spaced first, as the
// transforms do); the share of values left alone is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "corpus_docs.h"
#include "qm_base/testing.h"
#include "qm_deident/birth_dates.h"
#include "qm_deident/date_finders.h"
#include "qm_deident/detector.h"
#include "qm_deident/entry_points.h"

namespace qm_deident {
namespace {

using namespace corpus;  // NOLINT(google-build-using-namespace): the shared corpus generator

struct Tally {
  std::size_t planted = 0;
  std::size_t found = 0;
  std::size_t negatives = 0;
  std::size_t kept = 0;
};

// Detects on the spaced copy and maps the spans back to the text.
std::vector<ByteRange> detect_spaced(const std::string& text,
                                     const std::vector<std::string>& known) {
  const auto spaced = space_glued_dates(text);
  const auto to_text = [&](std::size_t s) {
    std::size_t shift = 0;
    for (std::size_t i = 0; i < spaced.breaks.size() && spaced.breaks[i] + i < s; ++i)
      shift = i + 1;
    return s - shift;
  };
  std::vector<ByteRange> out;
  for (const auto& s : detect_identifiers(spaced.text, known, true)) {
    out.emplace_back(to_text(s.start), to_text(s.end));
  }
  return out;
}

bool covered(const std::vector<ByteRange>& spans, std::size_t start, std::size_t end) {
  std::vector<bool> hit(end - start, false);
  for (const auto& [s, e] : spans) {
    for (std::size_t i = std::max(s, start); i < std::min(e, end); ++i) hit[i - start] = true;
  }
  return std::all_of(hit.begin(), hit.end(), [](bool b) { return b; });
}

bool touched(const std::vector<ByteRange>& spans, std::size_t start, std::size_t end) {
  return std::any_of(spans.begin(), spans.end(),
                     [&](const ByteRange& r) { return r.first < end && start < r.second; });
}

TEST(Corpus, EveryPlantedIdentifierIsFound) {
  Generator gen(20260417);
  Tally tally;
  for (int round = 0; round < 60; ++round) {
    const Person& patient = kPeople[round % std::size(kPeople)];
    std::vector<Doc> docs = {gen.clinical_note(), gen.hl7("\n"), gen.hl7("\r"), gen.cda(),
                             gen.fhir()};
    for (const auto& doc : docs) {
      // The known names are the people of the document, written family first.
      std::vector<std::string> known = {patient.family + ", " + patient.given};
      for (const auto& g : doc.gold()) {
        if (g.kind == "name") known.push_back(doc.text().substr(g.start, g.end - g.start));
      }
      const auto spans = detect_spaced(doc.text(), known);
      for (const auto& g : doc.gold()) {
        ++tally.planted;
        if (covered(spans, g.start, g.end)) {
          ++tally.found;
        } else {
          ADD_FAILURE() << "missed " << g.kind << " '"
                        << doc.text().substr(g.start, g.end - g.start) << "' in:\n"
                        << doc.text();
        }
      }
      for (const auto& n : doc.negatives()) {
        ++tally.negatives;
        if (!touched(spans, n.start, n.end)) {
          ++tally.kept;
          // NOLINTNEXTLINE(concurrency-mt-unsafe): nothing in this program sets the environment
        } else if (std::getenv("QM_CORPUS_VERBOSE")) {
          std::printf("touched '%s'\n", doc.text().substr(n.start, n.end - n.start).c_str());
        }
      }
    }
  }
  const double recall = static_cast<double>(tally.found) / static_cast<double>(tally.planted);
  const double precision = static_cast<double>(tally.kept) / static_cast<double>(tally.negatives);
  std::printf("corpus: %zu identifiers planted, recall %.4f; %zu values to keep, kept %.4f\n",
              tally.planted, recall, tally.negatives, precision);
  EXPECT_EQ(tally.found, tally.planted);
  EXPECT_GE(precision, 0.9);
}

// Tier-2 and identifier redaction leave nothing their verification finds:
// no identifier, no date tier-2 could not shift (the two-digit years of the
// notes' histories included) and no birth date after redaction.
TEST(Corpus, EachModesOutputPassesItsVerification) {
  Generator gen(99);
  const std::vector<std::uint8_t> seed = {1, 2, 3, 4};
  const std::vector<std::uint8_t> install_key(32, 0x5A);
  for (int round = 0; round < 30; ++round) {
    for (const auto& doc :
         {gen.clinical_note(), gen.hl7("\n"), gen.hl7("\r"), gen.cda(), gen.fhir()}) {
      std::vector<std::string> known;
      for (const auto& g : doc.gold()) {
        if (g.kind == "name") known.push_back(doc.text().substr(g.start, g.end - g.start));
      }
      ASSERT_OK_AND_ASSIGN(auto tier2, transform_tier2(doc.text(), seed, known));
      const auto t = verify_transformed(tier2.text, known);
      EXPECT_TRUE(t.passed) << t.findings.front().matched << " in:\n" << tier2.text;
      ASSERT_OK_AND_ASSIGN(auto redacted,
                           redact_identifiers(doc.text(), known, install_key, 20000));
      const auto r = verify_redacted(redacted.text, known);
      EXPECT_TRUE(r.passed) << r.findings.front().matched << " in:\n" << redacted.text;
    }
  }
}

TEST(Corpus, BirthDatesAreToldApartInEveryFormat) {
  Generator gen(7);
  for (int round = 0; round < 20; ++round) {
    const std::string dob = gen.date(4);
    for (const char* sep : {"\n", "\r", "\r\n"}) {
      const std::string msg =
          std::string("MSH|^~\\&|LAB") + sep + "PID|1||123^^^H^MR||DOE^JOHN||" + dob + "|M" + sep;
      const auto at = msg.find(dob);
      EXPECT_TRUE(in_birth_context(msg, at, at + dob.size())) << msg;
    }
  }
}

}  // namespace
}  // namespace qm_deident
