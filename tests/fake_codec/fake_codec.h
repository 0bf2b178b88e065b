// A fake codec module for tests: a shared object exporting DriverProc that records every
// message it receives, with its arguments and copies of the records they point to, and
// answers as its script says. Tests find the script and the record through the exported
// fake_codec_control(), on the same module handle the player loaded.
//
// By default it answers every message with ICERR_OK (DRV_OPEN with 1); GET_FORMAT proposes
// the input's width and height, 24 bits, compression 0; ICM_DECOMPRESS fills every row of
// the output format, padded to 4 bytes, so a short frame buffer shows under the sanitizer.
// Like a strict codec it reads the whole input format of every ICM_DECOMPRESS_* message,
// biSize bytes, so an input block shorter than its biSize shows under the sanitizer too.
//
// Loaded by the real player, where a test cannot reach the control block, it takes the
// proposal from the environment (FAKE_CODEC_WIDTH, FAKE_CODEC_HEIGHT) and, when
// FAKE_CODEC_LOG names a file, appends one line per ICM_DECOMPRESS_* message to it:
//   NAME biSize=N biWidth=N biHeight=N biSizeImage=N extra=HEX
// NAME is GET_FORMAT, QUERY, BEGIN or DECOMPRESS; HEX the input's bytes after the 40-byte
// header (biSize - 40 of them, at most FAKE_CODEC_MAX_EXTRA).
// The script can give the ICM_DECOMPRESS calls answers of their own, one by one (such as
// ICERR_DONTDRAW for a codec that holds pictures back); a call answered otherwise than
// ICERR_OK writes nothing.
//
// FAKE_CODEC_MISBEHAVE="STEP:HOW" makes it misbehave where the real player loads it: STEP is
// "load" (its constructor) or a message number in decimal (1 DRV_LOAD, 3 DRV_OPEN, 16394
// ICM_DECOMPRESS_GET_FORMAT, 16397 ICM_DECOMPRESS, ...); HOW is "segv" (a write through a
// null pointer), "abort", "exit" (exit(0)), "thread_segv" (the first time: a thread of its
// own that writes through a null pointer once that call has returned), "hang" (never
// returns, waiting), "spin" (never returns, busy on the processor), "smash" (overwrites the
// executable's table of bound library functions, then writes through a null pointer), "overrun"
// (ICM_DECOMPRESS only: writes 64 bytes past the picture), "fail" (every call at STEP answers
// ICERR_ERROR, writing nothing) or "fail_first" (only the first one does).
//
// Several copies of the module (files of their own, so each is loaded apart) can tell
// themselves apart by their file name: FAKE_CODEC_MISBEHAVE_ONLY=NAME limits the misbehaviour
// to the copy of that name, FAKE_CODEC_REFUSE_QUERY=NAME,NAME,... makes those copies answer
// ICM_DECOMPRESS_QUERY with ICERR_BADFORMAT, and FAKE_CODEC_LOADS=FILE makes each copy
// append its file name to FILE, one line, when it is loaded.
#pragma once

#include <cstdint>

#include "win32/vfw.h"

constexpr int FAKE_CODEC_MAX_MESSAGES = 64;
constexpr int FAKE_CODEC_MAX_EXTRA = 64;
constexpr int FAKE_CODEC_MAX_ANSWERS = 32;

struct fake_codec_message {
  DWORD_PTR driver_id;
  HDRVR driver_handle;
  UINT message;
  LPARAM lParam1;
  LPARAM lParam2;
  // DRV_OPEN: the records behind lParam2 and lParam1.
  ICOPEN open;
  uint8_t open_area[44];
  // ICM_DECOMPRESS_*: the headers behind lParam1 and lParam2 as they were on arrival.
  // ICM_DECOMPRESS: the record behind lParam1 and the headers it points to.
  ICDECOMPRESS decompress;
  BITMAPINFOHEADER input;
  BITMAPINFOHEADER output;
  // The input format's bytes after its header: biSize - 40 of them (0 when biSize <= 40),
  // the first FAKE_CODEC_MAX_EXTRA kept.
  int32_t input_extra_size;
  uint8_t input_extra[FAKE_CODEC_MAX_EXTRA];
};

struct fake_codec_script {
  UINT fail_message;  // message to answer with fail_result; 0: none
  LRESULT fail_result;
  LRESULT open_result;  // DRV_OPEN's answer
  // What GET_FORMAT proposes; width and height 0 take the input's.
  LONG width;
  LONG height;
  DWORD compression;
  // Answers of the first decompress_answer_count ICM_DECOMPRESS calls, in order; the later
  // ones answer ICERR_OK.
  int decompress_answer_count;
  LRESULT decompress_answers[FAKE_CODEC_MAX_ANSWERS];
};

struct fake_codec_control_block {
  fake_codec_script script;
  int count;             // messages received; only the first FAKE_CODEC_MAX_MESSAGES are kept
  int decompress_calls;  // ICM_DECOMPRESS messages received
  fake_codec_message messages[FAKE_CODEC_MAX_MESSAGES];
};

// Exported by the module: its one control block. fake_codec_reset() restores the defaults
// and forgets the messages.
typedef fake_codec_control_block* (*fake_codec_control_fn)();
typedef void (*fake_codec_reset_fn)();
