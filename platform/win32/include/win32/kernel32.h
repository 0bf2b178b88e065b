// The Win32 loader stand-in: loads codec modules by file name and looks up their exports.
// Codec modules are native shared objects exporting extern "C" DriverProc.
//
// LoadLibraryA(name) finds the file by its bare name, case-insensitively, in the codec
// directories: each folder of MORAVEL_CODEC_PATH (a colon-separated list) when that is set
// and not empty; otherwise the "codecs" folder beside the executable and "lib/moravel/codecs"
// beside its bin/ folder (an installed tree), each when it exists, then the codec folder
// configured at build time. A name that is null, empty, holds a
// path separator ('/' or '\\') or contains ".." is refused. The module is loaded with every
// symbol bound at once and kept private to its handle. Result: the module handle, 0 when the
// module cannot be found or loaded. Modules are never unloaded.
//
// GetProcAddress(module, name): the address of the module's export, null when there is none
// or the handle is 0.
//
// Any thread; each call is independent of the others.
#pragma once

#include <cstdint>

typedef uintptr_t HMODULE;
typedef const char* LPCSTR;
// Any function: cast to the export's real type (void (*)() casts without warnings).
typedef void (*FARPROC)();

HMODULE LoadLibraryA(LPCSTR lpLibFileName);
FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

// Why this thread's last LoadLibraryA or GetProcAddress that failed did so, for people: the
// folders searched, or the loader's message with the module's path. "" before any failure.
const char* win32_load_error();
