#!/usr/bin/env python3
"""Writes the vaccine family vocabulary and the CVX crosswalk embedded in qm_domain.

The two JSON documents beside this script are generated from the tables below;
edit the tables and run `python3 gen_vaccine_data.py` in this directory. The
families, their terms and the rule lists decide how an immunization is placed
in a vaccine series; the row displays and fit bases are reference text that no
lookup reads.
"""

import json
import pathlib

HERE = pathlib.Path(__file__).resolve().parent

# (id, display, terms) in series order: a family's position is its index here.
FAMILIES = [
    ("tetanus_diphtheria_pertussis", "tetanus",
     ["tdap", "td", "dtap", "dtp", "dt", "pertussis", "boostrix", "adacel", "daptacel", "infanrix",
      "tenivac", "tdvax", "pentacel", "kinrix", "pediarix", "vaxelis", "quadracel"]),
    ("influenza", "flu",
     ["influenza", "flu", "fluzone", "flucelvax", "flublok", "fluad", "flumist", "afluria", "fluarix",
      "flulaval", "fluvirin"]),
    ("covid_19", "COVID-19",
     ["covid", "covid 19", "covid19", "sars cov 2", "coronavirus", "comirnaty", "spikevax", "mnexspike"]),
    ("pneumococcal", "pneumococcal",
     ["pneumococcal", "pneumovax", "prevnar", "pcv7", "pcv13", "pcv15", "pcv20", "pcv21", "ppsv23",
      "vaxneuvance", "capvaxive"]),
    ("hepatitis_a", "hepatitis A", ["hepatitis a", "hep a", "hepa", "havrix", "vaqta", "twinrix"]),
    ("hepatitis_b", "hepatitis B",
     ["hepatitis b", "hep b", "hepb", "engerix", "recombivax", "heplisav", "pediarix", "vaxelis", "twinrix"]),
    ("measles_mumps_rubella", "MMR", ["mmr", "mmrv", "measles", "mumps", "rubella", "proquad", "priorix"]),
    ("varicella", "chickenpox", ["varicella", "chickenpox", "varivax", "proquad", "mmrv"]),
    ("zoster", "shingles", ["zoster", "shingles", "shingrix", "zostavax"]),
    ("hpv", "HPV", ["hpv", "papillomavirus", "gardasil", "cervarix", "human papilloma virus", "papilloma"]),
    ("polio", "polio",
     ["polio", "poliovirus", "ipv", "opv", "ipol", "pentacel", "kinrix", "pediarix", "vaxelis", "quadracel"]),
    ("haemophilus_influenzae_b", "Hib",
     ["hib", "haemophilus", "pedvaxhib", "acthib", "hiberix", "haemophilus influenzae type b", "pentacel",
      "vaxelis"]),
    ("meningococcal_acwy", "meningococcal ACWY",
     ["menacwy", "menactra", "menveo", "menquadfi", "mcv4", "menomune", "meningococcal conjugate", "mpsv4",
      "mcv4p", "mcv4o", "meningococcal polysaccharide", "meningococcal oligosaccharide", "men acwy",
      "nimenrix"]),
    ("meningococcal_b", "meningococcal B",
     ["menb", "bexsero", "trumenba", "meningococcal b", "meningococcal group b"]),
    ("rotavirus", "rotavirus", ["rotavirus", "rotateq", "rotarix"]),
    ("rsv", "RSV", ["rsv", "respiratory syncytial", "arexvy", "abrysvo", "mresvia"]),
    ("rabies", "rabies", ["rabies", "imovax", "rabavert"]),
    ("typhoid", "typhoid", ["typhoid", "vivotif", "typhim", "typbar tcv", "typbar"]),
    ("yellow_fever", "yellow fever", ["yellow fever", "yf vax", "stamaril"]),
    ("japanese_encephalitis", "Japanese encephalitis", ["japanese encephalitis", "ixiaro"]),
    ("bcg", "BCG", ["bcg", "tuberculosis vaccine", "calmette guerin", "bacillus calmette"]),
    ("cholera", "cholera", ["cholera", "vaxchora"]),
    ("smallpox_mpox", "smallpox and mpox", ["smallpox", "mpox", "monkeypox", "vaccinia", "jynneos", "acam2000"]),
]

