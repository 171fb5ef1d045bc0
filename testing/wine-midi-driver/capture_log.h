#pragma once
#include <windows.h>

/* The clock of every log line: microseconds of QueryPerformanceCounter, which under Wine is the host's
   monotonic clock, so lines from two processes compare. */
long long capture_log_now_us(void);

/* Appends "<us> <verb>[ <index>] "<name>"[ <hex bytes>]" to the file named by MIDICAPTURE_LOG and
   makes it visible at once. index < 0 leaves it out. Does nothing when the variable is unset. */
void capture_log_event(long long us, const char *verb, int index, const wchar_t *name, const BYTE *bytes,
                       size_t byte_count);
