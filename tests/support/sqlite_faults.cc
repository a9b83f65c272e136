/*
 * Puts a wrapper around each file SQLite opens, so that a chosen write or sync returns an error
 * instead of reaching the real file. `install` builds `fault_vfs` on top of the default VFS,
 * `vfs_open` sets up a `FaultFile` with the real file behind it, and SQLite then works through
 * `fault_methods`. `file_write` and `file_sync` ask `should_fail` before they forward. That
 * decision rests on one process-wide `Armed` state, which `arm` and `disarm` change under its
 * mutex.
 */
#include "tests/support/sqlite_faults.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace glyphbase {
namespace {

// What is armed; guarded by `mutex`.
struct Armed {
  std::mutex mutex;
  bool on = false;
  std::thread::id thread;
  SqliteFault fault;
  uint64_t at = 0;     // the call that fails first
  uint64_t calls = 0;  // calls of the kind counted so far
  bool fired = false;
};

// A function-local static, so the state is constructed on first use and shared by the file
// callbacks and `SqliteFaults`.
Armed& armed() {
  static Armed state;
  return state;
}

// Set in `install` and used without a null check by the forwarding functions, so `install` must
// have succeeded before any of them runs.
sqlite3_vfs* real_vfs = nullptr;  // the default VFS found at installation
sqlite3_vfs fault_vfs;

// An open file of the shim: the real VFS's file follows it in the same block.
struct FaultFile {
  // Must stay the first member: SQLite hands back a pointer to it, and `real_of` casts that to the
  // whole `FaultFile`.
  sqlite3_file base;
  sqlite3_file* real;
};

sqlite3_file* real_of(sqlite3_file* file) { return reinterpret_cast<FaultFile*>(file)->real; }

// True when this call of `kind` is to fail (counted on the armed thread).
bool should_fail(bool sync, int* error) {
  Armed& a = armed();
  std::lock_guard<std::mutex> lock(a.mutex);
  if (!a.on || std::this_thread::get_id() != a.thread) return false;
  const bool is_sync = a.fault.kind == SqliteFaultKind::kSyncError;
  // The other kind leaves before the count, so syncs don't shift the number of a write, nor writes
  // that of a sync.
  if (is_sync != sync) return false;
  ++a.calls;
  // With `at` = 3, calls 1 and 2 pass and call 3 fails; call 4 passes for a single fault and fails
  // for a persistent one.
  if (a.calls < a.at || (a.calls > a.at && !a.fault.persistent)) return false;
  a.fired = true;
  switch (a.fault.kind) {
    case SqliteFaultKind::kWriteError:
      *error = SQLITE_IOERR_WRITE;
      break;
    case SqliteFaultKind::kDiskFull:
      *error = SQLITE_FULL;
      break;
    case SqliteFaultKind::kSyncError:
      *error = SQLITE_IOERR_FSYNC;
      break;
  }
  return true;
}

int file_close(sqlite3_file* file) {
  sqlite3_file* real = real_of(file);
  return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}
int file_read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  sqlite3_file* real = real_of(file);
  return real->pMethods->xRead(real, out, amount, offset);
}
int file_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  int error = SQLITE_OK;
  // Returns before the real xWrite, so nothing of a failed write gets into the file.
  if (should_fail(false, &error)) return error;
  sqlite3_file* real = real_of(file);
  return real->pMethods->xWrite(real, data, amount, offset);
}
int file_truncate(sqlite3_file* file, sqlite3_int64 size) {
  sqlite3_file* real = real_of(file);
  return real->pMethods->xTruncate(real, size);
}
int file_sync(sqlite3_file* file, int flags) {
  int error = SQLITE_OK;
  // The real sync is skipped, but writes that passed earlier have already gone to the real file.
  if (should_fail(true, &error)) return error;
  sqlite3_file* real = real_of(file);
  return real->pMethods->xSync(real, flags);
}
int file_size(sqlite3_file* file, sqlite3_int64* size) {
  sqlite3_file* real = real_of(file);
  return real->pMethods->xFileSize(real, size);
}
int file_lock(sqlite3_file* file, int level) {
  sqlite3_file* real = real_of(file);
  return real->pMethods->xLock(real, level);
}
int file_unlock(sqlite3_file* file, int level) {
  sqlite3_file* real = real_of(file);
  return real->pMethods->xUnlock(real, level);
}
int file_check_reserved(sqlite3_file* file, int* out) {
  sqlite3_file* real = real_of(file);
  return real->pMethods->xCheckReservedLock(real, out);
}
int file_control(sqlite3_file* file, int op, void* arg) {
  sqlite3_file* real = real_of(file);
  return real->pMethods->xFileControl(real, op, arg);
}
int file_sector_size(sqlite3_file* file) {
  sqlite3_file* real = real_of(file);
  return real->pMethods->xSectorSize(real);
}
int file_device_characteristics(sqlite3_file* file) {
  sqlite3_file* real = real_of(file);
  return real->pMethods->xDeviceCharacteristics(real);
}
int file_shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  sqlite3_file* real = real_of(file);
  // `fault_methods` announces version 3 whatever the real file offers, so SQLite may call this on
  // a file whose method table ends before the shared memory entries; the check keeps them from
  // being read.
  if (real->pMethods->iVersion < 2) return SQLITE_IOERR_SHMMAP;
  return real->pMethods->xShmMap(real, region, size, extend, out);
}
int file_shm_lock(sqlite3_file* file, int offset, int count, int flags) {
  sqlite3_file* real = real_of(file);
  if (real->pMethods->iVersion < 2) return SQLITE_IOERR_SHMLOCK;
  return real->pMethods->xShmLock(real, offset, count, flags);
}
void file_shm_barrier(sqlite3_file* file) {
  sqlite3_file* real = real_of(file);
  if (real->pMethods->iVersion >= 2) real->pMethods->xShmBarrier(real);
}
int file_shm_unmap(sqlite3_file* file, int delete_flag) {
  sqlite3_file* real = real_of(file);
  // Such a file never had a region mapped through the shim, so there is nothing to undo and
  // success is right.
  if (real->pMethods->iVersion < 2) return SQLITE_OK;
  return real->pMethods->xShmUnmap(real, delete_flag);
}
int file_fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  sqlite3_file* real = real_of(file);
  // Success with a null page tells SQLite that no mapping is available, and it falls back to
  // xRead.
  if (real->pMethods->iVersion < 3) {
    *out = nullptr;
    return SQLITE_OK;
  }
  return real->pMethods->xFetch(real, offset, amount, out);
}
int file_unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
  sqlite3_file* real = real_of(file);
  if (real->pMethods->iVersion < 3) return SQLITE_OK;
  return real->pMethods->xUnfetch(real, offset, page);
}