CARRIER_PHRASES = [
    "tetanus toxoid conjugate", "diphtheria toxoid conjugate", "diphtheria crm197 protein",
    "crm197 protein", "crm197", "diphtheria crm 197 protein", "crm 197",
]
WEAK_TERMS = {"tetanus_diphtheria_pertussis": ["tetanus", "diphtheria", "toxoid"]}
CONJUGATE_FAMILIES = ["pneumococcal", "meningococcal_acwy", "meningococcal_b", "haemophilus_influenzae_b", "typhoid"]
NOT_A_VACCINE_PHRASES = ["immune globulin", "immunoglobulin", "antitoxin", "antiserum"]

FAMILY_DESCRIPTION = (
    "Vaccine families: the disease or antigen group a dose protects against, so that the doses of a "
    "childhood series and a later booster form one series. A vaccine name reaches a family when one of "
    "the family's terms occurs in it as whole words, after the name is lower-cased and every character "
    "that is not a letter or digit is turned into a space. Carrier phrases (the carrier protein of a "
    "conjugate vaccine) are removed from the name first, longest first. A name holding a "
    "not-a-vaccine phrase names passive protection and reaches no family. Weak terms count for their "
    "family only when the name reaches no conjugate family. A name that reaches several families is a "
    "combination: its series is the first family in document order, the others are further families."
)

