// DIVE: the direct video interface, here a software blitter over the virtual screen
// (platform/common/include/common/screen.h). Callers: start-up (caps, open, close), the
// window procedure (blitter set-up, palette) on the main thread, and the frame output
// (buffers, blits) on the playback thread.
//
// Contract:
// - Every operation returns DIVE_SUCCESS (0) or one of the DIVE_ERR_* codes below; a
//   closed or unknown instance, an unknown buffer or a bad argument is refused with a
//   code, never a crash.
// - Any thread may call any operation. Each instance has its own lock, held for the whole
//   of one call, so a call never sees another thread's half-done work on that instance.
// - Image buffers belong to their instance. Buffer memory given by the caller is used in
//   place and stays the caller's; memory DIVE allocates is DIVE's, its contents undefined
//   until written, and is recycled through a small per-instance cache (allocating and
//   freeing the same sizes every frame costs no heap traffic).
// - Image memory is top-down: the first line in memory is the top of the picture.
// - Blitting: DiveSetupBlitter copies the record (and the visible rectangles); following
//   DiveBlitImage calls use that copy. The source rectangle (ulSrcPosX/Y from the first
//   line in memory, ulSrcWidth x ulSrcHeight) is stretched by nearest neighbour to
//   ulDstWidth x ulDstHeight: destination column i takes source column
//   ulSrcPosX + ((2i+1) * ulSrcWidth) / (2 * ulDstWidth), rows likewise; with fInvert the
//   rows are taken bottom to top (destination row j from the top takes source row
//   ulSrcHeight-1-map(j)). Destination coordinates have y up, as PM's: the picture's
//   lower-left corner is (lDstPosX, lDstPosY) in a window whose lower-left corner is
//   (lScreenPosX, lScreenPosY) on the screen (y from the bottom of the screen) for buffer
//   DIVE_BUFFER_SCREEN, or the lower-left corner of the destination image buffer (the
//   screen position is then not used). pVisDstRects (ulNumDstRects of them, window
//   coordinates) clip the picture; with none nothing is drawn. Nothing outside the
//   destination is ever touched.
// - Colour formats: sources R565, R555, BGR3, BGR4, LUT8 (through the instance's
//   palette), YUY2; destinations R565, R555, BGR3, BGR4, LUT8. FOURCC_SCRN (0) names the
//   screen's format. The source buffer's format must be the set-up's source format and an
//   image destination's format the set-up's destination format (DIVE_ERR_INVALID_CONVERSION
//   otherwise). Narrowing truncates (8 bits to 5 keeps the top 5); widening replicates the
//   top bits (5 bits v to 8: v<<3 | v>>2). BGR4 is written with 0 in its fourth byte.
//   YUY2 is BT.601 limited range in 8-bit fixed point: C = Y-16, D = U-128, E = V-128,
//   R = clamp((298C + 409E + 128) >> 8), G = clamp((298C - 100D - 208E + 128) >> 8),
//   B = clamp((298C + 516D + 128) >> 8).
// - LUT8 destinations: each colour goes to the palette entry nearest (squared distance,
//   lowest index on ties) to the centre of its 5-5-5 cell, (v & ~7) + 4 per channel. With
//   ulDitherType 1 a 2 x 2 ordered dither is added first: offsets -19, +6 (even rows, even
//   and odd columns) and +19, -6 (odd rows), by destination pixel position, the same on all
//   three channels, clamped to 0..255 (the amplitude of the default palette's colour-cube
//   step of 51). The palette is the instance's: the screen's at DiveOpen, replaced by
//   DiveSetDestinationPalette.
// - A blit that fills the whole of an image of DIVE's memory, with neither side LUT8, may be
//   drawn later: when a call needs the image's pixels (an access, a blit from it into an
//   image, a blit into it) or when its source is accessed, blitted into or freed, whichever
//   comes first. A blit of that image to the screen in the screen's own format draws straight
//   from the first blit's source, so the screen gets in one pass what the two blits would
//   draw. So the caller keeps the source unchanged until then, as the frame output does. Once
//   the image has been shown that way, freeing the source leaves the image's memory as it
//   was: the frame output frees the frame and then the image, which it never reads.
// - DiveSetupBlitter(h, NULL) switches blitting off: until the next set-up, DiveBlitImage
//   returns DIVE_ERR_BLITTER_NOT_SETUP (as it does before the first set-up). A refused
//   record switches blitting off too, so no blit runs on a stale set-up. A set-up with a
//   zero source or destination size is valid and its blits draw nothing.
// - A blit to the screen marks the touched area changed (screen_mark_changed) and, with
//   MORAVEL_TRACE, traces one line when it wrote at least one pixel:
//     "frame shown x=%d y=%d cx=%u cy=%u\n"
//   with the picture's lower-left corner on the screen in PM coordinates
//   (lScreenPosX + lDstPosX, lScreenPosY + lDstPosY) and its size ulDstWidth x ulDstHeight.
#pragma once

