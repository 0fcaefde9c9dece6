// What RegisterUninstallEntry hands the registry. The platform's registry
// may add a terminator that a caller left out (Wine's RegSetValueExA does),
// so reading the record back cannot show the lengths setup passes; the
// calls themselves are recorded instead, through this program's own import
// table.
#include <gtest/gtest.h>

#include <windows.h>

#include <string.h>

#include <string>
#include <vector>

#include "setup/registration.h"
#include "setup/setup_state.h"

namespace {

typedef LONG(WINAPI *RegSetValueExAFunction)(HKEY, LPCSTR, DWORD, DWORD, const BYTE *, DWORD);

struct ValueWrite {
  std::string name;
  DWORD type;
  std::string bytes;  // exactly the length passed
};

RegSetValueExAFunction RealRegSetValueExA;
std::vector<ValueWrite> Writes;

LONG WINAPI RecordingRegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type,
                                    const BYTE *data, DWORD size) {
  Writes.push_back({name ? name : "", type, std::string((const char *)data, size)});
  return RealRegSetValueExA(key, name, reserved, type, data, size);
}

// Points this program's import of function from dll at replacement and
// returns the address it held; 0 when the program does not import it.
void *ReplaceImport(const char *dll, const char *function, void *replacement) {
  BYTE *base = (BYTE *)GetModuleHandleA(NULL);
  IMAGE_NT_HEADERS *headers = (IMAGE_NT_HEADERS *)(base + ((IMAGE_DOS_HEADER *)base)->e_lfanew);
  IMAGE_DATA_DIRECTORY imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  void *target = (void *)GetProcAddress(GetModuleHandleA(dll), function);
  if (!target) return NULL;
  for (IMAGE_IMPORT_DESCRIPTOR *entry = (IMAGE_IMPORT_DESCRIPTOR *)(base + imports.VirtualAddress);
       entry->Name != 0; entry++) {
    if (lstrcmpiA((const char *)(base + entry->Name), dll) != 0) continue;
    for (IMAGE_THUNK_DATA *thunk = (IMAGE_THUNK_DATA *)(base + entry->FirstThunk);
         thunk->u1.Function != 0; thunk++) {
      if ((void *)thunk->u1.Function != target) continue;
      DWORD protection = 0;
      VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, PAGE_READWRITE, &protection);
      thunk->u1.Function = (DWORD_PTR)replacement;
      VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, protection, &protection);
      return target;
    }
  }
  return NULL;
}

const char RecordKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\havlo";

}  // namespace

TEST(UninstallRecordWrite, StoredLengthsCountTheTerminator) {
  const char folder[] = "C:\\Some Tools";
  strcpy(InstallPath, folder);
  RealRegSetValueExA = (RegSetValueExAFunction)ReplaceImport(
      "advapi32.dll", "RegSetValueExA", (void *)RecordingRegSetValueExA);
  ASSERT_TRUE(RealRegSetValueExA);
  Writes.clear();
  int result = RegisterUninstallEntry();
  ReplaceImport("advapi32.dll", "RegSetValueExA", (void *)RealRegSetValueExA);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, RecordKey);
  EXPECT_EQ(result, 1);

  const std::string zero(1, '\0');
  ASSERT_EQ(Writes.size(), 3u);
  EXPECT_EQ(Writes[0].name, "DisplayName");
  EXPECT_EQ(Writes[0].bytes, "havlo" + zero);
  EXPECT_EQ(Writes[1].name, "InstallLocation");
  EXPECT_EQ(Writes[1].bytes, folder + zero);
  EXPECT_EQ(Writes[2].name, "UninstallString");
  EXPECT_EQ(Writes[2].bytes, "\"C:\\Some Tools\\setup.exe\" /uninstall" + zero);
  for (const ValueWrite &write : Writes) EXPECT_EQ(write.type, (DWORD)REG_SZ) << write.name;
}
