// The sound output tells its device which bytes of the ring it has written, so that
// a device playing from memory of its own (DirectSound's buffer) can copy them over.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "synth/soundOutput.h"

using namespace synth;

namespace {

class CommitRecorder : public SoundDevice {
public:
    explicit CommitRecorder(std::uint32_t* cursor) : cursor_(cursor), ring_(kRingBytes / 2, 0) {}
    std::uint32_t playCursor() const override { return *cursor_; }
    std::int16_t* ring() override { return ring_.data(); }
    void commit(std::uint32_t offset, std::uint32_t bytes) override { commits.emplace_back(offset, bytes); }
    const char* name() const override { return "commit recorder"; }

    std::vector<std::pair<std::uint32_t, std::uint32_t>> commits;

private:
    std::uint32_t* cursor_;
    std::vector<std::int16_t> ring_;
};

void silence(void*, float* buffer, std::uint32_t frames) { std::fill(buffer, buffer + 2 * frames, 0.0f); }

}  // namespace

TEST(SoundOutput, CommitsExactlyTheBytesItWrote) {
    std::uint32_t cursor = 65536 - 96;
    auto device = std::make_unique<CommitRecorder>(&cursor);
    CommitRecorder* recorder = device.get();
    SoundOutput output;
    ASSERT_TRUE(output.open(&silence, nullptr, std::move(device), false));
    output.service();          // the cursor has not moved: nothing written, nothing committed
    cursor = 65536 - 96 + 20;  // less than 32 bytes
    output.service();
    cursor = 64;  // past the end of the ring: one range that wraps
    output.service();
    cursor = 64 + 4096 + 3;  // rounded down to 32 bytes
    output.service();
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {{65536 - 96, 160}, {64, 4096}};
    EXPECT_EQ(recorder->commits, expected);
    output.close();
}
