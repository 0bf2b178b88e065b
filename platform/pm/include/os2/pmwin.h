// The window side of the windowing system (PMWIN): anchor block, one message queue,
// window classes, standard frame windows with menu and icon resources, system values,
// window positions, visible-region notification, messages and presentation spaces.
//
// Threads: every call except WinPostMsg belongs to the thread that called WinInitialize
// (the PM thread); WinPostMsg may be called from any thread and wakes a waiting WinGetMsg.
// The display backend is chosen once, at WinInitialize, by MORAVEL_DISPLAY ("gtk", the
// default, or "headless"); see platform/pm/internal/pm/pm_backend.h.
//
// Coordinates are PM's: y points up, a window's position is its lower-left corner
// relative to its parent (the desktop for a frame, the frame for its client).
//
// Observable behaviour for tests (MORAVEL_TRACE=FILE, one line each):
//   window created title='T' x=X y=Y cx=CX cy=CY       (WinCreateStdWindow, frame geometry)
//   window pos title='T' x=X y=Y cx=CX cy=CY client_cx=W client_cy=H   (WinSetWindowPos)
//   dispatch hwnd=0xH msg=0xMMMM mp1=0xP mp2=0xQ        (every call of a client procedure)
// MORAVEL_SCREEN_DUMP=FILE: when a frame is destroyed (WinDestroyWindow), the part of the
// virtual screen under its client window is written to FILE as a binary PPM.
#pragma once

#include "os2/os2def.h"

typedef MRESULT (*PFNWP)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Special window handles.
constexpr HWND HWND_DESKTOP = 1;
constexpr HWND HWND_OBJECT = 2;
constexpr HWND HWND_TOP = 3;
constexpr HWND HWND_BOTTOM = 4;

// Messages.
constexpr ULONG WM_NULL = 0x0000;
constexpr ULONG WM_CREATE = 0x0001;
constexpr ULONG WM_DESTROY = 0x0002;
constexpr ULONG WM_SHOW = 0x0005;
constexpr ULONG WM_MOVE = 0x0006;
constexpr ULONG WM_SIZE = 0x0007;
constexpr ULONG WM_COMMAND = 0x0020;
constexpr ULONG WM_SYSCOMMAND = 0x0021;
constexpr ULONG WM_PAINT = 0x0023;
constexpr ULONG WM_CLOSE = 0x0029;
constexpr ULONG WM_QUIT = 0x002A;
constexpr ULONG WM_REALIZEPALETTE = 0x005E;
constexpr ULONG WM_CHAR = 0x007A;
constexpr ULONG WM_VRNDISABLED = 0x007E;
constexpr ULONG WM_VRNENABLED = 0x007F;
constexpr ULONG WM_USER = 0x1000;

// WM_CHAR: mp1's low word holds KC_* flags; mp2's low word the character (with KC_CHAR),
// its high word the virtual key (with KC_VIRTUALKEY).
constexpr USHORT KC_CHAR = 0x0001;
constexpr USHORT KC_VIRTUALKEY = 0x0002;
constexpr USHORT VK_RIGHT = 0x0016;

// Sources of WM_COMMAND (low word of mp2).
constexpr USHORT CMDSRC_PUSHBUTTON = 1;
constexpr USHORT CMDSRC_MENU = 2;
constexpr USHORT CMDSRC_OTHER = 0;

// Window styles.
constexpr ULONG WS_VISIBLE = 0x80000000;
constexpr ULONG WS_DISABLED = 0x40000000;
constexpr ULONG WS_CLIPCHILDREN = 0x20000000;
constexpr ULONG WS_CLIPSIBLINGS = 0x10000000;
constexpr ULONG WS_PARENTCLIP = 0x08000000;
constexpr ULONG WS_SAVEBITS = 0x04000000;
constexpr ULONG WS_SYNCPAINT = 0x02000000;

// Frame creation flags.
constexpr ULONG FCF_TITLEBAR = 0x00000001;
constexpr ULONG FCF_SYSMENU = 0x00000002;
constexpr ULONG FCF_MENU = 0x00000004;
constexpr ULONG FCF_SIZEBORDER = 0x00000008;
constexpr ULONG FCF_MINBUTTON = 0x00000010;
constexpr ULONG FCF_MAXBUTTON = 0x00000020;
constexpr ULONG FCF_MINMAX = 0x00000030;
constexpr ULONG FCF_VERTSCROLL = 0x00000040;
constexpr ULONG FCF_HORZSCROLL = 0x00000080;
constexpr ULONG FCF_DLGBORDER = 0x00000100;
constexpr ULONG FCF_BORDER = 0x00000200;
constexpr ULONG FCF_SHELLPOSITION = 0x00000400;
constexpr ULONG FCF_TASKLIST = 0x00000800;
constexpr ULONG FCF_NOBYTEALIGN = 0x00001000;
constexpr ULONG FCF_NOMOVEWITHOWNER = 0x00002000;
constexpr ULONG FCF_ICON = 0x00004000;
constexpr ULONG FCF_ACCELTABLE = 0x00008000;
constexpr ULONG FCF_STANDARD = 0x0000CC3F;

