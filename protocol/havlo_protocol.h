// What crosses between havlo's programs: the service's names with the
// service manager, and the request that a client writes into the service's
// mailslot. The service, the client library, the installer and the tools
// all include this header; none of them defines any of it again.
//
// A RandomRequest is exactly 16 bytes, four 32-bit fields, least
// significant byte first, nothing before, between or after them:
//   0  dwType       unsigned  RANDOM_REQUEST_SEND_BYTES; any other is ignored
//   4  nBytes       signed    bytes wanted; zero or less asks for nothing
//   8  dwProcessId  unsigned  process in which hPipe is valid
//   12 hPipe        unsigned  write end of a pipe, valid in that process
// The only answer is nBytes random bytes written to that pipe; a dropped
// request gets nothing at all.
#ifndef HAVLO_PROTOCOL_HAVLO_PROTOCOL_H
#define HAVLO_PROTOCOL_HAVLO_PROTOCOL_H

#include <stdint.h>

#include "crypto/byteorder.h"

// The service as the installer registers it and as clients and tools open
// it: its name and the display name that the service manager shows.
#define HAVLO_SERVICE_NAME "havlo"
#define HAVLO_DISPLAY_NAME "HAVLO"
// The description the service manager shows beside it.
#define HAVLO_SERVICE_DESCRIPTION "Quorvane"
// The name the service program gives to the dispatcher and to its control
// handler's registration: the upper-case form of HAVLO_SERVICE_NAME, which
// the service manager takes for the same service, since it compares
// service names without regard to case.
#define HAVLO_DISPATCHER_NAME "HAVLO"

#define MAILSLOT_PREFIX "\\\\.\\mailslot\\"
#define MAILSLOT_LEAF "mirevant\\havlo"
#define MAILSLOT_NAME MAILSLOT_PREFIX MAILSLOT_LEAF
// The longest mailslot name the service puts together.
#define MAILSLOT_NAME_MAX_CHARS 255

#define RANDOM_REQUEST_BYTES 16
#define RANDOM_REQUEST_SEND_BYTES 1u

struct RandomRequest {
  uint32_t dwType;
  int32_t nBytes;
  uint32_t dwProcessId;
  uint32_t hPipe;
};

inline void RandomRequestEncode(const RandomRequest *request,
                                       unsigned char wire[RANDOM_REQUEST_BYTES]) {
  Store32Le(wire, request->dwType);
  Store32Le(wire + 4, (uint32_t)request->nBytes);
  Store32Le(wire + 8, request->dwProcessId);
  Store32Le(wire + 12, request->hPipe);
}

inline void RandomRequestDecode(const unsigned char wire[RANDOM_REQUEST_BYTES],
                                       RandomRequest *request) {
  request->dwType = Load32Le(wire);
  request->nBytes = (int32_t)Load32Le(wire + 4);
  request->dwProcessId = Load32Le(wire + 8);
  request->hPipe = Load32Le(wire + 12);
}

#endif
