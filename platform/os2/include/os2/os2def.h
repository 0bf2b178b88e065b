// Basic types of the windowing and control-program interfaces, declared by us with the
// widths the player relies on. Handles and message parameters are pointer-sized so that
// an address always fits; records read by value keep 32-bit fields.
#pragma once

#include <cstdint>

#include "fourcc/fourcc.h"

typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint8_t BYTE;
typedef char CHAR;
typedef const char* PCSZ;
typedef char* PSZ;
typedef uint32_t BOOL;
typedef uint32_t APIRET;
typedef void* PVOID;
typedef ULONG* PULONG;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

typedef uintptr_t LHANDLE;
typedef LHANDLE HWND;
typedef LHANDLE HAB;
typedef LHANDLE HMQ;
typedef LHANDLE HPS;
typedef LHANDLE HRGN;
typedef LHANDLE HMODULE;
typedef intptr_t MPARAM;
typedef intptr_t MRESULT;

constexpr LHANDLE NULLHANDLE = 0;

struct POINTL {
  LONG x;
  LONG y;
};

// Rectangles are inclusive-exclusive: xRight and yTop lie just outside.
struct RECTL {
  LONG xLeft;
  LONG yBottom;
  LONG xRight;
  LONG yTop;
};

#define MPFROMLONG(l) (static_cast<MPARAM>(static_cast<intptr_t>(static_cast<LONG>(l))))
#define MPFROM2SHORT(s1, s2)                                              \
  (static_cast<MPARAM>(                                                   \
      static_cast<intptr_t>(static_cast<ULONG>(static_cast<USHORT>(s1)) | \
                            (static_cast<ULONG>(static_cast<USHORT>(s2)) << 16))))
#define SHORT1FROMMP(mp) (static_cast<USHORT>(static_cast<uintptr_t>(mp) & 0xFFFF))
#define SHORT2FROMMP(mp) (static_cast<USHORT>((static_cast<uintptr_t>(mp) >> 16) & 0xFFFF))
#define LONGFROMMP(mp) (static_cast<LONG>(static_cast<intptr_t>(mp)))

typedef LONG* PLONG;
typedef POINTL* PPOINTL;
typedef RECTL* PRECTL;
typedef HWND* PHWND;
typedef ULONG ERRORID;

#define MPVOID (static_cast<MPARAM>(0))
#define MPFROMSHORT(s) (static_cast<MPARAM>(static_cast<intptr_t>(static_cast<USHORT>(s))))
#define MPFROMP(p) (static_cast<MPARAM>(reinterpret_cast<intptr_t>(p)))
#define PVOIDFROMMP(mp) (reinterpret_cast<void*>(static_cast<intptr_t>(mp)))
#define MRFROMLONG(l) (static_cast<MRESULT>(static_cast<intptr_t>(static_cast<LONG>(l))))