// WinSetWindowPos flags.
constexpr ULONG SWP_SIZE = 0x0001;
constexpr ULONG SWP_MOVE = 0x0002;
constexpr ULONG SWP_ZORDER = 0x0004;
constexpr ULONG SWP_SHOW = 0x0008;
constexpr ULONG SWP_HIDE = 0x0010;
constexpr ULONG SWP_NOREDRAW = 0x0020;
constexpr ULONG SWP_NOADJUST = 0x0040;
constexpr ULONG SWP_ACTIVATE = 0x0080;
constexpr ULONG SWP_DEACTIVATE = 0x0100;
constexpr ULONG SWP_MINIMIZE = 0x0400;
constexpr ULONG SWP_MAXIMIZE = 0x0800;
constexpr ULONG SWP_RESTORE = 0x1000;

// System values.
constexpr LONG SV_CXSCREEN = 20;
constexpr LONG SV_CYSCREEN = 21;
constexpr LONG SV_CXSIZEBORDER = 4;
constexpr LONG SV_CYSIZEBORDER = 5;
constexpr LONG SV_CYTITLEBAR = 30;
constexpr LONG SV_CYMENU = 35;

// Resource types and menu item styles.
constexpr ULONG RT_POINTER = 1;
constexpr ULONG RT_BITMAP = 2;
constexpr ULONG RT_MENU = 3;
constexpr USHORT MIS_TEXT = 0x0001;
constexpr USHORT MIS_SEPARATOR = 0x0004;
constexpr USHORT MIS_SUBMENU = 0x0010;

// Results of WinQueryVisibleRegion (region complexity).
constexpr LONG RGN_ERROR = 0;
constexpr LONG RGN_NULL = 1;
constexpr LONG RGN_RECT = 2;
constexpr LONG RGN_COMPLEX = 3;

struct QMSG {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
  ULONG time;  // milliseconds since WinInitialize
  POINTL ptl;
  ULONG reserved;
};
typedef QMSG* PQMSG;

struct SWP {
  ULONG fl;
  LONG cy;
  LONG cx;
  LONG y;
  LONG x;
  HWND hwndInsertBehind;
  HWND hwnd;
  ULONG ulReserved1;
  ULONG ulReserved2;
};
typedef SWP* PSWP;

// Anchor block and queue. WinInitialize opens the display backend (a gtk backend that
// cannot open a display ends the process with status 1 after one line on stderr). It
// returns NULLHANDLE when the thread that turns the closing signals into WM_CLOSE cannot
// be started.
HAB WinInitialize(ULONG flOptions);
BOOL WinTerminate(HAB hab);
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
BOOL WinDestroyMsgQueue(HMQ hmq);

BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle,
                      ULONG cbWindowData);

// Creates a frame and its client of the registered class. With FCF_MENU and FCF_ICON the
// menu (RT_MENU) and icon (RT_POINTER) with id idResources come from the executable's
// resource table (platform/pm/include/pm/pm_resource.h); a missing resource leaves that part out.
HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG styleClient, HMODULE hmod, ULONG idResources,
                        PHWND phwndClient);
BOOL WinDestroyWindow(HWND hwnd);

LONG WinQuerySysValue(HWND hwndDesktop, LONG iSysValue);
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp);
BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL prgptl, LONG cwpt);

// While on, every move, resize, map, unmap, iconify or visibility change of the window
// posts it a WM_VRNENABLED (at most one is queued at a time).
BOOL WinSetVisibleRegionNotify(HWND hwnd, BOOL fEnable);

// Messages. A message posted to a frame is handled by the frame: WM_VRNENABLED,
// WM_COMMAND and WM_CLOSE are passed on to its client. WinGetMsg returns FALSE for
// WM_QUIT, TRUE for any other message.
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast);
MRESULT WinDispatchMsg(HAB hab, PQMSG pqmsg);
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Presentation spaces (only as the handle regions are made in) and the visible region:
// the client rectangle within the screen, in window coordinates; empty while the window
// is hidden, unmapped, iconified or fully obscured.
HPS WinGetPS(HWND hwnd);
BOOL WinReleasePS(HPS hps);
LONG WinQueryVisibleRegion(HWND hwnd, HRGN hrgn);
