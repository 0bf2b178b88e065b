#include "fake_codec.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

static fake_codec_control_block control;

extern "C" void fake_codec_reset() {
  control = fake_codec_control_block{};
  control.script.open_result = 1;
}

extern "C" fake_codec_control_block* fake_codec_control() { return &control; }

namespace {

const char* log_path = nullptr;  // FAKE_CODEC_LOG

LONG env_number(const char* name) {
  const char* v = std::getenv(name);
  return v ? LONG(std::atol(v)) : 0;
}

// FAKE_CODEC_MISBEHAVE, read at load: the step (-1: the constructor, 0: none) and the fault.
long misbehave_step = 0;
std::string misbehave_how;

int64_t row_bytes(const BITMAPINFOHEADER& format) {
  return (int64_t(format.biWidth) * format.biBitCount + 31) / 32 * 4;
}

// The fault itself must happen: the sanitizer build would otherwise report the null store
// and end the process before the host sees a crash.
__attribute__((no_sanitize("undefined"))) void segv() {
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

// "thread_segv": a thread of the module's own faults as soon as the call that started it has
// returned, as a codec's decode-ahead thread would between two calls.
std::atomic<bool> in_call{false};

void start_faulting_thread() {
  static bool started = false;
  if (started) return;
  started = true;
  std::thread([] {
    while (in_call.load()) std::this_thread::yield();
    segv();
  }).detach();
}

// "smash": overwrites the executable's table of bound library functions (the one a lazy
// binding would also use), as a codec gone wild writes over memory, then faults. Where the
// table is read-only the first write faults already.
__attribute__((no_sanitize("address", "undefined"))) void smash_and_fault() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) -> int {
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
          auto* dyn = reinterpret_cast<ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
          uintptr_t table = 0;
          size_t entries = 3;
          for (; dyn->d_tag != DT_NULL; ++dyn) {
            if (dyn->d_tag == DT_PLTGOT) table = dyn->d_un.d_ptr;
            if (dyn->d_tag == DT_PLTRELSZ) entries += dyn->d_un.d_val / sizeof(ElfW(Rela));
          }
          if (table && table < info->dlpi_addr) table += info->dlpi_addr;
          auto* slots = reinterpret_cast<volatile uintptr_t*>(table);
          for (size_t k = 0; table && k < entries; ++k) slots[k] = 0x4141414141414141u;
        }
        return 1;  // the first object is the executable
      },
      nullptr);
  segv();
}

// "overrun": a decompression that writes 64 bytes past the picture it was asked for.
void overrun(LPARAM request_arg) {
  const ICDECOMPRESS& request = *reinterpret_cast<ICDECOMPRESS*>(request_arg);
  const BITMAPINFOHEADER& out = *request.lpbiOutput;
  int64_t bytes = row_bytes(out) * std::abs(out.biHeight);
  std::memset(static_cast<uint8_t*>(request.lpOutput) + bytes, 0x77, 64);
}

void misbehave(UINT message, LPARAM lParam1) {
  if (misbehave_how == "segv") segv();
  if (misbehave_how == "smash") smash_and_fault();
  if (misbehave_how == "overrun" && message == ICM_DECOMPRESS) overrun(lParam1);
  if (misbehave_how == "hang")
    for (;;) pause();
  if (misbehave_how == "spin")
    for (volatile unsigned n = 0;;) n = n + 1;
  if (misbehave_how == "thread_segv") start_faulting_thread();
  if (misbehave_how == "abort") std::abort();
  if (misbehave_how == "exit") std::exit(0);
}

// The file name this copy of the module was loaded from, without its folder.
std::string own_file_name() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&fake_codec_reset), &info) || !info.dli_fname) return "";
  std::string path = info.dli_fname;
  return path.substr(path.rfind('/') + 1);
}

// Whether a comma-separated list holds `name`.
bool listed(const char* list, const std::string& name) {
  if (!list) return false;
  std::string text = std::string(",") + list + ",";
  return text.find("," + name + ",") != std::string::npos;
}

void note_load(const std::string& name) {
  const char* path = std::getenv("FAKE_CODEC_LOADS");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", name.c_str());
    std::fclose(f);
  }
}

void read_misbehaviour(const std::string& name) {
  const char* setting = std::getenv("FAKE_CODEC_MISBEHAVE");
  if (!setting) return;
  const char* only = std::getenv("FAKE_CODEC_MISBEHAVE_ONLY");
  if (only && name != only) return;
  std::string text = setting;
  size_t colon = text.find(':');
  if (colon == std::string::npos) return;
  std::string step = text.substr(0, colon);
  misbehave_how = text.substr(colon + 1);
  misbehave_step = step == "load" ? -1 : std::strtol(step.c_str(), nullptr, 10);
}

struct reset_at_load {
  reset_at_load() {
    fake_codec_reset();
    control.script.width = env_number("FAKE_CODEC_WIDTH");
    control.script.height = env_number("FAKE_CODEC_HEIGHT");
    log_path = std::getenv("FAKE_CODEC_LOG");
    const std::string name = own_file_name();
    note_load(name);
    if (listed(std::getenv("FAKE_CODEC_REFUSE_QUERY"), name)) {
      control.script.fail_message = ICM_DECOMPRESS_QUERY;
      control.script.fail_result = ICERR_BADFORMAT;
    }
    read_misbehaviour(name);
    if (misbehave_step == -1) misbehave(0, 0);
  }
} reset_at_load_instance;

