/* havlo client library: random bytes from the havlo service, and from a
 * generator in the caller's process that the service seeds.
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

/* Results of HavloRandomBytes (and of HavloSeededRandomBytes). */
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

/* Further results of HavloSeededRandomBytes. */
/* The generator's known-answer self-test failed at the process's first
 * call: no byte of this process's generator can be trusted, and every
 * call of the process returns this. */
#define HAVLO_E_SELF_TEST 5
/* The generator that serves the calling thread has not been reseeded
 * from the service within its hard bound, because the service did not
 * answer: the call fails rather than go on from the old seed. The bound
 * is HAVLO_RESEED_HARD_BYTES of output since the last seeding, or
 * HAVLO_RESEED_HARD_MS - HAVLO_RESEED_SOFT_MS / 2 after the reseed was
 * asked for (HAVLO_RESEED_HARD_MS after the last seeding for a generator
 * in steady use; one that stood idle is asked at its next call and not
 * failed for the idle time). The reseed keeps being asked for; calls
 * succeed again once it has come. */
#define HAVLO_E_RESEED_OVERDUE 6

/* What the first call of a process asks of the service. */
#define HAVLO_SEED_BYTES 48
/* A reseed from the service is asked for once a generator has put out
 * HAVLO_RESEED_SOFT_BYTES / 2 bytes or is HAVLO_RESEED_SOFT_MS / 2 old,
 * so that a service that has bytes answers it before the soft bound. */
#define HAVLO_RESEED_SOFT_BYTES 0x100000u
#define HAVLO_RESEED_SOFT_MS 60000u
#define HAVLO_RESEED_HARD_BYTES 0x40000000u
#define HAVLO_RESEED_HARD_MS 600000u

/* Fills buffer with count random bytes from a deterministic generator in
 * the calling process (NIST SP 800-90A CTR_DRBG with AES-256, no
 * derivation function: constant-time, with the processor's AES
 * instructions where it has them), seeded and reseeded with the service's
 * own bytes: for callers that want many bytes fast. Returns HAVLO_OK with
 * exactly count bytes written, or an error code with nothing in the
 * buffer to trust; never a short answer. A count of 0 returns HAVLO_OK at
 * once.
 *
 * The first call of a process runs the generator's self-test (failure:
 * HAVLO_E_SELF_TEST, then and for every later call) and asks the service
 * for HAVLO_SEED_BYTES bytes, waiting at most timeoutMs for them as
 * HavloRandomBytes does and failing as it would (HAVLO_E_NOT_RUNNING,
 * HAVLO_E_TIMEOUT, HAVLO_E_SYSTEM); a failed first call leaves the next
 * one to try again. A call that comes while another thread's first call
 * waits for the service waits for it, at most its own timeoutMs. Later
 * calls never wait for the service: timeoutMs is not used.
 *
 * The process has up to eight generators (one for each processor, up to
 * eight), and each thread keeps to one of them, so that threads do not
 * wait for one another unless they share one. A generator is seeded from
 * the service with fresh bytes of its own the first time a thread needs
 * it; until those bytes have come the thread is served by the first
 * generator. Each is reseeded from the service by a request made in the
 * background, asked for as HAVLO_RESEED_SOFT_BYTES says; while it has not
 * come, calls go on from the current seed up to the hard bound
 * (HAVLO_E_RESEED_OVERDUE). Every generator is seeded with the
 * process id, its index, a count of the process's seedings and the time
 * besides the service's bytes, so that two generators never share a
 * state. The generators' states are wiped when the DLL is unloaded or the
 * process ends, and each reseed overwrites the state it replaces.
 *
 * Safe from any number of threads at once. Never call it (or
 * HavloRandomBytes) from a DllMain: the first call waits for the service
 * and later ones may start a thread. */
HAVLO_API int HAVLO_CALL HavloSeededRandomBytes(void *buffer, unsigned long count,
                                                unsigned long timeoutMs);

/* A short English text for a result of HavloRandomBytes or
 * HavloSeededRandomBytes; never null. */
HAVLO_API const char *HAVLO_CALL HavloResultText(int result);

#ifdef __cplusplus
}
#endif

#endif
