// Vocabulary texts and parsers, and the storage pointer's JSON form.
#include "qm_protocol/schema_payload.h"

#include <gtest/gtest.h>

#include <string_view>

#include "qm_base/record.h"

namespace qm_protocol {
namespace {

// Every value of a parsed vocabulary reads back from its own text, and the
// upper-case form of that text reads as nothing.
template <class E>
void expect_round_trip(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const E value = static_cast<E>(i);
    const std::string_view text = as_str(value);
    EXPECT_EQ(try_from_str<E>(text), value) << text;
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    EXPECT_EQ(try_from_str<E>(upper), std::nullopt) << upper;
  }
  EXPECT_EQ(try_from_str<E>(""), std::nullopt);
}

TEST(Vocabulary, EveryValueRoundTripsAndCaseMatters) {
  expect_round_trip<MomentKind>(18);
  expect_round_trip<PersonRole>(7);
  expect_round_trip<SignalKind>(52);
  expect_round_trip<DerivedKind>(10);
  expect_round_trip<DocumentKind>(7);
  expect_round_trip<EncounterKind>(10);
  expect_round_trip<DocumentSourceKind>(8);
  expect_round_trip<AuthoritySourceKind>(9);
  expect_round_trip<ClaimKind>(18);
}

TEST(Vocabulary, WorkedExamples) {
  EXPECT_EQ(try_from_str<SignalKind>("heart_rate"), SignalKind::heart_rate);
  EXPECT_EQ(static_cast<int>(SignalKind::heart_rate), 0);
  for (std::string_view miss : {"Heart_Rate", "HEART_RATE", " heart_rate", "active_energy"}) {
    EXPECT_EQ(try_from_str<SignalKind>(miss), std::nullopt) << miss;
  }
  EXPECT_EQ(as_str(static_cast<SignalKind>(13)), "activity_energy");
  EXPECT_EQ(as_str(static_cast<SignalKind>(51)), "other");
  EXPECT_EQ(try_from_str<AuthoritySourceKind>("unknown"), AuthoritySourceKind::unknown);
  EXPECT_EQ(static_cast<int>(AuthoritySourceKind::unknown), 8);
  EXPECT_EQ(try_from_str<PersonRole>("payer"), std::nullopt);
  EXPECT_EQ(try_from_str<AuthoritySourceKind>("payer"), AuthoritySourceKind::payer);
  EXPECT_EQ(try_from_str<MomentKind>("other"), MomentKind::other);
}

TEST(Vocabulary, WrittenOnlyTexts) {
  EXPECT_EQ(as_str(PayloadStatus::redacted), "redacted");
  EXPECT_EQ(as_str(ClaimPolarity::negated), "negated");
  EXPECT_EQ(as_str(SexAtBirth::intersex), "intersex");
  EXPECT_EQ(as_str(SignalGranularity::windowed_aggregate), "windowed_aggregate");
  EXPECT_EQ(as_str(StorageKind::inline_bytes), "inline");
}

TEST(StoragePointer, JsonForms) {
  const auto addressed = StoragePointer::content_addressed("ABC");
  EXPECT_EQ(addressed.uri, "sha256:ABC");
  EXPECT_EQ(qm_base::to_json_text(addressed), R"({"kind":"content_addressed","uri":"sha256:ABC"})");
  EXPECT_EQ(qm_base::to_json_text(StoragePointer::inline_storage()),
            R"({"kind":"inline","uri":"inline"})");
  StoragePointer full{7, StorageKind::uri, "image/png", "https://x/y"};
  EXPECT_EQ(qm_base::to_json_text(full),
            R"({"byte_length":7,"kind":"uri","media_type":"image/png","uri":"https://x/y"})");
}

}  // namespace
}  // namespace qm_protocol
