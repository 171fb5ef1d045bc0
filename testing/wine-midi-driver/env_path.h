#pragma once
#include <windows.h>

/* Reads a file path from an environment variable into out (cap characters).
   Returns FALSE when the variable is unset or too long. */
BOOL env_path_read(const wchar_t *variable, wchar_t *out, DWORD cap);
