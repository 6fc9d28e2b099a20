#pragma once
// Running one of the project's programs from a test and keeping what it says on
// standard error.

#include <string>
#include <vector>

struct ProgramRun {
    int exitCode = -1;  // -1 when it could not start or did not end by exiting
    std::string err;    // everything it wrote on standard error
};

// Runs `program` with `args` (no shell) and waits for it; its standard output is
// dropped, its standard error kept.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args);

// A new, empty directory under the test's temporary directory whose name starts with
// `name`; "" when none can be made.
std::string freshDirectory(const char* name);
