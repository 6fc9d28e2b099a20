/*
 * Turns the camera key text into a CameraKeyTable, one line at a time, and hands out the key text
 * built into the program. Each line is split into words by splitWords, each number is checked by
 * parseInteger, and the first bad line stops the read with a message from lineError. The keys go
 * into a local table, which is moved into the caller's only when every line has passed.
 */
#include "demo/cameraKeys.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <utility>

extern const unsigned char cameraKeyText[];
extern const unsigned long cameraKeyText_size;

const char* embeddedCameraKeyText() { return reinterpret_cast<const char*>(cameraKeyText); }
std::size_t embeddedCameraKeySize() { return static_cast<std::size_t>(cameraKeyText_size); }

namespace {

// Eight words per line: path, key and the six coordinates.
constexpr int columnsPerLine = 2 + CameraKeyTable::floatsPerKey;

// Splits one line into whitespace-separated words; a '#' ends the line.
std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    for (char c : line) {
        if (c == '#') break;
        if (c == ' ' || c == '\t' || c == '\r') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// A whole decimal integer and nothing else, within [low, high].
bool parseInteger(const std::string& word, long low, long high, long& value) {
    if (word.empty()) return false;
    char* end = nullptr;
    // strtol only sets errno on overflow, so it is cleared first; the end check rejects trailing
    // text such as "12x".
    errno = 0;
    value = std::strtol(word.c_str(), &end, 10);
    return errno == 0 && end == word.c_str() + word.size() && value >= low && value <= high;
}

std::string lineError(int line, const std::string& reason) {
    std::ostringstream out;
    out << "line " << line << ": " << reason;
    return out.str();
}

}  // namespace

bool parseCameraKeys(const char* text, std::size_t size, CameraKeyTable& table, std::string& error) {
    CameraKeyTable parsed;
    int currentPath = -1;
    int lineNumber = 0;
    std::size_t pos = 0;
    // A last line without '\n' is still read; after it pos passes size and the loop ends.
    while (pos < size) {
        std::size_t end = pos;
        while (end < size && text[end] != '\n') ++end;
        const std::string line(text + pos, end - pos);
        pos = end + 1;
        ++lineNumber;

        // A std::string keeps NUL bytes, and strtol would stop at one, so they are rejected here.
        if (line.find('\0') != std::string::npos) {
            error = lineError(lineNumber, "unexpected NUL byte");
            return false;
        }
        const std::vector<std::string> words = splitWords(line);
        if (words.empty()) continue;
        if (static_cast<int>(words.size()) != columnsPerLine) {
            error = lineError(lineNumber, "expected 8 numbers: path key eye_x eye_y eye_z target_x target_y target_z");
            return false;
        }

        long path = 0, key = 0;
        if (!parseInteger(words[0], 0, CameraKeyTable::pathCount - 1, path)) {
            error = lineError(lineNumber, "path must be a whole number from 0 to 9");
            return false;
        }
        // currentPath starts at -1, so the first line must be path 0; after that a path repeats or
        // goes up by one. For example 0, 0, 1 passes, but 0, 2 fails.
        if (path != currentPath && path != currentPath + 1) {
            error = lineError(lineNumber, "paths must follow one another in order, each with at least one key");
            return false;
        }
        currentPath = static_cast<int>(path);
        // The next key number is the count of keys stored so far, so a new path starts again at 0.
        const int expectedKey = parsed.keyCount(currentPath);
        if (!parseInteger(words[1], 0, 1000000, key) || key != expectedKey) {
            error = lineError(lineNumber, "key number " + std::to_string(expectedKey) + " expected");
            return false;
        }
        for (int c = 0; c < CameraKeyTable::floatsPerKey; ++c) {
            long value = 0;
            if (!parseInteger(words[2 + c], -32768, 32767, value)) {
                error = lineError(lineNumber, "'" + words[2 + c] + "' is not a signed 16-bit whole number");
                return false;
            }
            parsed.paths[currentPath].push_back(static_cast<float>(static_cast<short>(value)));
        }
    }
    if (currentPath != CameraKeyTable::pathCount - 1) {
        error = lineError(lineNumber, "table ends after path " + std::to_string(currentPath) + " of 0 to 9");
        return false;
    }
    table = std::move(parsed);
    error.clear();
    return true;
}
