// Throughput of the text redactor and the PHI sanitiser against plain PCRE2.
//
// 1,000 synthetic clinical notes of 2 to 20 KB (twenty patients, fifty notes
// each: headers, history, vitals, medications, plans, with names, numbers,
// addresses, e-mail addresses and providers spread through them; some notes
// carry degree signs and accented names) are scrubbed both ways in the same
// process:
//   wrapper  Redactor::scrub (the patient's names, then the six fixed
//            patterns) and sanitize (the eight PHI patterns, control
//            characters, the cut), through the regex wrapper with its UTF-8
//            check, match limits and fail-closed passes (the subject);
//   plain    the same patterns compiled once with PCRE2 (UTF, UCP, JIT) into
//            one set, run directly with one match data per pattern, no limits
//            and no checks, each pass replacing every match literally (the
//            baseline).
// With QM_BENCH_ASCII_NOTES set, no note carries the degree and micro signs
// (the accented names remain), which shows the cost of the Unicode classes
// the wrapper uses on text that is not ASCII.
// Cases: scrub, sanitize, and both, each over every note once per run. The
// shared harness (harness/harness.h) times the sides in alternating pairs and
// prints wall and CPU medians, rates in bytes of note text per second, and
// "ratio:" lines (wrapper rate over plain rate). Before the runs a line gives
// how many notes came out the same both ways.
#include <benchmark/benchmark.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "harness/harness.h"
#include "qm_base/regex.h"
#include "qm_policy/deident.h"
#include "qm_policy/sanitizer.h"

namespace {

constexpr std::size_t kNotes = 1'000;
constexpr std::size_t kPatients = 20;
constexpr std::size_t kMinNoteBytes = 2 * 1024;
constexpr std::size_t kMaxNoteBytes = 20 * 1024;

// ---- synthetic notes --------------------------------------------------------------

struct Patient {
  std::vector<std::string> names;  // full name and preferred name
  std::string first;
  std::string last;
};

const std::vector<Patient>& patients() {
  static const std::vector<Patient> list = [] {
    const char* firsts[] = {"Maria",  "James",  "Aisha", "Wei",    "José",  "Emily",  "Olusegun",
                            "Hannah", "Rafael", "Priya", "Thomas", "Zoë",   "Daniel", "Fatima",
                            "Lucas",  "Grace",  "Kenji", "Sofia",  "Ahmed", "Chloe"};
    const char* lasts[] = {"Gonzalez", "O'Brien", "Khan",    "Zhang",  "Martínez",
                           "Walker",   "Adeyemi", "Schmidt", "Silva",  "Patel",
                           "Nguyen",   "Dubois",  "Cohen",   "Hassan", "Moreau",
                           "Kim",      "Tanaka",  "Rossi",   "Haddad", "Brown"};
    std::vector<Patient> out;
    for (std::size_t i = 0; i < kPatients; ++i) {
      Patient p;
      p.first = firsts[i];
      p.last = lasts[i];
      p.names = {p.first + " " + p.last, p.first};
      out.push_back(p);
    }
    return out;
  }();
  return list;
}

class NoteWriter {
 public:
  explicit NoteWriter(std::uint32_t seed) : rng_(seed) {}

