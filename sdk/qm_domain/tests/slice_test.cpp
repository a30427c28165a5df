// Tests of the slice rule, its reasons and the calendar days it counts in.
#include "qm_domain/slice.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace qm_domain {
namespace {

CivilDate day(std::int64_t y, unsigned m, unsigned d) { return record_day(y, m, d).value(); }

IndexLine line(std::string id, EntryKind kind, std::optional<std::string> date = std::nullopt) {
  IndexLine out;
  out.node_id = std::move(id);
  out.kind = kind;
  out.date = std::move(date);
  return out;
}

std::vector<Reason> reasons_of(const std::vector<IndexLine>& lines, CivilDate today,
                               const std::unordered_set<std::string>* opened = nullptr) {
  const auto decisions = decide(lines, SliceContext{opened, today, ResidencyPolicy::Slice});
  std::vector<Reason> out;
  for (std::size_t i = 0; i < decisions.size(); ++i) {
    EXPECT_EQ(decisions[i].node_id, lines[i].node_id);
    EXPECT_EQ(decisions[i].keep, keeps(decisions[i].reason));
    out.push_back(decisions[i].reason);
  }
  return out;
}

TEST(RecordDay, MakeChecksRanges) {
  EXPECT_TRUE(record_day(2024, 2, 29));
  EXPECT_FALSE(record_day(2023, 2, 29));
  EXPECT_FALSE(record_day(1900, 2, 29));
  EXPECT_TRUE(record_day(2000, 2, 29));
  EXPECT_TRUE(record_day(1, 1, 1));
  EXPECT_TRUE(record_day(9999, 12, 31));
  EXPECT_FALSE(record_day(0, 1, 1));
  EXPECT_FALSE(record_day(10000, 1, 1));
  EXPECT_FALSE(record_day(-1, 1, 1));
  EXPECT_FALSE(record_day(2020, 13, 1));
  EXPECT_FALSE(record_day(2020, 4, 31));
  EXPECT_FALSE(record_day(2020, 1, 0));
}

TEST(RecordDay, FromUnixMsRoundsTowardMinusInfinity) {
  EXPECT_EQ(record_day_from_unix_ms(0), day(1970, 1, 1));
  EXPECT_EQ(record_day_from_unix_ms(-1), day(1969, 12, 31));
  EXPECT_EQ(record_day_from_unix_ms(1'709'164'800'000), day(2024, 2, 29));
  EXPECT_EQ(record_day_from_unix_ms(253'402'300'799'999), day(9999, 12, 31));
  EXPECT_EQ(record_day_from_unix_ms(-62'135'596'800'000), day(1, 1, 1));
  EXPECT_FALSE(record_day_from_unix_ms(-62'135'596'800'001));
  EXPECT_FALSE(record_day_from_unix_ms(253'402'300'800'000));
  EXPECT_FALSE(record_day_from_unix_ms(std::numeric_limits<std::int64_t>::min()));
  EXPECT_FALSE(record_day_from_unix_ms(std::numeric_limits<std::int64_t>::max()));
}

TEST(RecordDay, TheWindowCanReachBeforeYearOne) {
  // The cut-off of a day early in year 1 lies in year -2 and still compares
  // before every record day.
  const CivilDate cutoff = day(1, 3, 15).months_before(WINDOW_YEARS * 12);
  EXPECT_EQ(cutoff, (CivilDate{-2, 3, 15}));
  EXPECT_LT(cutoff, day(1, 1, 1));
  EXPECT_LT(day(9999, 12, 31).months_before(std::numeric_limits<std::uint32_t>::max()),
            day(1, 1, 1));
}

TEST(RecordDay, WrittenWithFourYearDigits) {
  EXPECT_EQ(qm_base::format_ymd(day(5, 3, 7)), "0005-03-07");
  EXPECT_EQ(qm_base::format_ymd(day(2024, 12, 1)), "2024-12-01");
}

TEST(ClinicalPeriod, Shapes) {
  struct Case {
    std::string text;
    std::optional<std::pair<CivilDate, CivilDate>> expected;
  };
  const std::vector<Case> cases = {
      {"2020-02", std::pair{day(2020, 2, 1), day(2020, 2, 29)}},
      {"2019/02", std::pair{day(2019, 2, 1), day(2019, 2, 28)}},
      {" 2020 ", std::pair{day(2020, 1, 1), day(2020, 12, 31)}},
      {"\u00a02020\u2003", std::pair{day(2020, 1, 1), day(2020, 12, 31)}},
      {"20200131", std::pair{day(2020, 1, 31), day(2020, 1, 31)}},
      {"2020/01-31", std::pair{day(2020, 1, 31), day(2020, 1, 31)}},
      {"2020-01-31", std::pair{day(2020, 1, 31), day(2020, 1, 31)}},
      {"2020-01-31T10:15:00+05:00", std::pair{day(2020, 1, 31), day(2020, 1, 31)}},
      {"2020-01-31t23", std::pair{day(2020, 1, 31), day(2020, 1, 31)}},
      {"2020-01-31 07", std::pair{day(2020, 1, 31), day(2020, 1, 31)}},
      {"2020-01-31T", std::nullopt},
      {"2020-01-31T1", std::nullopt},
      {"2020-1-31", std::nullopt},
      {"2020-02-30", std::nullopt},
      {"20200230", std::nullopt},
      {"0000", std::nullopt},
      {"2020-01-31x10", std::nullopt},
      {"2020-01-31TAB", std::nullopt},
      {"2020.01", std::nullopt},
      {"202", std::nullopt},
      {"20201", std::nullopt},
      {"202001", std::nullopt},
      {"2020-01-3", std::nullopt},
      {"2020-13", std::nullopt},
      {"２０２０", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_clinical_period(c.text), c.expected) << c.text;
  }
}

TEST(ClinicalPeriod, DateIsTheFirstDay) {
  EXPECT_EQ(parse_clinical_date("2020"), day(2020, 1, 1));
  EXPECT_EQ(parse_clinical_date("2021-03"), day(2021, 3, 1));
  EXPECT_FALSE(parse_clinical_date("soon"));
}

TEST(ResidencyPolicyName, Parse) {
  EXPECT_EQ(parse_residency_policy("  ALL "), ResidencyPolicy::All);
  EXPECT_EQ(parse_residency_policy("Slice"), ResidencyPolicy::Slice);
  EXPECT_FALSE(parse_residency_policy(""));
  EXPECT_FALSE(parse_residency_policy("everything"));
  EXPECT_EQ(residency_policy_name(ResidencyPolicy::All), "all");
  EXPECT_EQ(residency_policy_name(ResidencyPolicy::Slice), "slice");
}

TEST(Reasons, ElevenMoveAndIdsRoundTrip) {
  std::vector<std::size_t> moving;
  for (Reason reason : all_reasons()) {
    if (!keeps(reason)) moving.push_back(static_cast<std::size_t>(reason));
    EXPECT_EQ(reason_from_id(reason_id(reason)), reason);
  }
  EXPECT_EQ(moving, (std::vector<std::size_t>{2, 3, 7, 8, 11, 14, 17, 19, 21, 25, 26}));
  EXPECT_EQ(reason_id(Reason::PolicyAll), "policy_all");
  EXPECT_EQ(reason_id(Reason::MedicineEndedBeforeWindow), "medicine_ended_before_window");
  EXPECT_FALSE(reason_from_id("Policy_all"));
}

TEST(Reasons, Lines) {
  EXPECT_EQ(reason_line(Reason::MedicineEndedBeforeWindow),
            "Medicine: ended more than 3 years ago");
  EXPECT_EQ(reason_line(Reason::VisitInWindow), "Visit: within 3 years");
  EXPECT_EQ(reason_line(Reason::PolicyAll), "Kept: this device keeps everything");
  EXPECT_EQ(reason_line(Reason::VaccineLatest), "Vaccine: latest dose");
  IndexLine flu = line("f", EntryKind::Immunization);
  flu.series = "influenza";
  EXPECT_EQ(reason_line(Reason::VaccineLatest, &flu), "Vaccine: latest flu dose");
  flu.series = " influenza";
  EXPECT_EQ(reason_line(Reason::VaccineLatest, &flu), "Vaccine: latest dose");
  flu.series = "unmapped:influenza";
  EXPECT_EQ(reason_line(Reason::VaccineLatest, &flu), "Vaccine: latest dose");

  IndexLine lab = line("a", EntryKind::Lab);
  lab.label = "  Hemoglobin A1c \n";
  EXPECT_EQ(reason_line(Reason::TestLatest, &lab), "Test: latest Hemoglobin A1c");
  EXPECT_EQ(reason_line(Reason::MeasurementLatest, &lab), "Measurement: latest Hemoglobin A1c");
  EXPECT_EQ(reason_line(Reason::TestEarlier, &lab), "Test: earlier value");
  lab.label = std::string(59, 'x') + "\u00e9" + std::string(10, 'y');
  EXPECT_EQ(reason_line(Reason::TestLatest, &lab),
            "Test: latest " + std::string(59, 'x') + "\u00e9");
  lab.label = " \t ";
  EXPECT_EQ(reason_line(Reason::TestLatest, &lab), "Test: latest value");
  EXPECT_EQ(reason_line(Reason::TestLatest), "Test: latest value");
  EXPECT_EQ(reason_line(Reason::MeasurementLatest), "Measurement: latest value");
}

TEST(Decide, PolicyAllKeepsEverythingInOrder) {
  IndexLine allergy = line("allergy", EntryKind::Allergy);
  allergy.status_src = "refuted";
  const std::vector<IndexLine> lines = {allergy, line("test", EntryKind::Lab),
                                        line("visit", EntryKind::Encounter, "2010-01-01")};
  const auto decisions =
      decide(lines, SliceContext{nullptr, day(2024, 1, 1), ResidencyPolicy::All});
  ASSERT_EQ(decisions.size(), 3u);
  EXPECT_EQ(decisions[0], (Decision{"allergy", true, Reason::PolicyAll}));
  EXPECT_EQ(decisions[1], (Decision{"test", true, Reason::PolicyAll}));
  EXPECT_EQ(decisions[2], (Decision{"visit", true, Reason::PolicyAll}));
}

TEST(Decide, EmptyListGivesNoDecisions) {
  EXPECT_TRUE(decide({}, SliceContext{nullptr, day(2024, 1, 1), ResidencyPolicy::Slice}).empty());
}

TEST(Decide, CutOffIsThirtySixMonthsBack) {
  const std::vector<IndexLine> lines = {line("in", EntryKind::Encounter, "2021-02-28"),
                                        line("out", EntryKind::Encounter, "2021-02-27"),
                                        line("none", EntryKind::Encounter, "someday"),
                                        line("event", EntryKind::Event, "2021-02"),
                                        line("doc", EntryKind::Document, "2020")};
  EXPECT_EQ(reasons_of(lines, day(2024, 2, 29)),
            (std::vector<Reason>{Reason::VisitInWindow, Reason::VisitEarlier, Reason::NoDate,
                                 Reason::EventInWindow, Reason::DocumentEarlier}));
}

TEST(Decide, AlwaysKeptKindsIgnoreTheDate) {
  const std::vector<IndexLine> lines = {line("c", EntryKind::Condition, "1990"),
                                        line("p", EntryKind::Procedure, "1990"),
                                        line("x", EntryKind::Context),
                                        line("s", EntryKind::SummaryDocument, "1990"),
                                        line("h", EntryKind::Header),
                                        line("u", EntryKind::Unknown, "1990"),
                                        line("a", EntryKind::Allergy, "1990")};
  EXPECT_EQ(reasons_of(lines, day(2024, 1, 1)),
            (std::vector<Reason>{Reason::ConditionAlwaysKept, Reason::ProcedureAlwaysKept,
                                 Reason::ContextAlwaysKept, Reason::PrimoraSummary, Reason::Header,
                                 Reason::UnknownKind, Reason::AllergyAlwaysKept}));
}

TEST(Decide, LatestPerSeries) {
  IndexLine a = line("a", EntryKind::Lab, "2019-05-01");
  a.series = "hba1c";
  IndexLine b = a;
  b.node_id = "b";
  IndexLine c = a;
  c.node_id = "c";
  c.date = "2018-01-01";
  const std::vector<IndexLine> lines = {a, b, c};
  EXPECT_EQ(reasons_of(lines, day(2024, 6, 1)),
            (std::vector<Reason>{Reason::TestLatest, Reason::TestLatest, Reason::TestEarlier}));
  EXPECT_EQ(reasons_of(lines, day(2020, 6, 1)),
            (std::vector<Reason>{Reason::TestLatest, Reason::TestLatest, Reason::TestInWindow}));
}

TEST(Decide, KindIsPartOfTheSeriesKey) {
  IndexLine lab = line("lab", EntryKind::Lab, "2010-01-01");
  lab.label = "Heart rate";
  IndexLine lab_old = lab;
  lab_old.node_id = "lab-old";
  lab_old.date = "2009-01-01";
  IndexLine measurement = line("m", EntryKind::Measurement, "2005-01-01");
  measurement.label = "heart RATE";
  EXPECT_EQ(
      reasons_of({lab, lab_old, measurement}, day(2024, 1, 1)),
      (std::vector<Reason>{Reason::TestLatest, Reason::TestEarlier, Reason::MeasurementLatest}));
}

TEST(Decide, LabelWordsAndNodeIdKeys) {
  // "Blood-Pressure (sys.)" and "blood pressure SYS" share the key
  // "l:blood pressure sys"; a blank label falls back to the node id.
  IndexLine first = line("1", EntryKind::Measurement, "2010-01-01");
  first.label = "Blood-Pressure (sys.)";
  IndexLine second = line("2", EntryKind::Measurement, "2011-01-01");
  second.label = "blood pressure SYS";
  IndexLine blank_a = line("3", EntryKind::Measurement, "2010-01-01");
  blank_a.label = " - ";
  IndexLine blank_b = line("4", EntryKind::Measurement, "2009-01-01");
  EXPECT_EQ(reasons_of({first, second, blank_a, blank_b}, day(2024, 1, 1)),
            (std::vector<Reason>{Reason::MeasurementEarlier, Reason::MeasurementLatest,
                                 Reason::MeasurementLatest, Reason::MeasurementLatest}));
}

TEST(Decide, SeriesAlsoMakesALineLatestInAnyOfItsSeries) {
  IndexLine combo = line("combo", EntryKind::Immunization, "2010-01-01");
  combo.series = "dtap";
  combo.series_also = {" hepb ", "  "};
  IndexLine hepb = line("hepb", EntryKind::Immunization, "2009-01-01");
  hepb.series = "hepb";
  IndexLine dtap = line("dtap", EntryKind::Immunization, "2012-01-01");
  dtap.series = "dtap";
  EXPECT_EQ(
      reasons_of({combo, hepb, dtap}, day(2024, 1, 1)),
      (std::vector<Reason>{Reason::VaccineLatest, Reason::VaccineEarlier, Reason::VaccineLatest}));
}

TEST(Decide, NotGivenLinesNeverRank) {
  IndexLine not_done = line("nd", EntryKind::Lab, "2015-01-01");
  not_done.series = "ldl";
  not_done.status_src = " Not Done ";
  IndexLine older = line("old", EntryKind::Lab, "2014-01-01");
  older.series = "ldl";
  EXPECT_EQ(reasons_of({not_done, older}, day(2024, 1, 1)),
            (std::vector<Reason>{Reason::NotGiven, Reason::TestLatest}));
  not_done.date = "2023-01-01";
  EXPECT_EQ(reasons_of({not_done, older}, day(2024, 1, 1)),
            (std::vector<Reason>{Reason::TestInWindow, Reason::TestLatest}));
}

TEST(Decide, MedicineEndedBeforeWindow) {
  IndexLine med = line("m", EntryKind::Medication, "2015");
  med.status_src = "completed";
  med.end = "2016-01-01";
  EXPECT_EQ(reasons_of({med}, day(2020, 1, 1)),
            (std::vector<Reason>{Reason::MedicineEndedBeforeWindow}));
  med.end.reset();
  EXPECT_EQ(reasons_of({med}, day(2020, 1, 1)), (std::vector<Reason>{Reason::MedicineLatest}));
  med.end = "2019-06";
  EXPECT_EQ(reasons_of({med}, day(2020, 1, 1)), (std::vector<Reason>{Reason::MedicineLatest}));
}

TEST(Decide, MedicineEarlierOrNotGiven) {
  IndexLine newer = line("new", EntryKind::Medication, "2023-01-01");
  newer.label = "Metformin";
  IndexLine stopped = line("old", EntryKind::Medication, "2015-01-01");
  stopped.label = "metformin";
  stopped.status_src = "stopped";
  EXPECT_EQ(reasons_of({newer, stopped}, day(2024, 1, 1)),
            (std::vector<Reason>{Reason::MedicineLatest, Reason::MedicineEarlier}));
  stopped.status_src = "cancelled";
  EXPECT_EQ(reasons_of({newer, stopped}, day(2024, 1, 1)),
            (std::vector<Reason>{Reason::MedicineLatest, Reason::NotGiven}));
}

TEST(Decide, EpochPlaceholderIsNoDate) {
  const std::vector<IndexLine> lines = {line("z", EntryKind::Lab, "1970-01-01T00:00:00Z"),
                                        line("plain", EntryKind::Lab, " 1970-01-01 "),
                                        line("space", EntryKind::Lab, "1970-01-01 00:00:00.000"),
                                        line("real", EntryKind::Measurement, "1970-01-01T08:00")};
  EXPECT_EQ(reasons_of(lines, day(2024, 1, 1)),
            (std::vector<Reason>{Reason::NoDate, Reason::NoDate, Reason::NoDate,
                                 Reason::MeasurementLatest}));
}

TEST(Decide, AllergyStatusesAndRecentlyOpened) {
  IndexLine error = line("err", EntryKind::Allergy);
  error.status_src = "entered_in_error";
  IndexLine refuted = line("ref", EntryKind::Allergy);
  refuted.status_src = "REFUTED";
  IndexLine active = line("act", EntryKind::Allergy);
  active.status_src = "active";
  EXPECT_EQ(reasons_of({error, refuted, active}, day(2024, 1, 1)),
            (std::vector<Reason>{Reason::AllergyEnteredInError, Reason::AllergyRefuted,
                                 Reason::AllergyAlwaysKept}));
  const std::unordered_set<std::string> opened = {"err", "act"};
  EXPECT_EQ(reasons_of({error, refuted, active}, day(2024, 1, 1), &opened),
            (std::vector<Reason>{Reason::OpenedRecently, Reason::AllergyRefuted,
                                 Reason::AllergyAlwaysKept}));
}

TEST(Decide, SourceDocumentsOfKeptEntriesStayInOnePass) {
  IndexLine doc = line("doc", EntryKind::Document, "2014-01-01");
  IndexLine lab = line("lab", EntryKind::Lab, "2014-01-01");
  lab.label = "LDL";
  lab.source_document = "doc";
  IndexLine other_doc = line("doc2", EntryKind::Document, "2014-01-01");
  IndexLine moving = line("old-lab", EntryKind::Lab, "2013-01-01");
  moving.label = lab.label;
  moving.source_document = "doc2";
  // A document kept as a source does not keep the documents it names.
  IndexLine doc3 = line("doc3", EntryKind::Document, "2014-01-01");
  doc.source_document = "doc3";
  EXPECT_EQ(
      reasons_of({doc, lab, other_doc, moving, doc3}, day(2024, 1, 1)),
      (std::vector<Reason>{Reason::SourceOfKeptEntry, Reason::TestLatest, Reason::DocumentEarlier,
                           Reason::TestEarlier, Reason::DocumentEarlier}));
}

}  // namespace
}  // namespace qm_domain
