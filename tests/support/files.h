// Test support: whole files in and out, and counting in the text of logs and traces.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The bytes of the file, or "" when it cannot be opened (a trace not written yet).
std::string read_file(const std::string& path);
// Writes the bytes over the file; throws std::runtime_error when it cannot be created.
void write_file(const std::string& path, const std::string& bytes);

// How often `what` occurs in `text`, overlapping occurrences included.
size_t count_of(std::string_view text, std::string_view what);