  std::string note(const Patient& patient, std::size_t target, bool unicode) {
    std::string out;
    out += "ENCOUNTER NOTE\nPatient: " + patient.first + " " + patient.last + "\n";
    out += "DOB: " + date() + "    MRN: " + digits(8) + "\n";
    out += "Phone: " + phone() + "    Email: " + lower(patient.first) + "." + lower(patient.last) +
           "@mailhost.example\n";
    out += "Address: " + std::to_string(pick(9000) + 10) + " " + street() + "\n";
    out += "Provider: Dr. " + provider() + "    Visit: " + date() + "\n\n";
    while (out.size() < target) {
      switch (pick(6)) {
        case 0:
          out += "HISTORY OF PRESENT ILLNESS\n" + patient.first + " is a " +
                 std::to_string(pick(60) + 20) + "-year-old presenting with " + complaint() +
                 " for the past " + std::to_string(pick(14) + 1) +
                 " days. Denies fever, chills or night sweats. Reports poor sleep and reduced "
                 "appetite. Seen previously by Dr. " +
                 provider() + " on " + date() + ".\n\n";
          break;
        case 1:
          out += "VITALS\nBP " + std::to_string(pick(50) + 100) + "/" +
                 std::to_string(pick(30) + 60) + " mmHg, HR " + std::to_string(pick(40) + 55) +
                 " bpm, RR " + std::to_string(pick(8) + 12) + ", Temp " +
                 std::to_string(pick(3) + 36) + "." + std::to_string(pick(10)) +
                 (unicode ? " °C" : " C") + ", SpO2 " + std::to_string(pick(5) + 95) +
                 "% on room air, weight " + std::to_string(pick(60) + 50) + " kg.\n\n";
          break;
        case 2:
          out +=
              "MEDICATIONS\n- Metformin 500 mg PO twice daily\n- Lisinopril 10 mg PO daily\n"
              "- Atorvastatin 20 mg PO nightly\n- Vitamin B12 1000 " +
              std::string(unicode ? "µg" : "mcg") +
              " weekly\nAllergies: penicillin (rash), shellfish.\n\n";
          break;
        case 3:
          out += "ASSESSMENT AND PLAN\n1. " + complaint() +
                 ": likely viral; supportive care, fluids, rest. Return if symptoms worsen.\n2. "
                 "Type 2 diabetes: HbA1c " +
                 std::to_string(pick(4) + 6) + "." + std::to_string(pick(10)) + "% on " + date() +
                 "; continue metformin, recheck in three months.\n3. Hypertension: at goal; "
                 "continue lisinopril. Follow up with Dr. " +
                 provider() + " in 4 weeks; call " + phone() + " to schedule.\n\n";
          break;
        case 4:
          out += "SOCIAL HISTORY\nLives with spouse at " + std::to_string(pick(900) + 1) + " " +
                 street() + ". Former smoker, quit " + std::to_string(pick(20) + 2000) +
                 ". Works as a teacher. Emergency contact " + patient.first +
                 "'s sister, reachable at " + phone() + ". Insurance account #" + digits(6) + "-" +
                 digits(2) + ".\n\n";
          break;
        default:
          out +=
              "LABS\nSodium 139 mmol/L, potassium 4.2 mmol/L, creatinine 0.9 mg/dL, eGFR > 90, "
              "glucose 118 mg/dL (fasting), WBC 7.4, Hgb 13.8 g/dL, platelets 245. Lipid "
              "panel: LDL 96 mg/dL, HDL 52 mg/dL. Results released to the portal; questions to " +
              lower(provider()) + "@clinic.example or record " + digits(7) + ". SSN on file " +
              digits(3) + "-" + digits(2) + "-" + digits(4) + ".\n\n";
          break;
      }
    }
    return out;
  }

 private:
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }
  std::string digits(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>('0' + pick(10)));
    return out;
  }
  std::string date() {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02zu/%02zu/%04zu", pick(12) + 1, pick(28) + 1,
                  pick(60) + 1950);
    return buffer;
  }
  std::string phone() {
    const std::size_t style = pick(3);
    if (style == 0) return "(" + digits(3) + ") " + digits(3) + "-" + digits(4);
    if (style == 1) return digits(3) + "." + digits(3) + "." + digits(4);
    return "1-" + digits(3) + "-" + digits(3) + "-" + digits(4);
  }
  std::string street() {
    const char* names[] = {"Oak Street",     "Maple Ave",  "Harbor View Road", "Elm St",
                           "Lakeside Drive", "Cedar Lane", "Mission Blvd",     "Hill Court"};
    return names[pick(8)];
  }
  std::string provider() {
    const char* names[] = {"Okafor", "Lindqvist", "Ramirez", "Chen", "Whitfield", "Novak"};
    return names[pick(6)];
  }
  std::string complaint() {
    const char* names[] = {"cough and congestion",
                           "intermittent chest tightness",
                           "low back pain",
                           "headaches",
                           "fatigue",
                           "sore throat"};
    return names[pick(6)];
  }
  static std::string lower(std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  }

  std::mt19937 rng_;
};

struct Corpus {
  std::vector<std::string> notes;
  std::vector<std::size_t> patient_of;
  std::size_t bytes = 0;
};

Corpus make_corpus(bool ascii_only) {
  Corpus out;
  NoteWriter writer(20240611);
  std::mt19937 sizes(7);
  std::uniform_int_distribution<std::size_t> size(kMinNoteBytes, kMaxNoteBytes);
  out.notes.reserve(kNotes);
  out.patient_of.reserve(kNotes);
  for (std::size_t i = 0; i < kNotes; ++i) {
    const std::size_t patient = i % kPatients;
    // Half of the patients' notes are written with degree and micro signs.
    out.notes.push_back(
        writer.note(patients()[patient], size(sizes), ascii_only ? false : patient % 2 == 0));
    out.patient_of.push_back(patient);
    out.bytes += out.notes.back().size();
  }
  return out;
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark step failed: %s\n", what);
    std::abort();
  }
}