# (code as written, display) per family; combination rows carry their further families.
CVX = {
    "tetanus_diphtheria_pertussis": [
        ("09", "Td (adult), adsorbed"),
        ("113", "Td (adult) preservative free"),
        ("115", "Tdap"),
        ("138", "Td (adult), not adsorbed"),
        ("139", "Td (adult), unspecified formulation"),
        ("196", "Td, adsorbed, preservative free, adult use"),
        ("20", "DTaP"),
        ("106", "DTaP, 5 pertussis antigens"),
        ("107", "DTaP, unspecified formulation"),
        ("01", "DTP"),
        ("28", "DT (pediatric)"),
        ("35", "tetanus toxoid, adsorbed"),
        ("112", "tetanus toxoid, unspecified formulation"),
        ("110", "DTaP-hepatitis B and poliovirus vaccine", ["hepatitis_b", "polio"]),
        ("120", "DTaP-Hib-IPV", ["haemophilus_influenzae_b", "polio"]),
        ("130", "DTaP-IPV", ["polio"]),
        ("146", "DTaP-IPV-Hib-HepB", ["polio", "haemophilus_influenzae_b", "hepatitis_b"]),
        ("50", "DTaP-Hib", ["haemophilus_influenzae_b"]),
        ("22", "DTP-Hib", ["haemophilus_influenzae_b"]),
    ],
    "influenza": [
        ("15", "influenza, split (incl. purified surface antigen)"),
        ("16", "influenza, whole"),
        ("88", "influenza, unspecified formulation"),
        ("111", "influenza, live, intranasal"),
        ("135", "influenza, high dose seasonal"),
        ("140", "influenza, seasonal, injectable, preservative free"),
        ("141", "influenza, seasonal, injectable"),
        ("144", "influenza, seasonal, intradermal, preservative free"),
        ("149", "influenza, live, intranasal, quadrivalent"),
        ("150", "influenza, injectable, quadrivalent, preservative free"),
        ("151", "influenza nasal, unspecified formulation"),
        ("153", "influenza, injectable, MDCK, preservative free"),
        ("155", "influenza, recombinant, injectable, preservative free"),
        ("158", "influenza, injectable, quadrivalent, contains preservative"),
        ("161", "influenza, injectable, quadrivalent, preservative free, pediatric"),
        ("166", "influenza, intradermal, quadrivalent, preservative free"),
        ("168", "influenza, trivalent, adjuvanted"),
        ("171", "influenza, injectable, MDCK, preservative free, quadrivalent"),
        ("185", "influenza, recombinant, quadrivalent, injectable, preservative free"),
        ("186", "influenza, injectable, MDCK, quadrivalent, preservative"),
        ("197", "influenza, high-dose, quadrivalent"),
        ("205", "influenza, seasonal, quadrivalent, adjuvanted, preservative free"),
    ],
    "covid_19": [
        ("207", "COVID-19, mRNA, LNP-S, PF, 100 mcg/0.5 mL dose"),
        ("208", "COVID-19, mRNA, LNP-S, PF, 30 mcg/0.3 mL dose"),
        ("210", "COVID-19 vaccine, vector-nr, rS-ChAdOx1, PF, 0.5 mL"),
        ("211", "COVID-19 vaccine, subunit, rS-nanoparticle+Matrix-M1 adjuvant, PF, 0.5 mL"),
        ("212", "COVID-19 vaccine, vector-nr, rS-Ad26, PF, 0.5 mL"),
        ("213", "COVID-19 vaccine, unspecified formulation"),
    ],
    "pneumococcal": [
        ("33", "pneumococcal polysaccharide PPV23"),
        ("100", "pneumococcal conjugate PCV 7"),
        ("109", "pneumococcal, unspecified formulation"),
        ("133", "pneumococcal conjugate PCV 13"),
        ("152", "pneumococcal conjugate, unspecified formulation"),
        ("215", "pneumococcal conjugate PCV 15"),
        ("216", "pneumococcal conjugate PCV 20"),
    ],
    "hepatitis_a": [
        ("31", "Hep A, pediatric, unspecified formulation"),
        ("52", "Hep A, adult"),
        ("83", "Hep A, ped/adol, 2 dose"),
        ("84", "Hep A, ped/adol, 3 dose"),
        ("85", "Hep A, unspecified formulation"),
        ("104", "hepatitis A and hepatitis B vaccine", ["hepatitis_b"]),
    ],
    "hepatitis_b": [
        ("08", "Hep B, adolescent or pediatric"),
        ("42", "Hep B, adolescent/high risk infant"),
        ("43", "Hep B, adult"),
        ("44", "Hep B, dialysis"),
        ("45", "Hep B, unspecified formulation"),
        ("189", "Hep B, CpG-adjuvanted"),
    ],
    "measles_mumps_rubella": [
        ("03", "MMR"),
        ("04", "M/R"),
        ("05", "measles"),
        ("06", "rubella"),
        ("07", "mumps"),
        ("38", "rubella/mumps"),
        ("94", "measles, mumps, rubella, and varicella virus vaccine", ["varicella"]),
    ],
    "varicella": [("21", "varicella")],
    "zoster": [
        ("121", "zoster live"),
        ("187", "zoster recombinant"),
        ("188", "zoster, unspecified formulation"),
    ],
    "hpv": [
        ("62", "HPV, quadrivalent"),
        ("118", "HPV, bivalent"),
        ("137", "HPV, unspecified formulation"),
        ("165", "HPV9"),
    ],
    "polio": [
        ("10", "IPV"),
        ("02", "OPV"),
        ("89", "polio, unspecified formulation"),
    ],
    "haemophilus_influenzae_b": [
        ("17", "Hib, unspecified formulation"),
        ("46", "Hib (PRP-D)"),
        ("47", "Hib (HbOC)"),
        ("48", "Hib (PRP-T)"),
        ("49", "Hib (PRP-OMP)"),
        ("51", "Hib-hepatitis B", ["hepatitis_b"]),
    ],
    "meningococcal_acwy": [
        ("32", "meningococcal MPSV4"),
        ("114", "meningococcal MCV4P"),
        ("136", "meningococcal MCV4O"),
        ("147", "meningococcal MCV4, unspecified conjugate formulation"),
        ("203", "meningococcal polysaccharide (groups A, C, Y, W-135) tetanus toxoid conjugate"),
    ],
    "meningococcal_b": [
        ("162", "meningococcal B vaccine, fully recombinant"),
        ("163", "meningococcal B vaccine, recombinant, OMV, adjuvanted"),
        ("164", "meningococcal B, unspecified formulation"),
    ],
    "rotavirus": [
        ("74", "rotavirus, tetravalent"),
        ("116", "rotavirus, pentavalent"),
        ("119", "rotavirus, monovalent"),
        ("122", "rotavirus, unspecified formulation"),
    ],
    "rabies": [
        ("18", "rabies, intramuscular injection"),
        ("40", "rabies, intradermal injection"),
        ("90", "rabies, unspecified formulation"),
    ],
    "typhoid": [
        ("25", "typhoid, oral"),
        ("41", "typhoid, parenteral"),
        ("53", "typhoid, parenteral, AKD (U.S. military)"),
        ("91", "typhoid, unspecified formulation"),
        ("101", "typhoid, ViCPs"),
    ],
    "yellow_fever": [("37", "yellow fever")],
    "japanese_encephalitis": [
        ("39", "Japanese encephalitis SC"),
        ("134", "Japanese encephalitis IM"),
        ("129", "Japanese encephalitis, unspecified formulation"),
    ],
    "bcg": [("19", "BCG")],
    "cholera": [
        ("26", "cholera, unspecified formulation"),
        ("174", "cholera, live attenuated"),
    ],
    "smallpox_mpox": [
        ("75", "vaccinia (smallpox)"),
        ("206", "vaccinia, smallpox and mpox vaccine live, PF"),
    ],
}


