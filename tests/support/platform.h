// Which platform a Windows test runs on, for the few answers in which Wine
// and Windows part (each test that asks says what either answers).
#ifndef HAVLO_TESTS_SUPPORT_PLATFORM_H
#define HAVLO_TESTS_SUPPORT_PLATFORM_H

// Whether this program runs under Wine: its ntdll.dll exports
// wine_get_version, which no Windows ntdll.dll has.
bool RunningUnderWine(void);

#endif
