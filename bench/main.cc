// vt-bench: the benchmarks of Vellumtide, one subcommand each. Every figure is
// printed as "name: value", one per line.
#include <cstdio>
#include <cstring>

#include "bench/bench.h"

// Compares the first argument with each subcommand name and returns the chosen function's result
// as the exit status. Passing argc - 2 and argv + 2 drops the program name and the subcommand
// name, so a subcommand finds its own first argument at index 0. The argc test stands first in
// each condition because argv[1] is a null pointer when no argument was given, and strcmp must not
// get one.
int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "scan") == 0) return bench_scan(argc - 2, argv + 2);
  if (argc >= 2 && std::strcmp(argv[1], "query") == 0) return bench_query(argc - 2, argv + 2);
  if (argc >= 2 && std::strcmp(argv[1], "make-library") == 0) return bench_make_library(argc - 2, argv + 2);
  if (argc >= 2 && std::strcmp(argv[1], "classify") == 0) return bench_classify(argc - 2, argv + 2);
  if (argc >= 2 && std::strcmp(argv[1], "serve") == 0) return bench_serve(argc - 2, argv + 2);
  if (argc >= 2 && std::strcmp(argv[1], "sample") == 0) return bench_sample(argc - 2, argv + 2);
  if (argc >= 2 && std::strcmp(argv[1], "render") == 0) return bench_render(argc - 2, argv + 2);
  if (argc >= 2 && std::strcmp(argv[1], "hostile") == 0) return bench_hostile(argc - 2, argv + 2);
#ifdef VT_BENCH_CALL
  // Without VT_BENCH_CALL, the name call falls through to the usage text and status 2.
  if (argc >= 2 && std::strcmp(argv[1], "call") == 0) return bench_call(argc - 2, argv + 2);
#endif
  // Reached with no subcommand or an unknown one.
  std::fprintf(stderr,
               "usage: vt-bench scan --db FILE [--kill-after-batch N] FOLDER...\n"
               "       vt-bench classify PATH...\n"
               "       vt-bench sample --fonts DIR [--threads N] [--show OUTCOME]\n"
               "       vt-bench render --fonts DIR [--text T] [--size S] [--threads N]\n"
               "       vt-bench hostile [--threads N] [--normal FONT] FONT...\n"
               "       vt-bench query --db FILE --filter JSON [--families] [--offset N] [--limit N]\n"
               "       vt-bench make-library --db FILE [--faces N] [--seed N]\n"
               "       vt-bench serve --db FILE [--requests N] [--scan FOLDER]\n"
               "       vt-bench call --db FILE [--repeat N] NAME [ARGS_JSON]\n");
  return 2;
}
