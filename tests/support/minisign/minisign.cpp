/*
 * Drives the minisign command to make a key pair and sign data, and carries its files as Base64.
 * The constructor makes a temporary folder and generates the key pair there; later calls read the
 * keys from that folder, which the destructor removes. sign() puts its bytes in a file and hands
 * over to sign_file(), which reads back the signature file that the command wrote.
 */
#include "tests/support/minisign/minisign.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/test_ca/test_ca.h"

namespace orvane::support {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTable = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string read_whole(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += kTable[(n >> s) & 63];
    }
    // One or two bytes are left. The single byte "M" (0x4D) gives the values 19 and 16, so "TQ==";
    // two bytes give three characters and one "=".
    if (size_t rest = bytes.size() - i) {
        uint32_t n = uint8_t(bytes[i]) << 16;
        if (rest == 2) n |= uint8_t(bytes[i + 1]) << 8;
        out += kTable[(n >> 18) & 63];
        out += kTable[(n >> 12) & 63];
        out += rest == 2 ? kTable[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string base64_decode(std::string_view text) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        size_t v = kTable.find(c);
        if (v == std::string_view::npos) continue;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        // For "TQ==", T and Q bring 12 bits: the top 8 are 0x4D, "M", and the 4 left over are
        // padding that is dropped.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xff);
        }
    }
    return out;
}

Minisign::Minisign() {
    // mkdtemp replaces the X's in place, so the string holds the real folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "orvane-minisign-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    try {
        run_quietly({"minisign", "-G", "-W", "-p", (dir_ / "key.pub").string(), "-s", (dir_ / "key.sec").string()});
    } catch (...) {
        // A constructor that throws gets no destructor call, so the folder must be removed here.
        std::error_code ec;
        fs::remove_all(dir_, ec);
        throw;
    }
}

Minisign::~Minisign() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string Minisign::public_key() const { return base64_encode(read_whole(dir_ / "key.pub")); }

std::string Minisign::sign(std::string_view bytes, const std::string& trusted_comment, bool legacy) const {
    // Shared by all instances and atomic, so concurrent calls never pick the same file name.
    static std::atomic<int> counter{0};
    fs::path file = dir_ / ("file-" + std::to_string(counter++));
    {
        // The inner scope closes the stream, which flushes the bytes to the file before minisign
        // opens it.
        std::ofstream out(file, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + file.string());
    }
    std::string signature = sign_file(file, trusted_comment, legacy);
    std::error_code ec;
    fs::remove(file, ec);
    return signature;
}

std::string Minisign::sign_file(const fs::path& file, const std::string& trusted_comment, bool legacy) const {
    fs::path out = dir_ / (file.filename().string() + ".minisig");
    std::vector<std::string> args{"minisign", "-S",     "-s", (dir_ / "key.sec").string(), "-m", file.string(),
                                  "-x",       out.string(), "-t", trusted_comment};
    if (legacy) args.push_back("-l");
    run_quietly(args);
    std::string signature = base64_encode(read_whole(out));
    std::error_code ec;
    fs::remove(out, ec);
    return signature;
}

}  // namespace orvane::support
