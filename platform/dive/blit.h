// DiveBlitImage's work: geometry, clipping and the row loops. Internal to the DIVE
// library; called with the instance's lock held.
#pragma once

#include "instance.h"

// Checks the set-up's source and destination, then draws. ulDstBufNumber 0: the screen.
ULONG blit_image(dive_instance& in, ULONG src_number, ULONG dst_number);
// Validates and copies a set-up record into the instance (NULL: blitting off). A refused
// record switches blitting off too, so no later blit runs on stale parameters.
ULONG blit_setup(dive_instance& in, const SETUP_BLITTER* setup);
