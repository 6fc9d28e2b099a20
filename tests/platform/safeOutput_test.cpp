// Safe output files: the target changes only by a complete file renamed over
// it, with an ordinary file's mode; a full disk, a failed write or a signal
// leaves the old file as it was and no temporary file behind.
#include "platform/safeOutput.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/smallFilesystem.h"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string freshFolder() {
    std::string dir = testing::TempDir() + "/safe-outputXXXXXX";
    if (!mkdtemp(dir.data())) return "";
    return dir;
}

unsigned modeOf(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Runs `body` in a child process and returns its wait status.
template <typename Body>
int inChild(Body body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

const std::string kOld = "the old file, which must survive";

TEST(SafeOutput, ReplacesTheTargetOnlyOnCommitWithAnOrdinaryFilesMode) {
    const std::string dir = freshFolder();
    const std::string target = dir + "/song.wav";
    std::ofstream(target) << kOld;
    ASSERT_EQ(0, chmod(target.c_str(), 0600));
    const mode_t oldMask = umask(022);

    SafeOutput out(target);
    std::string error;
    ASSERT_TRUE(out.open(error)) << error;
    // Beside the target, hidden, keeping the extension for programs that go by it.
    EXPECT_EQ(0u, out.temporaryPath().rfind(dir + "/.song.", 0)) << out.temporaryPath();
    EXPECT_EQ(".part.wav", out.temporaryPath().substr(out.temporaryPath().size() - 9));
    std::fputs("new", out.file());
    EXPECT_EQ(kOld, readFile(target));  // untouched while written
    ASSERT_TRUE(out.commit(error)) << error;
    umask(oldMask);

    EXPECT_EQ("new", readFile(target));
    // As any new file under the umask, never the private mode of a temporary file.
    EXPECT_EQ(0644u, modeOf(target));
    EXPECT_EQ(std::vector<std::string>{"song.wav"}, folderEntries(dir));
}

TEST(SafeOutput, AnAbandonedOrForgottenOutputLeavesTheOldFileAndNoTemporary) {
    const std::string dir = freshFolder();
    const std::string target = dir + "/frame.png";
    std::ofstream(target) << kOld;
    std::string error;
    {
        SafeOutput out(target);
        ASSERT_TRUE(out.open(error)) << error;
        std::fputs("half a picture", out.file());
        out.abandon();
        EXPECT_FALSE(out.commit(error));
    }
    {
        SafeOutput out(target);
        ASSERT_TRUE(out.open(error)) << error;
        std::fputs("half a picture", out.file());
    }  // never committed
    EXPECT_EQ(kOld, readFile(target));
    EXPECT_EQ(std::vector<std::string>{"frame.png"}, folderEntries(dir));
}

TEST(SafeOutput, ASymbolicLinkIsWrittenThrough) {
    const std::string dir = freshFolder();
    std::ofstream(dir + "/real.wav") << kOld;
    ASSERT_EQ(0, symlink("real.wav", (dir + "/link.wav").c_str()));
    std::string error;
    ASSERT_TRUE(writeFileSafely(dir + "/link.wav", "new", 3, error)) << error;
    EXPECT_EQ("new", readFile(dir + "/real.wav"));
    struct stat info;
    ASSERT_EQ(0, lstat((dir + "/link.wav").c_str(), &info));
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// A named pipe (a reader streaming a long render) is written in place: there
// is no file to replace, and a temporary file beside it would never reach the
// reader.
TEST(SafeOutput, ANamedPipeIsWrittenInPlace) {
    const std::string dir = freshFolder();
    const std::string pipe = dir + "/stream.wav";
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
    std::string received;
    std::thread reader([&] { received = readFile(pipe); });
    std::string error;
    EXPECT_TRUE(writeFileSafely(pipe, "streamed", 8, error)) << error;
    reader.join();
    EXPECT_EQ("streamed", received);
    struct stat info;
    ASSERT_EQ(0, lstat(pipe.c_str(), &info));
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(std::vector<std::string>{"stream.wav"}, folderEntries(dir));
}

TEST(SafeOutput, AFolderThatCannotBeWrittenIsOneLine) {
    std::string error;
    EXPECT_FALSE(writeFileSafely("/nonexistent-folder/out.wav", "x", 1, error));
    EXPECT_EQ("cannot write /nonexistent-folder/out.wav: No such file or directory", error);
}

// The full disk two ways: a real small filesystem where one can be mounted,
// and a file-size limit (EFBIG), which needs no privileges.
TEST(SafeOutput, AFullDiskLeavesTheOldFileAndNoTemporary) {
    const std::vector<char> big(1 << 20, 'a');
    SmallFilesystem disk(256 << 10);
    if (disk.ready()) {
        const std::string target = disk.path() + "/song.wav";
        std::ofstream(target) << kOld;
        std::string error;
        EXPECT_FALSE(writeFileSafely(target, big.data(), big.size(), error));
        EXPECT_EQ("cannot write " + target + ": No space left on device", error);
        EXPECT_EQ(kOld, readFile(target));
        EXPECT_EQ(std::vector<std::string>{"song.wav"}, folderEntries(disk.path()));
    } else {
        std::printf("full filesystem case skipped: %s\n", disk.reason().c_str());
    }

    const std::string dir = freshFolder();
    const std::string target = dir + "/song.wav";
    std::ofstream(target) << kOld;
    const int status = inChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {64 << 10, 64 << 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string error;
        if (writeFileSafely(target, big.data(), big.size(), error)) return 2;
        return error == "cannot write " + target + ": File too large" ? 0 : 3;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ(kOld, readFile(target));
    EXPECT_EQ(std::vector<std::string>{"song.wav"}, folderEntries(dir));
}

TEST(SafeOutput, ASignalRemovesTheTemporaryFilesAndStillEndsTheProcess) {
    for (const int sig : {SIGTERM, SIGINT}) {
        const std::string dir = freshFolder();
        const std::string target = dir + "/film.mp4";
        std::ofstream(target) << kOld;
        const int status = inChild([&] {
            signal(sig, SIG_DFL);  // whatever the test runner does with it
            SafeOutput video(target), sound(dir + "/sound.wav");
            std::string error;
            if (!video.open(error) || !sound.open(error)) return 2;
            std::fputs("half a video", video.file());
            std::fflush(video.file());
            raise(sig);
            return 3;  // not reached: the signal ends the process
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << sig;
        EXPECT_EQ(sig, WTERMSIG(status));
        EXPECT_EQ(kOld, readFile(target));
        EXPECT_EQ(std::vector<std::string>{"film.mp4"}, folderEntries(dir));
    }
}

TEST(SafeOutput, AProgramsOwnSignalHandlerIsKept) {
    const std::string dir = freshFolder();
    const int status = inChild([&] {
        static volatile sig_atomic_t seen = 0;
        signal(SIGTERM, [](int) { seen = 1; });
        SafeOutput out(dir + "/a.wav");
        std::string error;
        if (!out.open(error)) return 2;
        raise(SIGTERM);
        return seen == 1 ? 0 : 3;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace
