# Every one-shot program's start against the exit-only baseline, in one run.
kestrune_bench(one_shot_start_bench SOURCES one_shot_start_bench.cc
  LIBS kestrune_bench_support kestrune_testing
  PROGRAMS playpulse frontsentry glintscope chronolet exit_only)
