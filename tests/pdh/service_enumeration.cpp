#include "tests/pdh/service_enumeration.h"

#include <pdhmsg.h>
#include <string.h>

#include <map>

namespace {

// A sizing call answers PDH_MORE_DATA when there is something to fetch, so that status is good
// here but not for the filling call after it.
bool Usable(PDH_STATUS status) { return status == ERROR_SUCCESS || status == (PDH_STATUS)PDH_MORE_DATA; }

}  // namespace

/* see service_enumeration.h */
std::vector<std::string> SplitNameList(const char* list, DWORD length) {
  std::vector<std::string> names;
  // For "a\0bc\0\0" of length 6, at goes 0, 2, 5 and stops on the empty name, giving "a" and "bc".
  // A length of 0 never touches list.
  for (DWORD at = 0; at < length && list[at];) {
    const char* end = (const char*)memchr(list + at, 0, length - at);
    // A last name with no zero inside length is dropped, not read past the end.
    if (!end) break;
    names.push_back(std::string(list + at, end));
    at = (DWORD)(end - list) + 1;
  }
  return names;
}

/* see service_enumeration.h */
void ServiceEnumerationOpen(ServiceEnumeration* source) {
  PDH_STATUS status = PdhOpenQueryA(nullptr, 0, &source->hQuery);
  if (status != ERROR_SUCCESS) {
    source->hQuery = nullptr;
    source->failure = status;
    return;
  }
  DWORD objectLength = 0;
  status = PdhEnumObjectsA(nullptr, nullptr, nullptr, &objectLength, PERF_DETAIL_WIZARD, FALSE);
  if (!Usable(status)) {
    source->failure = status;
    ServiceEnumerationClose(source);
    return;
  }
  std::vector<char> objectList(objectLength);
  status = PdhEnumObjectsA(nullptr, nullptr, objectList.data(), &objectLength, PERF_DETAIL_WIZARD,
                           FALSE);
  if (status != ERROR_SUCCESS) {
    source->failure = status;
    ServiceEnumerationClose(source);
    return;
  }
  source->objects = SplitNameList(objectList.data(), objectLength);
  for (const std::string& object : source->objects) {
    DWORD counterLength = 0, instanceLength = 0;
    status = PdhEnumObjectItemsA(nullptr, nullptr, object.c_str(), nullptr, &counterLength, nullptr,
                                 &instanceLength, PERF_DETAIL_WIZARD, 0);
    if (!Usable(status)) {
      source->failure = status;
      ServiceEnumerationClose(source);
      return;
    }
    if (instanceLength == 0) {
      source->skipped.push_back(object);
      continue;
    }
    std::vector<char> counterList(counterLength), instanceList(instanceLength);
    status = PdhEnumObjectItemsA(nullptr, nullptr, object.c_str(), counterList.data(), &counterLength,
                                 instanceList.data(), &instanceLength, PERF_DETAIL_WIZARD, 0);
    if (status != ERROR_SUCCESS) {
      source->failure = status;
      ServiceEnumerationClose(source);
      return;
    }
    std::vector<std::string> counterNames = SplitNameList(counterList.data(), counterLength);
    std::vector<std::string> instanceNames = SplitNameList(instanceList.data(), instanceLength);
    std::map<std::string, DWORD> seen;
    for (const std::string& instance : instanceNames) {
      DWORD earlier = seen[instance]++;
      DWORD index = earlier == 0 ? (DWORD)-1 : earlier;
      for (const std::string& counter : counterNames) {
        PDH_COUNTER_PATH_ELEMENTS_A elements = {nullptr, (LPSTR)object.c_str(),
                                                (LPSTR)instance.c_str(), nullptr, index,
                                                (LPSTR)counter.c_str()};
        DWORD pathLength = 0;
        if (!Usable(PdhMakeCounterPathA(&elements, nullptr, &pathLength, 0))) {
          source->failedAdds++;
          continue;
        }
        std::vector<char> path(pathLength);
        PDH_HCOUNTER hCounter = nullptr;
        if (PdhMakeCounterPathA(&elements, path.data(), &pathLength, 0) != ERROR_SUCCESS ||
            PdhAddCounterA(source->hQuery, path.data(), 0, &hCounter) != ERROR_SUCCESS) {
          source->failedAdds++;
          continue;
        }
        source->counters.push_back({object, instance, counter, path.data(), hCounter, index});
      }
    }
  }
}

/* see service_enumeration.h */
void ServiceEnumerationClose(ServiceEnumeration* source) {
  if (!source->hQuery) return;
  for (const EnumeratedCounter& counter : source->counters) PdhRemoveCounter(counter.hCounter);
  source->counters.clear();
  PdhCloseQuery(source->hQuery);
  source->hQuery = nullptr;
}
