// The FOURCC tables of libavformat's AVI reader, in the order the reader looks a tag up in
// them, as generated at build time by fourcc_table_gen (the module does not load
// libavformat): the RIFF video tags, then the QuickTime video tags, then the tags only the
// AVI reader itself knows (its table of unofficial tags).
#pragma once

#include <cstddef>
#include <cstdint>

struct fourcc_tag {
  uint32_t fourcc;
  int codec_id;  // an AVCodecID
};

struct fourcc_table {
  const char* name;
  const fourcc_tag* tags;  // in libavformat's order
  size_t count;
};

extern const fourcc_table fourcc_tables[];
extern const size_t fourcc_table_count;
