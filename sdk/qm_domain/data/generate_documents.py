#!/usr/bin/env python3
"""Writes the embedded JSON documents of qm_domain from the tables below.

Run once from this directory after changing a table: python3 generate_documents.py
The documents are: the health-domain vocabulary, the body-place vocabulary and
the four health-domain code crosswalks (ICD-10-CM, SNOMED CT, LOINC, RxNorm).
Members that no loader reads (schema names, descriptions, notes, display
texts, fit bases) are written short and plain.

Each table is written as text: one row per line, cells separated by " | ",
lists separated by ", ", and "none" or "-" for an empty list.
"""

import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# The coding systems' FHIR URIs, written once for all documents.
URI_ICD10CM = "http://hl7.org/fhir/sid/icd-10-cm"
URI_SNOMEDCT = "http://snomed.info/sct"
URI_LOINC = "http://loinc.org"
URI_RXNORM = "http://www.nlm.nih.gov/research/umls/rxnorm"


def rows(table):
    return [[cell.strip() for cell in line.split(" | ")] for line in table.strip().split("\n")]


def items(cell):
    if cell in ("none", "-", ""):
        return []
    return [x.strip() for x in cell.split(", ")]


def write(name, document):
    path = os.path.join(HERE, name)
    with open(path, "w", encoding="utf-8") as out:
        json.dump(document, out, ensure_ascii=False, indent=2)
        out.write("\n")


# --- Health-domain vocabulary -------------------------------------------------

# order | id | label | short_label | band | default_places
DOMAINS = """
0 | mind | Mind and mood | Mind | body | mind
1 | sleep | Sleep | Sleep | body | sleep
2 | nerves | Nerves and sensation | Nerves | body | head, spine
3 | senses | Eyes and ears | Senses | body | eyes, ears
4 | mouth | Mouth, nose and throat | Mouth | body | mouth, throat
5 | cardio | Heart and circulation | Heart | body | chest
6 | breathing | Breathing | Breathing | body | chest
7 | metabolic | Energy, metabolism and hormones | Energy | body | energy
8 | digestion | Digestion | Digestion | body | abdomen
9 | immune | Immune and blood | Immune | body | immune
10 | urinary | Urinary health | Urinary | body | abdomen, pelvis
11 | reproductive | Reproductive health | Reproductive | body | pelvis
12 | movement | Movement, bones and muscles | Movement | body | none
13 | skin | Skin | Skin | body | skin
14 | context | Life and surroundings | absent | outer | none
15 | unplaced | Not placed yet | absent | outer | none
"""

# id | definition
DEFINITIONS = """
mind | The person's inner life: mood, feelings and stress, and how they think, remember and pay attention. Excludes sleep (sleep), and sensations, pain, headaches, seizures and conditions of the nerves (nerves).
sleep | Sleeping and the daily rest cycle: how long, how well and how regularly the person sleeps, and what the body does during sleep. Excludes daytime tiredness (metabolic).
nerves | How the body feels and signals: sensation, numbness and tingling, pain (including pain felt all over or in no single place), headaches, dizziness, seizures, the rest-and-recover system, and conditions of the brain, spinal cord and nerves. Excludes seeing and hearing (senses), and mood, thinking and memory (mind).
senses | Seeing and hearing, the eyes and ears, and the sound around the person. Excludes smell and taste (mouth) and dizziness (nerves).
mouth | The mouth, teeth, gums, tongue and lips; the nose and sinuses; the throat and voice: biting and chewing, speaking, smell and taste, and breathing in through the nose. Excludes the ears (senses), food once swallowed (digestion), the windpipe and lungs (breathing), and the jaw joint (movement).
cardio | The heartbeat, blood pressure, blood flow and the fitness of the heart. Excludes the blood itself (immune).
breathing | Breathing and oxygen: breathing rate, blood oxygen, cough, breathlessness and wheeze; the windpipe and lungs. Excludes the nose, sinuses and throat (mouth).
metabolic | How the body takes in, stores and uses energy, and the hormones that regulate it: blood sugar, cholesterol, body weight and composition, what the person eats and drinks, water and salt balance, energy and tiredness, and hormone glands such as the thyroid. Excludes the digestive tract (digestion), and periods and fertility (reproductive).
digestion | The digestive tract, liver and pancreas: swallowed food, the stomach, bowel, liver, gallbladder and pancreas, and how they feel (nausea, bloating, heartburn). Excludes the mouth, teeth and throat (mouth), and what the body does with energy once absorbed (metabolic).
immune | Fighting infection and healing, allergies, inflammation and fever, and the blood itself: blood counts, iron and clotting. Excludes the heart and blood vessels (cardio).
urinary | Making and passing urine: the kidneys, bladder and urinary tract, kidney function and urinary symptoms. Excludes the reproductive organs (reproductive).
reproductive | Periods, fertility, pregnancy, sexual health and the reproductive organs, including the breasts and prostate. Excludes urination (urinary) and hormone glands outside the reproductive organs (metabolic).
movement | Moving the body: physical activity, bones, joints and muscles, posture, injuries and recovery. Excludes the skin (skin) and conditions of the nerves (nerves).
skin | The skin, hair and nails: rashes, itching, wounds, sun and how the skin heals.
context | The person's life around the body: routine, behavior, environment and circumstances. Not a body function.
unplaced | Nothing native places the item and no inbound crosswalk entry matches it.
"""

# primary | secondary | signal kinds
SIGNAL_PLACEMENTS = """
breathing | none | respiration_rate, oxygen_saturation
cardio | none | heart_rate, resting_heart_rate, blood_pressure, heart_rate_recovery, ecg, ppg, cardiac_workload
cardio | breathing, movement | vo2_max
cardio | mind | heart_rate_variability
cardio | movement | walking_heart_rate
context | none | location
digestion | metabolic | dietary_fiber
immune | metabolic | temperature
metabolic | none | blood_glucose, basal_energy, weight, height, body_mass_index, body_fat_percentage, waist_circumference
metabolic | digestion | dietary_protein, dietary_carbohydrates, dietary_energy, dietary_fat, dietary_sugar, dietary_sodium
metabolic | movement | activity_energy, lean_mass
metabolic | sleep | dietary_caffeine
metabolic | urinary | dietary_water
mind | cardio | stress_index
movement | none | steps, flights_climbed, distance_walking_running, distance_cycling, stand_time, move_time, activity_type, accelerometer, gyroscope
movement | cardio | exercise_time
nerves | mind | parasympathetic_activity
senses | none | headphone_audio_exposure
senses | context | environmental_audio_exposure
sleep | none | sleep_stage, sleep_duration
sleep | breathing | sleeping_breathing_disturbances
sleep | immune | sleeping_wrist_temperature
"""

