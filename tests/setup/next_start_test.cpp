// What setup leaves for the next start, carried out by a real one: Wine
// performs the scheduled operations when its prefix boots. The cases are
// phases of one run, each in a process of its own with a boot of the
// prefix between them (next_start_test.sh); they are disabled in the
// ordinary run of setup_test, which never boots the prefix. They share a
// folder of a fixed name, since every phase is a new process.
#include "client/havlo.h"

#include "setup_fixture.h"
#include "tools/service_control.h"

namespace {

const char Work[] = "C:\\havlo-next-start";
const std::string Release = std::string(Work) + "\\release";
const std::string Release2 = std::string(Work) + "\\release2";
const std::string Folder = std::string(Work) + "\\Tools";

int RunQuiet(const std::string &folder, const std::string &tail) {
  HostProcess setup = {};
  if (!StartProgram(folder + "\\setup.exe", tail, folder, &setup)) return -2;
  return WaitForHostExit(&setup);
}

// Installs the first build, then updates it to the second while a program
// has the system directory's havlo.dll loaded and README is held open
// without delete sharing: README can only be replaced at the next start.
TEST(SetupNextStart, DISABLED_Phase1UpdatesWithFilesHeld) {
  CleanSystem();
  RemoveTree(Work);
  ASSERT_TRUE(CreateDirectoryA(Work, nullptr));
  CopyRelease(Release);
  MakeSecondBuild(Release, Release2);
  ASSERT_EQ(RunQuiet(Release, "/quiet /dir=\"" + Folder + "\""), 0);
  SERVICE_STATUS_PROCESS status;
  ASSERT_TRUE(HavloServiceAwait(SERVICE_RUNNING, DRIVER_WAIT_MS, &status));
  HMODULE loaded = LoadLibraryA((SystemDir() + "\\havlo.dll").c_str());
  ASSERT_TRUE(loaded);
  HANDLE held = CreateFileA((Folder + "\\README").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(RunQuiet(Release2, "/quiet"), 3010);
  EXPECT_EQ(ScheduledOperations().size(), 2u) << "the library aside, README waiting";
  CloseHandle(held);
  FreeLibrary(loaded);
}

// After the start: every installed file the second build's, nothing of
// setup's left aside, the service started by the boot and running the new
// program. Then an uninstall while the library is loaded again.
TEST(SetupNextStart, DISABLED_Phase2FindsTheUpdateCompleteThenUninstallsWithTheLibraryLoaded) {
  ExpectInstalledFrom(Release2, Folder);
  EXPECT_TRUE(ScheduledOperations().empty());
  EXPECT_EQ(DeleteTemporaryFilesIn(Folder), 0);
  EXPECT_EQ(DeleteTemporaryFilesIn(SystemDir()), 0);
  SERVICE_STATUS_PROCESS status;
  ASSERT_TRUE(HavloServiceAwait(SERVICE_RUNNING, DRIVER_WAIT_MS, &status));
  ExpectServiceDefinition();
  unsigned char bytes[16];
  EXPECT_EQ(HavloRandomBytes(bytes, sizeof bytes, 60000), HAVLO_OK);

  HMODULE loaded = LoadLibraryA((SystemDir() + "\\havlo.dll").c_str());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(RunQuiet(Folder, "/uninstall /quiet"), 3010);
  FreeLibrary(loaded);
  EXPECT_TRUE(Exists(SystemDir() + "\\havlo.dll"));
  EXPECT_TRUE(WaitUntilDeleted(Folder));
}

// After the next start nothing of the installation is left.
TEST(SetupNextStart, DISABLED_Phase3FindsTheUninstallComplete) {
  EXPECT_FALSE(Exists(SystemDir() + "\\havlo.dll"));
  EXPECT_FALSE(Exists(SystemDir() + "\\havlo.exe"));
  EXPECT_FALSE(Exists(Folder));
  EXPECT_FALSE(RecordExists());
  EXPECT_TRUE(ScheduledOperations().empty());
  SERVICE_STATUS_PROCESS status;
  EXPECT_EQ(HavloServiceQuery(&status), (DWORD)ERROR_SERVICE_DOES_NOT_EXIST);
  CleanSystem();
  RemoveTree(Work);
}

}  // namespace
