// DiveBlitImage's work: geometry, clipping and the row loops. Internal to the DIVE
// library; called with the instance's lock held.
#pragma once

#include "instance.h"

// Checks the set-up's source and destination, then draws. ulDstBufNumber 0: the screen.
ULONG blit_image(dive_instance& in, ULONG src_number, ULONG dst_number);
// Validates and copies a set-up record into the instance (NULL: blitting off). A refused
// record switches blitting off too, so no later blit runs on stale parameters.
ULONG blit_setup(dive_instance& in, const SETUP_BLITTER* setup);

// Deferred blits (instance.h): draws the one pending into its image now.
void blit_draw_deferred(dive_instance& in);
// Before buffer `number` is accessed or freed (freed: true): draws the pending deferred blit
// when the buffer is its image, or its source while the image has not been shown; drops it
// when its image is freed, or its shown image's source.
void blit_before_change(dive_instance& in, ULONG number, bool freed);
