// AVI records as stored in the file: copied byte for byte from chunk payloads, so each
// record's layout is the file's. All numbers little-endian.
#pragma once

#include <cstdint>

#include "win32/vfw.h"  // BITMAPINFOHEADER, FOURCC

#pragma pack(push, 1)

// Payload of "avih".
struct MainAVIHeader {
  uint32_t dwMicroSecPerFrame;
  uint32_t dwMaxBytesPerSec;
  uint32_t dwPaddingGranularity;
  uint32_t dwFlags;
  uint32_t dwTotalFrames;
  uint32_t dwInitialFrames;
  uint32_t dwStreams;
  uint32_t dwSuggestedBufferSize;
  uint32_t dwWidth;
  uint32_t dwHeight;
  uint32_t dwReserved[4];
};

// Payload of "strh".
struct AVIStreamHeader {
  FOURCC fccType;
  FOURCC fccHandler;
  uint32_t dwFlags;
  uint16_t wPriority;
  uint16_t wLanguage;
  uint32_t dwInitialFrames;
  uint32_t dwScale;
  uint32_t dwRate;
  uint32_t dwStart;
  uint32_t dwLength;
  uint32_t dwSuggestedBufferSize;
  uint32_t dwQuality;
  uint32_t dwSampleSize;
  uint16_t rcFrame[4];  // left, top, right, bottom
};

// Payload of an audio "strf"; the player keeps 64 bytes of room for it.
struct WAVEFORMATEX {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
  uint8_t extra[46];  // format-specific bytes as stored; not interpreted
};

// One entry of "idx1".
struct AVIINDEXENTRY {
  FOURCC ckid;
  uint32_t dwFlags;
  uint32_t dwChunkOffset;
  uint32_t dwChunkLength;
};

#pragma pack(pop)

static_assert(sizeof(MainAVIHeader) == 56);
static_assert(sizeof(AVIStreamHeader) == 56);
static_assert(sizeof(WAVEFORMATEX) == 64);
static_assert(sizeof(AVIINDEXENTRY) == 16);

constexpr uint32_t AVIIF_LIST = 0x00000001;

// Uncompressed RGB (biCompression 0, BI_RGB, or 3, BI_BITFIELDS) with a negative biHeight
// is a picture stored top row first. The picture's height is then the magnitude; for every
// other format it is biHeight as the file has it. The header dumps show the file's numbers;
// the window, the title and every size computed from the picture take this height.
inline bool video_top_down(const BITMAPINFOHEADER& f) {
  return f.biHeight < 0 && f.biHeight != INT32_MIN &&
         (f.biCompression == 0 || f.biCompression == 3);
}
inline int32_t video_picture_height(const BITMAPINFOHEADER& f) {
  return video_top_down(f) ? -f.biHeight : f.biHeight;
}
