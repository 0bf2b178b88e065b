// Decoded pictures waiting to be handed out, oldest first. A decoder that reorders frames
// (B-frames, MPEG-2) lets pictures out later than the packets that carry them, and now and
// then more than one at a time; they wait here so that none is lost and each caller's
// request gets the next one in display order.
//
// The queue holds at most PICTURE_QUEUE_CAPACITY pictures. The decoders keep their own
// reordering delay inside libavcodec, so the queue only ever holds the one or two pictures a
// packet let out; it fills up only on a stream that yields more pictures than packets,
// which a caller asking once per packet could never show all of. Then the oldest waiting
// picture gives way, so the memory the pictures hold stays bounded.
//
// One queue per codec instance, used from the instance's thread.
#pragma once

struct AVFrame;

constexpr int PICTURE_QUEUE_CAPACITY = 8;

struct picture_queue {
  AVFrame* slots[PICTURE_QUEUE_CAPACITY] = {};  // frame records, allocated once
  int first = 0;                                // slot of the oldest waiting picture
  int count = 0;                                // pictures waiting
};

// Allocates the frame records; false when memory runs out (free the queue anyway).
bool picture_queue_init(picture_queue& q);
// Takes the picture out of `frame` (left empty) as the newest; drops the oldest when full.
void picture_queue_push(picture_queue& q, AVFrame* frame);
// Moves the oldest waiting picture into `frame` (its old picture released); false when none.
bool picture_queue_pop(picture_queue& q, AVFrame* frame);
// Releases every waiting picture.
void picture_queue_clear(picture_queue& q);
void picture_queue_free(picture_queue& q);
