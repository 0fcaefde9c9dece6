/* havlo client library: random bytes from the havlo service.
 *
 * One header for x86 and x64. Link against the import library of the
 * program's processor (the installer puts the x86 one into its folder as
 * havlo.lib, the x64 one as havlo64.lib); havlo.dll must be on the
 * program's path (the installer puts each processor's into the system
 * directory that its programs load from). The functions use the
 * platform's calling convention (WINAPI: __stdcall on x86) and are
 * exported under their plain names, for GetProcAddress and for other
 * languages. Every call is safe from several threads at once, and calls
 * are served in turns: a large count is served piece by piece in turn
 * with other callers' calls, so a short call need not wait for it. */
#ifndef HAVLO_H
#define HAVLO_H

#ifdef __cplusplus
extern "C" {
#endif

#ifdef HAVLO_BUILDING_DLL
#define HAVLO_API __declspec(dllexport)
#else
#define HAVLO_API __declspec(dllimport)
#endif
/* The platform's convention, the same as WINAPI: __stdcall on x86; x64
 * has a single convention. */
#if defined(_M_IX86) || defined(__i386__)
#define HAVLO_CALL __stdcall
#else
#define HAVLO_CALL
#endif

/* Results of HavloRandomBytes. */
#define HAVLO_OK 0
/* buffer is null while count is not 0, or count is above HAVLO_MAX_BYTES. */
#define HAVLO_E_ARGUMENT 1
/* The service's mailslot does not exist: havlo is not installed or not
 * running, or it stopped (also when it was started again at once, which
 * the call sees in the service's process id) while the call waited.
 * Returned as soon as that is seen. */
#define HAVLO_E_NOT_RUNNING 2
/* The bytes did not arrive within the time-out while the service still
 * ran: it dropped the request, or it is still gathering its first
 * entropy, or it is busy with other requests. Nothing is in the buffer
 * that can be trusted. */
#define HAVLO_E_TIMEOUT 3
/* A system call failed (pipe, mailslot); GetLastError tells which. Also
 * when the service gave up writing the answer part-way (a reader that
 * did not read for too long): the pipe broke, ERROR_BROKEN_PIPE. */
#define HAVLO_E_SYSTEM 4

#define HAVLO_MAX_BYTES 0x7FFFFFFFu
/* A time-out that never passes. */
#define HAVLO_WAIT_FOREVER 0xFFFFFFFFu

/* Fills buffer with count random bytes from the service, waiting at most
 * timeoutMs milliseconds (from the call on) for them. Returns HAVLO_OK
 * with exactly count bytes written, or one of the error codes above; a
 * call that waits, also one without a time-out, ends with
 * HAVLO_E_NOT_RUNNING when the service goes away or is restarted before
 * the first byte, and returns at once when the service abandons its
 * answer after it. A count of 0 returns HAVLO_OK at once without asking.
 *
 * The first call of a process takes longer than later calls. A call that
 * gives up before its first byte leaves one handle of its own open until
 * a later call of the process has been answered or has seen the service
 * gone. */
HAVLO_API int HAVLO_CALL HavloRandomBytes(void *buffer, unsigned long count,
                                          unsigned long timeoutMs);

/* A short English text for a result of HavloRandomBytes; never null. */
HAVLO_API const char *HAVLO_CALL HavloResultText(int result);

#ifdef __cplusplus
}
#endif

#endif
