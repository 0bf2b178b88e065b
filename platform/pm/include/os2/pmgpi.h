// The graphics side of the windowing system (PMGPI): regions and their rectangles.
// Regions are sets of non-overlapping rectangles in the coordinates of the presentation
// space they were made in (PM's, y up). Same thread rules as pmwin.h.
#pragma once

#include "os2/os2def.h"

constexpr ULONG RECTDIR_LFRT_TOPBOT = 1;  // left to right, top to bottom
constexpr ULONG RECTDIR_RTLF_TOPBOT = 2;
constexpr ULONG RECTDIR_LFRT_BOTTOP = 3;
constexpr ULONG RECTDIR_RTLF_BOTTOP = 4;

struct RGNRECT {
  ULONG ircStart;     // first rectangle wanted, counted from 1 (0 is taken as 1)
  ULONG crc;          // room in the output array
  ULONG crcReturned;  // rectangles delivered
  ULONG ulDirection;  // RECTDIR_*
};
typedef RGNRECT* PRGNRECT;

// A region of lCount rectangles (0: empty). Returns NULLHANDLE on failure.
HRGN GpiCreateRegion(HPS hps, LONG lCount, PRECTL arclRectangles);
BOOL GpiDestroyRegion(HPS hps, HRGN hrgn);
// Copies up to crc rectangles, from ircStart on, in ulDirection order, into prclRect;
// with prclBound, only the parts inside that rectangle. FALSE for a bad handle or record.
BOOL GpiQueryRegionRects(HPS hps, HRGN hrgn, PRECTL prclBound, PRGNRECT prgnrcControl,
                         PRECTL prclRect);
