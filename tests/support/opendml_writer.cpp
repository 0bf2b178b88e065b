/*
 * Writes multi-part OpenDML movies as sparse files, so a movie of many gigabytes needs memory and
 * writes only for its real chunks. write_movie first lays everything out in a writer, which
 * advances a file position and collects pieces of bytes with their offsets. RIFF, movi and stream
 * headers depend on later positions, so room is left for them and their bytes are collected in
 * riff_headers. At the end the file gets its full size and both sets of pieces are written in
 * place.
 */
#include "opendml_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "avi_writer.h"

namespace opendml_writer {

namespace {

using avi_writer::bytes_of;
using avi_writer::chunk;
using avi_writer::le16;
using avi_writer::le32;
using avi_writer::list;

constexpr int64_t JUNK_PIECE = int64_t(1) << 30;  // a JUNK chunk's payload at most
constexpr int64_t APART_GAP = 2 << 20;
constexpr int AUDIO_BYTES = 16;

std::string le64(uint64_t v) { return le32(uint32_t(v)) + le32(uint32_t(v >> 32)); }

struct index_entry {
  int64_t pos;  // chunk id
  uint32_t size;
};

// pos is the file offset of the next byte, not the amount of data held: it also runs over reserved
// headers and JUNK payloads, which have no piece.
struct writer {
  std::vector<std::pair<int64_t, std::string>> pieces;
  int64_t pos = 0;
  void put(const std::string& bytes) {
    pieces.emplace_back(pos, bytes);
    pos += int64_t(bytes.size());
  }
  // JUNK chunks of `bytes` in all (headers included, rounded down to even); only their
  // headers are written.
  void junk(int64_t bytes) {
    while (bytes >= 8) {
      // Of 21 bytes the payload is 12, making a chunk of 20; the last byte is dropped. An even
      // payload needs no pad byte, and under 8 bytes no header fits, so nothing is added.
      int64_t payload = std::min(bytes - 8, JUNK_PIECE) & ~int64_t(1);
      pieces.emplace_back(pos, "JUNK" + le32(uint32_t(payload)));
      pos += 8 + payload;
      bytes -= 8 + payload;
    }
  }
};

// An ix## chunk for one part. Entries point at the chunk's data, 8 bytes behind its id, counted
// from base: with base 1000 a chunk at 5000 is stored as 4008. With the part's RIFF start as base,
// the 32-bit offsets can serve parts that lie beyond 4 GiB.
std::string standard_index(const char* stream_id, int64_t base,
                           const std::vector<index_entry>& entries) {
  std::string body = le16(2) + std::string(1, '\0') + std::string(1, '\1') +
                     le32(uint32_t(entries.size())) + std::string(stream_id, 4) +
                     le64(uint64_t(base)) + le32(0);
  for (const index_entry& e : entries) body += le32(uint32_t(e.pos + 8 - base)) + le32(e.size);
  std::string id = std::string("ix") + std::string(stream_id, 2);
  return id + le32(uint32_t(body.size())) + body;
}

// Takes 24 bytes of fields and 16 bytes for each slot, however many entries ix has; unused slots
// are zero. This fixed size lets the headers be measured before the ix## positions are known.
std::string super_index(const char* stream_id, const std::vector<std::pair<int64_t, uint32_t>>& ix,
                        size_t slots, int frames_per_entry) {
  std::string body = le16(4) + std::string(1, '\0') + std::string(1, '\0') +
                     le32(uint32_t(ix.size())) + std::string(stream_id, 4) + le32(0) + le32(0) +
                     le32(0);
  for (size_t k = 0; k < slots; ++k) {
    if (k < ix.size())
      body += le64(uint64_t(ix[k].first)) + le32(ix[k].second) + le32(uint32_t(frames_per_entry));
    else
      body += std::string(16, '\0');
  }
  return chunk("indx", body);
}

}  // namespace

built write_movie(const std::string& path, const movie& m) {
  built b;
  const size_t parts = m.parts.size();
  const bool audio = m.audio != audio_mode::none;
  int total_frames = 0;
  for (const part& p : m.parts) total_frames += p.frames;

  avi_writer::movie desc;
  desc.width = WIDTH;
  desc.height = HEIGHT;
  desc.bit_count = 24;
  desc.compression = 0;
  desc.handler = 0;
  desc.audio_tag = audio ? 1 : -1;
  desc.video_length = uint32_t(total_frames);

  std::vector<std::pair<int64_t, uint32_t>> video_super, audio_super;
  // Called twice: with empty super indexes to measure the headers, and again once they are filled.
  // Both calls must give the same size, or the second would not fit the room left for it.
  auto headers = [&]() {
    MainAVIHeader h = avi_writer::main_header_for(desc);
    // avih counts the frames of the first part only; the total for all parts goes into dmlh.
    h.dwTotalFrames = uint32_t(m.parts.empty() ? 0 : m.parts[0].frames);
    h.dwFlags = m.idx1 ? 0x10 : 0;
    std::string video_strl = chunk("strh", bytes_of(avi_writer::video_header_for(desc))) +
                             chunk("strf", bytes_of(avi_writer::video_format_for(desc)));
    if (m.opendml_index) video_strl += super_index("00db", video_super, parts, 1);
    std::string streams = list("strl", video_strl);
    if (audio) {
      std::string audio_strl =
          chunk("strh", bytes_of(avi_writer::audio_header_for(desc))) +
          chunk("strf", bytes_of(avi_writer::audio_format_for(desc)).substr(0, 18));
      if (m.opendml_index) audio_strl += super_index("01wb", audio_super, parts, 1);
      streams += list("strl", audio_strl);
    }
    std::string dmlh = le32(uint32_t(total_frames)) + std::string(244, '\0');
    return list("hdrl", chunk("avih", bytes_of(h)) + streams) + list("odml", chunk("dmlh", dmlh));
  };
  const size_t header_bytes = headers().size();

  writer w;
  std::vector<std::pair<int64_t, std::string>> riff_headers;  // written once lengths are known
  std::vector<AVIINDEXENTRY> idx1;
  int frame = 0;
  for (size_t k = 0; k < parts; ++k) {
    const part& p = m.parts[k];
    int64_t riff_at = w.pos;
    w.pos += 12;
    if (k == 0) w.pos += int64_t(header_bytes);
    int64_t movi_at = w.pos;
    b.movi_length.push_back(movi_at + 4);
    w.pos += 12;
    int64_t movie_start = w.pos;
    auto put_gap = [&]() {
      // Points 4 bytes into the first JUNK payload, behind its 8-byte header. A gap of 16 has 8
      // bytes of payload, so the position still lies inside it; smaller gaps report -1.
      b.holes.push_back(p.gap >= 16 ? w.pos + 12 : -1);
      w.junk(p.gap);
    };
    if (p.lead <= 0) put_gap();
    std::vector<index_entry> video_entries, audio_entries;
    auto put_audio = [&]() {
      audio_entries.push_back({w.pos, AUDIO_BYTES});
      if (k == 0)
        idx1.push_back(
            {avi_writer::fcc("01wb"), 0x10, uint32_t(w.pos - (movie_start - 4)), AUDIO_BYTES});
      w.put(chunk("01wb", std::string(AUDIO_BYTES, '\x55')));
    };
    for (int f = 0; f < p.frames; ++f, ++frame) {
      // The gap comes before frame `lead` of the part. A lead of p.frames or more gives neither a
      // gap nor an entry in holes.
      if (f > 0 && f == p.lead) put_gap();
      b.video_chunks.push_back(w.pos);
      video_entries.push_back({w.pos, FRAME_BYTES});
      // Only the first part goes into idx1, with offsets from the "movi" type, so its first chunk
      // at movie_start would get 4.
      if (k == 0)
        idx1.push_back(
            {avi_writer::fcc("00db"), 0x10, uint32_t(w.pos - (movie_start - 4)), FRAME_BYTES});
      w.put(chunk("00db", std::string(FRAME_BYTES, char(frame_byte(frame)))));
      if (m.audio == audio_mode::interleaved) put_audio();
    }
    if (m.audio == audio_mode::apart) {
      w.junk(APART_GAP);
      for (int f = 0; f < p.frames; ++f) put_audio();
    }
    if (m.opendml_index) {
      std::string ix = standard_index("00db", riff_at, video_entries);
      // The position has to be noted before put moves it; the super index needs the offset of the
      // ix## id and the size with its 8-byte header.
      b.video_ix.push_back(w.pos);
      video_super.emplace_back(w.pos, uint32_t(ix.size()));
      w.put(ix);
      if (audio) {
        std::string ix1 = standard_index("01wb", riff_at, audio_entries);
        audio_super.emplace_back(w.pos, uint32_t(ix1.size()));
        w.put(ix1);
      }
    }
    // Taken before idx1 is put, because that chunk lies inside the RIFF form but outside the movi
    // list.
    int64_t movi_end = w.pos;
    if (k == 0 && m.idx1) w.put(avi_writer::idx1(idx1));
    std::string movi_header = "LIST" + le32(uint32_t(movi_end - movi_at - 8)) + "movi";
    std::string riff_header =
        "RIFF" + le32(uint32_t(w.pos - riff_at - 8)) + (k == 0 ? "AVI " : "AVIX");
    riff_headers.emplace_back(riff_at, riff_header);
    riff_headers.emplace_back(movi_at, movi_header);
  }
  if (parts > 0) {
    std::string h = headers();
    riff_headers.emplace_back(12, h);
    size_t at = h.find("indx");
    // The video list comes first, so the first "indx" is the video one. The sum skips the 12-byte
    // RIFF header, the chunk header of 8 and the 24 bytes of fields to reach the first entry.
    if (at != std::string::npos) b.video_super_entries = 12 + int64_t(at) + 8 + 24;
  }
  b.size = w.pos;

  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  // Sets the full size first, so that ranges without a piece, such as JUNK payloads, read back as
  // zeros.
  bool ok = ::ftruncate(fd, b.size) == 0;
  for (auto* list_of : {&w.pieces, &riff_headers})
    for (const auto& [at, bytes] : *list_of)
      ok = ok && ::pwrite(fd, bytes.data(), bytes.size(), at) == ssize_t(bytes.size());
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot write " + path);
  return b;
}

// Overwrites bytes in place: without O_CREAT and O_TRUNC a missing file is an error and the rest
// of an existing one stays as it was.
void patch(const std::string& path, int64_t at, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY);
  bool ok = fd >= 0 && ::pwrite(fd, bytes.data(), bytes.size(), at) == ssize_t(bytes.size());
  if (fd >= 0) ::close(fd);
  if (!ok) throw std::runtime_error("cannot patch " + path);
}

}  // namespace opendml_writer
