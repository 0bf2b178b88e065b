#include "demux/opendml_parts.h"

#include "demux/demux.h"
#include "stream/stream.h"

void opendml_enter_part_at(demux* d, int64_t pos) {
  const std::vector<avi_part>& parts = d->odml->parts;
  if (!d->odml->opendml) return;
  for (size_t k = parts.size(); k-- > 0;) {
    if (parts[k].movie_start <= pos) {
      d->data_end = parts[k].movie_end;
      return;
    }
  }
}

bool opendml_next_part(demux* d) {
  const std::vector<avi_part>& parts = d->odml->parts;
  if (!d->odml->opendml) return false;
  int64_t here = d->chunk_pos > d->data_end ? d->chunk_pos : d->data_end;
  for (const avi_part& p : parts) {
    if (p.movie_start < here || p.movie_end <= p.movie_start) continue;
    d->data_end = p.movie_end;
    stream_clear_end(d->stream);
    // A part that cannot be reached (its start lies past the end of the file) ends the walk.
    return stream_seek(d->stream, p.movie_start) != 0;
  }
  return false;
}
