// The service's use of PDH, written out independently of the service: open
// a query, list every object at wizard detail, skip the objects whose
// instance list is empty, and add one counter for every (instance,
// counter) pair in the order object, instance, counter, each through a
// path built with no machine and no parent, every list and path sized by a
// first call with no buffer and read within the length returned. An
// instance whose name came earlier in the list gets the count of those
// earlier ones as its instance index ("#1", "#2", ...), the first of a name
// -1. The pdh.dll under test and
// the benchmark both run it through the platform's import library.
#ifndef HAVLO_TESTS_PDH_SERVICE_ENUMERATION_H
#define HAVLO_TESTS_PDH_SERVICE_ENUMERATION_H

#include <windows.h>
#include <pdh.h>

#include <string>
#include <vector>

struct EnumeratedCounter {
  std::string object, instance, counter, path;
  PDH_HCOUNTER hCounter;
  DWORD instanceIndex;  // -1 for the first instance of its name
};

struct ServiceEnumeration {
  PDH_HQUERY hQuery = nullptr;             // null when the open gave up
  std::vector<std::string> objects;     // as listed
  std::vector<std::string> skipped;     // objects with an empty instance list
  std::vector<EnumeratedCounter> counters;  // added, in order
  int failedAdds = 0;                   // paths that could not be built or added
  PDH_STATUS failure = ERROR_SUCCESS;   // the call that made the open give up
};

// Runs the enumeration; the counters stay in the query.
void ServiceEnumerationOpen(ServiceEnumeration* source);

// Removes every counter and closes the query, as the service does.
void ServiceEnumerationClose(ServiceEnumeration* source);

// The names of a list of zero-terminated names ended by an empty name or
// by the end of its `length` characters.
std::vector<std::string> SplitNameList(const char* list, DWORD length);

#endif
