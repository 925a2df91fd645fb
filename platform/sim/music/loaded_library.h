// A shared library opened while the program runs rather than by the loader
// at start. The loader maps every library a program names before any of the
// program's own code runs, and libcurl and libmicrohttpd bring some thirty
// more with them; opened here instead, they cost a program that uses them
// nothing until the first use.
#pragma once

#include <string>

namespace kestrune::sim {

class LoadedLibrary {
 public:
  // Throws platform::PlatformError, with the loader's reason, when the
  // library cannot be opened.
  explicit LoadedLibrary(std::string soname);
  // Never closed: threads the library started, and handlers it installed,
  // may run its code until the process ends.
  ~LoadedLibrary() = default;
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  // Throws platform::PlatformError when the library has no such symbol.
  void* symbol(const char* name) const;

  // Points `function` at the library's function `name`.
  template <typename Function>
  void bind(Function*& function, const char* name) const {
    function = reinterpret_cast<Function*>(symbol(name));
  }

 private:
  std::string soname_;
  void* handle_;
};

// The table of functions `bind` fills from the library `soname`, made on
// the first call and kept (one table for each Table type); a failure throws
// platform::PlatformError and the next call tries again.
template <typename Table>
const Table& loadOnce(const char* soname, void (*bind)(const LoadedLibrary&, Table&)) {
  static const Table kTable = [&] {
    static const LoadedLibrary kLibrary(soname);
    Table table{};
    bind(kLibrary, table);
    return table;
  }();
  return kTable;
}

}  // namespace kestrune::sim
