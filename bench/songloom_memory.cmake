# songloom: resident memory over 20,000 "now_playing" requests and 5,000 pages, and
# over 10,000 mixed requests with 8,000 catalog searches that leave a further batch.
kestrune_bench(songloom_memory SOURCES songloom_memory.cc LIBS kestrune_testing PROGRAMS songloom)
