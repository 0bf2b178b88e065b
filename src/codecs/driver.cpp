#include "codecs/driver.h"

#include "app/log.h"
#include "app/player_state.h"
#include "win32/kernel32.h"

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

int32_t driver_open(DWORD fccType, DWORD fccHandler, DWORD mode) {
  driver_handle = 0;
  HMODULE module = LoadLibraryA(player.driver_dll);
  if (!module) {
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
  driver_entry(0, handle, DRV_LOAD, 0, 0);
  driver_entry(0, handle, DRV_ENABLE, 0, 0);

  ICOPEN open{};
  open.dwSize = sizeof(ICOPEN);
  open.fccType = fccType;
  open.fccHandler = fccHandler;
  open.dwFlags = mode;
  uint8_t open_area[44] = {};
  LRESULT opened =
      driver_entry(id_argument(driver_id), handle, DRV_OPEN, reinterpret_cast<LPARAM>(open_area),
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
      driver_entry(id_argument(driver_id), OPEN_CODEC_HANDLE, message, lParam1, lParam2));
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
