// Vellumtide: a desktop font manager.
#include <cstring>

#include "app/shell/shell.h"
#include "app/startup/setup_app.h"
#include "app/state/allocator.h"

namespace {

// The program's entry: runs the shell, which never returns.
[[noreturn]] void start_program(const vellumtide::RunOptions& options) {
  vellumtide::run(vellumtide::setup_app, options);
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts; a refusal leaves glibc's defaults.
  (void)vellumtide::configure_allocator();
  vellumtide::RunOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }
  start_program(options);
}
