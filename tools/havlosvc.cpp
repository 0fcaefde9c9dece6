// havlosvc install PROGRAM | remove | start | stop | status
// The service manager's side of the havlo service for the run script:
// registers it exactly as the installer does, and starts, stops or
// queries it, waiting (at most 15 s) for start and stop to finish. Exit
// status 0 on success; otherwise one line on standard error.
#include <stdio.h>
#include <string.h>

#include "tools/service_control.h"

namespace {

const DWORD kSettleMs = 15000;

const char *StateName(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED: return "stopped";
    case SERVICE_START_PENDING: return "start pending";
    case SERVICE_STOP_PENDING: return "stop pending";
    case SERVICE_RUNNING: return "running";
    default: return "other";
  }
}

int Failed(const char *what, DWORD error) {
  fprintf(stderr, "havlosvc: %s failed with error %lu\n", what, error);
  return 1;
}

int Settle(DWORD state, const char *what) {
  SERVICE_STATUS_PROCESS status;
  if (HavloServiceAwait(state, kSettleMs, &status)) return 0;
  fprintf(stderr, "havlosvc: %s: the service is %s (exit code %lu, service code %lu)\n", what,
          StateName(status.dwCurrentState), status.dwWin32ExitCode,
          status.dwServiceSpecificExitCode);
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  const char *verb = argc > 1 ? argv[1] : "";
  DWORD error = 0;
  if (strcmp(verb, "install") == 0 && argc == 3) {
    error = HavloServiceInstall(argv[2]);
    return error ? Failed("install", error) : 0;
  }
  if (strcmp(verb, "remove") == 0 && argc == 2) {
    error = HavloServiceRemove();
    return error ? Failed("remove", error) : 0;
  }
  if (strcmp(verb, "start") == 0 && argc == 2) {
    error = HavloServiceStart();
    return error ? Failed("start", error) : Settle(SERVICE_RUNNING, "start");
  }
  if (strcmp(verb, "stop") == 0 && argc == 2) {
    error = HavloServiceStop(nullptr);
    if (error == ERROR_SERVICE_DOES_NOT_EXIST) return 0;
    return error ? Failed("stop", error) : Settle(SERVICE_STOPPED, "stop");
  }
  if (strcmp(verb, "status") == 0 && argc == 2) {
    SERVICE_STATUS_PROCESS status;
    error = HavloServiceQuery(&status);
    if (error) return Failed("status", error);
    printf("%s\n", StateName(status.dwCurrentState));
    return 0;
  }
  fprintf(stderr, "havlosvc: usage: havlosvc install PROGRAM | remove | start | stop | status\n");
  return 1;
}
