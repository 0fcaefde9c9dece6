// What the programs and DLLs of the release folder tell Windows about
// themselves, read from the files that ship: the Terminal-Server awareness
// and no-SEH bits of their PE header, their application manifest (the
// rights they ask for, the Windows versions they declare) and their
// version resource.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "havlo_version.h"
#include "tests/setup/dialog_driver.h"

namespace {

struct ProgramImage {
  const char *path;            // Linux path
  const char *executionLevel;  // nullptr: a DLL, which carries no manifest
  const char *description;     // nullptr: not shipped, no version resource
  const char *internalName;
  const char *originalFilename;
  bool x86;
};

const ProgramImage Programs[] = {
    {HAVLO_DIST_DIR "/setup.exe", "requireAdministrator", "HAVLO Installation Tool", "setup",
     "setup.exe", true},
    {HAVLO_DIST_DIR "/havlo.exe", "asInvoker", "Quorvane", "havlo", "havlo.exe", true},
    {HAVLO_DIST_DIR "/havlocat.exe", "asInvoker", "HAVLO Command-Line Client", "havlocat",
     "havlocat.exe", true},
    {HAVLO_DIST_DIR "/havlo.dll", nullptr, "HAVLO Client Library", "havlo", "havlo.dll", true},
    {HAVLO_DIST_DIR "/x64/havlo.dll", nullptr, "HAVLO Client Library", "havlo", "havlo.dll",
     false},
    {HAVLOSVC_EXE, "asInvoker", nullptr, nullptr, nullptr, true},
};

// The supportedOS ids of Microsoft's "Application manifests" page for
// Windows 7, 8, 8.1 and 10/11.
const char *const SupportedOsIds[] = {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
};

// The DllCharacteristics field of the optional header, PE32 or PE32+, read
// from the file itself; -1 when the file is no PE image.
long DllCharacteristics(const std::string &image) {
  if (image.size() < sizeof(IMAGE_DOS_HEADER)) return -1;
  const IMAGE_DOS_HEADER *dos = (const IMAGE_DOS_HEADER *)image.data();
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0 ||
      (size_t)dos->e_lfanew + sizeof(IMAGE_NT_HEADERS64) > image.size()) {
    return -1;
  }
  const char *headers = image.data() + dos->e_lfanew;
  const IMAGE_NT_HEADERS32 *nt32 = (const IMAGE_NT_HEADERS32 *)headers;
  if (nt32->Signature != IMAGE_NT_SIGNATURE) return -1;
  if (nt32->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    return ((const IMAGE_NT_HEADERS64 *)headers)->OptionalHeader.DllCharacteristics;
  }
  return nt32->OptionalHeader.DllCharacteristics;
}

// The text of resource 1 of type RT_MANIFEST; empty when there is none.
std::string Manifest(const std::string &path) {
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return "";
  std::string text;
  HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
  const char *bytes = loaded ? (const char *)LockResource(loaded) : nullptr;
  if (bytes) text.assign(bytes, SizeofResource(module, resource));
  FreeLibrary(module);
  return text;
}

TEST(ProgramImage, EveryProgramIsTerminalServerAwareAndDeclaresItsRightsAndWindowsVersions) {
  for (const ProgramImage &program : Programs) {
    if (program.executionLevel == nullptr) continue;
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

// MinGW's linker writes no table of safe exception handlers; an x86 image
// without one must say it has no handlers at all, or a loader that enforces
// SafeSEH refuses to dispatch to any of them.
TEST(ProgramImage, EveryX86ImageSaysItHasNoExceptionHandlers) {
  for (const ProgramImage &program : Programs) {
    if (!program.x86) continue;
    std::string path = WindowsPathOfUnixPath(program.path);
    long characteristics = DllCharacteristics(ReadFileBytes(path));
    ASSERT_NE(-1, characteristics) << path;
    EXPECT_TRUE(characteristics & IMAGE_DLLCHARACTERISTICS_NO_SEH) << path;
  }
}

// One string of the version resource's US English block; "" when absent.
std::string VersionString(const std::vector<char> &info, const char *name) {
  std::string query = std::string("\\StringFileInfo\\040904b0\\") + name;
  char *value = nullptr;
  UINT size = 0;
  if (!VerQueryValueA(info.data(), query.c_str(), (void **)&value, &size) || value == nullptr) {
    return "";
  }
  return value;
}

TEST(ProgramImage, EveryShippedFileCarriesTheProductVersionAndItsOwnNames) {
  const DWORD versionMs = (HAVLO_VERSION_MAJOR << 16) | HAVLO_VERSION_MINOR;
  const DWORD versionLs = (HAVLO_VERSION_PATCH << 16) | HAVLO_VERSION_BUILD;
  for (const ProgramImage &program : Programs) {
    if (program.description == nullptr) continue;
    std::string path = WindowsPathOfUnixPath(program.path);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u) << path << " has no version resource";
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data())) << path;

    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT fixedSize = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", (void **)&fixed, &fixedSize)) << path;
    EXPECT_EQ(versionMs, fixed->dwFileVersionMS) << path;
    EXPECT_EQ(versionLs, fixed->dwFileVersionLS) << path;
    EXPECT_EQ(versionMs, fixed->dwProductVersionMS) << path;
    EXPECT_EQ(versionLs, fixed->dwProductVersionLS) << path;
    EXPECT_EQ(program.executionLevel ? (DWORD)VFT_APP : (DWORD)VFT_DLL, fixed->dwFileType) << path;

    const char *const expected[][2] = {
        {"CompanyName", HAVLO_COMPANY_NAME},
        {"FileDescription", program.description},
        {"FileVersion", HAVLO_VERSION_STRING},
        {"InternalName", program.internalName},
        {"OriginalFilename", program.originalFilename},
        {"ProductName", "HAVLO"},
        {"ProductVersion", HAVLO_VERSION_STRING},
    };
    for (const auto &entry : expected) {
      EXPECT_EQ(entry[1], VersionString(info, entry[0])) << path << ": " << entry[0];
    }
  }
}

}  // namespace
