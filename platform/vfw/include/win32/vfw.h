// Video for Windows records and messages, as the published codec interface defines them.
// Records read from files keep their byte layout; records carrying addresses use
// pointer-sized fields, as the 64-bit form of the interface does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fourcc/fourcc.h"

typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint16_t WORD;
typedef uint32_t UINT;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uintptr_t DWORD_PTR;
typedef uintptr_t HDRVR;

#pragma pack(push, 1)
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  int16_t biPlanes;
  int16_t biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// biCompression of uncompressed RGB: plain (BI_RGB) or with colour masks after the header
// (BI_BITFIELDS). Any other value is a FOURCC, such as FOURCC_YUY2.
constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_BITFIELDS = 3;

// Record sent with DRV_OPEN.
struct ICOPEN {
  DWORD dwSize;  // sizeof(ICOPEN)
  DWORD fccType;
  DWORD fccHandler;
  DWORD dwVersion;
  DWORD dwFlags;
  LRESULT dwError;
  void* pV1Reserved;
  void* pV2Reserved;
  DWORD dnDevNode;
};

// Record sent with ICM_DECOMPRESS; lParam2 of that message is sizeof(ICDECOMPRESS).
// lpInput holds lpbiInput->biSizeImage bytes of one chunk of the stream; a chunk of 0 bytes
// comes with lpInput not null and asks for the previous picture again. The end-of-stream
// call has lpInput null and biSizeImage 0: a host sends it after the last chunk, once for
// each ICERR_DONTDRAW it was answered, and the codec answers ICERR_OK with the next picture
// it still holds (display order) in lpOutput, or ICERR_DONTDRAW when it holds none.
struct ICDECOMPRESS {
  DWORD dwFlags;
  BITMAPINFOHEADER* lpbiInput;
  void* lpInput;
  BITMAPINFOHEADER* lpbiOutput;
  void* lpOutput;
  DWORD ckid;
};

// Driver messages.
constexpr UINT DRV_LOAD = 1;
constexpr UINT DRV_ENABLE = 2;
constexpr UINT DRV_OPEN = 3;
constexpr UINT DRV_CLOSE = 4;
constexpr UINT DRV_DISABLE = 5;
constexpr UINT DRV_FREE = 6;
constexpr UINT DRV_USER = 0x4000;
constexpr UINT ICM_USER = DRV_USER;

// Codec messages.
constexpr UINT ICM_DECOMPRESS_GET_FORMAT = ICM_USER + 10;
constexpr UINT ICM_DECOMPRESS_QUERY = ICM_USER + 11;
constexpr UINT ICM_DECOMPRESS_BEGIN = ICM_USER + 12;
constexpr UINT ICM_DECOMPRESS = ICM_USER + 13;
constexpr UINT ICM_DECOMPRESS_END = ICM_USER + 14;

constexpr DWORD ICTYPE_VIDEO = mmioFOURCC('v', 'i', 'd', 'c');
constexpr DWORD ICMODE_FASTDECOMPRESS = 3;
constexpr DWORD ICDECOMPRESS_NOTKEYFRAME = 0x08000000;

// Codec results. ICERR_DONTDRAW answers an ICM_DECOMPRESS that succeeded without a picture
// to draw this time (a codec holding pictures back to reorder frames, or one still waiting
// for data): the host draws nothing and owes the codec one later request for the picture.
constexpr LRESULT ICERR_OK = 0;
constexpr LRESULT ICERR_DONTDRAW = 1;
constexpr LRESULT ICERR_UNSUPPORTED = -1;
constexpr LRESULT ICERR_BADFORMAT = -2;
constexpr LRESULT ICERR_MEMORY = -3;
constexpr LRESULT ICERR_INTERNAL = -4;
constexpr LRESULT ICERR_BADFLAGS = -5;
constexpr LRESULT ICERR_BADPARAM = -6;
constexpr LRESULT ICERR_BADSIZE = -7;
constexpr LRESULT ICERR_BADHANDLE = -8;
constexpr LRESULT ICERR_ERROR = -100;

// The codec module's one export.
typedef LRESULT (*DRIVERPROC)(DWORD_PTR dwDriverId, HDRVR hDriver, UINT uMsg, LPARAM lParam1,
                              LPARAM lParam2);
