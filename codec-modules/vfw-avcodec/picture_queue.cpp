/*
 * Hands out pictures, errors and repeats in the order they were pushed, from a ring of frames
 * allocated once by init. Repeats take no slot: they gather in repeats_after until the next push
 * moves the count to its own entry's repeats_before.
 */
#include "picture_queue.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

// Makes room for one more entry, dropping the oldest when full (its repeats stay, ahead of
// the next one); returns the slot of the new entry.
int push_slot(picture_queue& q) {
  if (q.count == PICTURE_QUEUE_CAPACITY) {
    int oldest = q.first;
    uint32_t kept = q.repeats_before[oldest];
    av_frame_unref(q.slots[oldest]);
    q.first = (q.first + 1) % PICTURE_QUEUE_CAPACITY;
    --q.count;
    if (q.count > 0)
      q.repeats_before[q.first] += kept;
    else
      q.repeats_after += kept;
  }
  int slot = (q.first + q.count) % PICTURE_QUEUE_CAPACITY;
  // Pushing picture A, two repeats, then picture B gives B a repeats_before of 2, so pops yield A,
  // repeat, repeat, B.
  q.repeats_before[slot] = q.repeats_after;
  q.repeats_after = 0;
  ++q.count;
  return slot;
}

void drop_oldest(picture_queue& q) {
  av_frame_unref(q.slots[q.first]);
  q.first = (q.first + 1) % PICTURE_QUEUE_CAPACITY;
  --q.count;
}

}  // namespace

bool picture_queue_init(picture_queue& q) {
  // On failure the frames already allocated stay in their slots, for picture_queue_free to
  // release.
  for (AVFrame*& slot : q.slots)
    if (!(slot = av_frame_alloc())) return false;
  return true;
}

void picture_queue_push(picture_queue& q, AVFrame* frame) {
  int slot = push_slot(q);
  q.errors[slot] = ICERR_OK;
  // Takes over the references and leaves `frame` blank; the slot is blank too, as drop_oldest
  // unreferences each entry that leaves.
  av_frame_move_ref(q.slots[slot], frame);
}

void picture_queue_push_error(picture_queue& q, LRESULT error) {
  int slot = push_slot(q);
  q.errors[slot] = error;
}

void picture_queue_push_repeats(picture_queue& q, uint32_t n) { q.repeats_after += n; }

queued picture_queue_pop(picture_queue& q, AVFrame* frame, LRESULT* error) {
  if (q.count == 0) {
    if (q.repeats_after == 0) return queued::nothing;
    --q.repeats_after;
    return queued::repeat;
  }
  // A repeat leaves both the entry and `frame` untouched.
  if (q.repeats_before[q.first] > 0) {
    --q.repeats_before[q.first];
    return queued::repeat;
  }
  if (q.errors[q.first] != ICERR_OK) {
    *error = q.errors[q.first];
    drop_oldest(q);
    return queued::error;
  }
  // av_frame_move_ref does not release what its destination holds, so the previous picture would
  // leak without this.
  av_frame_unref(frame);
  av_frame_move_ref(frame, q.slots[q.first]);
  drop_oldest(q);
  return queued::picture;
}

bool picture_queue_empty(const picture_queue& q) { return q.count == 0 && q.repeats_after == 0; }

bool picture_queue_picture_next(const picture_queue& q) {
  return q.count > 0 && q.errors[q.first] == ICERR_OK && q.repeats_before[q.first] == 0;
}

void picture_queue_clear(picture_queue& q) {
  while (q.count > 0) drop_oldest(q);
  q.first = 0;
  q.repeats_after = 0;
}

void picture_queue_free(picture_queue& q) {
  picture_queue_clear(q);
  for (AVFrame*& slot : q.slots) av_frame_free(&slot);
}
