// The file the player's log is written to, on this platform: made the safe way in the
// current folder, kept open for the rest of the process and written one message per write,
// so that everything logged before an abrupt end is on disk. The player's log
// (base/log.h) formats the messages and serialises its callers; this unit owns the
// descriptor, which it alone opens and closes.
//
// Making the file: an old file or link of that name is removed and the file created anew,
// exclusively and without following a link (O_CREAT | O_EXCL | O_NOFOLLOW). When the old
// one cannot be removed (a read-only folder, or a sticky shared folder where another user
// owns it), it is used only when it is a regular file of this user with no other name, and
// then emptied: a link is never followed, a file with other names (a hard link) never
// written, whoever planted them.
#pragma once

#include <cstddef>

// Makes `name` in the current folder the log's file, as above, unless the descriptor kept
// is that file already (so a log removed or a folder changed gets a new file); false when
// it cannot be made safely, with the reason (the system's words, or what was found in its
// place) in `why`.
bool log_file_open(const char* name, char* why, size_t why_size);
// Writes the whole text with one write (continued only when the system takes a part);
// false, with the system's error in *error, when the file did not take it. Once
// log_file_write_last ran, writes nothing and returns true.
bool log_file_write(const char* text, size_t n, int* error);
// Closes the descriptor log_file_open made, once; the next log_file_open makes a new file.
void log_file_close();
// Removes a file or link `name`, never a folder or anything else; quietly, when it cannot.
void log_file_remove(const char* name);

// For the last line before the process ends, from a signal handler too: marks the file
// closed for good, so that no other thread starts a write after this one, waits at most
// 200 ms for a write already under way, then writes the text. Calls only atomic operations,
// clock_gettime, nanosleep and write, all async-signal-safe.
void log_file_write_last(const char* text, size_t n);
