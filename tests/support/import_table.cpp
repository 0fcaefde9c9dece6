/* see import_table.h */
#include "tests/support/import_table.h"

#include <windows.h>

namespace {

// Writes replacement into module's import from dll that holds current; 0
// when there is none.
int SwapImport(HMODULE module, const char *dll, void *current, void *replacement) {
  BYTE *base = (BYTE *)module;
  IMAGE_NT_HEADERS *headers = (IMAGE_NT_HEADERS *)(base + ((IMAGE_DOS_HEADER *)base)->e_lfanew);
  IMAGE_DATA_DIRECTORY imports =
      headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (IMAGE_IMPORT_DESCRIPTOR *entry = (IMAGE_IMPORT_DESCRIPTOR *)(base + imports.VirtualAddress);
       entry->Name != 0; entry++) {
    if (lstrcmpiA((const char *)(base + entry->Name), dll) != 0) continue;
    for (IMAGE_THUNK_DATA *thunk = (IMAGE_THUNK_DATA *)(base + entry->FirstThunk);
         thunk->u1.Function != 0; thunk++) {
      if ((void *)thunk->u1.Function != current) continue;
      DWORD protection = 0;
      VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, PAGE_READWRITE, &protection);
      thunk->u1.Function = (DWORD_PTR)replacement;
      VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, protection, &protection);
      return 1;
    }
  }
  return 0;
}

}  // namespace

/* see import_table.h */
void *ReplaceImportIn(HMODULE module, const char *dll, const char *function, void *replacement) {
  void *platform = (void *)GetProcAddress(GetModuleHandleA(dll), function);
  if (!platform || !SwapImport(module, dll, platform, replacement)) return nullptr;
  return platform;
}

/* see import_table.h */
void RestoreImportIn(HMODULE module, const char *dll, void *replacement, void *original) {
  SwapImport(module, dll, replacement, original);
}

/* see import_table.h */
void *ReplaceImport(const char *dll, const char *function, void *replacement) {
  return ReplaceImportIn(GetModuleHandleA(nullptr), dll, function, replacement);
}

/* see import_table.h */
void RestoreImport(const char *dll, void *replacement, void *original) {
  RestoreImportIn(GetModuleHandleA(nullptr), dll, replacement, original);
}
