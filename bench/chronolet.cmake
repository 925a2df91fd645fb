kestrune_bench(chronolet_bench SOURCES chronolet_bench.cc LIBS kestrune_bench_support kestrune_support
  PROGRAMS chronolet exit_only)

kestrune_bench(chronolet_reliability SOURCES chronolet_reliability.cc LIBS kestrune_support
  PROGRAMS chronolet)
