/*
 * Exercises streamed HTTP downloads against a local file host. Each request carries a pair of
 * callbacks: the first sees the status and announced length and decides whether the body is
 * wanted, the second takes the body piece by piece and can end the transfer by returning false.
 * The tests then compare what the callbacks collected with the answer the client returns, for
 * complete, declined, stopped and truncated bodies.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fetch/http.h"
#include "tests/support/file_host/file_host.h"

namespace {

using namespace std::chrono_literals;
using orvane::core::CancelToken;
using orvane::fetch::HttpClient;
using orvane::fetch::HttpFailure;
using orvane::support::FileHost;

// Because 7 and 26 share no factor, the letters repeat only after 26 bytes: "aho" for n = 3. A
// lost or swapped piece therefore normally shows up when bodies are compared.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7) % 26);
    return s;
}

// Filled by the callbacks through references, so it must outlive the request. The statuses are a
// list so that a repeated start call would be visible.
struct Streamed {
    std::vector<long> starts;
    std::optional<uint64_t> length;
    std::string body;
    size_t pieces = 0;
};

TEST(HttpStream, PiecesArriveWithTheAnnouncedLength) {
    FileHost host;
    std::string file = pattern(300'000);
    host.put("big.bin", file);
    host.always("slow.bin", FileHost::Reply::slow(50'000, 5ms));
    host.put("slow.bin", file);
    auto client = orvane::fetch::http_client(10s);
    ASSERT_TRUE(client);
    for (std::string path : {"big.bin", "slow.bin"}) {
        Streamed got;
        HttpClient::BodyStream stream{[&](long status, std::optional<uint64_t> length) {
                                          got.starts.push_back(status);
                                          got.length = length;
                                          return true;
                                      },
                                      [&](std::string_view piece) {
                                          got.body.append(piece);
                                          ++got.pieces;
                                          return true;
                                      }};
        auto answer = client->get_streamed(host.base_url() + path, CancelToken(), stream);
        ASSERT_TRUE(answer) << path << ": " << answer.error().error.to_string();
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->length, file.size());
        EXPECT_FALSE(answer->stopped);
        // One element means the start callback ran exactly once, however many pieces followed.
        EXPECT_EQ(got.starts, std::vector<long>{200});
        EXPECT_EQ(got.length, file.size());
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of 300,000
        // bytes.
        EXPECT_TRUE(got.body == file) << path;
        EXPECT_GT(got.pieces, 1u) << path;
    }
}

TEST(HttpStream, DeclinedBodyStoppedTransferAndShortBody) {
    FileHost host;
    std::string file = pattern(100'000);
    host.put("f.bin", file);
    // The replies are used up in order, one per request below, so adding or moving a request
    // shifts which reply the later checks meet.
    host.script("f.bin", {FileHost::Reply::with_status(404, "gone"), FileHost::Reply::serve(),
                          FileHost::Reply::cut_short(40'000)});
    auto client = orvane::fetch::http_client(10s);
    ASSERT_TRUE(client);
    std::string url = host.base_url() + "f.bin";

    // A body the receiver does not want is never handed over.
    size_t pieces = 0;
    // Returning false for the 404 still gives a successful answer, with its status kept and the
    // stopped flag set.
    HttpClient::BodyStream declined{[](long status, std::optional<uint64_t>) { return status == 200; },
                                    [&](std::string_view) { return ++pieces, true; }};
    auto a = client->get_streamed(url, CancelToken(), declined);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 404);
    EXPECT_TRUE(a->stopped);
    EXPECT_EQ(pieces, 0u);

    // The receiver stops at its first piece: the answer says so, and no failure is made of it.
    HttpClient::BodyStream first_only{[](long, std::optional<uint64_t>) { return true; },
                                      [&](std::string_view) { return ++pieces, false; }};
    // The counter is still 0 from the declined request, so 1 afterwards means no further piece
    // came after the refusal.
    auto b = client->get_streamed(url, CancelToken(), first_only);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->stopped);
    EXPECT_EQ(pieces, 1u);

    // A body that ends before its announced length is a failure reading the body.
    std::string body;
    HttpClient::BodyStream all{[](long, std::optional<uint64_t>) { return true; },
                               [&](std::string_view piece) { return body.append(piece), true; }};
    auto c = client->get_streamed(url, CancelToken(), all);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().stage, HttpFailure::Stage::Body);
    // The 40,000 bytes received before the break were already handed over, so a receiver may hold
    // partial data when the call fails.
    EXPECT_EQ(body, file.substr(0, 40'000));
}

}  // namespace