# kind | label | construct | measure | aggregation | observes | attributive label | noticeable day to day | linked constructs
SIGNAL_KINDS = """
heart_rate | heart rate | heart_rate | level | mean | body | - | no | activity_and_energy
resting_heart_rate | resting heart rate | heart_rate | level | mean | body | - | yes | -
walking_heart_rate | walking heart rate | heart_rate | level | mean | body | - | no | -
cardiac_workload | cardiac workload | heart_rate | level | mean | body | - | no | -
heart_rate_variability | heart rate variability | heart_rate_variability | level | mean | body | - | yes | -
stress_index | stress index | heart_rate_variability | level | mean | body | - | no | -
parasympathetic_activity | parasympathetic activity | heart_rate_variability | level | mean | body | - | no | -
respiration_rate | breathing rate | breathing_rate | level | mean | body | - | yes | -
blood_pressure | blood pressure | blood_pressure | none | none | body | - | no | -
temperature | body temperature | body_temperature | level | mean | body | - | no | -
sleeping_wrist_temperature | wrist temperature during sleep | body_temperature | level | mean | body | - | yes | -
blood_glucose | blood sugar | blood_glucose | level | mean | body | - | no | -
oxygen_saturation | blood oxygen | blood_oxygen | level | mean | body | - | no | -
sleep_stage | sleep stages | sleep_amount | none | none | behavior | - | no | -
sleep_duration | sleep | sleep_amount | duration | mean | behavior | - | yes | -
steps | steps | activity_and_energy | count | sum | behavior | step | no | -
flights_climbed | flights climbed | activity_and_energy | count | sum | behavior | flight | no | -
activity_energy | active energy | activity_and_energy | amount | sum | behavior | - | no | -
distance_walking_running | walking and running distance | activity_and_energy | amount | sum | behavior | - | no | -
distance_cycling | cycling distance | activity_and_energy | amount | sum | behavior | - | no | -
exercise_time | exercise time | activity_and_energy | amount | sum | behavior | - | no | -
stand_time | standing time | activity_and_energy | amount | sum | behavior | - | no | -
move_time | move time | activity_and_energy | amount | sum | behavior | - | no | -
basal_energy | resting energy | activity_and_energy | amount | sum | body | - | no | -
activity_type | activity type | activity_and_energy | none | none | behavior | - | no | -
accelerometer | motion | activity_and_energy | none | none | behavior | - | no | -
gyroscope | rotation | activity_and_energy | none | none | behavior | - | no | -
weight | weight | body_size | level | mean | body | - | no | -
height | height | body_size | level | mean | body | - | no | -
body_mass_index | body mass index | body_size | level | mean | body | - | no | -
body_fat_percentage | body fat | body_size | level | mean | body | - | no | -
lean_mass | lean body mass | body_size | level | mean | body | - | no | -
waist_circumference | waist size | body_size | level | mean | body | - | no | -
vo2_max | VO2 max | cardio_fitness | level | mean | body | - | no | -
heart_rate_recovery | heart rate recovery | cardio_fitness | level | mean | body | - | no | -
sleeping_breathing_disturbances | breathing disturbances during sleep | breathing_disturbance | count | mean | body | breathing disturbance | no | -
environmental_audio_exposure | surrounding sound level | environmental_sound | level | mean | surroundings | - | no | -
headphone_audio_exposure | headphone sound level | headphone_sound | level | mean | behavior | - | no | -
dietary_protein | protein | food_intake | amount | sum | behavior | - | no | -
dietary_carbohydrates | carbohydrate | food_intake | amount | sum | behavior | - | no | -
dietary_fiber | fiber | food_intake | amount | sum | behavior | - | no | -
dietary_energy | food energy | food_intake | amount | sum | behavior | - | no | -
dietary_fat | fat | food_intake | amount | sum | behavior | - | no | -
dietary_sugar | sugar | food_intake | amount | sum | behavior | - | no | -
dietary_sodium | sodium | food_intake | amount | sum | behavior | - | no | -
dietary_water | water | fluid_intake | amount | sum | behavior | - | no | -
dietary_caffeine | caffeine | caffeine_intake | amount | sum | behavior | - | no | -
ecg | ECG | heart_rhythm_recording | none | none | body | - | no | -
ppg | pulse recording | heart_rhythm_recording | none | none | body | - | no | -
location | location | location | none | none | surroundings | - | no | -
"""

# alias | canonical kind
ALIASES = """
blood_pressure_systolic | blood_pressure
blood_pressure_diastolic | blood_pressure
respiratory_rate | respiration_rate
body_temperature | temperature
active_energy | activity_energy
body_mass | weight
hrv | heart_rate_variability
hrv_sdnn | heart_rate_variability
blood_oxygen | oxygen_saturation
sleep | sleep_duration
body_weight | weight
exercise_minutes | exercise_time
protein | dietary_protein
carbohydrates | dietary_carbohydrates
fiber | dietary_fiber
"""

ALIAS_LABELS = {
    "blood_pressure_systolic": "systolic blood pressure",
    "blood_pressure_diastolic": "diastolic blood pressure",
}

