// Private to PM's core sources: handle allocation, the window table seen as lists, and
// the queue's coalescing post.
#pragma once

#include <vector>

#include "pm/pm_core.h"

HWND pm_new_handle();
bool pm_window_exists(HWND hwnd);       // any thread
std::vector<HWND> pm_client_windows();  // any thread
std::vector<HWND> pm_frame_windows();
void pm_forget_classes();

// The window's visible rectangles in its own coordinates (none or one).
void pm_visible_rects(const pm_window* w, std::vector<RECTL>* out);

// Posts msg with zero parameters unless the same message for hwnd is already queued.
void pm_post_coalesced(HWND hwnd, ULONG msg);
void pm_regions_reset();
