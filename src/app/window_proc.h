// The client window procedure, run by the message loop on the main thread.
// Exit (CMD_EXIT, the menu item's command) and closing the window post WM_QUIT; palette changes go
// to DIVE; every visible-region notification measures the client window's position, size and
// visible rectangles and sets the DIVE blitter up for them, with blitter_busy raised so
// that the playback thread skips frames meanwhile. WM_CHAR's space pauses or resumes a
// paced movie, '.' and the right arrow step it (playback/pacing.h). The client is never
// painted here.
#pragma once

#include "os2/pmwin.h"

// The command of the File menu's Exit item (resources.cpp builds the menu with it).
constexpr USHORT CMD_EXIT = 259;

MRESULT MyWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