// Reads the whole input format, biSize bytes, as a codec that takes the format as a
// BITMAPINFO does, and keeps the bytes after the header in the record.
void read_input_format(const BITMAPINFOHEADER* in, fake_codec_message* m) {
  m->input = *in;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(in);
  int64_t extra = int64_t(in->biSize) - int64_t(sizeof(BITMAPINFOHEADER));
  m->input_extra_size = extra > 0 ? int32_t(extra) : 0;
  volatile uint8_t sum = 0;
  for (int64_t i = 0; i < extra; ++i) {
    uint8_t b = bytes[sizeof(BITMAPINFOHEADER) + size_t(i)];
    sum = uint8_t(sum + b);
    if (i < FAKE_CODEC_MAX_EXTRA) m->input_extra[i] = b;
  }
}

void log_message(const char* name, const fake_codec_message& m) {
  if (!log_path) return;
  FILE* f = std::fopen(log_path, "a");
  if (!f) return;
  std::fprintf(f, "%s biSize=%u biWidth=%d biHeight=%d biSizeImage=%u extra=", name,
               unsigned(m.input.biSize), int(m.input.biWidth), int(m.input.biHeight),
               unsigned(m.input.biSizeImage));
  for (int i = 0; i < m.input_extra_size && i < FAKE_CODEC_MAX_EXTRA; ++i)
    std::fprintf(f, "%02x", m.input_extra[i]);
  std::fprintf(f, "\n");
  std::fclose(f);
}

void propose_format(const BITMAPINFOHEADER& in, BITMAPINFOHEADER* out) {
  const fake_codec_script& s = control.script;
  out->biSize = sizeof(BITMAPINFOHEADER);
  out->biWidth = s.width ? s.width : in.biWidth;
  out->biHeight = s.height ? s.height : in.biHeight;
  out->biPlanes = 1;
  out->biBitCount = 24;
  out->biCompression = s.compression;
  out->biSizeImage = 0;
}

// Writes every row of the output format, as a codec producing a standard DIB does.
void fill_frame(const ICDECOMPRESS& request) {
  const BITMAPINFOHEADER& out = *request.lpbiOutput;
  int64_t bytes = row_bytes(out) * std::abs(out.biHeight);
  std::memset(request.lpOutput, 0x5A, size_t(bytes));
}

}  // namespace

extern "C" LRESULT DriverProc(DWORD_PTR dwDriverId, HDRVR hDriver, UINT uMsg, LPARAM lParam1,
                              LPARAM lParam2) {
  fake_codec_message* m = nullptr;
  if (control.count < FAKE_CODEC_MAX_MESSAGES) m = &control.messages[control.count];
  ++control.count;
  fake_codec_message scratch{};
  if (!m) m = &scratch;
  *m = fake_codec_message{};
  m->driver_id = dwDriverId;
  m->driver_handle = hDriver;
  m->message = uMsg;
  m->lParam1 = lParam1;
  m->lParam2 = lParam2;
  in_call.store(true);
  struct leaving {
    ~leaving() { in_call.store(false); }
  } on_return;
  if (misbehave_step > 0 && uMsg == UINT(misbehave_step)) misbehave(uMsg, lParam1);

  switch (uMsg) {
    case DRV_OPEN:
      if (lParam1) std::memcpy(m->open_area, reinterpret_cast<void*>(lParam1), sizeof m->open_area);
      if (lParam2) m->open = *reinterpret_cast<ICOPEN*>(lParam2);
      break;
    case ICM_DECOMPRESS_GET_FORMAT:
    case ICM_DECOMPRESS_QUERY:
    case ICM_DECOMPRESS_BEGIN:
      read_input_format(reinterpret_cast<BITMAPINFOHEADER*>(lParam1), m);
      // A query may come without an output format: can the input be decoded at all?
      if (lParam2) m->output = *reinterpret_cast<BITMAPINFOHEADER*>(lParam2);
      log_message(uMsg == ICM_DECOMPRESS_GET_FORMAT ? "GET_FORMAT"
                  : uMsg == ICM_DECOMPRESS_QUERY    ? "QUERY"
                                                    : "BEGIN",
                  *m);
      break;
    case ICM_DECOMPRESS:
      m->decompress = *reinterpret_cast<ICDECOMPRESS*>(lParam1);
      read_input_format(m->decompress.lpbiInput, m);
      m->output = *m->decompress.lpbiOutput;
      log_message("DECOMPRESS", *m);
      break;
    default: break;
  }

  if (control.script.fail_message && uMsg == control.script.fail_message)
    return control.script.fail_result;
  if (misbehave_step > 0 && uMsg == UINT(misbehave_step)) {
    static int calls = 0;
    if (misbehave_how == "fail" || (misbehave_how == "fail_first" && calls++ == 0))
      return ICERR_ERROR;
  }
  switch (uMsg) {
    case DRV_OPEN: return control.script.open_result;
    case ICM_DECOMPRESS_GET_FORMAT:
      propose_format(m->input, reinterpret_cast<BITMAPINFOHEADER*>(lParam2));
      return ICERR_OK;
    case ICM_DECOMPRESS: {
      const fake_codec_script& s = control.script;
      int call = control.decompress_calls++;
      int scripted = s.decompress_answer_count < FAKE_CODEC_MAX_ANSWERS ? s.decompress_answer_count
                                                                        : FAKE_CODEC_MAX_ANSWERS;
      LRESULT answer = call < scripted ? s.decompress_answers[call] : ICERR_OK;
      if (answer == ICERR_OK) fill_frame(m->decompress);
      return answer;
    }
    default: return ICERR_OK;
  }
}
