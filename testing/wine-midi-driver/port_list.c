#include "port_list.h"

#include "env_path.h"

#include <string.h>
#include <wchar.h>

/* PORT_LIST_MAX names of 31 characters fit with room to spare. */
#define PORTS_FILE_MAX_BYTES 8192

static void add_line(port_list *list, const char *line, size_t length)
{
    const char *tab = memchr(line, '\t', length);
    size_t name_length = tab ? (size_t)(tab - line) : length;
    wchar_t wide[256];
    int chars;
    port_entry *entry;

    if (name_length == 0 || list->count == PORT_LIST_MAX)
        return;

    chars = MultiByteToWideChar(CP_UTF8, 0, line, (int)name_length, wide, 255);
    if (chars <= 0)
        return;
    /* Cut where Windows would: the program only ever sees the first 31 characters. */
    if (chars > PORT_NAME_CHARS - 1)
        chars = PORT_NAME_CHARS - 1;

    entry = &list->ports[list->count++];
    memcpy(entry->name, wide, (size_t)chars * sizeof(wchar_t));
    entry->name[chars] = 0;
    entry->refuse_open = tab != NULL && (size_t)(line + length - tab - 1) == strlen("refuse-open")
                         && memcmp(tab + 1, "refuse-open", strlen("refuse-open")) == 0;
}

void port_list_read(port_list *list)
{
    char bytes[PORTS_FILE_MAX_BYTES];
    wchar_t path[MAX_PATH];
    HANDLE file;
    DWORD size = 0;
    const char *cursor;
    const char *end;

    list->count = 0;
    if (!env_path_read(L"MIDICAPTURE_PORTS", path, MAX_PATH))
        return;

    /* Share everything: the test rewrites or renames the file while the program runs. */
    file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    if (!ReadFile(file, bytes, sizeof bytes, &size, NULL))
        size = 0;
    CloseHandle(file);

    cursor = bytes;
    end = bytes + size;
    if (size >= 3 && memcmp(bytes, "\xEF\xBB\xBF", 3) == 0)
        cursor += 3;

    while (cursor < end)
    {
        const char *newline = memchr(cursor, '\n', (size_t)(end - cursor));
        const char *line_end = newline ? newline : end;
        size_t length = (size_t)(line_end - cursor);

        if (length > 0 && cursor[length - 1] == '\r')
            --length;
        add_line(list, cursor, length);
        cursor = newline ? newline + 1 : end;
    }
}

int port_list_find(const port_list *list, const wchar_t *name)
{
    for (unsigned i = 0; i < list->count; ++i)
        if (wcscmp(list->ports[i].name, name) == 0)
            return (int)i;
    return -1;
}