# moment kind | rule | health_entry | placement
MOMENTS = """
symptom_episode | body_location | true | fallback: none
sensation | body_location | true | fallback: none
functional_capacity | body_location | true | fallback: primary movement, secondary none
routine | fixed | true | primary context, secondary none
behavior | fixed | true | primary context, secondary none
adherence_action | referenced_claims | false | fallback: none
sleep | fixed | true | primary sleep, secondary none
nutrition | fixed | true | primary metabolic, secondary digestion
exercise | fixed | true | primary movement, secondary cardio
stress | fixed | true | primary mind, secondary none
mood | fixed | true | primary mind, secondary none
environmental_exposure | fixed_plus_body_location | true | primary context, secondary none
injury | body_location | true | fallback: primary movement, secondary none
recovery | body_location | true | fallback: primary movement, secondary none
goal_update | referenced_claims | false | fallback: none
subjective_note | body_location | true | fallback: none
context_event | related_signals | true | fallback: primary context, secondary none
other | body_location | true | fallback: none
menstruation | fixed | true | primary reproductive, secondary none
fertility | fixed | true | primary reproductive, secondary none
pregnancy | fixed | true | primary reproductive, secondary none
"""

# primary | secondary | places | symptom terms
SYMPTOMS = """
nerves | none | head | headache, migraine, dizziness
nerves | senses | head | vertigo
mouth | none | mouth | toothache, sinus pain, congestion, nasal congestion, runny nose, bleeding gums, mouth ulcer, dry mouth, loss of smell, loss of taste
mouth | none | throat | sore throat, hoarseness
breathing | none | chest | cough, shortness of breath, wheezing
cardio | none | chest | palpitations, chest pain
digestion | none | abdomen | nausea, bloating, heartburn, reflux, indigestion, stomach ache, stomachache, constipation, diarrhea, diarrhoea
movement | nerves | spine | back pain, lower back pain
movement | none | neck | neck pain
movement | none | knees | knee pain
sleep | none | sleep | insomnia, poor sleep
metabolic | none | energy | fatigue, tiredness
mind | none | mind | anxiety, stress, low mood
skin | none | skin | rash, itching, itchy skin, hair loss
skin | immune | skin | hives
immune | none | immune | fever
senses | none | eyes | blurred vision
senses | none | ears | ringing in ears, earache
urinary | none | abdomen | flank pain, kidney pain
mouth | digestion | throat | difficulty swallowing
nerves | none | none | numbness, tingling, pins and needles, body aches, pain all over
"""

