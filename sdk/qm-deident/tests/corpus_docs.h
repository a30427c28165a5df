// Seeded documents for the corpus tests: clinical notes, HL7 messages (LF and
// CR separated), CDA XML and single-line FHIR JSON written from templates,
// with the offsets of every identifier planted in them and of values that
// must stay.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace qm_deident::corpus {

struct Planted {
  std::size_t start;
  std::size_t end;
  std::string kind;
};

class Doc {
 public:
  Doc& add(std::string_view s) {
    text_ += s;
    return *this;
  }
  Doc& id(std::string_view value, std::string kind) {
    gold_.push_back({text_.size(), text_.size() + value.size(), std::move(kind)});
    text_ += value;
    return *this;
  }
  Doc& keep(std::string_view value) {
    negatives_.push_back({text_.size(), text_.size() + value.size(), "keep"});
    text_ += value;
    return *this;
  }
  const std::string& text() const { return text_; }
  const std::vector<Planted>& gold() const { return gold_; }
  const std::vector<Planted>& negatives() const { return negatives_; }

 private:
  std::string text_;
  std::vector<Planted> gold_;
  std::vector<Planted> negatives_;
};

struct Person {
  std::string given;
  std::string family;
};

inline const Person kPeople[] = {
    {"John", "Doe"},        {"Maria", "Gomez"},     {"José", "Núñez"},
    {"Zoë", "Ødegaard"},    {"Łukasz", "Wróbel"},   {"Siobhán", "O'Brien"},
    {"François", "Dubois"}, {"Mary-Jane", "Ortiz"}, {"Søren", "Kierkegaard"},
    {"Aiyana", "Redcloud"}, {"Chidi", "Okafor"},    {"Ingrid", "Bergström"},
};

