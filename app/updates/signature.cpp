/*
 * Checks downloaded update bytes against a minisign signature and a public key, both given as
 * base64 of the whole minisign file. The checks run in a fixed order: the signature's form, its
 * key id, the signature over the bytes, the signature over the trusted comment, then the version
 * named in that comment. The first failure ends the run with its own error text. The comment's
 * version is read only after its signature held, so that order must stay.
 */
#include "app/updates/signature.h"

#include <cstring>
#include <optional>
#include <vector>

#include <sodium.h>

#include <fmt/format.h>

#include "app/updates/version.h"

namespace orvane::updates {

namespace {

// libsodium's own set-up, once for the process; every later call is cheap.
void sodium_ready() {
    static const int rc = sodium_init();
    (void)rc;  // 1 when already set up; -1 only when no randomness source exists, which verifying needs not
}

// The buffer is an upper bound: four characters give at most three bytes, and the extra 3 covers a
// remainder. 56 characters get 45 bytes of room for the 42 of a key line. With no ignore set and
// no end pointer, libsodium refuses spaces, line ends and trailing text.
std::optional<std::string> decode_base64(std::string_view text) {
    std::string out(text.size() / 4 * 3 + 3, '\0');
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

// The lines of a minisign file, without their line ends ("\n" or "\r\n"); a last empty line dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into `text`, which must outlive them. "a\nb" and "a\nb\n" both give two
    // lines, but a further blank line counts as a line of its own.
    std::vector<std::string_view> out;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

// Starts at the highest byte, so the result does not depend on the machine's byte order: 01 02
// followed by six zeros gives 513.
uint64_t read_le64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

struct Signature {
    bool prehashed = false;
    uint64_t key_id = 0;
    unsigned char sig[64] = {};
    std::string trusted_comment;
    unsigned char global_sig[64] = {};
};

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

core::Result<Signature> read_signature(std::string_view base64) {
    auto file = decode_base64(base64);
    if (!file) return core::fail(std::string(kInvalidEncoding));
    auto lines = lines_of(*file);
    // Exactly four lines: untrusted comment, signature, trusted comment, global signature.
    if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
        return core::fail(std::string(kInvalidEncoding));
    auto sig_line = decode_base64(lines[1]);
    auto global = decode_base64(lines[3]);
    // 74 is 2 bytes of algorithm, 8 of key id and 64 of signature. The copies below rely on these
    // sizes and would otherwise read past the end.
    if (!sig_line || sig_line->size() != 74 || !global || global->size() != 64)
        return core::fail(std::string(kInvalidEncoding));
    Signature s;
    // Case matters: "ED" signs a hash of the file, "Ed" the file itself.
    std::string_view alg(sig_line->data(), 2);
    if (alg == "ED") s.prehashed = true;
    else if (alg != "Ed") return core::fail("Unsupported signature algorithm");
    auto* raw = reinterpret_cast<const unsigned char*>(sig_line->data());
    s.key_id = read_le64(raw + 2);
    std::memcpy(s.sig, raw + 10, 64);
    // The prefix is cut off because the global signature covers the comment's text without it.
    s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    std::memcpy(s.global_sig, global->data(), 64);
    return s;
}

// The first tab-separated field of the trusted comment that starts with "version:", without it.
std::optional<std::string_view> signed_version(std::string_view comment) {
    constexpr std::string_view prefix = "version:";
    while (true) {
        size_t tab = comment.find('\t');
        std::string_view field = comment.substr(0, tab);
        if (field.starts_with(prefix)) {
            field.remove_prefix(prefix.size());
            while (!field.empty() && (field.front() == ' ')) field.remove_prefix(1);
            while (!field.empty() && (field.back() == ' ')) field.remove_suffix(1);
            // A field with nothing after the prefix still counts as a stated version, so
            // verify_update compares it instead of treating the version as missing.
            return field;
        }
        if (tab == std::string_view::npos) return std::nullopt;
        comment.remove_prefix(tab + 1);
    }
}

// Compares parsed versions, so "v1.4.0" equals "1.4.0". If either side does not parse, the texts
// must match exactly, a leading "v" included.
bool same_version(std::string_view a, std::string_view b) {
    auto va = Version::parse(strip_v(a));
    auto vb = Version::parse(strip_v(b));
    if (va && vb) return *va == *vb;
    return a == b;
}

}  // namespace

std::string signed_version_mismatch(std::string_view signed_version, std::string_view announced) {
    return fmt::format(
        "The update was signed for version {} but the update endpoint announced version {}. The endpoint response "
        "may have been tampered with to force installing a different release.",
        signed_version, announced);
}

core::Result<PublicKey> PublicKey::from_base64(std::string_view text) {
    sodium_ready();
    auto file = decode_base64(text);
    if (!file) return core::fail(std::string(kInvalidEncoding));
    // The key line is the first line that is not a comment.
    std::optional<std::string_view> key_line;
    for (std::string_view line : lines_of(*file)) {
        if (line.starts_with(kUntrusted) || line.empty()) continue;
        key_line = line;
        break;
    }
    if (!key_line) return core::fail(std::string(kInvalidEncoding));
    auto raw = decode_base64(*key_line);
    // 42 is 2 bytes of algorithm, 8 of key id and 32 of key.
    if (!raw || raw->size() != 42) return core::fail(std::string(kInvalidEncoding));
    // A key carries "Ed" for both kinds of signature; whether the file was hashed first is read
    // from the signature.
    if (raw->compare(0, 2, "Ed") != 0) return core::fail("Unsupported signature algorithm");
    PublicKey k;
    auto* p = reinterpret_cast<const unsigned char*>(raw->data());
    k.key_id = read_le64(p + 2);
    std::memcpy(k.key, p + 10, 32);
    return k;
}

core::Result<SignatureCheck> verify_update(std::string_view bytes, std::string_view signature_base64,
                                           const PublicKey& key, std::string_view announced,
                                           bool require_signed_version) {
    sodium_ready();
    ORVANE_TRY(Signature sig, read_signature(signature_base64));
    // The id proves nothing by itself; it gives a clearer error than a failed signature when
    // another key was used.
    if (sig.key_id != key.key_id) return core::fail(std::string(kOtherKey));

    auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    int rc;
    if (sig.prehashed) {
        // The hash must be the full 64 bytes: BLAKE2b mixes the output length into its result, so
        // a shorter digest would not match what was signed.
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest, data, bytes.size(), nullptr, 0);
        rc = crypto_sign_verify_detached(sig.sig, digest, sizeof digest, key.key);
    } else {
        rc = crypto_sign_verify_detached(sig.sig, data, bytes.size(), key.key);
    }
    if (rc != 0) return core::fail(std::string(kSignatureFailed));

    // The trusted comment is signed together with the file's signature; only a comment whose own
    // signature holds may vouch for the version, else an older signed release could be relabelled.
    std::string global(reinterpret_cast<const char*>(sig.sig), 64);
    // The signed message is the 64 raw signature bytes followed directly by the comment, which
    // ties the comment to this one signature.
    global += sig.trusted_comment;
    if (crypto_sign_verify_detached(sig.global_sig, reinterpret_cast<const unsigned char*>(global.data()),
                                    global.size(), key.key) != 0)
        return core::fail(std::string(kCommentSignatureFailed));

    // A stated version must match even when `require_signed_version` is off; the flag only decides
    // whether a missing one is an error.
    if (auto v = signed_version(sig.trusted_comment)) {
        if (!same_version(*v, announced)) return core::fail(signed_version_mismatch(*v, announced));
    } else if (require_signed_version) {
        return core::fail(std::string(kNoSignedVersion));
    }
    // `v` was a view into this comment, so the move has to come after its last use.
    return SignatureCheck{std::move(sig.trusted_comment)};
}

}  // namespace orvane::updates
