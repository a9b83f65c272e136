// Fault injection into SQLite, as SQLite's own fault tests do it: a VFS
// shim over the default (unix) VFS that passes every call through, except
// that the n-th write or sync of a file fails. A fault sweep runs an
// operation with the fault at call 1, 2, 3, ... until a run in which the
// fault no longer fires, and checks each run's outcome.
#pragma once

#include <cstdint>

namespace glyphbase {

// Which calls fail, and how.
enum class SqliteFaultKind : uint8_t {
  kWriteError,  // xWrite returns SQLITE_IOERR_WRITE ("disk I/O error")
  kDiskFull,    // xWrite returns SQLITE_FULL ("database or disk is full")
  kSyncError,   // xSync returns SQLITE_IOERR_FSYNC ("disk I/O error")
};

// "write error", "disk full" or "sync error".
const char* fault_kind_name(SqliteFaultKind kind);

struct SqliteFault {
  SqliteFaultKind kind = SqliteFaultKind::kWriteError;
  // False: only the n-th call fails (one bad write); true: the n-th and
  // every later call of the kind fail (a disk that stays full or broken).
  bool persistent = false;
};

// While one lives, connections that the process opens go through the shim
// (it is the default VFS; the shim itself is registered once and stays, so
// that such connections may outlive this object, inert). Faults are armed
// for the arming thread only: calls of other threads (a background reader,
// say) pass, so that the count is the same in every run. At most one object
// at a time; tests only.
class SqliteFaults {
 public:
  SqliteFaults();
  ~SqliteFaults();  // disarms; the default VFS is the one before again
  SqliteFaults(const SqliteFaults&) = delete;
  SqliteFaults& operator=(const SqliteFaults&) = delete;

  // From now, the calling thread's `n`-th call (counted from 1) of the kind
  // of `fault` fails, and with `fault.persistent` every later one too.
  void arm(SqliteFault fault, uint64_t n);
  // Stops failing; true when the armed fault failed at least one call.
  bool disarm();
};

}  // namespace glyphbase
