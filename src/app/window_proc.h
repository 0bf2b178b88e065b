// The client window procedure, run by the message loop on the main thread.
// Exit (command 259) and closing the window post WM_QUIT; palette changes go to DIVE;
// every visible-region notification measures the client window's position, size and
// visible rectangles and sets the DIVE blitter up for them, with blitter_busy raised so
// that the playback thread skips frames meanwhile. The client is never painted here.
#pragma once

#include "os2/pmwin.h"

constexpr USHORT CMD_EXIT = 259;

MRESULT MyWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
