// Faults a test can put on its own process for a while: a full disk (no write
// may grow a file past a size) and a user without root's power over file
// permissions, so that a read-only file is read-only for the test even when
// the suite runs as root.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace glyphbase {

// Writes past `bytes` fail with EFBIG ("File too large"), as on a full disk.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    old_signal_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_signal_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  rlimit old_{};
  sighandler_t old_signal_ = SIG_DFL;
};

// Run as root, the process takes the effective ids of "nobody" (65534) until
// this object dies; otherwise nothing changes. Files the test makes for
// nobody must be open to others.
class ScopedUnprivileged {
 public:
  ScopedUnprivileged() {
    if (geteuid() != 0) return;
    dropped_ = setegid(65534) == 0 && seteuid(65534) == 0;
  }
  ~ScopedUnprivileged() {
    if (!dropped_) return;
    (void)!seteuid(0);
    (void)!setegid(0);
  }
  ScopedUnprivileged(const ScopedUnprivileged&) = delete;
  ScopedUnprivileged& operator=(const ScopedUnprivileged&) = delete;

 private:
  bool dropped_ = false;
};

}  // namespace glyphbase