#include "os2/os2def.h"

typedef ULONG HDIVE;

constexpr FOURCC FOURCC_SCRN = 0;
constexpr FOURCC FOURCC_R565 = 0x35363552;  // "R565": 16-bit, red in the top 5 bits
constexpr FOURCC FOURCC_R555 = 0x35353552;  // "R555": 15-bit, top bit unused
constexpr FOURCC FOURCC_BGR3 = 0x33524742;  // "BGR3": blue, green, red bytes
constexpr FOURCC FOURCC_BGR4 = 0x34524742;  // "BGR4": blue, green, red, unused bytes
constexpr FOURCC FOURCC_LUT8 = 0x3854554C;  // "LUT8": palette index
// FOURCC_YUY2 ("YUY2": Y0 U Y1 V per pixel pair) comes with os2def.h, from fourcc/fourcc.h.

constexpr ULONG DIVE_BUFFER_SCREEN = 0;

constexpr ULONG DIVE_SUCCESS = 0;
constexpr ULONG DIVE_ERR_INVALID_INSTANCE = 0x1001;  // unknown or closed instance
constexpr ULONG DIVE_ERR_TOO_MANY_INSTANCES = 0x1002;
constexpr ULONG DIVE_ERR_INSUFFICIENT_LENGTH = 0x1003;  // ulStructLen too small
constexpr ULONG DIVE_ERR_INVALID_ARGUMENT = 0x1004;     // null pointer, buffer 0 as source, ...
constexpr ULONG DIVE_ERR_INVALID_FORMAT = 0x1005;       // colour format not handled
constexpr ULONG DIVE_ERR_INVALID_CONVERSION = 0x1006;   // buffer format differs from the set-up
constexpr ULONG DIVE_ERR_INVALID_SIZE = 0x1007;         // zero or too large width/height
constexpr ULONG DIVE_ERR_INVALID_LINESIZE = 0x1008;     // line size below width x pixel size
constexpr ULONG DIVE_ERR_ALLOCATION_ERROR = 0x1009;
constexpr ULONG DIVE_ERR_INVALID_BUFFER_NUMBER = 0x100A;
constexpr ULONG DIVE_ERR_BUFFER_ALREADY_ACCESSED = 0x100B;
constexpr ULONG DIVE_ERR_BUFFER_NOT_ACCESSED = 0x100C;
constexpr ULONG DIVE_ERR_BLITTER_NOT_SETUP = 0x100D;    // no set-up, or switched off
constexpr ULONG DIVE_ERR_INVALID_SOURCE_RECT = 0x100E;  // source rectangle outside the buffer
constexpr ULONG DIVE_ERR_NO_SCREEN = 0x100F;            // off-screen instance blitting to 0
constexpr ULONG DIVE_ERR_INVALID_PALETTE = 0x1010;      // entries beyond 256

// Largest width or height of an image buffer, source or destination rectangle, and the
// most visible rectangles one set-up may carry.
constexpr ULONG DIVE_MAX_DIMENSION = 32768;
constexpr ULONG DIVE_MAX_DST_RECTS = 4096;

