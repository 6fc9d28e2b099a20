// The camera key table: the film's own table and the reader's refusals.
#include "demo/cameraKeys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Passes the string's size rather than relying on a terminator, as the parser reads only the given
// length.
bool parse(const std::string& text, CameraKeyTable& table, std::string& error) {
    return parseCameraKeys(text.data(), text.size(), table, error);
}

// Ten paths of one key each; line k + 1 is path k.
std::string tenPaths() {
    std::string text;
    // Each line holds a path number, key number 0 and six values, so every path gets exactly one
    // key.
    for (int p = 0; p < 10; ++p) text += std::to_string(p) + " 0  1 2 3  4 5 6\n";
    return text;
}

}  // namespace

TEST(CameraKeys, FilmTableHasSeventyOneKeysInTenPaths) {
    CameraKeyTable table;
    std::string error;
    ASSERT_TRUE(parseCameraKeys(embeddedCameraKeyText(), embeddedCameraKeySize(), table, error)) << error;
    // These counts add up to the 71 checked below.
    const int expected[10] = {25, 3, 3, 5, 3, 2, 2, 3, 10, 15};
    int total = 0;
    for (int p = 0; p < 10; ++p) {
        EXPECT_EQ(expected[p], table.keyCount(p)) << "path " << p;
        total += table.keyCount(p);
    }
    EXPECT_EQ(71, total);

    // First key of path 0, last key of path 9, and a middle one.
    const float first[6] = {-3071, -2421, 262, -3257, -1448, 125};
    const float last[6] = {28487, 29446, 679, 29071, 30093, 1169};
    const float path3key2[6] = {5905, 4155, 162, 5113, 4733, -32};
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(first[c], table.paths[0][c]);
        // Keys are stored flat at six floats per key; path 9 has 15 keys, so its last key starts
        // at index 14 * 6.
        EXPECT_EQ(last[c], table.paths[9][14 * 6 + c]);
        EXPECT_EQ(path3key2[c], table.paths[3][2 * 6 + c]);
    }
}

TEST(CameraKeys, ReadsCommentsBlankLinesAndSixteenBitLimits) {
    std::string text = "# header\n\n   \n" + tenPaths();
    // Only path 0's line contains these 12 characters; the replacement also checks that a tab
    // between values and a trailing comment are accepted.
    text.replace(text.find("1 2 3  4 5 6"), 12, "-32768 32767 0\t4 5 6  # trailing comment");
    CameraKeyTable table;
    std::string error;
    ASSERT_TRUE(parse(text, table, error)) << error;
    EXPECT_EQ(-32768.0f, table.paths[0][0]);
    EXPECT_EQ(32767.0f, table.paths[0][1]);
    EXPECT_EQ(1, table.keyCount(9));
}

TEST(CameraKeys, RefusesDamagedTables) {
    struct Case {
        const char* what;
        std::string text;
        const char* lineMention;
    };
    const std::string good = tenPaths();
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    const Case cases[] = {
        {"value above 16 bits", replaced("1 2 3", "32768 2 3"), "line 1:"},
        {"value below 16 bits", replaced("1 2 3", "-32769 2 3"), "line 1:"},
        {"not a number", replaced("4 5 6", "4 5 x6"), "line 1:"},
        {"fraction", replaced("4 5 6", "4 5 6.5"), "line 1:"},
        {"missing column", replaced("4 5 6", "4 5"), "line 1:"},
        {"extra column", replaced("4 5 6", "4 5 6 7"), "line 1:"},
        {"path skipped", replaced("3 0 ", "4 0 "), "line 4:"},
        {"path out of range", good + "10 0 1 2 3 4 5 6\n", "line 11:"},
        {"key number skipped", replaced("2 0 ", "2 1 "), "line 3:"},
        {"path back again", good + "3 1 1 2 3 4 5 6\n", "line 11:"},
        {"table ends early", good.substr(0, good.find("9 0")), "table ends after path 8"},
        {"empty", "", "table ends"},
        {"NUL inside", replaced("5 6\n", std::string("5 6\0", 4) + "\n"), "line 1:"},
    };
    for (const Case& c : cases) {
        CameraKeyTable table;
        // A single marker value lets the test see whether a refused parse wrote anything into the
        // table.
        table.paths[0] = {42.0f};
        std::string error;
        EXPECT_FALSE(parse(c.text, table, error)) << c.what;
        EXPECT_NE(std::string::npos, error.find(c.lineMention)) << c.what << ": " << error;
        EXPECT_EQ(1u, table.paths[0].size()) << c.what << ": table must stay unchanged";
    }
}

TEST(CameraKeys, ReadsNoFurtherThanTheGivenSize) {
    // The size ends the text in the middle of path 9's line; what follows it
    // in memory must not be read.
    const std::string text = tenPaths() + "9 1 1 2 3 4 5 6\n";
    CameraKeyTable table;
    std::string error;
    // The size covers only the ten good lines, so the appended key 1 of path 9 lies past the end
    // and must not be read; path 9 therefore keeps one key.
    ASSERT_TRUE(parseCameraKeys(text.data(), tenPaths().size(), table, error)) << error;
    EXPECT_EQ(1, table.keyCount(9));
}
