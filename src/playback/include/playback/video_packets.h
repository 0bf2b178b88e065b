// What the playback thread does with the movie's streams once the codec is started, for
// the thread itself and for the tools, benchmarks and fuzz targets that read a movie as
// the player does.
//
// play_video_packets takes every video packet of d_video in file order and hands it to
// `consume` with video_format's biSizeImage set to its length; a chunk of 0 bytes comes
// with the address of a dummy byte, never null. consume returns the codec's answer: each
// ICERR_DONTDRAW is a picture the codec holds back, and once the queue is exhausted
// consume is called once more for each of them with data null and length and
// biSizeImage 0 (the end-of-stream call, win32/vfw.h). A consumer that never answers
// ICERR_DONTDRAW gets no such call. `context` is passed through to consume.
//
// discard_audio_queue frees every queued audio packet and takes the audio stream out of
// the file (stream_no -2), so that from then on audio chunks are skipped.
#pragma once

#include <cstdint>

#include "win32/vfw.h"

using video_packet_consumer = int32_t (*)(uint8_t* data, int32_t length, void* context);

void play_video_packets(video_packet_consumer consume, void* context);

void discard_audio_queue();
