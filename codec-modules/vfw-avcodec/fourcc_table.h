// libavformat's RIFF video tag table, in the order libavformat keeps it, as generated at
// build time by fourcc_table_gen (the module does not load libavformat).
#pragma once

#include <cstddef>
#include <cstdint>

struct fourcc_tag {
  uint32_t fourcc;
  int codec_id;  // an AVCodecID
};

extern const fourcc_tag fourcc_tags[];
extern const size_t fourcc_tag_count;