// Blitter set-up. ulStructLen is sizeof(SETUP_BLITTER) (68 on a 32-bit build);
// pVisDstRects is pointer-sized.
struct SETUP_BLITTER {
  ULONG ulStructLen;
  ULONG fInvert;
  FOURCC fccSrcColorFormat;
  ULONG ulSrcWidth;
  ULONG ulSrcHeight;
  ULONG ulSrcPosX;
  ULONG ulSrcPosY;
  ULONG ulDitherType;
  FOURCC fccDstColorFormat;
  ULONG ulDstWidth;
  ULONG ulDstHeight;
  LONG lDstPosX;
  LONG lDstPosY;
  LONG lScreenPosX;
  LONG lScreenPosY;
  ULONG ulNumDstRects;
  RECTL* pVisDstRects;
};
typedef SETUP_BLITTER* PSETUP_BLITTER;

// Display capabilities. ulStructLen must be at least sizeof(DIVE_CAPS) (56 on a 32-bit
// build). DiveQueryCaps writes the supported formats as FOURCCs into pFormatData, the
// ulInputFormats source formats first, then the ulOutputFormats destination formats, as
// many whole FOURCCs as ulFormatLength bytes hold; ulFormatLength is left as given.
struct DIVE_CAPS {
  ULONG ulStructLen;
  ULONG ulPlaneCount;
  BOOL fScreenDirect;  // FALSE: the screen is reached only through blits
  BOOL fBankSwitched;
  ULONG ulDepth;  // 8, 15, 16, 24 or 32
  ULONG ulHorizontalResolution;
  ULONG ulVerticalResolution;
  ULONG ulScanLineBytes;
  FOURCC fccColorEncoding;
  ULONG ulApertureSize;
  ULONG ulInputFormats;
  ULONG ulOutputFormats;
  ULONG ulFormatLength;
  PVOID pFormatData;
};
typedef DIVE_CAPS* PDIVE_CAPS;

// ulPlaneBufNum must be DIVE_BUFFER_SCREEN.
ULONG DiveQueryCaps(PDIVE_CAPS pDiveCaps, ULONG ulPlaneBufNum);
// A screen instance (fNonScreenInstance FALSE) may blit to DIVE_BUFFER_SCREEN. There is no
// direct frame-buffer access: a non-null ppFrameBuffer (a void**) receives NULL.
ULONG DiveOpen(HDIVE* phDiveInst, BOOL fNonScreenInstance, PVOID ppFrameBuffer);
// Frees the instance's buffers (DIVE's memory; the caller's stays the caller's). The handle
// is never valid again.
ULONG DiveClose(HDIVE hDiveInst);
ULONG DiveSetupBlitter(HDIVE hDiveInst, PSETUP_BLITTER pSetupBlitter);
// fccColorSpace FOURCC_SCRN means the screen's format. ulLineSizeBytes 0 means width x pixel
// size rounded up to 4 bytes (YUY2: pixel pairs of 4 bytes). pbImageBuffer NULL makes DIVE
// allocate; else that memory (ulHeight lines of the line size) is used in place.
ULONG DiveAllocImageBuffer(HDIVE hDiveInst, PULONG pulBufferNumber, FOURCC fccColorSpace,
                           ULONG ulWidth, ULONG ulHeight, ULONG ulLineSizeBytes,
                           BYTE* pbImageBuffer);
ULONG DiveFreeImageBuffer(HDIVE hDiveInst, ULONG ulBufferNumber);
// Gives the buffer's address, line size and line count (any pointer may be NULL). A buffer
// is accessed once at a time: a second begin, or an end without a begin, is refused.
ULONG DiveBeginImageBufferAccess(HDIVE hDiveInst, ULONG ulBufferNumber, BYTE** ppbImageBuffer,
                                 PULONG pulBufferScanLineBytes, PULONG pulBufferScanLines);
ULONG DiveEndImageBufferAccess(HDIVE hDiveInst, ULONG ulBufferNumber);
// ulDstBufNumber DIVE_BUFFER_SCREEN is the screen. Source and destination differ.
ULONG DiveBlitImage(HDIVE hDiveInst, ULONG ulSrcBufNumber, ULONG ulDstBufNumber);
// pbRGB2Entries: ulNumEntries entries of 4 bytes (blue, green, red, unused) for palette
// indices from ulStartIndex on. Count 0 (or no table) takes the screen's current palette.
ULONG DiveSetDestinationPalette(HDIVE hDiveInst, ULONG ulStartIndex, ULONG ulNumEntries,
                                BYTE* pbRGB2Entries);