// ---- the wrapper: the component as callers use it --------------------------------

const std::vector<qm_policy::Redactor>& redactors() {
  static const std::vector<qm_policy::Redactor> list = [] {
    std::vector<qm_policy::Redactor> out;
    for (const auto& p : patients()) out.emplace_back(p.names, true);
    return out;
  }();
  return list;
}

std::string wrapper_scrub(const Corpus& corpus, std::size_t i) {
  return redactors()[corpus.patient_of[i]].scrub(corpus.notes[i]);
}

std::string wrapper_sanitize(const Corpus& corpus, std::size_t i) {
  return qm_policy::sanitize(corpus.notes[i]);
}

// ---- plain PCRE2: the same patterns, one compiled set, no wrapper ------------------

// The patterns of the redactor's and the sanitiser's tables as they compile
// them (e-mail and record-number patterns in their linear forms).
const char* const kDeident[][2] = {
    {R"(\b\d{3}-\d{2}-\d{4}\b)", "[ssn]"},
    {R"(\b(?:\+?1[-.\s]?)?\(?\d{3}\)?[-.\s]?\d{3}[-.\s]?\d{4}\b)", "[phone]"},
    {R"(\b[\w.+-]++(*SKIP)@[\w-]+\.[\w.-]+\b)", "[email]"},
    {R"((?i)\b(?:MRN|Acct|Account|Record)(?>\s*#?\s*[:.]?\s*)[\w-]*\d[\w-]*\b)", "[mrn]"},
    {R"((?i)\b\d{1,6}\s+(?:[A-Z][A-Za-z.]+\s+){1,3}(?:Street|St|Avenue|Ave|Road|Rd|Boulevard|Blvd|Lane|Ln|Drive|Dr|Court|Ct|Way|Place|Pl|Terrace|Ter|Circle|Cir|Highway|Hwy)\b\.?)",
     "[address]"},
    {R"(\b(?:Dr\.?|Doctor|Mr\.?|Mrs\.?|Ms\.?|Prof\.?)\s+[A-Z][a-z]+(?:\s+[A-Z][a-z]+)?)",
     "[provider]"},
};
const char* const kPhi[][2] = {
    {R"(\b\d{3}-\d{2}-\d{4}\b)", "[PHI:SSN]"},
    {R"(\b\d{9}\b)", "[PHI:SSN9]"},
    {R"(\b\d{16}\b)", "[PHI:CARD]"},
    {R"(\b\d{4}[\s-]?\d{4}[\s-]?\d{4}[\s-]?\d{4}\b)", "[PHI:CARD]"},
    {R"(\b[A-Za-z0-9._%+-]++(*SKIP)@[A-Za-z0-9.-]+\.[A-Za-z]{2,}\b)", "[PHI:EMAIL]"},
    {R"(\b\d{3}[-.]?\d{3}[-.]?\d{4}\b)", "[PHI:PHONE]"},
    {R"(\b\d{2}/\d{2}/\d{4}\b)", "[PHI:DOB]"},
    {R"((?i)\b(?:mrn|medical.record)[:\s#]*\d{4,10}\b)", "[PHI:MRN]"},
};

class PlainPattern {
 public:
  PlainPattern(const std::string& pattern, std::string replacement)
      : replacement_(std::move(replacement)) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                          PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    check(code_ != nullptr, "plain compile");
    pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
    data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
  }
  PlainPattern(PlainPattern&& other) noexcept
      : code_(std::exchange(other.code_, nullptr)),
        data_(std::exchange(other.data_, nullptr)),
        replacement_(std::move(other.replacement_)) {}
  PlainPattern(const PlainPattern&) = delete;
  ~PlainPattern() {
    pcre2_match_data_free(data_);
    pcre2_code_free(code_);
  }

  // Every match replaced by the replacement, left to right. None of the
  // patterns matches the empty text.
  std::string replace_all(const std::string& text) const {
    std::string out;
    std::size_t last = 0;
    std::size_t start = 0;
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    while (start <= text.size()) {
      const int rc =
          pcre2_match(code_, subject, text.size(), start, PCRE2_NO_UTF_CHECK, data_, nullptr);
      if (rc == PCRE2_ERROR_NOMATCH) break;
      check(rc > 0, "plain match");
      const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_);
      out.append(text, last, ovector[0] - last);
      out.append(replacement_);
      last = ovector[1];
      start = ovector[1] > ovector[0] ? ovector[1] : ovector[1] + 1;
    }
    if (last == 0) return text;
    out.append(text, last, std::string::npos);
    return out;
  }

 private:
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
  std::string replacement_;
};

