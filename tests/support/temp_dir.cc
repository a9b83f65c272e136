/*
 * Creates a uniquely named folder under TMPDIR, or under /tmp when that is unset or empty.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

namespace glyphbase {

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vt-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Passing an error code keeps a failed removal from throwing.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace glyphbase
