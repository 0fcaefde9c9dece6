/* see service_registration.h */
#include "setup/service_registration.h"

#include "protocol/havlo_protocol.h"

namespace {

SC_HANDLE Failed(ServiceFailure *failure, const char *call) {
  failure->call = call;
  failure->error = GetLastError();
  return nullptr;
}

// The description and the failure actions; neither decides the outcome.
void DescribeService(SC_HANDLE service) {
  char description[] = HAVLO_SERVICE_DESCRIPTION;
  SERVICE_DESCRIPTIONA info = {description};
  ChangeServiceConfig2A(service, SERVICE_CONFIG_DESCRIPTION, &info);
  SC_ACTION actions[] = {
      {SC_ACTION_RESTART, SERVICE_FIRST_RESTART_MS},
      {SC_ACTION_RESTART, SERVICE_SECOND_RESTART_MS},
      {SC_ACTION_RESTART, SERVICE_LATER_RESTART_MS},
  };
  SERVICE_FAILURE_ACTIONSA failure = {};
  failure.dwResetPeriod = SERVICE_FAILURE_RESET_SECONDS;
  failure.cActions = sizeof actions / sizeof actions[0];
  failure.lpsaActions = actions;
  ChangeServiceConfig2A(service, SERVICE_CONFIG_FAILURE_ACTIONS, &failure);
}

}  // namespace

/* see service_registration.h */
SC_HANDLE RegisterService(SC_HANDLE manager, const char *program, DWORD access,
                          ServiceFailure *failure) {
  failure->call = nullptr;
  failure->error = 0;
  SC_HANDLE service = OpenServiceA(manager, HAVLO_SERVICE_NAME, access);
  if (service) {
    // What an earlier installation or a hand-made service left is set to
    // exactly what a new one gets.
    if (!ChangeServiceConfigA(service, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                              SERVICE_ERROR_NORMAL, program, "", nullptr, "", "LocalSystem", "",
                              HAVLO_DISPLAY_NAME)) {
      Failed(failure, "ChangeServiceConfigA");
      CloseServiceHandle(service);
      return nullptr;
    }
  } else if (GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST) {
    return Failed(failure, "OpenServiceA");
  } else {
    service = CreateServiceA(manager, HAVLO_SERVICE_NAME, HAVLO_DISPLAY_NAME, access,
                             SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                             program, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!service) return Failed(failure, "CreateServiceA");
  }
  DescribeService(service);
  return service;
}
