// The codec driver host: loads the video codec module named by player.driver_dll, finds its
// DriverProc and talks to it with the Video for Windows driver and codec messages. One
// codec is open per run and it is never closed.
//
// Calls come from the playback thread only (the decoder set-up, then once per frame);
// nothing is locked. The state below is process-wide, zero at start, written only here.
#pragma once

#include <cstdint>

#include "win32/vfw.h"

extern DRIVERPROC driver_entry;  // the module's DriverProc; null until found
extern int32_t driver_id;        // 1 while opening, then the instance id DRV_OPEN returned
extern int32_t driver_handle;    // handle sent with the opening messages: always 0

// Loads player.driver_dll, looks up "DriverProc", sends DRV_LOAD and DRV_ENABLE (id 0,
// handle 0) and DRV_OPEN (id 1, handle 0, a zeroed 44-byte area and an ICOPEN record of
// fccType, fccHandler and mode). Returns 0 when the codec is open; 1 after logging why
// not: the module cannot be loaded, it has no DriverProc, or DRV_OPEN answered 0 (the
// codec refuses the type or handler).
int32_t driver_open(DWORD fccType, DWORD fccHandler, DWORD mode);

// Sends one message to the open codec with driver_id and handle 1; returns the codec's
// 32-bit result unchanged (ICERR_OK, 0, for success). Only after a successful driver_open.
int32_t driver_send(UINT message, LPARAM lParam1, LPARAM lParam2);

// ICM_DECOMPRESS of one frame: an ICDECOMPRESS record of the arguments (ckid 0) and its
// size as lParam2. Returns the codec's result. The codec writes the picture to lpOutput.
int32_t driver_decompress(DWORD dwFlags, BITMAPINFOHEADER* lpbiInput, void* lpInput,
                          BITMAPINFOHEADER* lpbiOutput, void* lpOutput);

// Asks the module `dll` whether it decodes `format`, as a host that looks for a codec does,
// logging nothing: loads it, finds DriverProc, sends DRV_LOAD, DRV_ENABLE and DRV_OPEN as
// driver_open does, then ICM_DECOMPRESS_QUERY with `format` and no output format, DRV_CLOSE,
// DRV_DISABLE and DRV_FREE (the module stays loaded). Returns 1 when DRV_OPEN gave an
// instance and the query answered ICERR_OK, else 0. A crash or exit() in the module ends
// the player as in every other call (win32/module_guard.h). Leaves driver_entry and
// driver_id alone.
int32_t driver_query(const char* dll, DWORD fccType, DWORD fccHandler, DWORD mode,
                     const BITMAPINFOHEADER* format);
