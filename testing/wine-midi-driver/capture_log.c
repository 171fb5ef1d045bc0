#include "capture_log.h"

#include "env_path.h"
#include "port_list.h"

#include <stdio.h>
#include <string.h>

/* Room for the clock, the verb, the index and a name of which every character needs escaping. */
#define LINE_HEAD_MAX_BYTES (64 + 2 * PORT_NAME_CHARS * 3 + 4)

long long capture_log_now_us(void)
{
    LARGE_INTEGER counter;
    LARGE_INTEGER frequency;

    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    /* Split the product so it cannot overflow after long uptimes. */
    return counter.QuadPart / frequency.QuadPart * 1000000
           + counter.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart;
}

static size_t append_quoted_name(char *line, size_t used, const wchar_t *name)
{
    char utf8[PORT_NAME_CHARS * 3 + 1];
    int length = WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, sizeof utf8, NULL, NULL);

    if (length <= 0)
        utf8[0] = 0;
    line[used++] = ' ';
    line[used++] = '"';
    for (const char *c = utf8; *c != 0; ++c)
    {
        /* Quotes and backslashes are escaped so that a reader can split the line safely. */
        if (*c == '"' || *c == '\\')
            line[used++] = '\\';
        line[used++] = *c;
    }
    line[used++] = '"';
    return used;
}

void capture_log_event(long long us, const char *verb, int index, const wchar_t *name, const BYTE *bytes,
                       size_t byte_count)
{
    wchar_t path[MAX_PATH];
    size_t capacity = LINE_HEAD_MAX_BYTES + 3 * byte_count + 2;
    char *line;
    size_t used;
    HANDLE file;
    DWORD written;

    if (!env_path_read(L"MIDICAPTURE_LOG", path, MAX_PATH))
        return;

    line = HeapAlloc(GetProcessHeap(), 0, capacity);
    if (line == NULL)
        return;
    used = (size_t)snprintf(line, capacity, "%lld %s", us, verb);
    if (index >= 0)
        used += (size_t)snprintf(line + used, capacity - used, " %d", index);
    used = append_quoted_name(line, used, name);
    for (size_t i = 0; i < byte_count; ++i)
        used += (size_t)snprintf(line + used, capacity - used, " %02X", bytes[i]);
    line[used++] = '\n';

    /* Opened per line and written in one call: the test may read, truncate or delete the log at any
       time, and lines from several processes must not interleave. */
    file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE)
    {
        WriteFile(file, line, (DWORD)used, &written, NULL);
        CloseHandle(file);
    }
    HeapFree(GetProcessHeap(), 0, line);
}
