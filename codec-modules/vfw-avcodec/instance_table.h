// The module's open instances, named by small positive ids (1 .. MAX_INSTANCES) that fit the
// 32-bit id the host keeps. Adding, finding and removing are safe from any thread; using a
// found instance while another thread closes it is the caller's fault, as with any driver.
#pragma once

#include <cstdint>

#include "codec_instance.h"

constexpr int MAX_INSTANCES = 64;

// Takes ownership and returns the new id, or 0 when the table is full.
int32_t instance_add(codec_instance_ptr instance);
// The instance with this id, or null.
codec_instance* instance_find(DWORD_PTR id);
// Closes and forgets the instance; false when there is none with this id.
bool instance_remove(DWORD_PTR id);
// Closes every instance (the module is being unloaded).
void instance_remove_all();