# primary | secondary | places | lab analyte terms
LAB_TERMS = """
metabolic | none | energy | hemoglobin_a1c, hba1c, a1c, glucose, fasting_glucose, insulin, vitamin_d, vitamin_b12, b12, folate, 25_hydroxyvitamin_d, 25_hydroxy_vitamin_d, vit_d, vitamin_d3, vitamin_d2, 25_oh_vitamin_d, 1_25_dihydroxyvitamin_d, cobalamin, vit_b12, folic_acid, folate_folic_acid, folate_rbc, rbc_folate, methylmalonic_acid, mma, vitamin_a, vitamin_e, vitamin_k, vitamin_c, vitamin_b6, vitamin_b1, thiamine, hgb_a1c, glycated_hemoglobin, glycohemoglobin, estimated_average_glucose, eag, glucose_fasting, fasting_insulin, insulin_fasting, c_peptide, fructosamine, cortisol, cortisol_am, cortisol_pm, dhea_s, dhea_sulfate, dheas, dhea, parathyroid_hormone, pth, intact_pth
metabolic | cardio | energy | cholesterol, total_cholesterol, ldl, ldl_cholesterol, hdl, hdl_cholesterol, triglycerides, chol, hdl_chol, hdl_c, ldl_chol, ldl_c, vldl, vldl_cholesterol, vldl_chol, vldl_c, triglyceride, trig, trigs, non_hdl_cholesterol, non_hdl_chol, non_hdl, non_hdl_c, cholesterol_hdl_ratio, chol_hdl_ratio, total_cholesterol_hdl_ratio, tc_hdl_ratio, ldl_hdl_ratio, tc_hdl, chol_hdl, chol_hdlc_ratio, apolipoprotein_b, apo_b, apob, apolipoprotein_a1, apo_a1, apoa1, lipoprotein_a, lp_a, lpa
metabolic | none | neck | tsh, free_t4, t4, thyroid_stimulating_hormone, thyrotropin, t4_free, ft4, free_thyroxine, thyroxine_free, thyroxine, thyroxine_t4, thyroxine_t4_free, free_t3, t3_free, ft3, free_triiodothyronine, triiodothyronine_free, t3, triiodothyronine, total_t3, t3_uptake, reverse_t3, rt3, triiodothyronine_t3, triiodothyronine_t3_free, thyroglobulin
digestion | none | abdomen | alt, ast, ggt, alkaline_phosphatase, bilirubin, albumin, alb, tbili, dbili, alk_phos, alp, alkp, sgot, aspartate_aminotransferase, sgpt, alanine_aminotransferase, ast_alt_ratio, amylase, lipase
urinary | none | abdomen | creatinine, egfr, bun, urea, urea_nitrogen, blood_urea_nitrogen, bun_creatinine_ratio, bun_creat_ratio, creat, glomerular_filtration_rate, estimated_gfr, gfr, egfr_non_african_american, egfr_african_american, egfr_if_nonafricn_am, egfr_if_africn_am, egfr_ckd_epi, egfr_cystatin_c, cystatin_c
immune | none | immune | hemoglobin, haemoglobin, hematocrit, platelets, ferritin, iron, wbc, white_blood_cells, crp, c_reactive_protein, hs_crp, esr, pt, inr, aptt, ptt, fibrinogen, d_dimer, white_blood_cell_count, red_blood_cell_count, white_blood_cell, leukocytes, leukocyte, wbcs, rbc, red_blood_cells, red_blood_cell, erythrocytes, erythrocyte, rbcs, hgb, hb, hct, mcv, mean_corpuscular_volume, mean_cell_volume, mch, mean_corpuscular_hemoglobin, mean_cell_hemoglobin, mchc, mean_corpuscular_hemoglobin_concentration, mean_cell_hemoglobin_concentration, rdw, rdw_cv, rdw_sd, red_cell_distribution_width, platelet, plt, mpv, mean_platelet_volume, neutrophils, neutrophil, neut, neuts, neutro, segs, segmented_neutrophils, bands, band_neutrophils, granulocytes, gran, grans, lymphocytes, lymphocyte, lymphs, lymph, monocytes, monocyte, monos, mono, eosinophils, eosinophil, eos, basophils, basophil, basos, baso, immature_granulocytes, immature_grans, ig, nucleated_rbc, nrbc, nucleated_red_blood_cells, reticulocytes, reticulocyte, retic, retics, hemoglobin_a, hgb_a, hemoglobin_a2, hgb_a2, hemoglobin_f, hgb_f, hemoglobin_s, hgb_s, hemoglobin_c, hgb_c, hemoglobin_electrophoresis, hgb_electrophoresis, tibc, total_iron_binding_capacity, iron_binding_capacity, iron_bind_cap_tibc, uibc, unsaturated_iron_binding_capacity, transferrin, transferrin_saturation, iron_saturation, iron_sat, transferrin_sat, high_sensitivity_c_reactive_protein, hscrp, crp_hs, sed_rate, sedimentation_rate, erythrocyte_sedimentation_rate, procalcitonin, cardiac_crp, crp_cardiac, cardio_crp, c_reactive_protein_cardiac, prothrombin_time, prothrombin_time_pt, protime, pt_inr, international_normalized_ratio, partial_thromboplastin_time, activated_partial_thromboplastin_time, ddimer, ige, immunoglobulin_e, igg, immunoglobulin_g, iga, immunoglobulin_a, igm, immunoglobulin_m
reproductive | none | pelvis | psa, estradiol, e2, estrogen, estrogens, estrone, estriol, progesterone, fsh, follicle_stimulating_hormone, lh, luteinizing_hormone, hcg, beta_hcg, hcg_beta, human_chorionic_gonadotropin, amh, anti_mullerian_hormone, free_psa, psa_free, prostate_specific_antigen, prostate_specific_ag
metabolic | urinary | energy | sodium, potassium, chloride, bicarbonate, co2, calcium, magnesium, urine_glucose, ketones, na, k, cl, carbon_dioxide, hco3, ionized_calcium, calcium_ionized, mg, phosphorus, phosphate, phos, phosphate_as_phosphorus, anion_gap, urine_ketones
urinary | none | pelvis | urine_protein, urine_blood, specific_gravity, leukocyte_esterase, nitrite, microalbumin, albumin_creatinine_ratio, urine_microalbumin, microalbumin_creatinine_ratio, urine_microalbumin_creatinine_ratio, urine_albumin_creatinine_ratio, uacr, acr, microalbumin_creatinine, albumin_creatinine, microalb_creat_ratio, urine_specific_gravity, sp_gr, sg, urine_ph, urine_total_protein, occult_blood, urine_occult_blood, blood_urine, urine_leukocyte_esterase, wbc_esterase, urine_nitrite, nitrites, urine_nitrites, urine_creatinine, protein_creatinine_ratio, urine_protein_creatinine_ratio, upcr, protein_creatinine, urine_color, urine_appearance, urine_clarity, color, appearance, clarity, urine_epithelial_cells, epithelial_cells, urine_bacteria, bacteria, urine_casts, casts, urine_crystals, crystals, mucus, urine_mucus, urine_albumin, urine_hemoglobin, urine_rbc, urine_red_blood_cells, urine_wbc, urine_leukocytes
metabolic | immune | neck | tpo_antibodies, thyroid_peroxidase_antibodies, thyroid_peroxidase_antibody, tpo_ab, tpo, anti_tpo, thyroid_peroxidase, thyroid_peroxidase_tpo_ab, thyroid_peroxidase_tpo, thyroglobulin_antibodies, thyroglobulin_antibody, thyroglobulin_ab, anti_thyroglobulin, tg_ab
digestion | urinary | abdomen | urobilinogen, urine_urobilinogen, urine_bilirubin
reproductive | metabolic | pelvis | testosterone, free_testosterone, testosterone_free, bioavailable_testosterone, testosterone_bioavailable
cardio | none | chest | troponin, troponin_i, troponin_t, hs_troponin, hs_troponin_i, hs_troponin_t, troponin_i_hs, troponin_t_hs, bnp, b_type_natriuretic_peptide, brain_natriuretic_peptide, nt_probnp, nt_pro_bnp, pro_bnp, probnp, n_terminal_pro_bnp, ntprobnp
"""

# kind | one | many | health_entry
CLAIM_KINDS = """
allergy_claim | Allergy | Allergies | true
authorization_claim | Authorization | Authorizations | false
behavior_claim | Lifestyle note | Lifestyle notes | true
billing_claim | Billing entry | Billing entries | false
care_plan_claim | Care plan | Care plans | false
condition_claim | Condition | Conditions | true
consent_claim | Clinic consent form | Clinic consent forms | false
coverage_claim | Insurance | Insurance | false
device_claim | Device | Devices | true
family_history_claim | Family health note | Family health | true
goal_claim | Goal | Goals | false
identity_claim | Personal details | Personal details | false
immunization_claim | Immunization | Immunizations | true
implant_claim | Implant | Implants | true
lab_result_claim | Lab result | Lab results | false
medication_claim | Medicine | Medicines | true
other | Other entry | Other entries | true
procedure_claim | Procedure | Procedures | true
sdoh_claim | Social history note | Social history notes | true
social_history_claim | Life and habits note | Life and habits | true
symptom_claim | Symptom | Symptoms | true
vital_claim | Vital sign | Vital signs | true
"""

# node type | one | many
NODE_TYPES = """
Encounter | Visit | Visits
Document | Document | Documents
Signal | Measurement | Measurements
LifeMoment | Event | Events
"""


def signal_kinds_member():
    placements = {}
    for primary, secondary, kinds in rows(SIGNAL_PLACEMENTS):
        for kind in items(kinds):
            placements[kind] = (primary, items(secondary))
    members = {}
    for kind, label, construct, measure, aggregation, observes, attributive, noticeable, linked in rows(
        SIGNAL_KINDS
    ):
        primary, secondary = placements.pop(kind)
        entry = {"primary": primary, "secondary": secondary, "label": label}
        if attributive != "-":
            entry["attributive_label"] = attributive
        entry.update(construct=construct, measure=measure, aggregation=aggregation, observes=observes)
        if noticeable == "yes":
            entry["noticeable_day_to_day"] = True
        if linked != "-":
            entry["linked_constructs"] = items(linked)
        members[kind] = entry
    assert not placements, placements
    members["daily_summary"] = {
        "rule": "rolled_up_kind",
        "note": "Placed as the signal kind that the roll-up summarises.",
    }
    members["other"] = {
        "rule": "extensions_metric",
        "note": "Placed through the metric it names, else unplaced.",
    }
    return members


