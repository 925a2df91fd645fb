# Writes a C++ source holding every sample-world fragment as a string.
# -DOUT=<file> -DFRAGMENTS=<a.json;b.json;...>
set(body "#include \"platform/sim/sample_world_data.h\"\n\nnamespace kestrune::sim {\n\nconst std::vector<std::string_view>& sampleWorldFragments() {\n  static const std::vector<std::string_view> fragments = {\n")
foreach(fragment IN LISTS FRAGMENTS)
  file(READ "${fragment}" text)
  string(APPEND body "    R\"KWORLD(${text})KWORLD\",\n")
endforeach()
string(APPEND body "  };\n  return fragments;\n}\n\n}  // namespace kestrune::sim\n")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
