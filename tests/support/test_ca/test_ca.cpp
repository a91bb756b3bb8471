/*
 * Writes short-lived P-256 keys and certificates into a folder by running the openssl command in
 * child processes. make_test_ca takes three commands in a fixed order, each reading files an
 * earlier one wrote: the authority's pair, the server's key and request, then the signature over
 * that request. make_untrusted_server needs one, as its certificate signs itself. run_quietly
 * throws on a failed command, which ends the sequence before a TestCa is returned.
 */
#include "tests/support/test_ca/test_ca.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::support {

namespace fs = std::filesystem;

// argv points into the strings of args, which must stay unchanged until the exec and hold at least
// the program's name.
void run_quietly(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[0], argv.data());
        // _exit skips the exit handlers and stdio buffers copied from the test process, which
        // exit() would run and flush a second time. 127 makes the parent throw.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code, so WIFEXITED has to come first.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(args[0] + (args.size() > 1 ? " " + args[1] : "") + " failed");
}

namespace {

void openssl(std::vector<std::string> args) {
    args.insert(args.begin(), "openssl");
    run_quietly(std::move(args));
}

void write_text(const fs::path& p, const std::string& text) {
    std::ofstream out(p);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

const std::string kServerExtensions =
    "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
    "basicConstraints=critical,CA:FALSE\n"
    "keyUsage=critical,digitalSignature\n"
    "extendedKeyUsage=serverAuth\n";

}  // namespace

TestCa make_test_ca(const fs::path& dir) {
    fs::create_directories(dir);
    TestCa ca{dir / "ca.crt", dir / "server.crt", dir / "server.key"};
    fs::path ca_key = dir / "ca.key", csr = dir / "server.csr", ext = dir / "server.ext";
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             ca_key.string(), "-out", ca.ca_cert.string(), "-days", "2", "-subj", "/CN=Orvane test CA", "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             ca.server_key.string(), "-out", csr.string(), "-subj", "/CN=127.0.0.1"});
    write_text(ext, kServerExtensions);
    // The extensions come from the file because x509 -req does not by default copy them from the
    // request.
    openssl({"x509", "-req", "-in", csr.string(), "-CA", ca.ca_cert.string(), "-CAkey", ca_key.string(),
             "-CAcreateserial", "-out", ca.server_cert.string(), "-days", "2", "-extfile", ext.string()});
    return ca;
}

TestCa make_untrusted_server(const fs::path& dir) {
    fs::create_directories(dir);
    // Both certificate fields name one file, so a client told to trust ca_cert would accept this
    // server; a refusal test has to trust something else.
    TestCa ca{dir / "self.crt", dir / "self.crt", dir / "self.key"};
    fs::path ext = dir / "self.ext";
    write_text(ext, kServerExtensions);
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             ca.server_key.string(), "-out", ca.server_cert.string(), "-days", "2", "-subj", "/CN=127.0.0.1",
             "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"});
    return ca;
}

}  // namespace orvane::support
