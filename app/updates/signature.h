#pragma once
// Minisign signatures (Ed25519) of update files: the public key and the signature arrive as Base64 of
// minisign's text files. A file is accepted only when its signature holds under the key (prehashed
// with BLAKE2b-512, or legacy over the file itself), the trusted comment's own signature holds too,
// and the trusted comment names the announced version.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace orvane::updates {

inline constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
inline constexpr std::string_view kOtherKey = "The signature was created with a different key than the one provided";
inline constexpr std::string_view kSignatureFailed = "The signature verification failed";
inline constexpr std::string_view kCommentSignatureFailed =
    "The signature of the trusted comment does not hold: it was changed after signing";
inline constexpr std::string_view kNoSignedVersion =
    "The update signature does not specify the version it was signed for, which `requireSignedVersion` requires. "
    "Re-sign and re-publish this release, or disable `requireSignedVersion`.";

// "The update was signed for version {signed} but the update endpoint announced version {announced}. …"
std::string signed_version_mismatch(std::string_view signed_version, std::string_view announced);

struct PublicKey {
    uint64_t key_id = 0;  // as minisign prints it, read little-endian from the key line
    uint8_t key[32] = {};

    // From the Base64 of the key file ("untrusted comment: …" then the key line).
    static core::Result<PublicKey> from_base64(std::string_view text);
};

struct SignatureCheck {
    std::string trusted_comment;
};

// Verifies the bytes against the Base64 of a .minisig file. With `require_signed_version`, a trusted
// comment without a "version:" field is refused; one that is there must name `announced` (equal as
// semantic versions, leading "v"s ignored, when both read as such; else the same text).
core::Result<SignatureCheck> verify_update(std::string_view bytes, std::string_view signature_base64,
                                           const PublicKey& key, std::string_view announced,
                                           bool require_signed_version);

}  // namespace orvane::updates
