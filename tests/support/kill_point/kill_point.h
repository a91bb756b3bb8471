#pragma once

// A process that ends itself by SIGKILL at one chosen moment of its writes, as a crash, a power cut
// or the player closing the program would end it there: for a child that a test starts and whose
// leftovers it reads after. Once armed, the binary that links this library counts the moments of
// one kind and ends at the n-th, never by a clock: SQLite's files are watched through a file layer
// over its default one and its rows through a hook on every connection, and rename() is taken by
// the binary itself (so a binary that links this cannot also link sync_log).
#include <optional>
#include <string>
#include <string_view>

namespace orvane::support {

enum class KillMoment {
    Row,             // "row": a statement has put a row into a table, not yet committed
    DatabaseWrite,   // "write": SQLite is about to write to a database file (not to a journal or a log)
    JournaledWrite,  // "journaled": the same while a rollback journal ("<file>-journal") stands beside it
    RenameInto,      // "rename-into": rename() to a file of the given name is about to be made
    RenamedInto,     // "renamed-into": rename() to a file of the given name has been made
    RenamedFrom,     // "renamed-from": rename() of a file of the given name has been made
};

struct KillPoint {
    KillMoment moment = KillMoment::Row;
    long count = 1;    // the n-th moment of its kind, from 1
    std::string name;  // the last component of the renamed file's name (renames only)
};

// "<moment>:<count>" or, for the renames, "<moment>:<count>:<name>" ("row:12",
// "renamed-into:1:catalogue.sqlite3"); none for any other text.
std::optional<KillPoint> parse_kill_point(std::string_view text);
std::string to_string(const KillPoint& point);

// Counts from now on and ends the process at the point. Before the process opens any SQLite
// connection: the file layer is made SQLite's default, the hook set on every connection opened after.
void arm_kill_point(const KillPoint& point);

}  // namespace orvane::support
