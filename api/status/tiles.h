#pragma once
// GET /tiles/{name}: the coast tile archives relayed from the file host's folder "map/", for the page
// that may only talk to the local API and reads them piecewise with byte ranges. The answer is the
// host's own (status, body, the headers range reading needs); nothing is kept between requests.
//
// The body is streamed through as it arrives rather than held whole, so that a request without a
// range does not pull a whole archive through memory: the handler waits for the host's header and
// its first bytes (a host that cannot be asked, or whose body fails before it starts, still answers
// 502), then hands the rest to the server piece by piece. A body that breaks off later can only cut
// the connection, the status having gone out.

#include <optional>
#include <string>
#include <string_view>

#include "http/message.h"

namespace orvane::api::status {

// The two archives the host offers; any other name, case or path answers 404.
inline constexpr std::string_view kCoastTileNames[] = {"coast.pmtiles", "coast-gshhg.pmtiles"};

// Run on the blocking pool: it waits for the host. In the order of its checks: 404 with an empty body
// for another name or without a file host address (no request is sent); 500 in plain text when no
// HTTP client can be built; 502 in plain text "asking {url}: {cause}" or "reading {url}: {cause}"
// when the host cannot be reached or its body fails at once, with the warning "the coast tiles from
// {files_url}: {error}" under "zel_api::files"; otherwise the host's status, Accept-Ranges "bytes"
// then its Content-Type, Content-Range, ETag and Last-Modified (each only when sent in visible
// ASCII), and its body. The request's Range goes along only when it is visible ASCII (tab allowed).
http::Response get_tile(const std::optional<std::string>& files_url, const http::Request& request);

}  // namespace orvane::api::status
