// orvalune-song run as a program: a render never runs for hours, and the compiler
// refuses what it cannot read with one line and exit code 1, writing nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/runProgram.h"
#include "synth/songWriter.h"

extern char** environ;

namespace {

const std::string songTool = std::string(ORVALUNE_BINARY_DIR) + "/orvalune-song";

// Starts the tool with `args` (no shell) and `extraEnvironment` added to ours; stdout
// is dropped, stderr goes to `errPath`.
pid_t startSongTool(const std::vector<std::string>& args, const std::string& errPath,
                    const std::vector<std::string>& extraEnvironment = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv{const_cast<char*>(songTool.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    for (const std::string& e : extraEnvironment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, songTool.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Runs the tool with `args` (no shell); stdout is dropped, stderr kept.
ProgramRun runSongTool(const std::vector<std::string>& args) { return runProgram(songTool, args); }

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::uint32_t u32At(const std::vector<unsigned char>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

int countLines(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

}  // namespace

TEST(SongTool, RenderWithoutALengthStopsAtOneHourWithAValidWav) {
    // One short note, then the song's end 79488 ticks later at the slowest tempo the
    // format can state: the song declares about 2.67 million seconds.
    synth::SongWriter w;
    w.tempo(0, 0xFFFFFFFFu);
    w.program(0, 0, 0);
    w.note(0, 0, 60, 100);
    w.note(0, 1, 60, 0);
    w.controller(0, 7, 79488, 100);
    w.setPatches(synth::buildPatchBlock({synth::basicPatch()}));
    const std::vector<std::uint8_t> bytes = w.build();
    ASSERT_FALSE(bytes.empty());
    const std::string dir = freshDirectory("song_render");
    const std::string song = dir + "/long.sng", wav = dir + "/long.wav";
    std::FILE* f = std::fopen(song.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);

    // The hour of audio goes through a pipe named like a WAV file, read here as it
    // comes: its header and its length, without 635 MB on the disk.
    ASSERT_EQ(mkfifo(wav.c_str(), 0600), 0);
    const std::string errPath = dir + "/stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args{songTool, "render", song, wav};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, songTool.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    const int fd = open(wav.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<unsigned char> header;
    std::vector<char> chunk(1 << 20);
    std::uint64_t total = 0;
    for (ssize_t n; (n = read(fd, chunk.data(), chunk.size())) > 0;) {
        for (ssize_t i = 0; i < n && header.size() < 44; ++i) header.push_back(static_cast<unsigned char>(chunk[i]));
        total += static_cast<std::uint64_t>(n);
    }
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream errIn(errPath);
    const std::string err((std::istreambuf_iterator<char>(errIn)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
    EXPECT_NE(err.find("rendering its first 3600 s"), std::string::npos) << err;

    const std::uint64_t frames = 3600ull * 44100;
    EXPECT_EQ(total, 44 + 4 * frames);
    ASSERT_EQ(header.size(), 44u);
    EXPECT_EQ(std::string(header.begin(), header.begin() + 4), "RIFF");
    EXPECT_EQ(u32At(header, 4), total - 8);
    EXPECT_EQ(std::string(header.begin() + 36, header.begin() + 40), "data");
    EXPECT_EQ(u32At(header, 40), 4 * frames);
}

TEST(SongTool, CompilerRefusesWhatItCannotRead) {
    const std::string dir = freshDirectory("song_compile");
    const std::string empty = dir + "/empty.song", blank = dir + "/blank.song";
    const std::string scoreDir = dir + "/score.song", patches = dir + "/patches.song";
    const std::string patchOnly = "ticks 128\ntempo 500000 4/4\npatch 0 p\nend\n";
    ASSERT_TRUE(writeFile(empty, ""));
    ASSERT_TRUE(writeFile(blank, "# nothing but a comment\n\n"));
    ASSERT_TRUE(writeFile(scoreDir, "ticks 128\nscore \"" + dir + "\"\n"));
    ASSERT_TRUE(writeFile(patches, patchOnly));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string message;  // the start of the one line on stderr
    } cases[] = {
        {"a directory as the source", {dir}, dir + ": is a directory"},
        {"an empty source", {empty}, empty + ": the source is empty"},
        {"a source of comments only", {blank}, blank + ": the source is empty"},
        {"a missing source", {dir + "/missing.song"}, dir + "/missing.song: cannot read"},
        {"score naming a directory", {scoreDir}, scoreDir + ":2: score '" + dir + "' is a directory"},
        {"--midi naming a directory", {patches, "--midi", dir}, patches + ": score '" + dir + "' is a directory"},
        {"--midi naming a missing file",
         {patches, "--midi", dir + "/none.mid"},
         patches + ": cannot read score '" + dir + "/none.mid'"},
    };
    for (const Case& c : cases) {
        const std::string out = dir + "/out.sng";
        std::vector<std::string> args{"compile", c.args[0], out};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        const ProgramRun run = runSongTool(args);
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << c.what << ": " << run.err;
        EXPECT_EQ(countLines(run.err), 1) << c.what << ": " << run.err;
        EXPECT_FALSE(exists(out)) << c.what;
        EXPECT_FALSE(exists(out + ".part")) << c.what;
    }
}

namespace {

std::string readText(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// play: SDL's dummy audio driver stands in for a sound card (it consumes the sound in
// real time); a driver that does not exist stands for a machine without one.
TEST(SongTool, PlayEndsTidilyAndSaysWhenThereIsNoDevice) {
    const std::string err = testing::TempDir() + "/song_play_stderr_" + std::to_string(getpid()) + ".txt";
    int status = 0;

    pid_t pid = startSongTool({"play"}, err, {"SDL_AUDIODRIVER=no-such-driver"});
    ASSERT_GT(pid, 0);
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_EQ(readText(err), "orvalune-song: no sound device to play on\n");

    // The last second and a half of the song, to its end; quiet off a terminal.
    pid = startSongTool({"play", "--from", "226"}, err, {"SDL_AUDIODRIVER=dummy"});
    ASSERT_GT(pid, 0);
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readText(err), "");

    // Ctrl-C stops it at once with exit code 0.
    pid = startSongTool({"play", "--from", "60"}, err, {"SDL_AUDIODRIVER=dummy"});
    ASSERT_GT(pid, 0);
    usleep(800 * 1000);
    const auto asked = std::chrono::steady_clock::now();
    kill(pid, SIGINT);
    waitpid(pid, &status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1500));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const ProgramRun past = runSongTool({"play", "--from", "3000"});
    EXPECT_EQ(past.exitCode, 2);
    EXPECT_EQ(countLines(past.err), 1) << past.err;
}

// Off a terminal a render prints its two summary lines and no progress bar.
TEST(SongTool, RenderShowsNoProgressOffATerminal) {
    const std::string dir = freshDirectory("song_quiet");
    const ProgramRun run = runSongTool({"render", dir + "/a.wav", "--seconds", "1"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
    EXPECT_EQ(countLines(run.err), 2) << run.err;
}

}  // namespace

namespace {

// say: a good text becomes a WAV of speech; a bad one is one line naming the position,
// exit 1, nothing written.
TEST(SongTool, SaySpeaksATextAndPointsAtTheFaultOfABadOne) {
    const std::string dir = freshDirectory("song_say");
    const std::string wav = dir + "/say.wav";
    const ProgramRun good = runSongTool({"say", "!hEH_ !lOW_ 2s", wav, "--pitch", "c3"});
    EXPECT_EQ(good.exitCode, 0) << good.err;
    std::ifstream in(wav, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 44u + 4 * 4410u);  // a tenth of a second at least
    long loud = 0;
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
        loud += std::abs(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8)) > 300;
    EXPECT_GT(loud, 2000) << "the speech is silent";

    struct Case {
        std::string text, message;
    } cases[] = {
        {"", "text:1: the text is empty"},
        {"!hEH x", "text:6: 'x' starts no phoneme name"},
        {"sIY 12", "text:5: a duration with no phoneme after it"},
        {"4!ah", "text:1: a duration with no phoneme after it"},
        {"aa 1234aa", "text:4: a duration of more than three digits"},
    };
    const std::string bad = dir + "/bad.wav";
    for (const Case& c : cases) {
        const ProgramRun run = runSongTool({"say", c.text, bad});
        EXPECT_EQ(run.exitCode, 1) << c.text;
        EXPECT_EQ(run.err, "orvalune-song: " + c.message + "\n") << c.text;
        EXPECT_FALSE(exists(bad)) << c.text;
    }
    EXPECT_EQ(runSongTool({"say", "aa", bad, "--pitch", "h2"}).exitCode, 2);
    EXPECT_EQ(runSongTool({"say", "aa", dir + "/say.txt"}).exitCode, 2);
}

}  // namespace
