// A Primora run over the seeded corpus: every document is de-identified with
// one run state, the relative-strict verification finds nothing planted in
// the output, and re-identification gives the original text back byte for
// byte wherever a token stands for it (what re-identification leaves by
// design, such as generalised ages, birth-year texts with their DOB tag,
// inserted blanks and fixed date tags, stays as the transform wrote it).
#include <gtest/gtest.h>

#include "corpus_docs.h"
#include "qm_base/testing.h"
#include "qm_deident/calendar.h"
#include "qm_deident/detector.h"
#include "qm_deident/entry_points.h"
#include "qm_deident/primora_texts.h"
#include "qm_deident/relative_dates.h"

namespace qm_deident::primora {
namespace {

using corpus::Doc;
using corpus::Generator;

bool restorable(const TransformSpan& s) {
  if (s.category == IdentifierCategory::Age || s.category == IdentifierCategory::TokenEscape ||
      s.category == IdentifierCategory::Dob) {
    return false;
  }
  const auto whole = [&](const std::vector<ByteRange>& r) {
    return r.size() == 1 && r[0] == ByteRange{0, s.replacement.size()};
  };
  if (whole(date_token_regions(s.replacement))) return true;
  return whole(redaction_tag_regions(s.replacement)) && s.replacement.size() >= 20 &&
         s.replacement[s.replacement.size() - 10] == '-';
}

// The input with only the spans re-identification cannot undo applied.
std::string expected_back(const std::string& input, const std::vector<TransformSpan>& spans) {
  std::string out;
  std::size_t last = 0;
  for (const auto& s : spans) {
    out.append(input, last, s.start - last);
    out.append(restorable(s) ? s.original : s.replacement);
    last = s.end;
  }
  out.append(input, last);
  return out;
}

TEST(PrimoraCorpus, DeidentifyVerifyReidentifyRoundTrip) {
  Generator gen(20261217);
  std::size_t documents = 0;
  std::size_t restored = 0;
  for (int round = 0; round < 30; ++round) {
    const corpus::Person& patient = corpus::kPeople[round % std::size(corpus::kPeople)];
    std::vector<Doc> docs = {gen.clinical_note(), gen.hl7("\n"), gen.hl7("\r"), gen.cda(),
                             gen.fhir()};
    std::vector<std::string> texts;
    texts.reserve(docs.size());
    for (const auto& d : docs) texts.push_back(d.text());
    std::vector<std::uint8_t> entropy(64);
    for (std::size_t i = 0; i < entropy.size(); ++i) {
      entropy[i] = static_cast<std::uint8_t>(gen.pick(0, 255));
    }
    ASSERT_OK_AND_ASSIGN(RunState state,
                         prepare_run(texts, entropy, *days_from_civil(2026, 12, 1), std::nullopt));
    for (const auto& doc : docs) {
      ++documents;
      std::vector<std::string> known = {patient.family + ", " + patient.given};
      for (const auto& g : doc.gold()) {
        if (g.kind == "name") known.push_back(doc.text().substr(g.start, g.end - g.start));
      }
      const auto t = deidentify(state, doc.text(), known);
      // Nothing planted is left for the verification to find, and no planted
      // value appears in the output at all.
      const auto verdict = verify_relative_strict(t.text, known);
      for (const auto& f : verdict.findings) {
        for (const auto& g : doc.gold()) {
          EXPECT_NE(f.matched, doc.text().substr(g.start, g.end - g.start))
              << "planted " << g.kind << " found in:\n"
              << t.text;
        }
      }
      for (const auto& g : doc.gold()) {
        const std::string value = doc.text().substr(g.start, g.end - g.start);
        if (value.size() >= 5) {
          EXPECT_EQ(t.text.find(value), std::string::npos)
              << g.kind << " '" << value << "' left in:\n"
              << t.text;
        }
      }
      const std::string back = reidentify(t.text, t.spans);
      EXPECT_EQ(back, expected_back(doc.text(), t.spans)) << "from:\n" << t.text;
      for (const auto& s : t.spans) restored += restorable(s) ? 1 : 0;
    }
  }
  EXPECT_EQ(documents, 150u);
  EXPECT_GT(restored, 150u * 5);
}

}  // namespace
}  // namespace qm_deident::primora
