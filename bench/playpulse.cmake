kestrune_bench(playpulse_bench SOURCES playpulse_bench.cc LIBS kestrune_bench_support
  PROGRAMS playpulse exit_only)