def placement_groups(table, fit):
    members = {}
    for primary, secondary, places, terms in rows(table):
        for term in items(terms):
            entry = {"primary": primary, "secondary": items(secondary), "places": items(places)}
            if fit:
                entry["fit"] = {"grade": "clean", "basis": "The analyte is measured for this domain."}
            assert term not in members, term
            members[term] = entry
    return members


def parse_moment_placement(text):
    # "primary X, secondary Y" or "fallback: none" / "fallback: primary X, secondary Y"
    def parse(text):
        primary, secondary = [p.strip() for p in text.split(", secondary ")]
        return {"primary": primary.removeprefix("primary "), "secondary": items(secondary)}

    if text.startswith("fallback: "):
        rest = text.removeprefix("fallback: ")
        return {"fallback": None if rest == "none" else parse(rest)}
    return parse(text)


def domain_routes(domain_id, signal_kinds, moment_kinds, places):
    return {
        "moment_kinds": [k for k, v in moment_kinds.items() if v.get("primary") == domain_id],
        "signal_kinds": [k for k, v in signal_kinds.items() if v.get("primary") == domain_id],
        "body_places": [p["id"] for p in places if p["domains"][:1] == [domain_id]],
        "claim_kinds": [],
        "proposed": [],
    }


def vocabulary_document(places):
    definitions = dict(rows(DEFINITIONS))
    signal_kinds = signal_kinds_member()
    moment_kinds = {}
    for kind, rule, health_entry, placement in rows(MOMENTS):
        entry = {"rule": rule, "health_entry": health_entry == "true"}
        entry.update(parse_moment_placement(placement))
        moment_kinds[kind] = entry
    domains = []
    for order, domain_id, label, short_label, band, default_places in rows(DOMAINS):
        entry = {"id": domain_id, "label": label}
        if short_label != "absent":
            entry["short_label"] = short_label
        entry.update(
            order=int(order),
            band=band,
            definition=definitions[domain_id],
            default_places=items(default_places),
            native_routes=domain_routes(domain_id, signal_kinds, moment_kinds, places),
        )
        domains.append(entry)
    return {
        "$schema": "qm-health-domain-vocabulary.schema.json",
        "vocabulary_id": "QM_HealthDomain_Vocabulary",
        "version": "1.4.0",
        "status": "proposed",
        "description": "The health domains of the record and how signal kinds, moment kinds, "
        "symptom names and lab analyte names fall into them.",
        "domains": domains,
        "signal_kinds": signal_kinds,
        "signal_kind_aliases": dict(rows(ALIASES)),
        "signal_kind_alias_labels": ALIAS_LABELS,
        "moment_kinds": moment_kinds,
        "symptom_terms": placement_groups(SYMPTOMS, fit=False),
        "lab_analyte_terms": placement_groups(LAB_TERMS, fit=True),
        "claim_kind_labels": {
            kind: {"one": one, "many": many, "health_entry": health == "true"}
            for kind, one, many, health in rows(CLAIM_KINDS)
        },
        "node_type_labels": {kind: {"one": one, "many": many} for kind, one, many in rows(NODE_TYPES)},
    }


# --- Body-place vocabulary ----------------------------------------------------

IGNORED_WORDS = (
    "left right both bilateral l r my the of at in on behind around near above below under "
    "over inside across upper lower front middle mid inner outer"
).split()

# order | id | label | kind | parent | domains | terms
PLACES = """
0 | head | Head | place | null | nerves, senses | head, forehead, temple, temples, scalp, skull, brain, back of head, back of the head, crown
1 | eyes | Eyes | place | head | senses | eye, eyes, eyelid, eyelids
2 | ears | Ears | place | head | senses | ear, ears, earlobe
3 | mouth | Mouth and nose | place | null | mouth | mouth, tooth, teeth, gum, gums, tongue, lip, lips, nose, sinus, sinuses
4 | jaw | Jaw and face | place | null | movement, skin | jaw, face, cheek, cheeks, chin, tmj
5 | throat | Throat | place | null | mouth | throat
6 | neck | Neck | place | null | movement, metabolic | neck, nape, back of neck, back of the neck
7 | shoulders | Shoulders | place | null | movement | shoulder, shoulders, shoulder blade, shoulder blades, collarbone
8 | chest | Heart and lungs | place | null | cardio, breathing | chest, heart, lung, lungs, rib, ribs, sternum
9 | breasts | Breasts | place | chest | reproductive | breast, breasts
10 | abdomen | Abdomen | place | null | digestion, urinary | abdomen, stomach, belly, tummy, gut, liver, kidney, kidneys, flank, upper abdomen, lower abdomen, side
11 | pelvis | Pelvis and bladder | place | null | urinary, reproductive | pelvis, bladder, groin, uterus, ovary, ovaries, prostate, genitals
12 | spine | Back and spine | place | null | movement, nerves | back, lower back, upper back, mid back, middle back, spine, tailbone, lumbar, coccyx, sacrum
13 | arms | Arms | place | null | movement | arm, arms, elbow, elbows, forearm, forearms, upper arm, upper arms, bicep, biceps, tricep, triceps
14 | hands | Hands and wrists | place | null | movement | hand, hands, wrist, wrists, finger, fingers, thumb, thumbs, palm, palms, knuckle, knuckles
15 | legs | Legs and hips | place | null | movement, cardio | leg, legs, hip, hips, thigh, thighs, calf, calves, shin, shins, hamstring, hamstrings, buttock, buttocks, glute, glutes
16 | knees | Knees | place | null | movement | knee, knees, kneecap, kneecaps, back of knee, back of the knee
17 | feet | Feet and ankles | place | null | movement | foot, feet, ankle, ankles, toe, toes, heel, heels, sole, soles, arch, arches
18 | sleep | Sleep | layer | null | sleep | none
19 | mind | Mind and mood | layer | null | mind | none
20 | energy | Energy, metabolism and hormones | layer | null | metabolic | thyroid
21 | immune | Immune and blood | layer | null | immune | none
22 | skin | Skin | layer | null | skin | skin
"""


