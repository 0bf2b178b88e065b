// Presentation spaces (a handle bound to a window) and regions (lists of rectangles).
#include <algorithm>
#include <map>
#include <vector>

#include "os2/pmgpi.h"
#include "pm/pm_core.h"
#include "pm/pm_internal.h"

namespace {

std::map<HPS, HWND> spaces;
std::map<HRGN, std::vector<RECTL>> regions;

// Right and top edges are exclusive, so a rectangle with xLeft 5 and xRight 5 is empty.
bool empty(const RECTL& r) { return r.xRight <= r.xLeft || r.yTop <= r.yBottom; }

// The presentation space only has to be live; it is not compared with the one the region was
// created in.
std::vector<RECTL>* find_region(HPS hps, HRGN hrgn) {
  if (!spaces.count(hps)) return nullptr;
  auto it = regions.find(hrgn);
  return it == regions.end() ? nullptr : &it->second;
}

}  // namespace

void pm_regions_reset() {
  spaces.clear();
  regions.clear();
}

HPS WinGetPS(HWND hwnd) {
  if (hwnd != HWND_DESKTOP && !pm_find_window(hwnd)) return NULLHANDLE;
  HPS hps = pm_new_handle();
  spaces[hps] = hwnd;
  return hps;
}

BOOL WinReleasePS(HPS hps) { return spaces.erase(hps) ? TRUE : FALSE; }

// Fills a region that must already exist. RGN_ERROR means a bad handle, while RGN_NULL is a valid
// answer: nothing of the window is visible.
LONG WinQueryVisibleRegion(HWND hwnd, HRGN hrgn) {
  auto it = regions.find(hrgn);
  const pm_window* w = pm_find_window(hwnd);
  if (it == regions.end() || !w) return RGN_ERROR;
  pm_visible_rects(w, &it->second);
  switch (it->second.size()) {
    case 0: return RGN_NULL;
    case 1: return RGN_RECT;
    default: return RGN_COMPLEX;
  }
}

HRGN GpiCreateRegion(HPS hps, LONG lCount, PRECTL arclRectangles) {
  if (!spaces.count(hps) || lCount < 0 || (lCount > 0 && !arclRectangles)) return NULLHANDLE;
  std::vector<RECTL> rects;
  for (LONG i = 0; i < lCount; ++i) {
    // Empty rectangles are dropped, so a region made from lCount rectangles may hold fewer, or
    // none, and still gets a valid handle.
    if (!empty(arclRectangles[i])) rects.push_back(arclRectangles[i]);
  }
  HRGN hrgn = pm_new_handle();
  regions[hrgn] = std::move(rects);
  return hrgn;
}

BOOL GpiDestroyRegion(HPS hps, HRGN hrgn) {
  if (!find_region(hps, hrgn)) return FALSE;
  regions.erase(hrgn);
  return TRUE;
}

// Clips copies of the rectangles to the bound, sorts them in the wanted direction, then delivers
// the slice that ircStart and crc select. The region itself is unchanged.
BOOL GpiQueryRegionRects(HPS hps, HRGN hrgn, PRECTL prclBound, PRGNRECT ctl, PRECTL prclRect) {
  const std::vector<RECTL>* region = find_region(hps, hrgn);
  if (!region || !ctl || (ctl->crc > 0 && !prclRect)) return FALSE;
  if (ctl->ulDirection < RECTDIR_LFRT_TOPBOT || ctl->ulDirection > RECTDIR_RTLF_BOTTOP)
    return FALSE;

  std::vector<RECTL> rects;
  for (RECTL r : *region) {
    if (prclBound) {
      r.xLeft = std::max(r.xLeft, prclBound->xLeft);
      r.yBottom = std::max(r.yBottom, prclBound->yBottom);
      r.xRight = std::min(r.xRight, prclBound->xRight);
      r.yTop = std::min(r.yTop, prclBound->yTop);
      if (empty(r)) continue;
    }
    rects.push_back(r);
  }
  // Directions 1 and 2 go from the top down; 1 and 3 go from left to right.
  const bool top_first = ctl->ulDirection <= RECTDIR_RTLF_TOPBOT;
  const bool left_first =
      ctl->ulDirection == RECTDIR_LFRT_TOPBOT || ctl->ulDirection == RECTDIR_LFRT_BOTTOP;
  std::stable_sort(rects.begin(), rects.end(), [&](const RECTL& a, const RECTL& b) {
    // y points up, so the larger yTop is the higher rectangle. Only rectangles with equal top
    // edges are ordered by xLeft.
    if (a.yTop != b.yTop) return top_first ? a.yTop > b.yTop : a.yTop < b.yTop;
    return left_first ? a.xLeft < b.xLeft : a.xLeft > b.xLeft;
  });

  // With 5 rectangles, ircStart 3 and crc 4, start is 2 and n is 3. With ircStart 9, n is 0 and
  // the call still returns TRUE with crcReturned 0.
  size_t start = ctl->ircStart > 0 ? size_t(ctl->ircStart) - 1 : 0;
  size_t n = start < rects.size() ? std::min<size_t>(ctl->crc, rects.size() - start) : 0;
  // Clamping start keeps the iterator within the vector when ircStart lies past the last
  // rectangle.
  std::copy_n(rects.begin() + std::ptrdiff_t(std::min(start, rects.size())), n, prclRect);
  ctl->crcReturned = ULONG(n);
  return TRUE;
}
