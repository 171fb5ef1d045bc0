/* Stands in for a DLL that someone dropped beside Chanmode.exe or into the directory it runs in. On
   being loaded it appends one line to the file that PLANTED_DLL_LOG names: its own path, a tab, the
   path of the exe that loaded it. Its exports (from the .def it is linked with) forward to the same
   name in System32, so that a program that loads it goes on working, as it would with a real plant.
   Needs nothing but kernel32: linked with -nostdlib, DllMain as the entry. */
#include <windows.h>

static void append_utf8(char *line, int *used, int cap, const wchar_t *text)
{
    int written = WideCharToMultiByte(CP_UTF8, 0, text, -1, line + *used, cap - *used, NULL, NULL);
    if (written > 0)
        *used += written - 1;
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;

    wchar_t log_path[MAX_PATH], own_path[MAX_PATH], exe_path[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"PLANTED_DLL_LOG", log_path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return TRUE;
    if (!GetModuleFileNameW(self, own_path, MAX_PATH) || !GetModuleFileNameW(NULL, exe_path, MAX_PATH))
        return TRUE;

    char line[3 * 2 * MAX_PATH + 4];
    int used = 0;
    append_utf8(line, &used, (int)sizeof line - 2, own_path);
    line[used++] = '\t';
    append_utf8(line, &used, (int)sizeof line - 2, exe_path);
    line[used++] = '\n';

    /* One write to a file opened for appending, so lines of several processes never interleave. */
    HANDLE log = CreateFileW(log_path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, NULL);
    if (log != INVALID_HANDLE_VALUE)
    {
        DWORD written;
        WriteFile(log, line, (DWORD)used, &written, NULL);
        CloseHandle(log);
    }
    return TRUE;
}
