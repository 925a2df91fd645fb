// A host may start a program with standard input, output or error closed.
// The first descriptor the program opens then takes that number, and the
// program reads its own wake-up descriptor as its requests, or writes its
// output into a file it opened. Every program's main calls this before
// anything opens a descriptor.
#pragma once

namespace kestrune {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so a
// closed stream behaves as /dev/null: no input at all, output that goes
// nowhere.
void openClosedStandardStreams();

}  // namespace kestrune
