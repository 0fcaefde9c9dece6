// What the programs of the release folder tell Windows about themselves:
// the Terminal-Server awareness bit of their PE header, and their
// application manifest (the rights they ask for, the Windows versions they
// declare).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/setup/dialog_driver.h"

namespace {

struct ProgramImage {
  const char *path;  // Linux path
  const char *executionLevel;
};

const ProgramImage Programs[] = {
    {HAVLO_DIST_DIR "/setup.exe", "requireAdministrator"},
    {HAVLO_DIST_DIR "/havlo.exe", "asInvoker"},
    {HAVLO_DIST_DIR "/havlocat.exe", "asInvoker"},
    {HAVLOSVC_EXE, "asInvoker"},
};

// The supportedOS ids of Microsoft's "Application manifests" page for
// Windows 7, 8, 8.1 and 10/11.
const char *const SupportedOsIds[] = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
};

// The DllCharacteristics field of the optional header, read from the file
// itself; -1 when the file is no PE image.
long DllCharacteristics(const std::string &image) {
  if (image.size() < sizeof(IMAGE_DOS_HEADER)) return -1;
  const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)image.data();
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0 ||
      (size_t)dos->e_lfanew + sizeof(IMAGE_NT_HEADERS32) > image.size()) {
    return -1;
  }
  const IMAGE_NT_HEADERS32 *nt = (const IMAGE_NT_HEADERS32 *)(image.data() + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return -1;
  return nt->OptionalHeader.DllCharacteristics;
}

// The text of resource 1 of type RT_MANIFEST; empty when there is none.
std::string Manifest(const std::string &path) {
  HMODULE module = LoadLibraryExA(path.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return "";
  std::string text;
  HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  HGLOBAL loaded = resource ? LoadResource(module, resource) : NULL;
  const char *bytes = loaded ? (const char *)LockResource(loaded) : NULL;
  if (bytes) text.assign(bytes, SizeofResource(module, resource));
  FreeLibrary(module);
  return text;
}

TEST(ProgramImage, EveryProgramIsTerminalServerAwareAndDeclaresItsRightsAndWindowsVersions) {
  for (const ProgramImage &program : Programs) {
    std::string path = WindowsPathOfUnixPath(program.path);
    long characteristics = DllCharacteristics(ReadFileBytes(path));
    ASSERT_NE(-1, characteristics) << path;
    EXPECT_TRUE(characteristics & IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE) << path;

    std::string manifest = Manifest(path);
    ASSERT_FALSE(manifest.empty()) << path << " has no manifest";
    std::string level =
        std::string("level=\"") + program.executionLevel + "\" uiAccess=\"false\"";
    EXPECT_NE(std::string::npos, manifest.find(level)) << path << "\n" << manifest;
    for (const char *id : SupportedOsIds) {
      EXPECT_NE(std::string::npos, manifest.find(std::string("<supportedOS Id=\"") + id + "\"/>"))
          << path << " lacks " << id;
    }
  }
}

}  // namespace