inline std::string upper_ascii(std::string s) {
  for (auto& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  const Person& person() { return kPeople[pick(0, std::size(kPeople) - 1)]; }
  std::string digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + pick(i == 0 ? 1 : 0, 9)));
    return s;
  }
  std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

  // A date in one of the forms the finders know.
  std::string date_text(int form, int y, int m, int d) {
    static const char* kEnglish[] = {"January",   "February", "March",    "April",
                                     "May",       "June",     "July",     "August",
                                     "September", "October",  "November", "December"};
    static const char* kGerman[] = {"Januar",    "Februar", "März",     "April",
                                    "Mai",       "Juni",    "Juli",     "August",
                                    "September", "Oktober", "November", "Dezember"};
    static const char* kFrench[] = {"janvier",   "février", "mars",     "avril",
                                    "mai",       "juin",    "juillet",  "août",
                                    "septembre", "octobre", "novembre", "décembre"};
    static const char* kSpanish[] = {"enero",      "febrero", "marzo",     "abril",
                                     "mayo",       "junio",   "julio",     "agosto",
                                     "septiembre", "octubre", "noviembre", "diciembre"};
    const std::string ys = std::to_string(y);
    switch (form) {
      case 0:
        return ys + "-" + two(m) + "-" + two(d);
      case 1:
        return two(m) + "/" + two(d) + "/" + ys;
      case 2:
        return std::to_string(m) + "-" + std::to_string(d) + "-" + ys;
      case 3:
        return two(d) + "." + two(m) + "." + ys;
      case 4:
        return ys + two(m) + two(d);
      case 5:
        return std::string(kEnglish[m - 1]) + " " + std::to_string(d) + ", " + ys;
      case 6:
        return std::to_string(d) + " " + kEnglish[m - 1] + " " + ys;
      case 7:
        return std::to_string(d) + ". " + kGerman[m - 1] + " " + ys;
      case 8:
        return std::to_string(d) + " " + kFrench[m - 1] + " " + ys;
      case 9:
        return std::to_string(d) + " de " + kSpanish[m - 1] + " de " + ys;
      case 10:
        return std::to_string(m) + "/" + std::to_string(d) + "/" + ys.substr(2);
      case 11:
        return ys + "/" + two(m) + "/" + two(d);
      case 12:
        return std::to_string(d) + std::string(kEnglish[m - 1]).substr(0, 3) + ys;
      case 13:
        return std::to_string(d) + "th of " + kEnglish[m - 1] + ", " + ys;
      default:
        return ys + two(m) + two(d) + two(pick(0, 23)) + two(pick(0, 59)) + "00";
    }
  }
  static constexpr int kDateForms = 15;

  std::string date(int form) { return date_text(form, pick(1930, 2023), pick(1, 12), pick(1, 28)); }

  Doc clinical_note() {
    Doc doc;
    const auto& p = person();
    const auto& dr = person();
    const auto& kin = person();
    doc.add("PATIENT INFORMATION\nPatient Name: ").id(p.given + " " + p.family, "name");
    doc.add(" DOB: ").id(date(pick(0, 4)), "date").add("\nMRN: ").id(digits(8), "mrn");
    doc.add("\nVisit date: ").id(date(pick(0, kDateForms - 1)), "date");
    doc.add("\nSeen by Dr. ").id(dr.given + " " + dr.family, "name");
    doc.add(" for follow-up. Her daughter ").id(kin.given + " " + kin.family, "name");
    doc.add(" was present. Guarantor name: ").id(kin.given + " " + kin.family, "name");
    doc.add("\nPhone ").id("(" + digits(3) + ") " + digits(3) + "-" + digits(4), "phone");
    doc.add(", mobile ").id("+44 20 " + digits(4) + " " + digits(4), "phone");
    doc.add(", SSN ").id(digits(3) + "-" + two(pick(10, 99)) + "-" + digits(4), "ssn");
    doc.add(".\nE-mail ").id("pt" + digits(3) + "@mail.example.org", "email");
    doc.add(" portal ").id("https://portal.example.org/p/" + digits(6), "url");
    doc.add(" device ")
        .id(std::to_string(pick(10, 250)) + ".168.0." + std::to_string(pick(1, 254)), "ip");
    doc.add("\nMailing: Boston, MA ")
        .id(digits(5), "zip")
        .add(", or ")
        .id(digits(5) + "-" + digits(4), "zip");
    doc.add(", London ").id("SW1A 1AA", "zip").add(", Ottawa ").id("K1A 0B1", "zip");
    doc.add("\nAccount number: ").id("AC-" + digits(6), "account");
    doc.add(" Member ID: ").id("XJ" + digits(7), "health_plan");
    doc.add("\nHistory: colonoscopy ")
        .id(date_text(10, pick(1985, 1999), pick(1, 12), pick(13, 28)), "date");
    doc.add(", imaging ")
        .id(date(0), "date")
        .add("Visit; labs ")
        .id(date(4), "date")
        .add("Follow-up");
    doc.add(" and ").id(date(0), "date").add("1030 drawn.\n");
    switch (pick(0, 4)) {
      case 0:
        doc.add("A ").id(std::to_string(pick(90, 130)), "age").add(" years old woman.\n");
        break;
      case 1:
        doc.add("Aged ").id(std::to_string(pick(90, 130)), "age").add(", lives alone.\n");
        break;
      case 2:
        doc.add("A ").id("ninety-four", "age").add(" year old man.\n");
        break;
      case 3:
        doc.add("").id(std::to_string(pick(90, 130)), "age").add("yo female.\n");
        break;
      default:
        doc.add("A ").id("one hundred and two", "age").add(" year-old.\n");
        break;
    }
    doc.add("Plan: metformin ")
        .keep(std::to_string(pick(1, 20) * 50))
        .add(" mg twice daily, HbA1c ");
    doc.keep(std::to_string(pick(5, 12)) + "." + std::to_string(pick(0, 9))).add("%, Hb ");
    doc.keep(std::to_string(pick(9, 17)) + ".5")
        .add(" g/dL, BP ")
        .keep(std::to_string(pick(100, 160)) + "/" + std::to_string(pick(60, 99)));
    doc.add(", GCS ")
        .keep(std::to_string(pick(3, 15)))
        .add(", PHQ-9 score ")
        .keep(std::to_string(pick(0, 27)));
    doc.add(", pain ").keep(std::to_string(pick(0, 10)) + "/10").add(", Apgar ").keep("8/9");
    doc.add(", software version ")
        .keep("2.5.1")
        .add(", lot # ")
        .keep(digits(4) + "." + two(pick(1, 12)));
    doc.add(", titer ")
        .keep("1:40")
        .add(", insulin ")
        .keep("10-20")
        .add(" units, ICD-10 ")
        .keep("E11.9");
    doc.add(", NDC ")
        .keep("0002-8215-01")
        .add(", CPT ")
        .keep("99213")
        .add(", take ")
        .keep("1/2")
        .add(" tab");
    doc.add(", ECOG ").keep("1").add(", ").keep(std::to_string(pick(2, 40))).add(" mmHg");
    doc.add(", WBC ")
        .keep("7.5")
        .add(" x10^3/uL, temp ")
        .keep("98.6")
        .add(" F, walked ")
        .keep(std::to_string(pick(1000, 9999)))
        .add(" steps.\n");
    return doc;
  }

  Doc hl7(const char* sep) {
    Doc doc;
    const auto& p = person();
    doc.add("MSH|^~\\&|LAB|HOSP|||")
        .id(date(14), "date")
        .add("||ORU^R01|")
        .add("MSG" + digits(4))
        .add("|P|")
        .keep("2.5.1")
        .add(sep);
    doc.add("PID|1||")
        .id(digits(9), "mrn")
        .add("^^^HOSP^MR||")
        .id(upper_ascii(p.family), "name")
        .add("^");
    doc.id(upper_ascii(p.given), "name")
        .add("||")
        .id(date(4), "date")
        .add("|F|||1 Main St^^Boston^MA^");
    doc.id(digits(5) + "-" + digits(4), "zip")
        .add("||")
        .id("(" + digits(3) + ")" + digits(3) + "-" + digits(4), "phone")
        .add(sep);
    doc.add("OBX|1|NM|")
        .keep("2345-7")
        .add("^Glucose^LN||")
        .keep(std::to_string(pick(70, 250)))
        .add("|mg/dL|")
        .keep("70-99");
    doc.add("|N|||F|||").id(date(14), "date").add(sep);
    doc.add("NTE|1||Patient is ")
        .id(std::to_string(pick(90, 110)), "age")
        .add(" years old.")
        .add(sep);
    return doc;
  }

  Doc cda() {
    Doc doc;
    const auto& p = person();
    const auto& dr = person();
    doc.add(
        "<ClinicalDocument xmlns=\"urn:hl7-org:v3\"><recordTarget><patientRole><id extension=\"");
    doc.id(digits(8), "mrn")
        .add("\"/><addr><streetAddressLine>")
        .id(std::to_string(pick(1, 999)) + " Elm Street", "address");
    doc.add("</streetAddressLine><city>Boston</city><postalCode>")
        .id(digits(5), "zip")
        .add("</postalCode></addr>");
    doc.add("<patient><name><given>")
        .id(p.given, "name")
        .add("</given><family>")
        .id(p.family, "name");
    doc.add("</family></name><birthTime value=\"")
        .id(date(4), "date")
        .add("\"/></patient></patientRole></recordTarget>");
    doc.add("<effectiveTime value=\"")
        .id(date(14), "date")
        .add("\"/><component><text>Seen by Dr. ");
    doc.id(dr.given + " " + dr.family, "name")
        .add(" on ")
        .id(date(5), "date")
        .add(". Dose ")
        .keep(std::to_string(pick(1, 9) * 100));
    doc.add(" mg.</text></component></ClinicalDocument>");
    return doc;
  }

  Doc fhir() {
    Doc doc;
    const auto& p = person();
    doc.add(
        R"({"resourceType":"Bundle","entry":[{"resource":{"resourceType":"Patient","identifier":[{"value":")");
    doc.id(digits(10), "mrn")
        .add(R"("}],"name":[{"family":")")
        .id(p.family, "name")
        .add(R"(","given":[")")
        .id(p.given, "name");
    doc.add(R"("]}],"birthDate":")")
        .id(date(0), "date")
        .add(R"(","telecom":[{"system":"phone","value":")");
    doc.id(digits(3) + "-" + digits(3) + "-" + digits(4), "phone")
        .add(R"("},{"system":"email","value":")");
    doc.id("p" + digits(4) + "@example.net", "email")
        .add(
            R"("}]}},{"resource":{"resourceType":"Observation","code":{"coding":[{"system":"http://loinc.org","code":")");
    doc.keep("4548-4").add(R"("}]},"effectiveDateTime":")").id(date(0), "date").add("T10:30:00Z");
    doc.add(R"(","valueQuantity":{"value":)")
        .keep(std::to_string(pick(5, 12)) + "." + std::to_string(pick(0, 9)));
    doc.add(R"(,"unit":"%"}}}]})");
    return doc;
  }

 private:
  std::mt19937 rng_;
};

}  // namespace qm_deident::corpus
