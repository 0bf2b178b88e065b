#include "codecs/driver.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/fatal.h"
#include "base/log.h"
#include "base/player_state.h"
#include "win32/kernel32.h"
#include "win32/module_guard.h"

DRIVERPROC driver_entry = nullptr;
int32_t driver_id = 0;
int32_t driver_handle = 0;

// Messages sent after opening carry this handle instead of driver_handle.
constexpr HDRVR OPEN_CODEC_HANDLE = 1;

// Driver ids travel as pointer-sized values; sign-extending gives the codec back exactly
// the value it returned from DRV_OPEN.
static DWORD_PTR id_argument(int32_t id) {
  return static_cast<DWORD_PTR>(static_cast<intptr_t>(id));
}

namespace {

// The module is foreign code: a crash or an exit() inside any call into it ends the player
// with status 1 and a log line naming the call (see module_guard.h).
const char* step_name(UINT message) {
  switch (message) {
    case DRV_LOAD: return "DRV_LOAD";
    case DRV_ENABLE: return "DRV_ENABLE";
    case DRV_OPEN: return "DRV_OPEN";
    case ICM_DECOMPRESS_GET_FORMAT: return "ICM_DECOMPRESS_GET_FORMAT";
    case ICM_DECOMPRESS_QUERY: return "ICM_DECOMPRESS_QUERY";
    case ICM_DECOMPRESS_BEGIN: return "ICM_DECOMPRESS_BEGIN";
    case ICM_DECOMPRESS: return "ICM_DECOMPRESS";
    case DRV_CLOSE: return "DRV_CLOSE";
    case DRV_DISABLE: return "DRV_DISABLE";
    case DRV_FREE: return "DRV_FREE";
    default: return "a codec message";
  }
}

uint64_t pixels(const BITMAPINFOHEADER* format) {
  return format ? uint64_t(std::abs(int64_t(format->biWidth))) *
                      uint64_t(std::abs(int64_t(format->biHeight)))
                : 0;
}

// What the call decodes, for the watchdog's bound on its processor time: the picture's pixels
// and the packet's bytes for a frame; the picture's pixels for the calls that take the
// stream's format (a decoder may set up its tables for that size).
uint64_t work_of(UINT message, LPARAM lParam1) {
  if (!lParam1) return 0;
  switch (message) {
    case ICM_DECOMPRESS: {
      const auto* request = reinterpret_cast<const ICDECOMPRESS*>(lParam1);
      const BITMAPINFOHEADER* in = request->lpbiInput;
      return pixels(request->lpbiOutput) + (in ? in->biSizeImage : 0);
    }
    case ICM_DECOMPRESS_QUERY:
    case ICM_DECOMPRESS_GET_FORMAT:
    case ICM_DECOMPRESS_BEGIN: return pixels(reinterpret_cast<const BITMAPINFOHEADER*>(lParam1));
    default: return 0;
  }
}

LRESULT guarded_call(DRIVERPROC entry, DWORD_PTR id, HDRVR handle, UINT message, LPARAM lParam1,
                     LPARAM lParam2) {
  module_guard_enter(step_name(message), work_of(message, lParam1));
  LRESULT result = entry(id, handle, message, lParam1, lParam2);
  module_guard_leave();
  return result;
}

// Prepares the guard for calls into `dll`; false, after logging why, when the watchdog that
// limits each call cannot be started (no call may then be made).
bool guard_calls_into(const char* dll) {
  char who[300];
  std::snprintf(who, sizeof who, "Codec %s", dll ? dll : "(null)");
  if (module_guard_prepare(who)) {
    module_guard_report_to(log_write_last);
    return true;
  }
  log_printf("Can't start the watchdog thread for codec %s\n", dll);
  return false;
}

// Loads `dll` under the guard (its constructors run inside the load) and finds its
// DriverProc: null when either fails. *loaded tells which.
DRIVERPROC load_entry(const char* dll, bool* loaded) {
  module_guard_enter("LoadLibrary", 0);
  HMODULE module = LoadLibraryA(dll);
  module_guard_leave();
  *loaded = module != 0;
  if (!module) {
    module_guard_forget();
    return nullptr;
  }
  return reinterpret_cast<DRIVERPROC>(GetProcAddress(module, "DriverProc"));
}

// DRV_LOAD, DRV_ENABLE (id 0, handle 0), then DRV_OPEN (id 1, handle 0, a zeroed 44-byte
// area and the ICOPEN record). DRV_OPEN's answer: the instance id, 0 for none.
int32_t open_instance(DRIVERPROC entry, DWORD fccType, DWORD fccHandler, DWORD mode) {
  const HDRVR handle = static_cast<HDRVR>(driver_handle);
  guarded_call(entry, 0, handle, DRV_LOAD, 0, 0);
  guarded_call(entry, 0, handle, DRV_ENABLE, 0, 0);

  ICOPEN open{};
  open.dwSize = sizeof(ICOPEN);
  open.fccType = fccType;
  open.fccHandler = fccHandler;
  open.dwFlags = mode;
  uint8_t open_area[44] = {};
  return static_cast<int32_t>(guarded_call(entry, id_argument(1), handle, DRV_OPEN,
                                           reinterpret_cast<LPARAM>(open_area),
                                           reinterpret_cast<LPARAM>(&open)));
}

}  // namespace

