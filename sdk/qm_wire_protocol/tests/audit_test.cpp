#include "qm_wire_protocol/audit.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"

namespace qm_wire_protocol {
namespace {

using qm_base::JsonErrorKind;

TEST(AuditVocabularyTest, EmitRequestRoundTrip) {
  AuditEmitRequest request;
  request.event_type = AuditEventType::PasskeyLoginFailure;
  request.user_id = "user-1";
  request.actor = TransitionActor::Device;
  request.occurred_at = "2026-01-01T00:00:00+00:00";
  request.metadata.value =
      audit_metadata::PasskeyLoginFailure{std::nullopt, PasskeyFailureReason::ChallengeExpired};
  const std::string text = qm_base::to_json_text(request);
  EXPECT_EQ(text, R"({"event_type":"passkey_login_failure","user_id":"user-1","actor":"device",)"
                  R"("occurred_at":"2026-01-01T00:00:00+00:00","metadata":{"PasskeyLoginFailure":)"
                  R"({"reason":"challenge_expired"}}})");
  ASSERT_OK_AND_ASSIGN(const AuditEmitRequest back,
                       qm_base::read_json_text<AuditEmitRequest>(text));
  EXPECT_EQ(back, request);
  EXPECT_EQ(back.metadata.variant_name(), "PasskeyLoginFailure");

  AuditEventMetadata opened;
  opened.value = audit_metadata::ShareLinkOpened{"s1", VerifiedProvider{"p1", "Clinic", "t"}};
  ASSERT_OK_AND_ASSIGN(const AuditEventMetadata opened_back,
                       qm_base::read_json_text<AuditEventMetadata>(qm_base::to_json_text(opened)));
  EXPECT_EQ(opened_back, opened);
}

TEST(AuditVocabularyTest, ReaderTexts) {
  EXPECT_ERROR_TEXT(qm_base::read_json_text<AuditEmitRequest>("1"),
                    "invalid type: integer `1`, expected struct AuditEmitRequest");
  EXPECT_ERROR_TEXT(qm_base::read_json_text<AuditEventType>("1"),
                    "invalid type: integer `1`, expected enum AuditEventType");
  EXPECT_ERROR_TEXT(qm_base::read_json_text<TransitionActor>("true"),
                    "invalid type: boolean `true`, expected enum TransitionActor");
  EXPECT_ERROR_TEXT(qm_base::read_json_text<VerifiedProvider>("false"),
                    "invalid type: boolean `false`, expected struct VerifiedProvider");
  EXPECT_ERROR_TEXT(qm_base::read_json_text<AuditEventMetadata>(R"({"PasskeyLoginFailure":3})"),
                    "invalid type: integer `3`, expected struct variant "
                    "AuditEventMetadata::PasskeyLoginFailure");
  EXPECT_ERROR_KIND(qm_base::read_json_text<AuditEventMetadata>(R"({"Nope":{}})"),
                    JsonErrorKind::UnknownVariant);
  EXPECT_ERROR_KIND(qm_base::read_json_text<EgressFailureReason>(R"("slow")"),
                    JsonErrorKind::UnknownVariant);
  EXPECT_ERROR_KIND(qm_base::read_json_text<PasskeyFailureReason>(R"(null)"),
                    JsonErrorKind::InvalidType);
}

}  // namespace
}  // namespace qm_wire_protocol
