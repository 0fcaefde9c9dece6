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

#include "havlo_version.h"
#include "import_table.h"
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

const char RecordKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\havlo";

}  // namespace

TEST(UninstallRecordWrite, WritesEveryValueWithItsTypeAndTheTerminatorCounted) {
  const char folder[] = "C:\\Some Tools";
  strcpy(InstallPath, folder);
  RealRegSetValueExA = (RegSetValueExAFunction)ReplaceImport(
      "advapi32.dll", "RegSetValueExA", (void *)RecordingRegSetValueExA);
  ASSERT_TRUE(RealRegSetValueExA);
  Writes.clear();
  int result = RegisterUninstallEntry(42);
  RestoreImport("advapi32.dll", (void *)RecordingRegSetValueExA, (void *)RealRegSetValueExA);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, RecordKey);
  EXPECT_EQ(result, 1);

  const std::string zero(1, '\0');
  SYSTEMTIME today;
  GetLocalTime(&today);
  char date[16];
  wsprintfA(date, "%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
  const std::string one("\1\0\0\0", 4);
  const ValueWrite expected[] = {
      {"DisplayName", REG_SZ, "havlo" + zero},
      {"InstallLocation", REG_SZ, folder + zero},
      {"UninstallString", REG_SZ, "\"C:\\Some Tools\\setup.exe\" /uninstall" + zero},
      {"QuietUninstallString", REG_SZ, "\"C:\\Some Tools\\setup.exe\" /uninstall /quiet" + zero},
      {"DisplayVersion", REG_SZ, HAVLO_VERSION_STRING + zero},
      {"Publisher", REG_SZ, HAVLO_COMPANY_NAME + zero},
      {"DisplayIcon", REG_SZ, "C:\\Some Tools\\setup.exe" + zero},
      {"InstallDate", REG_SZ, date + zero},
      {"EstimatedSize", REG_DWORD, std::string("\x2a\0\0\0", 4)},
      {"NoModify", REG_DWORD, one},
      {"NoRepair", REG_DWORD, one},
  };
  ASSERT_EQ(Writes.size(), sizeof expected / sizeof expected[0]);
  for (size_t i = 0; i < Writes.size(); i++) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(Writes[i].name, expected[i].name);
    EXPECT_EQ(Writes[i].type, expected[i].type);
    EXPECT_EQ(Writes[i].bytes, expected[i].bytes);
  }
}
