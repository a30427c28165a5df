// The three routines that move history segments through a `SegmentBackend`:
// upload one segment file (presign, upload, verify with back-off), fetch one
// segment into a new file checked against its expected size and digest, and
// confirm many objects in batches of at most 256.
//
// Thread safety: the routines keep no state; the backend may be shared.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "qm_transport/segment_backend.h"

namespace qm_transport {

using SegmentSleep = std::function<void(std::chrono::milliseconds)>;

// Verification is asked up to this many times while the service is busy,
// waiting 500 ms before the second ask and doubling the wait each time.
inline constexpr int kSegmentVerifyAttempts = 5;
inline constexpr std::chrono::milliseconds kSegmentVerifyFirstWait{500};

// Uploads the file under `object_id` at `key_epoch` and verifies it. With
// `allow_existing`, a presign refused 409 "object_exists" skips the upload
// and goes straight to verification. Done only when the service answers
// verified with the local SHA-256 (as text) and length; otherwise
// hash_mismatch. Other failures pass through (rate_limited after the last
// busy answer).
SyncResult<void> upload_segment_file(SegmentBackend& backend, const std::filesystem::path& file,
                                     const std::string& object_id, std::uint32_t key_epoch,
                                     bool allow_existing, const SegmentSleep& sleep = {});

// Fetches the object into `destination`, which must not exist yet (created
// 0600, flushed to disk). The presign answer's size and digest are not
// consulted: the result is accepted only when the bytes written number
// `expected_size` and hash to `expected_sha256`. On any failure the file
// this call created is removed. Download too large, wrong count or digest:
// Mismatch; file creation or flush failures: Failed; transfer errors by
// `segment_fetch_failure_from_transfer_error`.
qm_base::Result<void, SegmentFetchFailure> fetch_segment(SegmentBackend& backend,
                                                         const std::string& object_id,
                                                         std::uint64_t expected_size,
                                                         const std::string& expected_sha256,
                                                         const std::filesystem::path& destination);

// Confirms the ids in consecutive batches of at most 256, in list order;
// sums `confirmed` and joins `unknown`. The first error ends it.
SyncResult<SegmentConfirmResponse> confirm_segments(SegmentBackend& backend,
                                                    const std::vector<std::string>& object_ids);

}  // namespace qm_transport