// The entries are positional and must keep the member order of `sqlite3_io_methods`; the leading 3
// is the version that includes the fetch pair.
const sqlite3_io_methods fault_methods = {
    3,
    file_close,
    file_read,
    file_write,
    file_truncate,
    file_sync,
    file_size,
    file_lock,
    file_unlock,
    file_check_reserved,
    file_control,
    file_sector_size,
    file_device_characteristics,
    file_shm_map,
    file_shm_lock,
    file_shm_barrier,
    file_shm_unmap,
    file_fetch,
    file_unfetch,
};

int vfs_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  auto* wrapper = reinterpret_cast<FaultFile*>(file);
  // The real file begins directly after the wrapper, in the room that `szOsFile` reserves; SQLite
  // owns the whole block.
  wrapper->real = reinterpret_cast<sqlite3_file*>(wrapper + 1);
  // Clears pMethods, so that a real xOpen that fails without touching the file reads as "not open"
  // below.
  std::memset(wrapper->real, 0, real_vfs->szOsFile);
  // The real VFS gets itself as first argument, not the shim, since it may look up its own data
  // there.
  int rc = real_vfs->xOpen(real_vfs, name, wrapper->real, flags, out_flags);
  // SQLite calls xClose exactly when pMethods is set, even after a failed open.
  wrapper->base.pMethods = wrapper->real->pMethods ? &fault_methods : nullptr;
  return rc;
}
int vfs_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  return real_vfs->xDelete(real_vfs, name, sync_dir);
}
int vfs_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return real_vfs->xAccess(real_vfs, name, flags, out);
}
int vfs_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return real_vfs->xFullPathname(real_vfs, name, size, out);
}
void* vfs_dl_open(sqlite3_vfs*, const char* name) { return real_vfs->xDlOpen(real_vfs, name); }
void vfs_dl_error(sqlite3_vfs*, int size, char* out) { real_vfs->xDlError(real_vfs, size, out); }
void (*vfs_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return real_vfs->xDlSym(real_vfs, handle, symbol);
}
void vfs_dl_close(sqlite3_vfs*, void* handle) { real_vfs->xDlClose(real_vfs, handle); }
int vfs_randomness(sqlite3_vfs*, int size, char* out) {
  return real_vfs->xRandomness(real_vfs, size, out);
}
int vfs_sleep(sqlite3_vfs*, int micros) { return real_vfs->xSleep(real_vfs, micros); }
int vfs_current_time(sqlite3_vfs*, double* out) { return real_vfs->xCurrentTime(real_vfs, out); }
int vfs_last_error(sqlite3_vfs*, int size, char* out) {
  return real_vfs->xGetLastError(real_vfs, size, out);
}
int vfs_current_time_int64(sqlite3_vfs*, sqlite3_int64* out) {
  return real_vfs->xCurrentTimeInt64(real_vfs, out);
}

