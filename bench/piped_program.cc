#include "bench/piped_program.h"

#include <chrono>

namespace kestrune::bench {

testing::RunOptions pipedOptions(std::optional<Json> world, std::vector<std::string> args) {
  testing::RunOptions options;
  options.args = std::move(args);
  options.world = std::move(world);
  options.closeStdin = false;
  options.env = {{"KESTRUNE_SIM_LOG", ""}};
  return options;
}

double roundTrip(testing::ProgramSession& session, const std::string& line) {
  auto start = std::chrono::steady_clock::now();
  session.writeLine(line);
  if (!session.readLine(std::chrono::milliseconds(5000))) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace kestrune::bench
