/*
 * Makes a uniquely named directory current on construction; destruction returns to the previous
 * one and deletes it.
 */
#include "temp_dir.h"

#include <stdlib.h>

#include <stdexcept>

#include "avi_writer.h"

scoped_temp_dir::scoped_temp_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "moravel-test-XXXXXX").string();
  // mkdtemp replaces the X's in pattern with the name it created.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(path_);
}

scoped_temp_dir::~scoped_temp_dir() {
  std::error_code ec;
  // With ec, a filesystem error does not throw from the destructor.
  std::filesystem::current_path(previous_, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string scoped_temp_dir::log() const { return avi_writer::read_file(file("tenvok.log")); }
