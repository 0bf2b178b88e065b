#include "pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "files.h"
#include "riff_bytes.h"
#include "run_command.h"
#include "time_scale.h"

namespace {

// Starts a program with the private server's variables; its output goes to log_file.
pid_t start(const std::vector<std::string>& args, const std::string& folder,
            const std::string& log_file) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  setenv("HOME", folder.c_str(), 1);
  int out = open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int null_fd = open("/dev/null", O_RDONLY);
  dup2(null_fd, 0);
  dup2(out, 1);
  dup2(out, 2);
  std::vector<char*> raw;
  for (const std::string& a : args) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);
  execvp(raw[0], raw.data());
  _exit(127);
}

void end(pid_t* pid, int sig) {
  if (*pid <= 0) return;
  kill(*pid, sig);
  waitpid(*pid, nullptr, 0);
  *pid = -1;
}

}  // namespace

private_pulse_server::private_pulse_server(const std::string& folder)
    : folder_(folder), socket_(folder + "/native"), recording_(folder + "/recording.raw") {
  std::filesystem::create_directories(folder_);
  if (!have_tool("pulseaudio") || !have_tool("parecord") || !have_tool("pactl")) {
    error_ = "pulseaudio, parecord or pactl is not installed (scripts/setup installs them)";
    return;
  }
  server_ = start({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                   "-L", "module-null-sink sink_name=test_sink", "-L",
                   "module-native-protocol-unix auth-anonymous=1 socket=" + socket_},
                  folder_, folder_ + "/server.log");
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30 * time_scale());
  while (std::chrono::steady_clock::now() < give_up) {
    if (run_command("PULSE_SERVER=" + shell_quote(address()) + " pactl info >/dev/null 2>&1")
            .status == 0) {
      ready_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  error_ = "the server did not start: " + read_file(folder_ + "/server.log");
}

private_pulse_server::~private_pulse_server() {
  end(&recorder_, SIGINT);
  end(&server_, SIGTERM);
}

std::string private_pulse_server::logs() const {
  return "server:\n" + read_file(folder_ + "/server.log") + "recorder:\n" +
         read_file(folder_ + "/recorder.log");
}

bool private_pulse_server::start_recording() {
  if (!ready_) return false;
  setenv("PULSE_SERVER", address().c_str(), 1);
  // A short latency: the server hands the recorder what it holds in small pieces, so that
  // nothing is left in its buffers when the recorder is stopped.
  recorder_ =
      start({"parecord", "--latency-msec=20", "--device=test_sink.monitor", "--format=s16le",
             "--rate=" + std::to_string(RECORD_RATE), "--channels=1", "--raw", recording_},
            folder_, folder_ + "/recorder.log");
  unsetenv("PULSE_SERVER");
  // The recorder is ready once the server lists its stream.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30 * time_scale());
  while (std::chrono::steady_clock::now() < give_up) {
    command_result r = run_command("PULSE_SERVER=" + shell_quote(address()) +
                                   " pactl list short source-outputs 2>/dev/null");
    if (r.status == 0 && !r.out.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The first sound after the recorder attached is lost on its way (the sink's first start):
  // play 100 ms of silence first, so that what the test plays is recorded whole.
  return run_command("head -c 9600 /dev/zero | PULSE_SERVER=" + shell_quote(address()) +
                     " pacat --raw --format=s16le --rate=48000 --channels=1 2>/dev/null")
             .status == 0;
}

namespace {

std::vector<int16_t> samples_of(const std::string& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(le16_at(bytes, 2 * i));
  return samples;
}

// The recording holds a sound and, after its last loud sample, the monitor's silence for
// SETTLED_SAMPLES: what was played has arrived whole.
constexpr int LOUD = 1000;
constexpr size_t SETTLED_SAMPLES = RECORD_RATE / 10;
bool holds_a_whole_sound(const std::vector<int16_t>& samples) {
  for (size_t i = samples.size(); i-- > 0;)
    if (std::abs(int(samples[i])) > LOUD) return samples.size() - i > SETTLED_SAMPLES;
  return false;
}

}  // namespace

std::vector<int16_t> private_pulse_server::stop_recording() {
  // Whatever is still on its way to the recorder arrives first: the monitor goes on
  // delivering silence once the sound has ended. A recording that stays silent is given
  // up on after a generous deadline, and the test sees it silent.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10 * time_scale());
  while (std::chrono::steady_clock::now() < give_up &&
         !holds_a_whole_sound(samples_of(read_file(recording_))))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  end(&recorder_, SIGINT);  // parecord writes out what it holds on SIGINT
  return samples_of(read_file(recording_));
}

int dominant_frequency(const std::vector<int16_t>& samples) {
  double best_energy = 0;
  int best = 0;
  for (int hz = 50; hz <= 5000; hz += 10) {
    double re = 0, im = 0, w = 2 * M_PI * hz / RECORD_RATE;
    for (size_t i = 0; i < samples.size(); ++i) {
      re += samples[i] * std::cos(w * double(i));
      im += samples[i] * std::sin(w * double(i));
    }
    double energy = re * re + im * im;
    if (energy > best_energy) {
      best_energy = energy;
      best = hz;
    }
  }
  return best;
}
