/*
 * Tells what a file is from its first bytes. The tests run in a fixed order and the first match
 * wins: size zero, the RIFF forms AVI and WAVE, the signature table, text, then a transport
 * stream. Null means AVI and an empty string means no match, so a caller must test for null first.
 */
#include "avi/file_kind.h"

#include <cstring>

namespace {

// The bounds test runs first, so memcmp stays inside the n bytes: "ftyp" at 4 needs n >= 8.
bool starts_with(const uint8_t* head, size_t n, size_t at, const char* magic, size_t length) {
  return n >= at + length && std::memcmp(head + at, magic, length) == 0;
}

// Printable text in ASCII or UTF-8, with the usual blanks, and no byte of a binary format.
bool looks_like_text(const uint8_t* head, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = head[i];
    // Bytes from 0x80 up pass unchecked, so UTF-8 is not validated.
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f') return false;
    if (c == 0x7F) return false;
  }
  return n > 0;
}

struct magic_row {
  size_t at;
  const char* magic;
  // Given explicitly because some signatures contain zero bytes, where strlen would stop.
  size_t length;
  const char* words;
};

constexpr magic_row MAGIC[] = {
    {4, "ftyp", 4, "an MP4/QuickTime file"},
    {4, "moov", 4, "an MP4/QuickTime file"},
    {4, "mdat", 4, "an MP4/QuickTime file"},
    {4, "wide", 4, "an MP4/QuickTime file"},
    {0, "\x1A\x45\xDF\xA3", 4, "a Matroska/WebM file"},
    {0, "\x89PNG\r\n\x1A\n", 8, "a PNG picture"},
    {0, "\xFF\xD8\xFF", 3, "a JPEG picture"},
    {0, "\x00\x00\x01\xBA", 4, "an MPEG-PS program stream"},
    {0, "\x00\x00\x01\xB3", 4, "an MPEG video stream"},
    {0, "OggS", 4, "an Ogg file"},
    {0, "GIF8", 4, "a GIF picture"},
    {0, "fLaC", 4, "a FLAC file"},
    {0, "ID3", 3, "an MP3 file"},
    {0, "FLV\x01", 4, "a Flash video file"},
    {0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8, "an ASF/WMV file"},
    {0, "RIFF", 4, "a RIFF file of another form"},
};

}  // namespace

const char* file_kind_words(const uint8_t* head, size_t n, int64_t size) {
  if (size == 0) return "empty";
  if (starts_with(head, n, 0, "RIFF", 4) && starts_with(head, n, 8, "AVI ", 4)) return nullptr;
  if (starts_with(head, n, 0, "RIFF", 4) && starts_with(head, n, 8, "WAVE", 4))
    return "a RIFF WAVE sound file";
  for (const magic_row& row : MAGIC)
    if (starts_with(head, n, row.at, row.magic, row.length)) return row.words;
  // Stays behind the table, since signatures such as "GIF8" are themselves printable.
  if (looks_like_text(head, n)) return "a text file";
  // A transport stream's packets are 188 bytes long, each starting with 0x47.
  if (n > 188 && head[0] == 0x47 && head[188] == 0x47) return "an MPEG-TS transport stream";
  return "";
}
