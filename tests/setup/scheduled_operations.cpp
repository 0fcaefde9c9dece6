/* see scheduled_operations.h */
#include "scheduled_operations.h"

#include <windows.h>

#include "dialog_driver.h"

namespace {

const char SessionManagerKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const char PendingValue[] = "PendingFileRenameOperations";

}  // namespace

/* see scheduled_operations.h */
void ClearScheduledOperations() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SessionManagerKey, 0, KEY_SET_VALUE, &key) ==
      ERROR_SUCCESS) {
    RegDeleteValueA(key, PendingValue);
    RegCloseKey(key);
  }
}

/* see scheduled_operations.h */
std::vector<std::string> ScheduledOperations() {
  std::vector<std::string> texts;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SessionManagerKey, 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return texts;
  }
  std::string value(65536, '\0');
  DWORD size = (DWORD)value.size();
  DWORD type = 0;
  LONG result = RegQueryValueExA(key, PendingValue, nullptr, &type, (BYTE *)&value[0], &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_MULTI_SZ) return texts;
  value.resize(size);
  // Pairs: a source, then an empty text (delete) or "!" and a target.
  size_t at = 0;
  while (at < value.size() && value[at] != 0) {
    std::string from = value.c_str() + at;
    at += from.size() + 1;
    std::string to = at < value.size() ? value.c_str() + at : "";
    at += to.size() + 1;
    texts.push_back(to.empty() ? "delete " + from : "move " + from + " " + to);
  }
  return texts;
}

/* see scheduled_operations.h */
bool IsScheduled(const std::string &operation) {
  std::vector<std::string> operations = ScheduledOperations();
  for (const std::string &o : operations) {
    if (Lower(o) == Lower(operation)) return true;
  }
  return false;
}

/* see scheduled_operations.h */
std::string OnlyScheduled(const std::string &prefix) {
  std::string found;
  int count = 0;
  for (const std::string &o : ScheduledOperations()) {
    if (Lower(o).compare(0, prefix.size(), Lower(prefix)) == 0) {
      found = o;
      count++;
    }
  }
  return count == 1 ? found : "";
}

/* see scheduled_operations.h */
int DeleteTemporaryFilesIn(const std::string &folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\hvl*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do {
    count++;
    DeleteFileA((folder + "\\" + found.cFileName).c_str());
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return count;
}
