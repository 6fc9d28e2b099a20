#pragma once
// Token-coded shader text. Frequent GLSL words and literals are stored as
// single code bytes 0x82..0xC6, each standing for one entry of the fixed
// TokenTable; bytes 0x01..0x81 stand for themselves. Expansion happens once
// per text at load time, just before compiling.
//
// The build-time coder (tools/shadertok) uses this same table through
// encodeShaderText, so coding and expansion can never disagree.

#include <cstddef>
#include <string>

constexpr int kTokenCount = 69;
constexpr int kTokenSlotSize = 512;
constexpr unsigned char kFirstTokenCode = 0x82;
constexpr unsigned char kLastTokenCode = kFirstTokenCode + kTokenCount - 1;  // 0xC6

// 69 NUL-terminated entries, each in a fixed 512-byte slot (entry i starts
// 512*i bytes into the table). Entries carry their own punctuation and
// spacing ("uniform " ends in a space, "texture2D(" in a parenthesis).
struct TokenTable {
    char entries[kTokenCount][kTokenSlotSize];
};
extern const TokenTable tokenTable;

// Text of the entry that code byte `code` stands for, or nullptr when the
// byte is not a code.
const char* tokenText(unsigned char code);

// Expands the token-coded text `source` (ending at its first NUL or after
// sourceSize bytes, whichever comes first) into `destination`, which holds
// `capacity` bytes, and NUL-terminates it. Returns the number of characters
// written (without the NUL), or -1 when the text is refused: it would not fit
// together with its terminator, or it holds a byte 0xC7..0xFF, which codes
// nothing (a damaged text). A refused expansion leaves an empty string in
// destination (when capacity > 0).
long expandShaderText(const unsigned char* source, std::size_t sourceSize, char* destination, std::size_t capacity);

// Convenience form for NUL-terminated sources.
long expandShaderText(const unsigned char* source, char* destination, std::size_t capacity);

// Codes plain text with the table: at every position the longest entry that
// matches is replaced by its code byte, so expandShaderText gives the text
// back byte for byte. Plain text may hold bytes 0x01..0x81 only; returns
// false (and leaves *coded empty) for a NUL or a byte of 0x82 and above,
// which could not be told apart from codes.
bool encodeShaderText(const std::string& text, std::string* coded);
