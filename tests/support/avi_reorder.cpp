#include "avi_reorder.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include "avi_writer.h"
#include "riff_bytes.h"

namespace {

// Turns every "indx" chunk inside [begin, end) into JUNK, descending into lists.
void neutralise_super_indexes(std::string& s, size_t begin, size_t end) {
  riff_walk(s, begin, end, [&](const riff_chunk& c) {
    if (c.id == "LIST")
      neutralise_super_indexes(s, c.at + 12, c.at + 8 + c.length);
    else if (c.id == "indx")
      std::memcpy(s.data() + c.at, "JUNK", 4);
  });
}

// The chunks of the movie data in [begin, end), those of its "rec " lists in their place.
void movie_chunks(const std::string& s, size_t begin, size_t end, std::vector<riff_chunk>* chunks) {
  riff_walk(s, begin, end, [&](const riff_chunk& c) {
    if (c.id == "LIST")
      movie_chunks(s, c.at + 12, c.at + 8 + c.length, chunks);
    else
      chunks->push_back(c);
  });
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
  size_t movi_at = 0, movi_end = 0;
  riff_walk(avi, 12, avi.size(), [&](const riff_chunk& c) {
    if (!movi_at && c.is_list("movi")) {
      movi_at = c.at;
      movi_end = c.at + 8 + c.length;
    }
  });
  if (!movi_at) throw std::runtime_error("no movi list");
  std::string head = avi.substr(12, movi_at - 12);
  neutralise_super_indexes(head, 0, head.size());

  std::vector<riff_chunk> chunks;
  movie_chunks(avi, movi_at + 12, movi_end, &chunks);
  std::vector<movie_chunk_ref> video, audio;
  for (const riff_chunk& c : chunks) {
    movie_chunk_ref ref{std::string(c.id), avi.substr(c.at, c.next() - c.at), c.length};
    if (c.id[2] == 'd')
      video.push_back(ref);
    else if (c.id[2] == 'w')
      audio.push_back(ref);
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
  riff_walk(avi, 12, avi.size(), [&](const riff_chunk& c) {
    if (c.is_list("movi")) movi_at = c.at;
    if (c.id == "idx1") {
      idx1_at = c.at;
      idx1_size = c.next() - c.at;
    }
  });
  if (!movi_at || !idx1_at || idx1_at < movi_at || idx1_at + idx1_size > avi.size())
    throw std::runtime_error("no movi list followed by an idx1 chunk");
  std::string index = avi.substr(idx1_at, idx1_size);
  // The reader takes offsets as counted from the start of the file when the first one lies
  // at or behind the movie data; those move along with the movie data.
  const uint32_t movie_start = uint32_t(movi_at + 12);
  if (index.size() >= 8 + 16 && le32_at(index, 8 + 8) >= movie_start) {
    for (size_t e = 8; e + 16 <= 8 + size_t(le32_at(index, 4)); e += 16)
      le32_put(index, e + 8, le32_at(index, e + 8) + uint32_t(idx1_size));
  }
  return avi.substr(0, movi_at) + index + avi.substr(movi_at, idx1_at - movi_at) +
         avi.substr(idx1_at + idx1_size);
}