def places_list():
    out = []
    for order, place_id, label, kind, parent, domains, terms in rows(PLACES):
        out.append(
            {
                "id": place_id,
                "label": label,
                "kind": kind,
                "parent": None if parent == "null" else parent,
                "order": int(order),
                "domains": items(domains),
                "terms": items(terms),
            }
        )
    return out


def body_place_document(places):
    return {
        "$schema": "qm-body-place-vocabulary.schema.json",
        "vocabulary_id": "QM_BodyPlace_Vocabulary",
        "version": "1.1.0",
        "status": "proposed",
        "description": "Body places (parts of the body a person points to) and layers "
        "(experienced wholes with no single place); free text resolves to a place through "
        "its terms, with the ignored words removed.",
        "ignored_words": IGNORED_WORDS,
        "places": places,
    }


# --- Code crosswalks ----------------------------------------------------------

# match | primary | secondary | places, in document order
ICD_ROWS = """
prefix G473 | sleep | breathing | sleep
prefix G47 | sleep | - | sleep
prefix F51 | sleep | - | sleep
prefix G30 | mind | nerves | head
prefix M542 | movement | - | neck
prefix R070 | mouth | - | throat
prefix E282 | reproductive | metabolic | pelvis
prefix K760 | digestion | - | abdomen
prefix E082 | metabolic | urinary | energy
prefix E083 | metabolic | senses | energy
prefix E084 | metabolic | nerves | energy
prefix E085 | metabolic | cardio | energy
prefix E092 | metabolic | urinary | energy
prefix E093 | metabolic | senses | energy
prefix E094 | metabolic | nerves | energy
prefix E095 | metabolic | cardio | energy
prefix E132 | metabolic | urinary | energy
prefix E133 | metabolic | senses | energy
prefix E134 | metabolic | nerves | energy
prefix E135 | metabolic | cardio | energy
prefix E102 | metabolic | urinary | energy
prefix E103 | metabolic | senses | energy
prefix E104 | metabolic | nerves | energy
prefix E105 | metabolic | cardio | energy
prefix E112 | metabolic | urinary | energy
prefix E113 | metabolic | senses | energy
prefix E114 | metabolic | nerves | energy
prefix E115 | metabolic | cardio | energy
prefix E78 | metabolic | cardio | energy
prefix I12 | cardio | urinary | chest
prefix I13 | cardio | urinary | chest
prefix T784 | immune | - | immune
prefix M1A | movement | metabolic | feet
prefix C4A | skin | - | skin
prefix G35 | nerves | immune | head
prefix L40 | skin | immune | skin
F01 to F03 | mind | nerves | head
F04 to F99 | mind | - | mind
G43 to G44 | nerves | - | head
G56 to G56 | nerves | - | hands
G57 to G57 | nerves | - | legs
G00 to G99 | nerves | - | head
H00 to H59 | senses | - | eyes
H60 to H95 | senses | - | ears
I60 to I69 | cardio | nerves | head
I73 to I74 | cardio | - | legs
I80 to I83 | cardio | - | legs
I00 to I99 | cardio | - | chest
prefix J041 | breathing | - | chest
prefix J042 | breathing | - | chest
prefix J050 | breathing | - | chest
J00 to J06 | mouth | - | throat
J30 to J34 | mouth | - | mouth
J35 to J39 | mouth | - | throat
J00 to J99 | breathing | - | chest
prefix K076 | movement | - | jaw
K10 to K10 | movement | - | jaw
K00 to K14 | mouth | - | mouth
K20 to K95 | digestion | - | abdomen
L00 to L99 | skin | - | skin
M05 to M06 | movement | immune | hands
M10 to M10 | movement | metabolic | feet
M16 to M16 | movement | - | legs
M17 to M17 | movement | - | knees
M18 to M18 | movement | - | hands
M40 to M54 | movement | nerves | spine
M75 to M75 | movement | - | shoulders
M76 to M76 | movement | - | legs
M00 to M99 | movement | - | -
N00 to N29 | urinary | - | abdomen
N30 to N39 | urinary | - | pelvis
prefix N40 | reproductive | urinary | pelvis
N40 to N53 | reproductive | - | pelvis
N60 to N65 | reproductive | - | chest
N70 to N99 | reproductive | - | pelvis
O00 to O9A | reproductive | - | pelvis
E00 to E07 | metabolic | - | neck
E08 to E13 | metabolic | - | energy
E00 to E89 | metabolic | - | energy
D50 to D89 | immune | - | immune
B15 to B19 | digestion | immune | abdomen
A00 to B99 | immune | - | -
C00 to C14 | mouth | - | mouth
C15 to C26 | digestion | - | abdomen
prefix C300 | mouth | - | mouth
prefix C301 | senses | - | ears
C31 to C32 | mouth | - | throat
C30 to C39 | breathing | - | chest
C40 to C41 | movement | - | -
C43 to C44 | skin | - | skin
C50 to C50 | reproductive | - | chest
C51 to C63 | reproductive | - | pelvis
C64 to C66 | urinary | - | abdomen
C67 to C68 | urinary | - | pelvis
C69 to C69 | senses | - | eyes
C70 to C72 | nerves | - | head
C73 to C75 | metabolic | - | neck
C81 to C96 | immune | - | immune
R42 to R42 | nerves | - | head
R51 to R51 | nerves | - | head
R50 to R50 | immune | - | immune
R53 to R53 | metabolic | - | energy
R73 to R73 | metabolic | - | energy
R63 to R63 | metabolic | - | energy
R00 to R03 | cardio | - | chest
prefix R040 | mouth | - | mouth
R04 to R06 | breathing | - | chest
R07 to R07 | cardio | - | chest
R09 to R09 | breathing | - | chest
R10 to R19 | digestion | - | abdomen
R20 to R23 | skin | - | skin
R25 to R29 | nerves | - | -
R47 to R48 | nerves | - | head
R49 to R49 | mouth | - | throat
R30 to R39 | urinary | - | pelvis
R43 to R43 | mouth | - | mouth
R40 to R46 | mind | nerves | mind
S00 to S09 | movement | nerves | head
S10 to S19 | movement | - | neck
S20 to S29 | movement | - | chest
S32 to S33 | movement | - | spine
S30 to S39 | movement | - | abdomen
S40 to S49 | movement | - | shoulders, arms
S50 to S59 | movement | - | arms
S60 to S69 | movement | - | hands
S83 to S83 | movement | - | knees
S70 to S89 | movement | - | legs
S90 to S99 | movement | - | feet
"""

