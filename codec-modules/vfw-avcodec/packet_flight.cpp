/*
 * Keeps the packets in a ring over fixed arrays, where slot() turns an offset from the oldest
 * entry into an array index.
 */
#include "packet_flight.h"

namespace {

int slot(const packet_flight& f, int i) { return (f.first + i) % PACKET_FLIGHT_CAPACITY; }

}  // namespace

void packet_flight_push(packet_flight& f, int64_t number) {
  // Uses the count before the increment: with first 38 and count 3, the new packet lands in slot
  // 1.
  int s = slot(f, f.count++);
  f.number[s] = number;
  f.empties_after[s] = 0;
}

bool packet_flight_add_empty(packet_flight& f) {
  if (f.count == 0) return false;
  ++f.empties_after[slot(f, f.count - 1)];
  return true;
}

flown_packet packet_flight_pop(packet_flight& f) {
  flown_packet p{f.number[f.first], f.empties_after[f.first]};
  f.first = slot(f, 1);
  --f.count;
  return p;
}

bool packet_flight_holds(const packet_flight& f, int64_t number) {
  for (int i = 0; i < f.count; ++i)
    if (f.number[slot(f, i)] == number) return true;
  return false;
}

int64_t packet_flight_oldest(const packet_flight& f) { return f.number[f.first]; }
