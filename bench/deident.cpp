// Throughput of the identifier detector against one bare PCRE2 pass.
//
// Three inputs, written from templates with a fixed seed: a 10 KB clinical
// note, a 1 MB text of such notes, and a 10 MB FHIR bundle on one line (the
// shape that used to make the birth-date checks quadratic). Each is run
// through:
//   engine  detect_identifiers with dates, and two known names;
//   bare    one PCRE2 JIT pass over the text with the detector's main
//           patterns (numbers, contact details, dates, cued values, names
//           after cue words) as one alternation, counting matches: the cost
//           of finding roughly the same things with no resolution at all.
// Each case prints per-side times and rates in bytes per second, "ratio:"
// lines (engine rate over bare rate), and an "MB/s:" line for the engine.
// A last case compares one 4 MB single-line text with four 1 MB ones: its
// ratio near 1 shows the detector stays linear (at least 0.8 means four
// times the input takes at most five times the time).
#include <benchmark/benchmark.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "qm_deident/detector.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

const std::vector<std::string> kKnown = {"Gomez, Maria", "Núñez, José"};

class Writer {
 public:
  explicit Writer(std::uint32_t seed) : rng_(seed) {}
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::string two(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
  }
  std::string iso() {
    return std::to_string(pick(1990, 2024)) + "-" + two(pick(1, 12)) + "-" + two(pick(1, 28));
  }

  std::string note_paragraph() {
    static const char* kDoctors[] = {"Ann Lee", "Chidi Okafor", "Ingrid Bergström", "Tom Reyes"};
    std::string s;
    s += "Visit " + iso() + ": Maria Gomez seen by Dr. " + kDoctors[pick(0, 3)] +
         " for follow-up of type 2 diabetes. BP " + std::to_string(pick(100, 160)) + "/" +
         std::to_string(pick(60, 95)) + ", HbA1c " + std::to_string(pick(5, 11)) + "." +
         std::to_string(pick(0, 9)) + "%. Metformin " + std::to_string(pick(1, 20) * 50) +
         " mg twice daily. Labs drawn " + std::to_string(pick(1, 12)) + "/" +
         std::to_string(pick(1, 28)) + "/" + std::to_string(pick(2015, 2024)) +
         ". Call (555) 123-" + std::to_string(pick(1000, 9999)) + " or mail care" +
         std::to_string(pick(100, 999)) +
         "@clinic.example.org. MRN: " + std::to_string(pick(10000000, 99999999)) +
         ". Next review March " + std::to_string(pick(1, 28)) + ", 2025. Patient reports walking " +
         std::to_string(pick(2000, 9000)) + " steps a day and sleeping well.\n";
    return s;
  }

  std::string text(std::size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += note_paragraph();
    return s;
  }

  std::string fhir_line(std::size_t bytes) {
    std::string s = R"({"resourceType":"Bundle","type":"collection","entry":[)";
    s += R"({"resource":{"resourceType":"Patient","name":[{"family":"Núñez","given":["José"]}],)"
         R"("birthDate":"1948-03-02","telecom":[{"system":"phone","value":"555-123-4567"}]}})";
    while (s.size() < bytes) {
      s += R"(,{"resource":{"resourceType":"Observation","status":"final","code":{"coding":[)"
           R"({"system":"http://loinc.org","code":"4548-4","display":"Hemoglobin A1c"}]},)"
           R"("effectiveDateTime":")" +
           iso() + R"(T08:30:00Z","valueQuantity":{"value":)" + std::to_string(pick(5, 11)) + "." +
           std::to_string(pick(0, 9)) +
           R"(,"unit":"%"},"note":[{"text":"Reviewed by Dr. Ann Lee"}]}})";
    }
    s += "]}";
    return s;
  }

 private:
  std::mt19937 rng_;
};