# Rows with a fit and display of their own (1-based positions above).
ICD_FIT_ROWS = {6, 49, 50, 51, 52, 53, 54, 56, 57, 58, 83, 85, 86, 87, 106, 114, 116}
ICD_DISPLAY_ROWS = {49, 50, 51, 56, 57, 85, 86, 87, 106, 113, 114, 116}
# Rows that place nothing on the body carry no "places" key.
ICD_NO_PLACES_ROWS = {69, 82, 89, 112}

# primary | secondary | codes
SNOMED_ROWS = """
breathing | - | 195967001, 13645005, 233604007, 10509002, 444814009, 363358000, 50043002
cardio | - | 38341003, 49436004, 53741008, 84114007, 22298006, 399211009, 49601007
cardio | nerves | 230690007
digestion | - | 235595009, 53619000
digestion | immune | 66071002
immune | - | 271737000, 414029004, 414022008, 414027002, 362971004
metabolic | - | 44054006, 46635009, 714628002, 15777000, 414916001, 40930008, 362969004, 75934005, 2492009
metabolic | cardio | 55822004
mind | - | 35489007, 197480006, 74732009
mind | nerves | 26929004
movement | - | 396275006, 64859006, 928000
movement | immune | 69896004
movement | metabolic | 90560007
nerves | - | 37796009, 128613002, 118940003
nerves | immune | 24700007
reproductive | - | 72892002, 254837009, 173300003, 362968007
reproductive | metabolic | 237055002, 69878008
reproductive | urinary | 266569009
senses | - | 65363002, 193570009, 23986001, 128127008, 362966006
skin | - | 24079001, 95320005
skin | immune | 9014002
sleep | - | 193462001, 39898005
sleep | breathing | 73430006
urinary | - | 709044004, 68566005, 128606002, 90708001
urinary | reproductive | 42030000
"""

# primary | secondary | places | codes
LOINC_ROWS = """
breathing | - | chest | 59408-5, 2708-6, 9279-1
cardio | - | chest | 42637-9, 33762-6, 10839-9, 49563-0, 67151-1, 8867-4, 8480-6, 8462-4, 85354-9, 89579-7, 6598-7
digestion | - | abdomen | 1742-6, 1743-4, 1920-8, 1916-6, 2324-2, 6768-6, 1975-2, 1751-7, 3040-3, 1798-8, 1968-7, 1971-1
digestion | immune | abdomen | 11011-4
digestion | urinary | abdomen | 5818-0, 5770-3
immune | - | immune | 718-7, 789-8, 4544-3, 777-3, 58410-2, 2276-4, 2498-4, 6690-2, 26464-8, 30522-7, 1988-5, 4537-7, 787-2, 30428-7, 785-6, 28539-5, 786-4, 28540-3, 788-0, 30385-9, 21000-5, 32623-1, 20570-8, 26453-1, 26515-7, 770-8, 751-8, 26511-6, 26499-4, 736-9, 731-0, 26478-8, 26474-7, 5905-5, 742-7, 26485-3, 26484-6, 713-8, 711-2, 26450-7, 26449-9, 706-2, 704-7, 30180-4, 26444-0, 71695-1, 53115-2, 58413-6, 4679-7, 14196-0, 4546-8, 4551-8, 4576-5, 4625-0, 2500-7, 2501-5, 2502-3, 3034-6, 30341-2, 33959-8, 5902-2, 6301-6, 34714-6, 3173-2, 14979-9, 3255-7, 48065-7, 48066-5, 2458-8, 2465-3, 2472-9, 19113-0
immune | metabolic | immune | 8310-5
metabolic | - | energy | 4548-4, 17856-6, 2345-7, 1558-6, 20448-7, 62292-8, 1989-3, 2132-9, 2284-8, 2143-6, 29463-7, 39156-5, 2339-0, 41653-7, 14635-7, 35365-6, 13964-2, 27353-2, 1986-9, 15069-8, 2191-5, 2731-8
metabolic | - | neck | 3016-3, 3024-7, 3026-2, 3051-0, 3053-6, 3050-2, 11580-8, 11579-0, 3013-0
metabolic | cardio | energy | 2093-3, 13457-7, 18262-6, 2089-1, 2085-9, 2571-8, 57698-3, 13458-5, 43396-1, 9830-1, 1884-6, 1869-7, 10835-7, 43583-4
metabolic | immune | neck | 8099-4, 8098-6
metabolic | urinary | energy | 2951-2, 2823-3, 2075-0, 2028-9, 17861-6, 1994-3, 19123-9, 2601-3, 2777-1, 33037-3, 1863-0, 5792-7, 2350-7, 5797-6, 2514-8
reproductive | - | pelvis | 2857-1, 19195-7, 2243-4, 10886-0, 2839-9, 15067-2, 10501-5, 19080-1, 2118-8
reproductive | metabolic | pelvis | 2986-8, 2990-0
urinary | - | abdomen | 2160-0, 98979-8, 62238-1, 33914-3, 48642-3, 3094-0, 3097-3, 33863-2
urinary | - | pelvis | 14959-1, 5804-0, 2888-6, 5811-5, 2965-2, 5803-2, 2756-5, 5794-3, 5799-2, 5802-4, 14957-5, 9318-7, 30000-4, 2161-8, 2890-2, 20454-5, 5767-9, 5778-6
"""