int32_t driver_open(DWORD fccType, DWORD fccHandler, DWORD mode) {
  driver_handle = 0;
  if (!guard_calls_into(player.driver_dll)) return 1;
  bool loaded = false;
  driver_entry = load_entry(player.driver_dll, &loaded);
  if (!loaded) {
    // The number is the module handle LoadLibrary gave, 0 whenever loading failed.
    log_printf("Error load codec %d!\n", 0);
    fatal_detail("%s", win32_load_error());
    return 1;
  }
  if (!driver_entry) {
    log_printf("Illegal or corrupt DLL!\n");
    fatal_detail("%s", win32_load_error());
    return 1;
  }
  driver_id = 1;
  driver_id = open_instance(driver_entry, fccType, fccHandler, mode);
  if (driver_id == 0) {
    // 0 is no instance: the codec cannot decode this type or handler.
    log_printf("Codec %s refused to open '%.4s' (DRV_OPEN returned 0)\n", player.driver_dll,
               fourcc_text(fccHandler));
    return 1;
  }
  log_printf("Successfully loaded codec %s, id %d\n", player.driver_dll, driver_id);
  return 0;
}

int32_t driver_send(UINT message, LPARAM lParam1, LPARAM lParam2) {
  return static_cast<int32_t>(guarded_call(driver_entry, id_argument(driver_id), OPEN_CODEC_HANDLE,
                                           message, lParam1, lParam2));
}

int32_t driver_query(const char* dll, DWORD fccType, DWORD fccHandler, DWORD mode,
                     const BITMAPINFOHEADER* format) {
  driver_handle = 0;
  if (!guard_calls_into(dll)) return 0;
  bool loaded = false;
  DRIVERPROC entry = load_entry(dll, &loaded);
  if (!entry) return 0;
  int32_t id = open_instance(entry, fccType, fccHandler, mode);
  int32_t answer = ICERR_UNSUPPORTED;
  const HDRVR handle = static_cast<HDRVR>(driver_handle);
  if (id != 0) {
    answer = static_cast<int32_t>(guarded_call(entry, id_argument(id), OPEN_CODEC_HANDLE,
                                               ICM_DECOMPRESS_QUERY,
                                               reinterpret_cast<LPARAM>(format), 0));
    guarded_call(entry, id_argument(id), OPEN_CODEC_HANDLE, DRV_CLOSE, 0, 0);
  }
  guarded_call(entry, 0, handle, DRV_DISABLE, 0, 0);
  guarded_call(entry, 0, handle, DRV_FREE, 0, 0);
  return answer == ICERR_OK ? 1 : 0;
}

int32_t driver_decompress(DWORD dwFlags, BITMAPINFOHEADER* lpbiInput, void* lpInput,
                          BITMAPINFOHEADER* lpbiOutput, void* lpOutput) {
  ICDECOMPRESS request{};
  request.dwFlags = dwFlags;
  request.lpbiInput = lpbiInput;
  request.lpInput = lpInput;
  request.lpbiOutput = lpbiOutput;
  request.lpOutput = lpOutput;
  request.ckid = 0;
  return driver_send(ICM_DECOMPRESS, reinterpret_cast<LPARAM>(&request),
                     static_cast<LPARAM>(sizeof(ICDECOMPRESS)));
}
