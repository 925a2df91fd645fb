# songloom: resident memory over 20,000 "now_playing" requests and 5,000 pages.
kestrune_bench(songloom_memory SOURCES songloom_memory.cc LIBS kestrune_testing PROGRAMS songloom)
