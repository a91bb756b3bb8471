/*
 * Signs a small in-memory file with a test key pair and checks which combinations of bytes,
 * signature, key and announced version verify_update accepts. An accepted update hands back its
 * trusted comment; a refused one must give the exact error text, which shows which check stopped
 * it. A second key pair plays the stranger. The last test reads public keys alone, among them the
 * one compiled into the application.
 */
#include "app/updates/signature.h"

#include <gtest/gtest.h>

#include "app/updates/build_facts.h"
#include "tests/app/updates/fixtures.h"

namespace orvane::updates {
namespace {

using testing::Minisign;

// Built on first use and then shared by the tests: a signature and the public key that checks it
// come from separate calls and must belong to one pair.
const Minisign& keys() {
    static const Minisign k;
    return k;
}
const Minisign& other_keys() {
    static const Minisign k;
    return k;
}

PublicKey key_of(const Minisign& m) {
    auto k = PublicKey::from_base64(m.public_key());
    EXPECT_TRUE(k) << k.error().to_string();
    return *k;
}

// The length is given because the text holds a NUL, where a plain const char* conversion would
// stop. The 25 bytes are \x7f, 20 of text, \0\1\2 and the literal's own terminating NUL. The
// literal is split after \x7f since E is a hex digit and would join the escape.
const std::string kFile = std::string("\x7f" "ELF the new AppImage\0\1\2", 25);
const std::string kComment = "timestamp:1789065000\tfile:Orvane.AppImage\tversion:1.4.0";

TEST(UpdateSignature, AcceptsPrehashedAndLegacySignatures) {
    for (bool legacy : {false, true}) {
        std::string sig = keys().sign(kFile, kComment, legacy);
        auto r = verify_update(kFile, sig, key_of(keys()), "1.4.0", true);
        ASSERT_TRUE(r) << (legacy ? "legacy: " : "prehashed: ") << r.error().to_string();
        EXPECT_EQ(r->trusted_comment, kComment);
    }
}

// Swaps the trusted comment line of a signature for another, keeping everything else.
std::string with_comment(const std::string& sig_base64, const std::string& comment) {
    std::string file = testing::base64_decode(sig_base64);
    // The leading newline keeps the search from matching inside "untrusted comment: ". The
    // searched text is 18 characters long, so start is where the comment itself begins.
    size_t start = file.find("\ntrusted comment: ") + 18;
    size_t end = file.find('\n', start);
    file.replace(start, end - start, comment);
    return testing::base64_encode(file);
}

TEST(UpdateSignature, RefusesWhatWasNotSignedSoByThisKey) {
    std::string good = keys().sign(kFile, kComment);
    std::string tampered_file = kFile;
    // Flips the lowest bit of byte 5, turning the t of "the" into u: the length stays the same and
    // only the content differs.
    tampered_file[5] ^= 1;
    struct Row {
        const char* what;
        std::string bytes;
        std::string signature;
        PublicKey key;
        std::string announced;
        std::string error;
    };
    // The relabelled row announces 9.9.9 just as its comment does, so a version comparison would
    // pass and the comment's own signature has to refuse it. The file cut short lacks only the
    // last of its 25 bytes.
    for (const Row& r : std::initializer_list<Row>{
             {"another key", kFile, good, key_of(other_keys()), "1.4.0", std::string(kOtherKey)},
             {"a changed file", tampered_file, good, key_of(keys()), "1.4.0", std::string(kSignatureFailed)},
             {"a file cut short", kFile.substr(0, 24), good, key_of(keys()), "1.4.0", std::string(kSignatureFailed)},
             // An older signed release relabelled: the comment changed, the file signature still holds.
             {"a relabelled trusted comment", kFile,
              with_comment(good, "timestamp:1789065000\tfile:Orvane.AppImage\tversion:9.9.9"), key_of(keys()), "9.9.9",
              std::string(kCommentSignatureFailed)},
             {"no signed version", kFile, keys().sign(kFile, "timestamp:1789065000\tfile:Orvane.AppImage"),
              key_of(keys()), "1.4.0", std::string(kNoSignedVersion)},
             {"another signed version", kFile, good, key_of(keys()), "1.5.0",
              "The update was signed for version 1.4.0 but the update endpoint announced version 1.5.0. The endpoint "
              "response may have been tampered with to force installing a different release."},
             {"a pre-release of it", kFile, good, key_of(keys()), "1.4.0-beta.1",
              signed_version_mismatch("1.4.0", "1.4.0-beta.1")},
             {"not Base64", kFile, "%%%not base64%%%", key_of(keys()), "1.4.0", std::string(kInvalidEncoding)},
             {"Base64 of something else", kFile, "aGVsbG8gd29ybGQ=", key_of(keys()), "1.4.0",
              std::string(kInvalidEncoding)},
         }) {
        auto v = verify_update(r.bytes, r.signature, r.key, r.announced, true);
        ASSERT_FALSE(v) << r.what;
        EXPECT_EQ(v.error().to_string(), r.error) << r.what;
    }
}

TEST(UpdateSignature, SignedVersionRule) {
    struct Row {
        const char* comment;
        const char* announced;
        bool require;
        bool ok;
    };
    for (const Row& r : std::initializer_list<Row>{
             {"version:v1.4.0", "1.4.0", true, true},        // a leading v on either side reads the same
             {"version:1.4.0", "v1.4.0", true, true},
             {"version:vv1.4.0", "1.4.0", true, true},
             {"file:x\tversion:1.4.0\tversion:2.0.0", "1.4.0", true, true},  // the first field counts
             {"version:1.4.0+7", "1.4.0", true, false},      // build metadata counts too
             {"version:nightly", "nightly", true, true},     // not versions: the same text
             {"version:nightly", "Nightly", true, false},
             {"file:x", "1.4.0", false, true},               // no version, none required
             {"file:x", "1.4.0", true, false},
             {"xversion:1.4.0", "1.4.0", true, false},
         }) {
        // Each comment is signed afresh with the accepted key, so the signatures hold and the
        // version rule alone decides. The comment "file:x" passes or fails by the require flag
        // only.
        auto v = verify_update(kFile, keys().sign(kFile, r.comment), key_of(keys()), r.announced, r.require);
        EXPECT_EQ(v.has_value(), r.ok) << r.comment << " / " << r.announced << (v ? "" : ": " + v.error().to_string());
    }
}

TEST(UpdateSignature, ReadsPublicKeys) {
    auto generated = PublicKey::from_base64(keys().public_key());
    ASSERT_TRUE(generated);
    EXPECT_NE(generated->key_id, key_of(other_keys()).key_id);
    EXPECT_EQ(PublicKey::from_base64("not base64!").error().to_string(), kInvalidEncoding);
    // Valid Base64 is not enough: the decoded text has a comment line but no key after it, and
    // gets the same error as text that does not decode.
    EXPECT_EQ(PublicKey::from_base64("dW50cnVzdGVkIGNvbW1lbnQ6IG9ubHkgYSBjb21tZW50Cg==").error().to_string(),
              kInvalidEncoding);  // "untrusted comment: only a comment"

    // The key compiled into the application: 152 characters, a key id that its comment names.
    EXPECT_EQ(kUpdatePublicKey.size(), 152u);
    auto shipped = PublicKey::from_base64(kUpdatePublicKey);
    ASSERT_TRUE(shipped) << shipped.error().to_string();
    EXPECT_NE(shipped->key_id, 0u);
}

}  // namespace
}  // namespace orvane::updates
