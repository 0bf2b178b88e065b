/*
 * Turns AVI header records and the index table into log text. The record dumps read only the
 * structure passed in, while log_index reads the shared player state and so needs index_count and
 * index_table to agree when it runs. Most fields are cast to int32_t for %d, so a value of 2^31 or
 * more prints as negative.
 */
#include "avi/avi_dump.h"

#include "base/log.h"
#include "base/player_state.h"
#include "base/riff_math.h"

namespace {

// Converts before dividing to keep the fraction: 1000000 over 40000 gives 25.0, and 30000 over
// 1001 gives about 29.970.
double ratio(uint32_t numerator, uint32_t divisor) {
  return divisor ? double(numerator) / double(divisor) : 0.0;
}

// Gives an empty string, not null, for a clear bit, so that calls can be chained as %s arguments.
// Each text brings its own leading space: flags 0x110 print as "(272) HAS_INDEX IS_INTERLEAVED".
const char* flag_text(uint32_t flags, uint32_t bit, const char* text) {
  return (flags & bit) ? text : "";
}

// Null means the tag is not listed, and the caller then prints its number. The texts carry their
// own newline. A name here does not select a decoder; open_movie classifies the tag separately.
const char* wave_format_name(uint16_t tag) {
  switch (tag) {
    case 0x0001: return "Audio in PCM format\n";
    case 0x0002: return "Audio in MS ADPCM format\n";
    case 0x0011: return "Audio in IMA ADPCM format\n";
    case 0x0031:
    case 0x0032: return "Audio in MS GSM 6.10 format\n";
    case 0x0050: return "Audio in MPEG Layer 1/2 format\n";
    case 0x0055: return "Audio in MPEG Layer-3 format\n";
    case 0x0075: return "Audio in VoxWare format\n";
    case 0x0160:
    case 0x0161: return "Audio in DivX WMA format\n";
    default: return nullptr;
  }
}

}  // namespace

void log_main_header(const MainAVIHeader& h) {
  log_printf("======= AVI Header =======\n");
  log_printf("us/frame: %d  (fps=%5.3f)\n", int32_t(h.dwMicroSecPerFrame),
             ratio(1000000, h.dwMicroSecPerFrame));
  log_printf("max bytes/sec: %d\n", int32_t(h.dwMaxBytesPerSec));
  log_printf("padding: %d\n", int32_t(h.dwPaddingGranularity));
  uint32_t f = h.dwFlags;
  log_printf("flags: (%d)%s%s%s%s%s%s\n", int32_t(f), flag_text(f, 0x10, " HAS_INDEX"),
             flag_text(f, 0x20, " MUST_USE_INDEX"), flag_text(f, 0x100, " IS_INTERLEAVED"),
             flag_text(f, 0x800, " TRUST_CKTYPE"), flag_text(f, 0x10000, " WAS_CAPTUREFILE"),
             flag_text(f, 0x20000, " COPYRIGHTED"));
  log_printf("frames  total: %d   initial: %d\n", int32_t(h.dwTotalFrames),
             int32_t(h.dwInitialFrames));
  log_printf("streams: %d\n", int32_t(h.dwStreams));
  log_printf("Suggested BufferSize: %d\n", int32_t(h.dwSuggestedBufferSize));
  log_printf("Size:  %d x %d\n", int32_t(h.dwWidth), int32_t(h.dwHeight));
}

void log_stream_header(const AVIStreamHeader& h) {
  log_printf("======= STREAM Header =======\n");
  log_printf("Type: %.4s   FCC: %.4s (%X)\n", fourcc_text(h.fccType), fourcc_text(h.fccHandler),
             h.fccHandler);
  log_printf("Flags: %d\n", int32_t(h.dwFlags));
  log_printf("Priority: %d   Language: %d\n", int32_t(h.wPriority), int32_t(h.wLanguage));
  log_printf("InitialFrames: %d\n", int32_t(h.dwInitialFrames));
  // For video this is the same quotient that open_movie stores as player.fps.
  log_printf("Rate: %d/%d = %5.3f\n", int32_t(h.dwRate), int32_t(h.dwScale),
             ratio(h.dwRate, h.dwScale));
  log_printf("Start: %d   Len: %d\n", int32_t(h.dwStart), int32_t(h.dwLength));
  log_printf("Suggested BufferSize: %d\n", int32_t(h.dwSuggestedBufferSize));
  log_printf("Quality %d\n", int32_t(h.dwQuality));
  log_printf("Sample size: %d\n", int32_t(h.dwSampleSize));
}

// The parser copies no more bytes than the chunk supplies, so after a short chunk the last fields
// show what player.wf held before.
void log_wave_format(const WAVEFORMATEX& w) {
  log_printf("======= WAVE Format =======\n");
  log_printf("Format Tag: %d (0x%X)\n", int32_t(w.wFormatTag), uint32_t(w.wFormatTag));
  log_printf("Channels: %d\n", int32_t(w.nChannels));
  log_printf("Samplerate: %d\n", int32_t(w.nSamplesPerSec));
  log_printf("avg byte/sec: %d\n", int32_t(w.nAvgBytesPerSec));
  log_printf("Block align: %d\n", int32_t(w.nBlockAlign));
  log_printf("bits/sample: %d\n", int32_t(w.wBitsPerSample));
  log_printf("cbSize: %d\n", int32_t(w.cbSize));
  if (const char* name = wave_format_name(w.wFormatTag))
    log_printf("%s", name);
  else
    log_printf("Audio in UNKNOWN (id=0x%X) format\n", uint32_t(w.wFormatTag));
}

// load_index calls this once the table is filled; a count of 0 prints nothing and leaves the null
// table untouched.
void log_index() {
  for (int32_t i = 0; i < player.index_count; ++i) {
    const AVIINDEXENTRY& e = player.index_table[i];
    // The bracketed sum wraps at 32 bits and uses movie_start, because index_base is chosen only
    // after the walk: offset 4 with movie_start 0x800 shows 00000804.
    log_printf("%5d:  %.4s  %4X  %08X (%08X)  %d\n", i, fourcc_text(e.ckid), e.dwFlags,
               e.dwChunkOffset, e.dwChunkOffset + uint32_t(player.movie_start),
               int32_t(e.dwChunkLength));
  }
}

// biCompression is printed as a number and as characters, since it can hold either a small
// constant or a four-character code.
void log_video_format(const BITMAPINFOHEADER& b) {
  log_printf("======= VIDEO Format ======\n");
  log_printf("  biSize %d\n", int32_t(b.biSize));
  log_printf("  biWidth %d\n", int32_t(b.biWidth));
  log_printf("  biHeight %d\n", int32_t(b.biHeight));
  log_printf("  biPlanes %d\n", int32_t(b.biPlanes));
  log_printf("  biBitCount %d\n", int32_t(b.biBitCount));
  log_printf("  biCompression %d='%.4s'\n", int32_t(b.biCompression), fourcc_text(b.biCompression));
  log_printf("  biSizeImage %d\n", int32_t(b.biSizeImage));
  log_printf("===========================\n");
}
