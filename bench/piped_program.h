// Set-up shared by the benchmarks that drive a long-lived program (or the
// line echo they compare it with) over its pipes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kestrune/support/json.h"
#include "testing/program_runner.h"

namespace kestrune::bench {

// Standard input kept open and no action log, so that no request pays for
// a log line. Without a world the program runs on its sample world.
testing::RunOptions pipedOptions(std::optional<Json> world = std::nullopt,
                                 std::vector<std::string> args = {});

// Seconds from writing `line` to reading one line back; negative when none
// comes within 5 s.
double roundTrip(testing::ProgramSession& session, const std::string& line);

}  // namespace kestrune::bench
