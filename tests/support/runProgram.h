#pragma once
// Running one of the project's programs from a test and keeping what it says on
// standard error.

#include <string>
#include <vector>

struct ProgramRun {
    int exitCode = -1;  // -1 when it could not start or did not end by exiting
    std::string err;    // everything it wrote on standard error (and standard output, when kept)
};

struct ProgramOptions {
    // Changes to the environment the test runs in: "NAME=VALUE" sets NAME,
    // a bare "NAME" takes it out.
    std::vector<std::string> environment;
    // Standard output goes where standard error goes instead of being dropped.
    bool keepOutput = false;
};

// Runs `program` with `args` (no shell) and waits for it; its standard output is
// dropped unless `options` keep it, its standard error kept.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const ProgramOptions& options = {});

// A new, empty directory under the test's temporary directory whose name starts with
// `name`; "" when none can be made.
std::string freshDirectory(const char* name);
