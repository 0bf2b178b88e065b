// Test support: a private PulseAudio server with one null sink, and a recording of that
// sink's monitor, so that a test can hear what a program played. The server lives in its
// own folder (its own XDG_RUNTIME_DIR and HOME) and listens on a socket there; nothing of
// the machine's own sound set-up is used.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t RECORD_RATE = 48000;

class private_pulse_server {
 public:
  explicit private_pulse_server(const std::string& folder);  // started; see ready()
  ~private_pulse_server();
  private_pulse_server(const private_pulse_server&) = delete;
  private_pulse_server& operator=(const private_pulse_server&) = delete;

  bool ready() const { return ready_; }
  std::string error() const { return error_; }  // why it is not ready
  std::string logs() const;  // what the server and the recorder wrote, for failure messages
  // The value of PULSE_SERVER that reaches it.
  std::string address() const { return "unix:" + socket_; }

  // Records the sink's monitor (mono, 16 bits, RECORD_RATE) from now until stop_recording.
  bool start_recording();
  // The samples recorded, once a sound has arrived whole (the monitor delivers silence
  // after it) or a generous deadline has passed with none.
  std::vector<int16_t> stop_recording();

 private:
  std::string folder_, socket_, recording_;
  pid_t server_ = -1, recorder_ = -1;
  bool ready_ = false;
  std::string error_;
};

// The frequency in Hz (10 Hz steps, 50 to 5000) where the samples hold the most energy;
// 0 when they are silent.
int dominant_frequency(const std::vector<int16_t>& samples);
