// Fixture for the codec host: a fresh current directory with its own codec folder (the only
// one searched), the fake codec linked into it as "FakeVid32.dll", the module without
// DriverProc as "NoDrv32.dll", a not-a-module file as "Broken32.dll", and a clean player
// and driver state with a 320 x 240 "DIV3" video stream. reset_state() starts over within
// one test, for tables of cases.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/log.h"
#include "base/player_state.h"
#include "codecs/driver.h"
#include "fake_codec.h"
#include "temp_dir.h"
#include "win32/kernel32.h"

// The start's description of the fixture's input stream.
inline const std::string kInputFormatLines =
    "Starting decompression, format:\n"
    "  biSize 40\n"
    "  biWidth 320\n"
    "  biHeight 240\n"
    "  biPlanes 1\n"
    "  biBitCount 24\n"
    "  biCompression 861292868='DIV3'\n"
    "  biSizeImage 230400\n";

class codec_host_test : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::path codecs = dir_.path() / "codecs";
    std::filesystem::create_directory(codecs);
    std::filesystem::create_symlink(FAKE_CODEC_MODULE, codecs / "FakeVid32.dll");
    std::filesystem::create_symlink(NO_DRIVERPROC_MODULE, codecs / "NoDrv32.dll");
    std::ofstream(codecs / "Broken32.dll") << "not a shared object\n";
    setenv("MORAVEL_CODEC_PATH", codecs.c_str(), 1);

    HMODULE fake = LoadLibraryA("fakevid32.dll");
    ASSERT_NE(fake, 0u) << "the fake codec module must load";
    auto control =
        reinterpret_cast<fake_codec_control_fn>(GetProcAddress(fake, "fake_codec_control"));
    auto reset = reinterpret_cast<fake_codec_reset_fn>(GetProcAddress(fake, "fake_codec_reset"));
    ASSERT_TRUE(control && reset);
    reset_codec_ = reset;
    codec_ = control();
    reset_state();
  }

  // A fresh start: fake codec defaults, no messages, empty log, clean player and driver.
  void reset_state() {
    reset_codec_();
    log_delete_file();
    // The frame buffer (behind its guard page) is never freed, as in the player.
    delete[] reinterpret_cast<uint8_t*>(player.codec_input_format);
    player = player_state{};
    driver_entry = nullptr;
    driver_id = 0;
    driver_handle = 0;
    player.video_format.biSize = 40;
    player.video_format.biWidth = 320;
    player.video_format.biHeight = 240;
    player.video_format.biPlanes = 1;
    player.video_format.biBitCount = 24;
    player.video_format.biCompression = mmioFOURCC('D', 'I', 'V', '3');
    player.video_format.biSizeImage = 230400;
    player.video_codec_dll = "fakevid32.dll";
  }

  void TearDown() override {
    player.frame_buffer = nullptr;
    unsetenv("MORAVEL_CODEC_PATH");
  }

  const fake_codec_message& message(int i) const { return codec_->messages[i]; }

  scoped_temp_dir dir_;
  fake_codec_control_block* codec_ = nullptr;
  fake_codec_reset_fn reset_codec_ = nullptr;
};
