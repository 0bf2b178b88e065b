// The threads the player and its platform layers start, by kernel thread id, so that a
// signal handler can tell them from threads that loaded code (a codec module) started.
// Each such thread adds itself before it runs any of its work and removes itself as it
// ends; the main thread needs no entry. thread_registry_knows is async-signal-safe.
#pragma once

void thread_registry_add_self();
void thread_registry_remove_self();
// Whether the calling thread added itself and has not removed itself.
bool thread_registry_knows_self();
// False once more threads were added at a time than the registry holds; a caller that
// acts on threads being unknown must then not trust that answer.
bool thread_registry_complete();
