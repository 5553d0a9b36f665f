// Reads the API key from standard input: a prompt without echo on a terminal, else the
// first line of what is piped in. The key never passes through the arguments.
#pragma once

#include <QString>
#include <optional>

namespace KeyInput {
// Longest line read; a longer key is refused.
inline constexpr int kMaxBytes = 1024;
// The key without surrounding blanks; nothing when the input is empty, too long or not text.
std::optional<QString> read();
}  // namespace KeyInput
