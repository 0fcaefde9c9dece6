/* The entry point of random32 when it is linked without any C runtime
 * (lld-link or Visual Studio's link with /nodefaultlib /entry:NoCrtEntry):
 * runs main and ends the process with its result. */
int main(void);

#if defined(_M_IX86) || defined(__i386__)
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
#else
__declspec(dllimport) void ExitProcess(unsigned int code);
#endif

void NoCrtEntry(void) { ExitProcess((unsigned int)main()); }
