/*
 * Reads one line of standard input as the API key. On a terminal it prompts on standard error and
 * turns echo off, restoring the saved settings afterwards. A line longer than kMaxBytes, empty
 * input, or input that decodes to a replacement character yields nothing.
 */
#include "cli/key_input.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace KeyInput {

std::optional<QString> read() {
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  termios saved{};
  if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
    std::fputs("API key: ", stderr);
    std::fflush(stderr);
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::string line;
  bool tooLong = false;
  for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    if (line.size() >= kMaxBytes) {
      tooLong = true;
      break;
    }
    line.push_back(static_cast<char>(c));
  }
  // Restored before any refusal is returned.
  if (terminal) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputs("\n", stderr);
  }
  if (tooLong) {
    return std::nullopt;
  }
  const QString key = QString::fromUtf8(line.data(), qsizetype(line.size())).trimmed();
  if (key.isEmpty() || key.contains(QChar::ReplacementCharacter)) {
    return std::nullopt;
  }
  return key;
}

}  // namespace KeyInput
