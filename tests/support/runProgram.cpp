/*
 * Spawns a test program with posix_spawn and no shell, sending its standard error to a per-process
 * temporary file that is read back after the child exits. environmentWith builds the child's
 * environment from the test's own: it drops every variable named in the changes and appends those
 * changes that carry a value, so a bare name removes a variable.
 */
#include "support/runProgram.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

extern char** environ;

namespace {

std::string variableName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The test's own environment with `changes` applied.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
    std::vector<std::string> result;
    for (char** e = environ; *e; ++e) {
        const std::string name = variableName(*e);
        bool changed = false;
        // Matches by name only, so both "HOME=/x" and "HOME" drop the existing HOME.
        for (const std::string& c : changes) changed = changed || variableName(c) == name;
        if (!changed) result.push_back(*e);
    }
    for (const std::string& c : changes)
        if (c.find('=') != std::string::npos) result.push_back(c);
    return result;
}

}  // namespace

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args, const ProgramOptions& options) {
    // One file per test process: ctest runs several of these at once.
    const std::string errPath = testing::TempDir() + "/program_stderr_" + std::to_string(getpid()) + ".txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // With keepOutput, standard output becomes a copy of descriptor 2, so the addopen for standard
    // error above must come first for both streams to land in the same file.
    if (options.keepOutput)
        posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment = environmentWith(options.environment);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    ProgramRun run;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // When spawning fails the result keeps exitCode -1 and an empty err.
    if (spawned != 0) return run;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that ends by a signal rather than by exiting gives -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errPath);
    run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

std::string freshDirectory(const char* name) {
    std::string dir = testing::TempDir() + "/" + name + "XXXXXX";
    // mkdtemp replaces the six X's in place in the string's buffer.
    if (!mkdtemp(&dir[0])) return "";
    return dir;
}
