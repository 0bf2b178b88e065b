// Test support: a fresh directory that is the current directory for the test's lifetime,
// so that the log ("tenvok.log", relative) of each test is its own.
#pragma once

#include <filesystem>
#include <string>

class scoped_temp_dir {
 public:
  scoped_temp_dir();
  ~scoped_temp_dir();
  scoped_temp_dir(const scoped_temp_dir&) = delete;
  scoped_temp_dir& operator=(const scoped_temp_dir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // Contents of the log in this directory ("" when there is none).
  std::string log() const;

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};
