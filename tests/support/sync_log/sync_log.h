#pragma once

// What a test binary's code asks of the disk, in order: each fdatasync and fsync (with the path its
// descriptor names), rename and link. A binary that links this library takes those four calls
// itself, logs them while a SyncLog is alive, and passes each on to the C library's own; that is how
// a test sees that a write is flushed before the rename that names it, which no file on a disk that
// stays powered can show.
#include <string>
#include <vector>

namespace orvane::support {

struct SyncCall {
    std::string call;  // "fdatasync", "fsync", "rename" or "link"
    std::string path;  // the descriptor's file, or the name renamed or linked from
    std::string to;    // the new name of a rename or link
    bool operator==(const SyncCall&) const = default;
};

class SyncLog {
public:
    SyncLog();
    ~SyncLog();
    SyncLog(const SyncLog&) = delete;
    SyncLog& operator=(const SyncLog&) = delete;

    // The calls made since this log began, in their order, from every thread.
    std::vector<SyncCall> calls() const;
    // The index of the first call equal to `c` at or after `from`, or -1.
    long find(const SyncCall& c, long from = 0) const;
};

std::string to_string(const SyncCall& c);

}  // namespace orvane::support
