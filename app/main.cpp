// Vellumtide: a desktop font manager.
#include "app/shell/shell.h"

namespace {

// The program's entry: runs the shell, which never returns.
[[noreturn]] void start_program() { vellumtide::run(); }

}  // namespace

int main() { start_program(); }
