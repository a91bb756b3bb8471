#pragma once
// A certificate authority made at test time with the openssl command, and a server certificate it
// signed for 127.0.0.1 and localhost: loopback https servers present the server pair, and clients
// trust the authority's certificate (never by turning verification off).

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::support {

// Runs a program found on PATH with the arguments (no shell), its output dropped; throws when it
// cannot run or fails.
void run_quietly(std::vector<std::string> args);

struct TestCa {
    std::filesystem::path ca_cert;      // PEM, to trust
    std::filesystem::path server_cert;  // PEM, for 127.0.0.1 and localhost
    std::filesystem::path server_key;   // PEM
};

// Makes the files in the folder (created when missing). Throws when openssl fails.
TestCa make_test_ca(const std::filesystem::path& dir);

// A self-signed server pair that no authority vouches for, for tests of refused certificates.
TestCa make_untrusted_server(const std::filesystem::path& dir);

}  // namespace orvane::support
