/* havlo client library: random bytes from the havlo service.
 *
 * Link against havlo.lib; havlo.dll must be on the program's path (the
 * installer puts it in the system directory). Every call is safe from
 * several threads at once; each makes its own request. */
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

/* Results of HavloRandomBytes. */
#define HAVLO_OK 0
/* buffer is null while count is not 0, or count is above HAVLO_MAX_BYTES. */
#define HAVLO_E_ARGUMENT 1
/* The service's mailslot does not exist: havlo is not installed or not
 * running. Returned at once. */
#define HAVLO_E_NOT_RUNNING 2
/* The bytes did not arrive within the time-out: the service dropped the
 * request, or it is still gathering its first entropy. Nothing is in the
 * buffer that can be trusted. */
#define HAVLO_E_TIMEOUT 3
/* A system call failed (pipe, mailslot); GetLastError tells which. */
#define HAVLO_E_SYSTEM 4

#define HAVLO_MAX_BYTES 0x7FFFFFFFu
/* A time-out that never passes. */
#define HAVLO_WAIT_FOREVER 0xFFFFFFFFu

/* Fills buffer with count random bytes from the service, waiting at most
 * timeoutMs milliseconds (from the moment the request is sent) for them.
 * Returns HAVLO_OK with exactly count bytes written, or one of the error
 * codes above. A count of 0 returns HAVLO_OK at once without asking. */
HAVLO_API int __cdecl HavloRandomBytes(void *buffer, unsigned long count,
                                       unsigned long timeoutMs);

/* A short English text for a result of HavloRandomBytes; never null. */
HAVLO_API const char *__cdecl HavloResultText(int result);

#ifdef __cplusplus
}
#endif

#endif
