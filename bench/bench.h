// Subcommands of vt-bench; each takes the arguments after its name and
// returns the process exit status.
#pragma once

int bench_scan(int argc, char** argv);
int bench_query(int argc, char** argv);
int bench_make_library(int argc, char** argv);
int bench_classify(int argc, char** argv);
int bench_serve(int argc, char** argv);
int bench_sample(int argc, char** argv);
int bench_render(int argc, char** argv);
int bench_hostile(int argc, char** argv);
int bench_call(int argc, char** argv);  // needs the application build
