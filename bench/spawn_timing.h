// Wall time of whole program runs, for start-up benchmarks that compare a
// component with a program that only exits.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace kestrune::bench {

// Runs the program once (standard streams to /dev/null, environment as
// given on top of this process's) and returns its wall time in seconds, or a
// negative value when it could not be started or did not exit with status 0.
double timeOneRun(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& extraEnv = {});

std::string binPath(const std::string& name);

}  // namespace kestrune::bench

namespace benchmark {
class State;
}

namespace kestrune::bench {

// The start-up comparison every one-shot program gets: each iteration runs
// the program and then the exit-only baseline, and the counters report both
// mean wall times and their ratio ("<label>_us", "exit_only_us", "ratio").
void compareWithExitOnly(benchmark::State& state, const std::string& label,
                         const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv = {});

}  // namespace kestrune::bench
