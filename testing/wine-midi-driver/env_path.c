#include "env_path.h"

#include <wchar.h>

typedef WCHAR *(CDECL *unix_to_dos_fn)(const char *);

/* Tests live on the Unix side and naturally hand over "/tmp/x/ports.txt"; Wine would read that as a
   path on the current drive, so a leading '/' goes through Wine's own converter, and failing that
   through Z:, which a default prefix maps to the Unix root. */
static BOOL unix_to_dos(const wchar_t *unix_path, wchar_t *out, DWORD cap)
{
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    unix_to_dos_fn convert = kernel32 ? (unix_to_dos_fn)(void (*)(void))GetProcAddress(kernel32, "wine_get_dos_file_name") : NULL;

    if (convert != NULL)
    {
        char utf8[MAX_PATH * 3];
        if (WideCharToMultiByte(CP_UTF8, 0, unix_path, -1, utf8, sizeof utf8, NULL, NULL) > 0)
        {
            WCHAR *dos = convert(utf8);
            if (dos != NULL)
            {
                BOOL fits = wcslen(dos) < cap;
                if (fits)
                    wcscpy(out, dos);
                HeapFree(GetProcessHeap(), 0, dos);
                if (fits)
                    return TRUE;
            }
        }
    }

    if (wcslen(unix_path) + 3 > cap)
        return FALSE;
    out[0] = L'Z';
    out[1] = L':';
    for (size_t i = 0;; ++i)
    {
        out[i + 2] = unix_path[i] == L'/' ? L'\\' : unix_path[i];
        if (unix_path[i] == 0)
            break;
    }
    return TRUE;
}

BOOL env_path_read(const wchar_t *variable, wchar_t *out, DWORD cap)
{
    wchar_t raw[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(variable, raw, MAX_PATH);

    if (length == 0 || length >= MAX_PATH)
        return FALSE;
    if (raw[0] == L'/')
        return unix_to_dos(raw, out, cap);
    if (length >= cap)
        return FALSE;
    wcscpy(out, raw);
    return TRUE;
}