// Registers the shim once, not as the default.
void install() {
  static std::once_flag once;
  // If the lambda throws, the flag stays unset and the next `SqliteFaults` tries the installation
  // again.
  std::call_once(once, [] {
    real_vfs = sqlite3_vfs_find(nullptr);
    // Version 2 is the first with xCurrentTimeInt64, which `vfs_current_time_int64` forwards to
    // unchecked.
    if (!real_vfs || real_vfs->iVersion < 2) throw std::runtime_error("no default SQLite VFS");
    fault_vfs = sqlite3_vfs{};
    fault_vfs.iVersion = 2;
    // SQLite allocates this many bytes per file: with a 16-byte `FaultFile` and a real file of 120
    // bytes, 136.
    fault_vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + real_vfs->szOsFile;
    fault_vfs.mxPathname = real_vfs->mxPathname;
    fault_vfs.zName = "vt-faults";
    fault_vfs.xOpen = vfs_open;
    fault_vfs.xDelete = vfs_delete;
    fault_vfs.xAccess = vfs_access;
    fault_vfs.xFullPathname = vfs_full_pathname;
    fault_vfs.xDlOpen = vfs_dl_open;
    fault_vfs.xDlError = vfs_dl_error;
    fault_vfs.xDlSym = vfs_dl_sym;
    fault_vfs.xDlClose = vfs_dl_close;
    fault_vfs.xRandomness = vfs_randomness;
    fault_vfs.xSleep = vfs_sleep;
    fault_vfs.xCurrentTime = vfs_current_time;
    fault_vfs.xGetLastError = vfs_last_error;
    fault_vfs.xCurrentTimeInt64 = vfs_current_time_int64;
    if (sqlite3_vfs_register(&fault_vfs, 0) != SQLITE_OK) {
      throw std::runtime_error("cannot register the fault VFS");
    }
  });
}

}  // namespace

const char* fault_kind_name(SqliteFaultKind kind) {
  switch (kind) {
    case SqliteFaultKind::kWriteError:
      return "write error";
    case SqliteFaultKind::kDiskFull:
      return "disk full";
    case SqliteFaultKind::kSyncError:
      return "sync error";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

SqliteFaults::SqliteFaults() {
  install();
  // Registering a VFS again is allowed and only changes which one is the default; connections
  // already open keep theirs.
  sqlite3_vfs_register(&fault_vfs, 1);
}

SqliteFaults::~SqliteFaults() {
  (void)disarm();
  sqlite3_vfs_register(real_vfs, 1);
}

// Restarts the count and clears `fired`, so one object can be armed again for each run of a sweep.
// The fault is tied to the thread that calls this, so call it on the thread that will do the
// writing.
void SqliteFaults::arm(SqliteFault fault, uint64_t n) {
  Armed& a = armed();
  std::lock_guard<std::mutex> lock(a.mutex);
  a.on = true;
  a.thread = std::this_thread::get_id();
  a.fault = fault;
  a.at = n;
  a.calls = 0;
  a.fired = false;
}

// Leaves `fired` as it is, so a repeated call gives the same answer until the next `arm`.
bool SqliteFaults::disarm() {
  Armed& a = armed();
  std::lock_guard<std::mutex> lock(a.mutex);
  a.on = false;
  return a.fired;
}

}  // namespace glyphbase