LOINC_KNOWN_UNPLACED = (
    "24323-8 13965-9 3084-1 2885-2 10834-0 1759-0 1841-6 2842-3 13967-5 2157-6 13969-1 2484-4"
).split()
LOINC_LEGACY_PLACED = {"33914-3", "48642-3"}

# code | display | primary | secondary
RXNORM_ROWS = """
29046 | lisinopril | cardio | -
35208 | quinapril | cardio | -
52175 | losartan | cardio | urinary
17767 | amlodipine | cardio | -
6918 | metoprolol | cardio | -
20352 | carvedilol | cardio | -
5487 | hydrochlorothiazide | cardio | urinary
4603 | furosemide | cardio | urinary
32968 | clopidogrel | cardio | immune
11289 | warfarin | immune | cardio
1364430 | apixaban | immune | cardio
83367 | atorvastatin | metabolic | cardio
36567 | simvastatin | metabolic | cardio
301542 | rosuvastatin | metabolic | cardio
6809 | metformin | metabolic | -
274783 | insulin glargine | metabolic | -
1991302 | semaglutide | metabolic | -
1545653 | empagliflozin | metabolic | cardio, urinary
10582 | levothyroxine | metabolic | -
519 | allopurinol | metabolic | movement
435 | albuterol | breathing | -
41126 | fluticasone | breathing | -
69120 | tiotropium | breathing | -
88249 | montelukast | breathing | immune
7646 | omeprazole | digestion | -
40790 | pantoprazole | digestion | -
36437 | sertraline | mind | -
4493 | fluoxetine | mind | -
321988 | escitalopram | mind | -
39993 | zolpidem | sleep | -
25480 | gabapentin | nerves | -
38404 | topiramate | nerves | -
8640 | prednisone | immune | -
20610 | cetirizine | immune | -
6851 | methotrexate | immune | movement
327361 | adalimumab | immune | movement
46041 | alendronate | movement | -
77492 | tamsulosin | reproductive | urinary
4083 | estradiol | reproductive | -
"""


def crosswalk_header(crosswalk_id, source_system, uris, source_version, mapping_version, match):
    return {
        "$schema": "qm-crosswalk.schema.json",
        "crosswalk_id": crosswalk_id,
        "direction": "inbound",
        "source_system": source_system,
        "source_system_uris": uris,
        "source_version": source_version,
        "mapping_version": mapping_version,
        "provenance": "Written by the Corvalis team; codes are compared as the match mode says.",
        "match": match,
    }


def icd_document():
    entries = []
    for position, (match, primary, secondary, places) in enumerate(rows(ICD_ROWS), start=1):
        if match.startswith("prefix "):
            row = {"prefix": match.removeprefix("prefix ")}
        else:
            low, high = match.split(" to ")
            row = {"low": low, "high": high}
        if position in ICD_DISPLAY_ROWS:
            row["display"] = "ICD-10-CM " + match
        row["primary"] = primary
        row["secondary"] = items(secondary)
        if position not in ICD_NO_PLACES_ROWS:
            row["places"] = items(places)
        if position in ICD_FIT_ROWS:
            row["fit"] = {"grade": "clean", "basis": "The category is care of this domain."}
        entries.append(row)
    document = crosswalk_header(
        "QM_Crosswalk_ICD10CM_HealthDomain",
        "ICD-10-CM",
        [URI_ICD10CM, "ICD-10-CM", "ICD10CM"],
        "2026",
        "1.1.0",
        "icd_category",
    )
    document["entries"] = entries
    return document


def snomed_document():
    entries = []
    for primary, secondary, codes in rows(SNOMED_ROWS):
        for code in items(codes):
            entries.append(
                {
                    "code": code,
                    "display": "SNOMED CT concept " + code,
                    "primary": primary,
                    "secondary": items(secondary),
                }
            )
    document = crosswalk_header(
        "QM_Crosswalk_SNOMEDCT_HealthDomain",
        "SNOMED CT",
        [URI_SNOMEDCT, "SNOMED", "SNOMED-CT", "SNOMEDCT", "SCT"],
        "International 2025-09",
        "1.1.0",
        "exact",
    )
    document["entries"] = entries
    return document


def loinc_document():
    entries = []
    for primary, secondary, places, codes in rows(LOINC_ROWS):
        for code in items(codes):
            row = {
                "code": code,
                "display": "LOINC " + code,
                "primary": primary,
                "secondary": items(secondary),
                "places": items(places),
            }
            if code in LOINC_LEGACY_PLACED:
                row["status"] = "legacy"
            entries.append(row)
    for code in LOINC_KNOWN_UNPLACED:
        entries.append(
            {
                "code": code,
                "display": "LOINC " + code,
                "status": "legacy",
                "note": "A legacy code kept known; it places in no domain.",
            }
        )
    document = crosswalk_header(
        "QM_Crosswalk_LOINC_HealthDomain",
        "LOINC",
        [URI_LOINC, "LOINC"],
        "2.80",
        "1.1.1",
        "exact",
    )
    document["entries"] = entries
    return document


def rxnorm_document():
    entries = [
        {"code": code, "display": display, "primary": primary, "secondary": items(secondary)}
        for code, display, primary, secondary in rows(RXNORM_ROWS)
    ]
    document = crosswalk_header(
        "QM_Crosswalk_RxNorm_HealthDomain",
        "RxNorm",
        [URI_RXNORM, "RxNorm", "RXNORM"],
        "2026-09",
        "1.1.0",
        "exact",
    )
    document["entries"] = entries
    return document


def main():
    places = places_list()
    write("health_domain_vocabulary.json", vocabulary_document(places))
    write("body_place_vocabulary.json", body_place_document(places))
    write("crosswalk_icd10cm_health_domain.json", icd_document())
    write("crosswalk_snomedct_health_domain.json", snomed_document())
    write("crosswalk_loinc_health_domain.json", loinc_document())
    write("crosswalk_rxnorm_health_domain.json", rxnorm_document())


if __name__ == "__main__":
    main()
