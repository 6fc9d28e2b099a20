// Every output file of the programs, on a full disk and in a run killed
// partway: the user's old file stays as it was, nothing half-written is left,
// and the failure is one line with exit code 1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/smallFilesystem.h"

// Declared here so that posix_spawn can hand the child this test's own environment.
extern char** environ;

namespace {

const std::string songTool = std::string(ORVALUNE_BINARY_DIR) + "/orvalune-song";
const std::string capture = std::string(ORVALUNE_BINARY_DIR) + "/orvalune-capture";
// Written into each target before a run; after the run the target must read back exactly this
// text.
const std::string kOld = "the user's old file, which must survive";

// Reads the whole file as bytes; a file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// mkdtemp replaces the six trailing X characters in place, so the string's buffer is passed to it;
// an empty string means the folder could not be made.
std::string freshFolder(const char* name) {
    std::string dir = testing::TempDir() + "/" + name + "XXXXXX";
    if (!mkdtemp(dir.data())) return "";
    return dir;
}

// One run of a program, stdout dropped and stderr kept in a file.
class ProgramRun {
public:
    // The spawn happens in the constructor. The stderr file is named after the test process, not
    // the run, so each run truncates it and err() shows only the latest run.
    ProgramRun(const std::string& program, const std::vector<std::string>& args) {
        errPath_ = testing::TempDir() + "/output_safety_stderr_" + std::to_string(getpid()) + ".txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The program starts with the default Ctrl-C and SIGTERM, whatever the
        // test runner ignores.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGTERM);
        // The default-signal set only takes effect with POSIX_SPAWN_SETSIGDEF among the flags set
        // below.
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // When the spawn fails, pid_ stays -1, so wait() returns -1 at once and the exit-status
        // checks fail instead of waiting on nothing.
        if (posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    // A run still going when the object dies, for example after a failed ASSERT, is killed and
    // reaped so that no child outlives the test.
    ~ProgramRun() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait();
        }
    }

