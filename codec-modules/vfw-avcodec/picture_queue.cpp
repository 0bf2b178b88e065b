#include "picture_queue.h"

extern "C" {
#include <libavutil/frame.h>
}

bool picture_queue_init(picture_queue& q) {
  for (AVFrame*& slot : q.slots)
    if (!(slot = av_frame_alloc())) return false;
  return true;
}

void picture_queue_push(picture_queue& q, AVFrame* frame) {
  if (q.count == PICTURE_QUEUE_CAPACITY) {
    av_frame_unref(q.slots[q.first]);
    q.first = (q.first + 1) % PICTURE_QUEUE_CAPACITY;
    --q.count;
  }
  av_frame_move_ref(q.slots[(q.first + q.count) % PICTURE_QUEUE_CAPACITY], frame);
  ++q.count;
}

bool picture_queue_pop(picture_queue& q, AVFrame* frame) {
  if (q.count == 0) return false;
  av_frame_unref(frame);
  av_frame_move_ref(frame, q.slots[q.first]);
  q.first = (q.first + 1) % PICTURE_QUEUE_CAPACITY;
  --q.count;
  return true;
}

void picture_queue_clear(picture_queue& q) {
  while (q.count > 0) {
    av_frame_unref(q.slots[q.first]);
    q.first = (q.first + 1) % PICTURE_QUEUE_CAPACITY;
    --q.count;
  }
  q.first = 0;
}

void picture_queue_free(picture_queue& q) {
  picture_queue_clear(q);
  for (AVFrame*& slot : q.slots) av_frame_free(&slot);
}