// The detector's main patterns as one alternation, compiled once with JIT.
class BarePass {
 public:
  BarePass() {
    const std::string pattern =
        R"((?<!\d)\d{3}-\d{2}-\d{4}(?!\d))"                                        // ssn
        R"(|\(\d{3}\)[ \t]*\d{3}[ .-]\d{4}|(?<!\d)\d{3}[.-]\d{3}[.-]\d{4}(?!\d))"  // phone
        R"(|\+\d(?:[ -]?\d){6,14})"                                                // international
        R"(|[A-Za-z0-9%+._-]+@[A-Za-z0-9.-]+\.[A-Za-z]+)"                          // e-mail
        R"(|(?i:https?://|www\.)\S+)"                                              // web
        R"(|(?<![\w.])\d{1,3}(?:\.\d{1,3}){3}(?![\d.]))"                           // ip
        R"(|(?<!\d)\d{4}[-/]\d{2}[-/]\d{2}(?!\d)(?:[ \t]\d{1,2}:\d{2})?)"          // iso
        R"(|\b\d{1,2}[/-]\d{1,2}[/-]\d{2,4}\b)"  // slashes, dashes
        R"(|\b\d{8}(?:\d{2}){0,3}\b)"            // compact
        R"(|\b(?i:jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)[a-z]*\.?[ ,]+\d{1,2}(?:st|nd|rd|th)?,?[ ]+\d{4})"
        R"(|(?i:\b(?:mrn|account|acct|member id|fax|zip)\b)[ \t#:-]*[A-Za-z0-9-]*\d[A-Za-z0-9-]*)"
        R"(|(?<![\w+./-])\d{7,12}(?![\w./-]))"  // long digit runs
        R"(|\b(?i:dr|mr|mrs|ms|son|daughter)\.?[ \t]+[A-Z]\w+(?:[ \t]+[A-Z]\w+)*)"  // cued names
        R"(|\b(?i:\d{2,3})[ \t-]*(?i:years? old|y/o|yo)\b)";                        // ages
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                          PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    check(code_ != nullptr, "bare compile");
    pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
    data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
  }
  ~BarePass() {
    pcre2_match_data_free(data_);
    pcre2_code_free(code_);
  }
  BarePass(const BarePass&) = delete;
  BarePass& operator=(const BarePass&) = delete;

  // The texts are valid UTF-8 (written here), so the check on every call,
  // which would read the whole text once per match, is left out.
  std::size_t count(const std::string& text) const {
    std::size_t n = 0;
    std::size_t start = 0;
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    while (start < text.size()) {
      const int rc =
          pcre2_match(code_, subject, text.size(), start, PCRE2_NO_UTF_CHECK, data_, nullptr);
      if (rc == PCRE2_ERROR_NOMATCH) break;
      check(rc > 0, "bare match");
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
      ++n;
      start = ov[1] > ov[0] ? ov[1] : ov[1] + 1;
    }
    return n;
  }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
};

int run(const qm_bench::Options& options) {
  qm_bench::Runner runner("bench_deident", options);
  using Work = std::function<void()>;
  const BarePass bare;
  Writer writer(20260417);
  struct Case {
    std::string name;
    std::string text;
  };
  std::vector<Case> cases;
  cases.push_back({"note/10KB", writer.text(10 * 1024)});
  cases.push_back({"text/1MB", writer.text(1024 * 1024)});
  cases.push_back({"fhir-line/10MB", writer.fhir_line(10 * 1024 * 1024)});
  for (const auto& c : cases) {
    if (!runner.selected(c.name)) continue;
    const auto bytes = static_cast<std::int64_t>(c.text.size());
    runner.compare(
        c.name, bytes,
        {"engine",
         [&]() -> Work {
           return [&] {
             benchmark::DoNotOptimize(qm_deident::detect_identifiers(c.text, kKnown, true));
           };
         }},
        {"bare", [&]() -> Work { return [&] { benchmark::DoNotOptimize(bare.count(c.text)); }; }});
    const auto begin = std::chrono::steady_clock::now();
    const auto spans = qm_deident::detect_identifiers(c.text, kKnown, true);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
    std::printf("MB/s: %s engine %.2f (%zu spans)\n", c.name.c_str(),
                static_cast<double>(c.text.size()) / 1e6 / took.count(), spans.size());
  }
  if (runner.selected("scaling/4MB")) {
    const std::string one = writer.fhir_line(1024 * 1024);
    std::string four = one;
    for (int i = 0; i < 3; ++i) four += one;  // one line, four times as long
    runner.compare(
        "scaling/4MB", static_cast<std::int64_t>(four.size()),
        {"one-4MB",
         [&]() -> Work {
           return [&] {
             benchmark::DoNotOptimize(qm_deident::detect_identifiers(four, kKnown, true));
           };
         }},
        {"four-1MB", [&]() -> Work {
           return [&] {
             for (int i = 0; i < 4; ++i) {
               benchmark::DoNotOptimize(qm_deident::detect_identifiers(one, kKnown, true));
             }
           };
         }});
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return qm_bench::run_main(argc, argv, run); }