struct PlainSet {
  std::vector<std::vector<PlainPattern>> names;  // per patient
  std::vector<PlainPattern> deident;
  std::vector<PlainPattern> phi;
};

const PlainSet& plain_set() {
  static const PlainSet set = [] {
    PlainSet out;
    for (const auto& redactor : redactors()) {
      std::vector<PlainPattern> names;
      for (const auto& term : redactor.name_terms()) {
        names.emplace_back(R"((?i)\b)" + qm_base::regex_escape(term) + R"(\b)", "[name]");
      }
      out.names.push_back(std::move(names));
    }
    for (const auto& [pattern, tag] : kDeident) out.deident.emplace_back(pattern, tag);
    for (const auto& [pattern, tag] : kPhi) out.phi.emplace_back(pattern, tag);
    return out;
  }();
  return set;
}

std::string plain_scrub(const Corpus& corpus, std::size_t i) {
  std::string text = corpus.notes[i];
  for (const auto& p : plain_set().names[corpus.patient_of[i]]) text = p.replace_all(text);
  for (const auto& p : plain_set().deident) text = p.replace_all(text);
  return text;
}

std::string plain_sanitize(const Corpus& corpus, std::size_t i) {
  std::string text = corpus.notes[i];
  for (const auto& p : plain_set().phi) text = p.replace_all(text);
  return text;
}

// ---- cases ------------------------------------------------------------------------

using Step = std::string (*)(const Corpus&, std::size_t);

template <Step... Steps>
void run_over_notes(const Corpus& corpus) {
  for (std::size_t i = 0; i < corpus.notes.size(); ++i) {
    (benchmark::DoNotOptimize(Steps(corpus, i)), ...);
  }
}

int run(const qm_bench::Options& options) {
  qm_bench::Runner runner("bench_redaction", options);
  // NOLINTNEXTLINE(concurrency-mt-unsafe): read once, before any other thread exists
  const bool ascii_only = std::getenv("QM_BENCH_ASCII_NOTES") != nullptr;
  const Corpus corpus = make_corpus(ascii_only);
  (void)redactors();
  (void)plain_set();

  // Both ways do the same work: the scrubbed notes agree (the sanitiser's
  // cut and control-character pass aside).
  std::size_t same_scrub = 0;
  std::size_t same_sanitize = 0;
  for (std::size_t i = 0; i < kNotes; ++i) {
    if (wrapper_scrub(corpus, i) == plain_scrub(corpus, i)) ++same_scrub;
    if (wrapper_sanitize(corpus, i) ==
        qm_policy::truncate_with_marker(plain_sanitize(corpus, i), qm_policy::kMessageLimit))
      ++same_sanitize;
  }
  std::printf("notes: %zu%s, %.2f MB, %zu to %zu bytes each\n", kNotes,
              ascii_only ? " (no degree or micro signs)" : "",
              static_cast<double>(corpus.bytes) / 1e6, kMinNoteBytes, kMaxNoteBytes);
  std::printf("same output both ways: scrub %zu of %zu, sanitize %zu of %zu\n", same_scrub, kNotes,
              same_sanitize, kNotes);
  std::fflush(stdout);

  struct Case {
    const char* name;
    void (*wrapper)(const Corpus&);
    void (*plain)(const Corpus&);
  };
  const Case cases[] = {
      {"scrub", run_over_notes<wrapper_scrub>, run_over_notes<plain_scrub>},
      {"sanitize", run_over_notes<wrapper_sanitize>, run_over_notes<plain_sanitize>},
      {"both", run_over_notes<wrapper_scrub, wrapper_sanitize>,
       run_over_notes<plain_scrub, plain_sanitize>},
  };
  using Work = std::function<void()>;
  const auto items = static_cast<std::int64_t>(corpus.bytes);
  for (const Case& c : cases) {
    runner.compare(c.name, items, {"wrapper", [&]() -> Work { return [&] { c.wrapper(corpus); }; }},
                   {"plain", [&]() -> Work { return [&] { c.plain(corpus); }; }});
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return qm_bench::run_main(argc, argv, run); }
