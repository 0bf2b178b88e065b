/*
 * Reads and writes whole files in binary mode, so bytes pass unchanged, and counts substrings.
 */
#include "files.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return {};
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + path);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

size_t count_of(std::string_view text, std::string_view what) {
  size_t n = 0;
  // Moves on one byte from each match, so "aa" counts twice in "aaa"; an empty `what` counts
  // text.size() + 1.
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}