def family_document():
    return {
        "vocabulary_id": "QM_Vaccine_Family",
        "version": "1.0.0",
        "status": "active",
        "description": FAMILY_DESCRIPTION,
        "families": [{"id": i, "display": d, "terms": t} for i, d, t in FAMILIES],
        "carrier_phrases": CARRIER_PHRASES,
        "weak_terms": WEAK_TERMS,
        "conjugate_families": CONJUGATE_FAMILIES,
        "not_a_vaccine_phrases": NOT_A_VACCINE_PHRASES,
    }


def crosswalk_document():
    display_of = {i: d for i, d, _ in FAMILIES}
    entries = []
    for family, _, _ in FAMILIES:
        for row in CVX.get(family, []):
            code, display = row[0], row[1]
            also = row[2] if len(row) > 2 else []
            entry = {"code": code, "display": display, "family": family}
            if also:
                entry["also"] = also
                names = ", ".join(display_of[a] for a in also)
                basis = f"combination product: {display_of[family]} first, also {names}"
            else:
                basis = f"single-family product: {display_of[family]}"
            entry["fit"] = {"grade": "clean", "basis": basis}
            entries.append(entry)
    return {
        "crosswalk_id": "QM_Crosswalk_CVX_VaccineFamily",
        "direction": "inbound",
        "source_system": "CVX",
        "source_system_uris": ["http://hl7.org/fhir/sid/cvx", "urn:oid:2.16.840.1.113883.12.292", "CVX", "cvx"],
        "source_version": "2026-09",
        "mapping_version": "1.0.0",
        "provenance": ("Corvalis clinical vocabulary team; each CVX code is assigned to the vaccine family "
                       "of the antigens its published short description names."),
        "match": "exact",
        "target_vocabulary": {"QM_Vaccine_Family": "1.0.0"},
        "entries": entries,
    }


def check(families, crosswalk):
    ids = [f["id"] for f in families["families"]]
    assert len(ids) == 23 and len(set(ids)) == 23
    rows = crosswalk["entries"]
    assert len(rows) == 119, len(rows)
    codes = [r["code"].lstrip("0") or "0" for r in rows]
    assert len(set(codes)) == len(codes), "two CVX codes equal once leading zeros are removed"
    assert sum(1 for r in rows if r.get("also")) == 9
    for r in rows:
        assert r["family"] in ids and all(a in ids for a in r.get("also", []))


def write(name, doc):
    text = json.dumps(doc, indent=2, ensure_ascii=False) + "\n"
    (HERE / name).write_text(text, encoding="utf-8")


if __name__ == "__main__":
    fam, cvx = family_document(), crosswalk_document()
    check(fam, cvx)
    write("QM_Vaccine_Family.json", fam)
    write("QM_Crosswalk_CVX_VaccineFamily.json", cvx)
