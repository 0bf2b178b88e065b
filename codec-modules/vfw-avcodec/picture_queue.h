// What the next calls hand out, oldest first: decoded pictures, "the last picture again" and
// error answers, in the order of the packets they answer. A decoder that reorders frames or
// decodes on several threads lets a packet's outcome out some calls later, and now and then
// several at once; they wait here so that none is lost and each caller's request gets the
// next one in display order.
//
// A run of "the last picture again" is a count, so any number of them takes no room. The
// queue holds at most PICTURE_QUEUE_CAPACITY pictures and errors. The decoders keep their own
// delay inside libavcodec, so the queue only ever holds the few outcomes one call let out;
// it fills up only on a stream that yields more pictures than packets, which a caller asking
// once per packet could never show all of. Then the oldest entry gives way, so the memory the
// pictures hold stays bounded.
//
// One queue per codec instance, used from the instance's thread.
#pragma once

#include <cstdint>

#include "win32/vfw.h"

struct AVFrame;

constexpr int PICTURE_QUEUE_CAPACITY = 16;

struct picture_queue {
  AVFrame* slots[PICTURE_QUEUE_CAPACITY] = {};  // frame records, allocated once
  LRESULT errors[PICTURE_QUEUE_CAPACITY] = {};  // ICERR_OK: the entry is the slot's picture
  uint32_t repeats_before[PICTURE_QUEUE_CAPACITY] = {};  // "the last again" ahead of the entry
  int first = 0;                                         // slot of the oldest entry
  int count = 0;                                         // entries waiting
  uint32_t repeats_after = 0;                            // "the last again" after the newest entry
};

enum class queued { nothing, picture, repeat, error };

// Allocates the frame records; false when memory runs out (free the queue anyway).
bool picture_queue_init(picture_queue& q);
// Takes the picture out of `frame` (left empty) as the newest entry.
void picture_queue_push(picture_queue& q, AVFrame* frame);
// An error answer as the newest entry.
void picture_queue_push_error(picture_queue& q, LRESULT error);
// `n` answers "the last picture again" as the newest.
void picture_queue_push_repeats(picture_queue& q, uint32_t n);
// Takes the oldest entry: a picture is moved into `frame` (its old picture released), an
// error's code is stored in `error`.
queued picture_queue_pop(picture_queue& q, AVFrame* frame, LRESULT* error);
bool picture_queue_empty(const picture_queue& q);
// The oldest entry is a picture, with no "the last picture again" before it: the next pop
// replaces the picture handed out last.
bool picture_queue_picture_next(const picture_queue& q);
// Drops every entry.
void picture_queue_clear(picture_queue& q);
void picture_queue_free(picture_queue& q);
