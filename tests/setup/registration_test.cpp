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
#include "tests/support/import_table.h"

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
  RestoreImport("advapi32.dll", (void *)RecordingRegSetValueExA, (void *)RealRegSetValueExA);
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
