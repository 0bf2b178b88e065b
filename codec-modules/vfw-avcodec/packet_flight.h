// The packets a decoder has taken whose outcome (a picture, none, an error) has not come out
// yet, oldest first: a decoder on several threads answers each packet some calls later, in
// the order the packets went in. Each packet carries its number (sent to libavcodec as the
// packet's dts, which comes back on the picture it yields) and the count of empty chunks that
// followed it, whose answers ("the last picture again") are due right after its own.
//
// Holds at most PACKET_FLIGHT_CAPACITY packets; the caller settles the oldest before that.
#pragma once

#include <cstdint>

constexpr int PACKET_FLIGHT_CAPACITY = 40;

struct packet_flight {
  int64_t number[PACKET_FLIGHT_CAPACITY] = {};
  uint32_t empties_after[PACKET_FLIGHT_CAPACITY] = {};
  int first = 0;
  int count = 0;
};

struct flown_packet {
  int64_t number;
  uint32_t empties_after;
};

// Adds the newest packet; the flight must not be full.
void packet_flight_push(packet_flight& f, int64_t number);
// One more empty chunk after the newest packet; false when there is none.
bool packet_flight_add_empty(packet_flight& f);
// Removes the oldest; the flight must not be empty.
flown_packet packet_flight_pop(packet_flight& f);
// True when a packet of this number is in flight.
bool packet_flight_holds(const packet_flight& f, int64_t number);
int64_t packet_flight_oldest(const packet_flight& f);
