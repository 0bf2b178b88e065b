// Shared by the micro-benchmarks.
#pragma once

#include <string>

// The movie the file benchmarks read (absolute path), fixed before any benchmark runs.
const std::string& bench_movie_path();
