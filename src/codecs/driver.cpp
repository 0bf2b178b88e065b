#include "codecs/driver.h"

#include <cstdio>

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
    default: return "a codec message";
  }
}

LRESULT guarded_call(DWORD_PTR id, HDRVR handle, UINT message, LPARAM lParam1, LPARAM lParam2) {
  module_guard_enter(step_name(message));
  LRESULT result = driver_entry(id, handle, message, lParam1, lParam2);
  module_guard_leave();
  return result;
}

}  // namespace

int32_t driver_open(DWORD fccType, DWORD fccHandler, DWORD mode) {
  driver_handle = 0;
  char who[300];
  std::snprintf(who, sizeof who, "Codec %s", player.driver_dll ? player.driver_dll : "(null)");
  if (!module_guard_prepare(LOG_FILE_NAME, who)) {
    log_printf("Can't start the watchdog thread for codec %s\n", player.driver_dll);
    return 1;
  }
  module_guard_enter("LoadLibrary");  // the module's constructors run inside the load
  HMODULE module = LoadLibraryA(player.driver_dll);
  module_guard_leave();
  if (!module) {
    module_guard_forget();
    log_printf("Error load codec %d!\n", static_cast<int32_t>(module));
    return 1;
  }
  driver_entry = reinterpret_cast<DRIVERPROC>(GetProcAddress(module, "DriverProc"));
  if (!driver_entry) {
    log_printf("Illegal or corrupt DLL!\n");
    return 1;
  }
  driver_id = 1;

  const HDRVR handle = static_cast<HDRVR>(driver_handle);
  guarded_call(0, handle, DRV_LOAD, 0, 0);
  guarded_call(0, handle, DRV_ENABLE, 0, 0);

  ICOPEN open{};
  open.dwSize = sizeof(ICOPEN);
  open.fccType = fccType;
  open.fccHandler = fccHandler;
  open.dwFlags = mode;
  uint8_t open_area[44] = {};
  LRESULT opened =
      guarded_call(id_argument(driver_id), handle, DRV_OPEN, reinterpret_cast<LPARAM>(open_area),
                   reinterpret_cast<LPARAM>(&open));
  driver_id = static_cast<int32_t>(opened);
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
  return static_cast<int32_t>(
      guarded_call(id_argument(driver_id), OPEN_CODEC_HANDLE, message, lParam1, lParam2));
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
