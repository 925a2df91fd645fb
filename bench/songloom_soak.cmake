# songloom: 10,000 mixed requests with service faults and remote commands.
kestrune_bench(songloom_soak SOURCES songloom_soak.cc LIBS kestrune_testing kestrune_music_service_sim
  PROGRAMS songloom)
