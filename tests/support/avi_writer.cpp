/*
 * Builds AVI files as byte strings from the inside out: chunk, list and riff wrap finished
 * contents, so each length is known when its header is written. build turns a movie into header
 * records, then appends the movie chunks while noting their offsets and index entries, and wraps
 * the result in the form last. The headers and junk_before_movi have to be complete before the
 * first chunk, because every reported offset is counted from their size.
 */
#include "avi_writer.h"

#include <cstring>
#include <stdexcept>

namespace avi_writer {

uint32_t fcc(const char (&four)[5]) { return mmioFOURCC(four[0], four[1], four[2], four[3]); }

std::string le16(uint16_t v) {
  std::string s(2, '\0');
  s[0] = char(v & 0xFF);
  s[1] = char(v >> 8);
  return s;
}

std::string le32(uint32_t v) {
  std::string s(4, '\0');
  for (int k = 0; k < 4; ++k) s[k] = char((v >> (8 * k)) & 0xFF);
  return s;
}

static std::string id_bytes(const std::string& id) {
  if (id.size() != 4) throw std::invalid_argument("chunk ids have four characters: " + id);
  return id;
}

std::string chunk(const char (&id)[5], const std::string& payload,
                  std::optional<uint32_t> declared_length, bool pad) {
  // declared_length changes only the length field. The pad follows the real payload, so 3 bytes
  // take 8 + 3 + 1 = 12 bytes whatever length is declared.
  std::string s = id_bytes(id) + le32(declared_length.value_or(uint32_t(payload.size()))) + payload;
  if (pad && (payload.size() & 1)) s += '\0';
  return s;
}

std::string list(const char (&type)[5], const std::string& contents,
                 std::optional<uint32_t> declared_length) {
  // The 4 added to the length is the type, which counts as part of the list's data; the id and the
  // length field do not count.
  return "LIST" + le32(declared_length.value_or(uint32_t(contents.size() + 4))) + id_bytes(type) +
         contents;
}

std::string riff(const char (&form)[5], const std::string& contents,
                 std::optional<uint32_t> declared_length) {
  return "RIFF" + le32(declared_length.value_or(uint32_t(contents.size() + 4))) + id_bytes(form) +
         contents;
}

std::string idx1(const std::vector<AVIINDEXENTRY>& entries) {
  std::string payload;
  for (const AVIINDEXENTRY& e : entries) payload += bytes_of(e);
  return chunk("idx1", payload);
}

static bool is_video_id(const std::string& id) { return id.size() == 4 && id[2] == 'd'; }

MainAVIHeader main_header_for(const movie& m) {
  MainAVIHeader h{};
  // The 64-bit constant keeps the product from overflowing 32 bits. Scale 1 and rate 25 give
  // 40000; a zero rate gives 0 instead of a division by zero.
  h.dwMicroSecPerFrame = m.rate ? uint32_t(1000000ull * m.scale / m.rate) : 0;
  h.dwFlags = m.index == index_mode::none ? 0 : 0x10;  // AVIF_HASINDEX
  uint32_t frames = 0;
  for (const movie_chunk& c : m.chunks) frames += is_video_id(c.id);
  h.dwTotalFrames = frames;
  h.dwStreams = m.audio_tag >= 0 ? 2 : 1;
  h.dwWidth = uint32_t(m.width);
  h.dwHeight = uint32_t(m.height);
  return h;
}

AVIStreamHeader video_header_for(const movie& m) {
  AVIStreamHeader h{};
  h.fccType = fcc("vids");
  h.fccHandler = m.handler;
  h.dwInitialFrames = m.video_initial_frames;
  h.dwScale = m.scale;
  h.dwRate = m.rate;
  uint32_t frames = 0;
  for (const movie_chunk& c : m.chunks) frames += is_video_id(c.id);
  h.dwLength = m.video_length ? m.video_length : frames;
  h.rcFrame[2] = uint16_t(m.width);
  h.rcFrame[3] = uint16_t(m.height);
  return h;
}

AVIStreamHeader audio_header_for(const movie& m) {
  AVIStreamHeader h{};
  h.fccType = fcc("auds");
  h.dwInitialFrames = m.audio_initial_frames;
  uint32_t block = uint32_t(m.channels) * m.bits_per_sample / 8;
  // One channel of 16 bits makes a block of 2, so at 8000 samples a second the rate is 16000 and
  // rate / scale is 8000 again. With a zero block the scale is 1, which keeps that quotient
  // defined.
  h.dwScale = block ? block : 1;
  h.dwRate = m.sample_rate * h.dwScale;
  h.dwLength = m.audio_length;
  h.dwSampleSize = block;
  return h;
}

BITMAPINFOHEADER video_format_for(const movie& m) {
  BITMAPINFOHEADER b{};
  b.biSize = 40;
  b.biWidth = m.width;
  b.biHeight = m.height;
  b.biPlanes = 1;
  b.biBitCount = m.bit_count;
  b.biCompression = m.compression;
  // The defaults give 32 * 16 * 3 = 1536.
  b.biSizeImage = uint32_t(m.width * m.height * (m.bit_count / 8));
  return b;
}

WAVEFORMATEX audio_format_for(const movie& m) {
  WAVEFORMATEX w{};
  w.wFormatTag = uint16_t(m.audio_tag);
  w.nChannels = m.channels;
  w.nSamplesPerSec = m.sample_rate;
  w.nBlockAlign = uint16_t(m.channels * m.bits_per_sample / 8);
  w.nAvgBytesPerSec = m.sample_rate * w.nBlockAlign;
  w.wBitsPerSample = m.bits_per_sample;
  return w;
}

built build(const movie& m) {
  std::string video_list = list("strl", chunk("strh", bytes_of(video_header_for(m))) +
                                            chunk("strf", bytes_of(video_format_for(m))));
  std::string streams = video_list;
  if (m.audio_tag >= 0) {
    std::string wf = bytes_of(audio_format_for(m)).substr(0, 18);
    std::string audio_list =
        list("strl", chunk("strh", bytes_of(audio_header_for(m))) + chunk("strf", wf));
    // The order of the lists decides the stream numbers. Chunk ids are taken from the movie as
    // they are, so with audio_first the caller has to number them to match.
    streams = m.audio_first ? audio_list + video_list : video_list + audio_list;
  }
  std::string header_list = list("hdrl", chunk("avih", bytes_of(main_header_for(m))) + streams);

  built out;
  std::string before_movi = header_list + m.junk_before_movi;
  // The 12 bytes are the RIFF id, length and form type that riff() puts in front at the end; the
  // movi list's own header takes another 12.
  const int32_t movi_list_offset = 12 + int32_t(before_movi.size());
  out.movie_start = movi_list_offset + 12;

  std::string movi_contents;
  std::vector<AVIINDEXENTRY> entries;
  for (const movie_chunk& c : m.chunks) {
    int32_t offset = out.movie_start + int32_t(movi_contents.size());
    out.chunk_offsets.push_back(offset);
    std::string id = id_bytes(c.id);
    // A false declared length does not move anything: later offsets follow from the payload bytes
    // really written.
    movi_contents += id + le32(c.declared_length.value_or(uint32_t(c.payload.size()))) + c.payload;
    if (c.payload.size() & 1) movi_contents += '\0';
    if (c.indexed) {
      AVIINDEXENTRY e{};
      std::memcpy(&e.ckid, id.data(), 4);
      e.dwFlags = c.index_flags;
      // movie_start - 4 is the position of the "movi" type, so the first chunk gets offset 4 with
      // from_movi and movie_start itself with from_file.
      e.dwChunkOffset =
          uint32_t(m.index == index_mode::from_file ? offset : offset - (out.movie_start - 4));
      // The index keeps the true payload size even when the chunk's header declares another one.
      e.dwChunkLength = uint32_t(c.payload.size());
      entries.push_back(e);
    }
  }
  std::string movi = list("movi", movi_contents);
  out.movie_end = out.movie_start + int32_t(movi_contents.size());

  std::string body = before_movi + movi;
  if (m.index != index_mode::none) {
    // Has to be taken before idx1 is appended, while body still ends where the index will begin.
    out.index_offset = 12 + int32_t(body.size());
    body += idx1(entries);
  }
  body += m.after_index;
  out.bytes = riff("AVI ", body);
  return out;
}

}  // namespace avi_writer
