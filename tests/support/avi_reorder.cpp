#include "avi_reorder.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include "avi_writer.h"

namespace {

uint32_t read32(const std::string& s, size_t at) {
  if (at + 4 > s.size()) throw std::runtime_error("AVI ends inside a header");
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v |= uint32_t(uint8_t(s[at + k])) << (8 * k);
  return v;
}

// Turns every "indx" chunk inside [begin, end) into JUNK, descending into lists.
void neutralise_super_indexes(std::string& s, size_t begin, size_t end) {
  size_t at = begin;
  while (at + 8 <= end) {
    std::string id = s.substr(at, 4);
    uint32_t len = read32(s, at + 4);
    if (id == "LIST") {
      neutralise_super_indexes(s, at + 12, at + 8 + len);
    } else if (id == "indx") {
      s.replace(at, 4, "JUNK");
    }
    at += 8 + len + (len & 1);
  }
}

struct movie_chunk_ref {
  std::string id;
  std::string bytes;  // header, payload and pad
  uint32_t length;
};

}  // namespace

std::string avi_regroup_streams(const std::string& avi, bool with_index, int32_t gap) {
  if (avi.compare(0, 4, "RIFF") != 0 || avi.compare(8, 4, "AVI ") != 0)
    throw std::runtime_error("not a RIFF AVI file");
  // Find the movi list among the top-level chunks.
  size_t at = 12, movi_at = 0, movi_end = 0;
  while (at + 12 <= avi.size()) {
    uint32_t len = read32(avi, at + 4);
    if (avi.compare(at, 4, "LIST") == 0 && avi.compare(at + 8, 4, "movi") == 0) {
      movi_at = at;
      movi_end = at + 8 + len;
      break;
    }
    at += 8 + len + (len & 1);
  }
  if (!movi_at) throw std::runtime_error("no movi list");
  std::string head = avi.substr(12, movi_at - 12);
  neutralise_super_indexes(head, 0, head.size());

  std::vector<movie_chunk_ref> video, audio;
  for (size_t c = movi_at + 12; c + 8 <= movi_end;) {
    std::string id = avi.substr(c, 4);
    uint32_t len = read32(avi, c + 4);
    size_t whole = 8 + len + (len & 1);
    if (id == "LIST") {  // rec lists: their chunks follow
      c += 12;
      continue;
    }
    movie_chunk_ref ref{id, avi.substr(c, whole), len};
    if (id[2] == 'd')
      video.push_back(ref);
    else if (id[2] == 'w')
      audio.push_back(ref);
    c += whole;
  }

  std::string movi;
  std::vector<AVIINDEXENTRY> entries;
  auto put = [&](const movie_chunk_ref& ref) {
    AVIINDEXENTRY e{};
    std::memcpy(&e.ckid, ref.id.data(), 4);
    e.dwFlags = 0x10;
    e.dwChunkOffset = uint32_t(4 + movi.size());
    e.dwChunkLength = ref.length;
    entries.push_back(e);
    movi += ref.bytes;
  };
  for (const movie_chunk_ref& ref : video) put(ref);
  movi += avi_writer::chunk("JUNK", std::string(size_t(gap), '\0'));
  for (const movie_chunk_ref& ref : audio) put(ref);

  std::string body = head + avi_writer::list("movi", movi);
  if (with_index) body += avi_writer::idx1(entries);
  return avi_writer::riff("AVI ", body);
}

std::string avi_index_before_movie(const std::string& avi) {
  if (avi.compare(0, 4, "RIFF") != 0) throw std::runtime_error("not a RIFF file");
  size_t movi_at = 0, idx1_at = 0, idx1_size = 0;
  for (size_t at = 12; at + 8 <= avi.size();) {
    uint32_t len = read32(avi, at + 4);
    size_t whole = 8 + size_t(len) + (len & 1);
    if (avi.compare(at, 4, "LIST") == 0 && avi.compare(at + 8, 4, "movi") == 0) movi_at = at;
    if (avi.compare(at, 4, "idx1") == 0) {
      idx1_at = at;
      idx1_size = whole;
    }
    at += whole;
  }
  if (!movi_at || !idx1_at || idx1_at < movi_at || idx1_at + idx1_size > avi.size())
    throw std::runtime_error("no movi list followed by an idx1 chunk");
  std::string index = avi.substr(idx1_at, idx1_size);
  // The reader takes offsets as counted from the start of the file when the first one lies
  // at or behind the movie data; those move along with the movie data.
  const uint32_t movie_start = uint32_t(movi_at + 12);
  if (index.size() >= 8 + 16 && read32(index, 8 + 8) >= movie_start) {
    for (size_t e = 8; e + 16 <= 8 + size_t(read32(index, 4)); e += 16) {
      uint32_t moved = read32(index, e + 8) + uint32_t(idx1_size);
      for (int k = 0; k < 4; ++k) index[e + 8 + size_t(k)] = char((moved >> (8 * k)) & 0xFF);
    }
  }
  return avi.substr(0, movi_at) + index + avi.substr(movi_at, idx1_at - movi_at) +
         avi.substr(idx1_at + idx1_size);
}
