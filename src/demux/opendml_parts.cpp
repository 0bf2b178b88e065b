#include "demux/opendml_parts.h"

#include <algorithm>

#include "demux/demux.h"
#include "stream/stream.h"

// The walk through the parts only goes forward, so the parts are in file order: each call
// finds its part by a binary search, and the walk through a file of any number of parts
// stays linear in them.

void opendml_enter_part_at(demux* d, int64_t pos) {
  const std::vector<avi_part>& parts = d->odml->parts;
  if (!d->odml->opendml) return;
  auto behind =
      std::upper_bound(parts.begin(), parts.end(), pos,
                       [](int64_t p, const avi_part& part) { return p < part.movie_start; });
  if (behind != parts.begin()) d->data_end = std::prev(behind)->movie_end;
}

bool opendml_next_part(demux* d) {
  const std::vector<avi_part>& parts = d->odml->parts;
  if (!d->odml->opendml) return false;
  int64_t here = d->chunk_pos > d->data_end ? d->chunk_pos : d->data_end;
  auto p = std::lower_bound(parts.begin(), parts.end(), here,
                            [](const avi_part& part, int64_t h) { return part.movie_start < h; });
  while (p != parts.end() && p->movie_end <= p->movie_start) ++p;
  if (p == parts.end()) return false;
  d->data_end = p->movie_end;
  stream_clear_end(d->stream);
  // A part that cannot be reached (its start lies past the end of the file) ends the walk.
  return stream_seek(d->stream, p->movie_start) != 0;
}