    // Waits until a temporary file of `size` bytes or more shows in `folder`
    // (a render well under way); false after `seconds` or when the run ended.
    bool waitForTemporary(const std::string& folder, off_t size, int seconds) {
        // Polls every 20 ms until the deadline. Any entry whose name contains ".part" and has at
        // least `size` bytes counts as the temporary.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            for (const std::string& name : folderEntries(folder)) {
                struct stat info;
                if (name.find(".part") != std::string::npos && stat((folder + "/" + name).c_str(), &info) == 0 &&
                    info.st_size >= size)
                    return true;
            }
            // A run that ended on its own is reaped here. Its status is kept and pid_ is cleared,
            // so a later wait() returns that status without blocking.
            if (waitpid(pid_, &status_, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    void signal(int sig) {
        if (pid_ > 0) kill(pid_, sig);
    }
    // Returns the raw waitpid status, to be read with WIFEXITED or WIFSIGNALED; -1 if the program
    // never started.
    int wait() {
        if (pid_ > 0) waitpid(pid_, &status_, 0);
        pid_ = -1;
        return status_;
    }
    std::string err() const { return readFile(errPath_); }
    // The last line of stderr (progress lines may come before it).
    std::string lastLine() const {
        std::string text = err();
        while (!text.empty() && text.back() == '\n') text.pop_back();
        // Searching for both '\r' and '\n' skips progress redrawn on one line: "40%\rx: No space
        // left on device\n" gives "x: No space left on device".
        const std::size_t start = text.find_last_of("\r\n");
        return start == std::string::npos ? text : text.substr(start + 1);
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string errPath_;
};

// The shell's command -v exits with 0 only when ffmpeg is found on PATH.
bool haveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

struct FullDiskCase {
    const char* what;
    std::string program;
    std::vector<std::string> args;  // OUT stands for the target
    const char* target;             // its name in the full folder
    std::size_t leave;              // bytes left free before the run
    const char* reason;             // what the one line ends with
};

// Only arguments equal to "OUT" are replaced; "DIR" is left for the caller to replace.
std::vector<std::string> withTarget(const std::vector<std::string>& args, const std::string& target) {
    std::vector<std::string> out;
    for (const std::string& a : args) out.push_back(a == "OUT" ? target : a);
    return out;
}

TEST(OutputSafety, AFullDiskLeavesTheOldFileAndOneLine) {
    const std::string folder = freshFolder("song-source");
    const std::string source = folder + "/tiny.song";
    std::ofstream(source) << "patch 0 pad\nend\npattern p\n  c4 . -\nend\nat 1 ch 0 play p\n";
    // leave is the free space left after filling: 64 << 10 is 65536 bytes, and 0 leaves the
    // compiled song no room at all.
    const std::vector<FullDiskCase> cases = {
        {"rendered song", songTool, {"render", "OUT", "--seconds", "30"}, "a.wav", 64 << 10, "No space left on device"},
        {"compiled song", songTool, {"compile", source, "OUT"}, "a.song", 0, "No space left on device"},
        {"recorder's song", capture, {"--song", "OUT"}, "a.wav", 64 << 10, "No space left on device"},
        {"picture",
         capture,
         {"--size", "320x240", "--at", "4", "--out", "DIR"},
         "frame_004.000.png",
         8 << 10,
         "No space left on device"},
        {"video",
         capture,
         {"--size", "320x240", "--to", "2", "--video", "OUT"},
         "film.mp4",
         8 << 10,
         "No space left on device"},
    };
    for (const FullDiskCase& c : cases) {
        // The video case needs ffmpeg and is dropped without it; the other cases still run.
        if (c.program == capture && std::string(c.target) == "film.mp4" && !haveFfmpeg()) continue;
        SmallFilesystem disk(2 << 20);
        // GTEST_SKIP ends the whole test here, so the remaining cases are skipped too.
        if (!disk.ready()) GTEST_SKIP() << disk.reason();
        const std::string target = disk.path() + "/" + c.target;
        // The old file is written before the disk is filled, so it exists in full when the run
        // starts.
        std::ofstream(target) << kOld;
        ASSERT_TRUE(disk.fill(c.leave));
        std::vector<std::string> args = withTarget(c.args, target);
        for (std::string& a : args)
            if (a == "DIR") a = disk.path();
        ProgramRun run(c.program, args);
        const int status = run.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.what << ": " << run.err();
        const std::string line = run.lastLine();
        EXPECT_NE(std::string::npos, line.find(c.reason)) << c.what << ": " << run.err();
        EXPECT_EQ(kOld, readFile(target)) << c.what;
        // Besides the untouched target, only the filler file may remain. The list is sorted
        // because it is compared as an ordered vector.
        std::vector<std::string> left = {c.target, "filler"};
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, folderEntries(disk.path())) << c.what << ": a temporary file is left";
    }
}

struct KilledCase {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    const char* target;
    off_t partway;  // temporary bytes written before the signal
};

TEST(OutputSafety, AKilledRunLeavesTheOldFileAndNoTemporary) {
    // 3000 seconds keeps the render going long enough for the signal to land mid-write. partway is
    // 2 << 20 (2 MiB) and 1 << 20 (1 MiB) here.
    std::vector<KilledCase> cases = {
        {"rendered song", songTool, {"render", "OUT", "--seconds", "3000"}, "a.wav", 2 << 20},
        {"recorder's song", capture, {"--song", "OUT"}, "a.wav", 1 << 20},
    };
    // For video a partway of 1 byte means any temporary at all.
    if (haveFfmpeg())
        cases.push_back({"video", capture, {"--size", "320x240", "--to", "60", "--video", "OUT"}, "film.mp4", 1});
    for (const KilledCase& c : cases) {
        for (const int sig : {SIGTERM, SIGINT}) {
            const std::string folder = freshFolder("killed");
            const std::string target = folder + "/" + c.target;
            std::ofstream(target) << kOld;
            ProgramRun run(c.program, withTarget(c.args, target));
            // Waits up to 180 seconds for the temporary, so the signal hits a run that is partway
            // through writing.
            ASSERT_TRUE(run.waitForTemporary(folder, c.partway, 180)) << c.what << ": " << run.err();
            run.signal(sig);
            const int status = run.wait();
            // The program must die by the signal itself rather than exit, which the default signal
            // dispositions set at spawn allow.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << c.what;
            EXPECT_EQ(kOld, readFile(target)) << c.what;
            // Only the target may be left in the folder after the signal.
            EXPECT_EQ(std::vector<std::string>{c.target}, folderEntries(folder)) << c.what << " after signal " << sig;
            // For recorder cases only SIGTERM is tried; the song tool gets both signals.
            if (c.program == capture && sig == SIGTERM) break;  // the recorder's loading is slow: one signal
        }
    }
}

}  // namespace
