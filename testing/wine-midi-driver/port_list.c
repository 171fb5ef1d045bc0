/*
 * Turns the text file named by MIDICAPTURE_PORTS into a port_list and can take one port out of
 * that file again. Each line is a port name, optionally a tab and comma-separated flags. Nothing
 * is cached: reading, and the check before a removal, open the file afresh, so an edit from
 * outside shows at the next call. Removal finds its line by the same counting that reading uses,
 * which is why the two loops over lines must agree on what a port is.
 */
#include "port_list.h"

#include "env_path.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

/* PORT_LIST_MAX names of 31 characters fit with room to spare. */
#define PORTS_FILE_MAX_BYTES 8192

/* The flag is a slice of the file without a terminator, so the length is compared first; a whole
   match also keeps "refuse-output" from matching "refuse-output-from=3". */
static BOOL is_flag(const char *flag, size_t length, const char *name)
{
    return length == strlen(name) && memcmp(flag, name, length) == 0;
}

/* "name=N": N, or 0 when the flag is another one. */
static unsigned counted_flag(const char *flag, size_t length, const char *name)
{
    char digits[16];
    size_t prefix = strlen(name);

    /* For "gone-after=3" the length is 12 and the prefix 11, leaving one digit; at most 15 fit
       beside the terminator. */
    if (length <= prefix || length - prefix >= sizeof digits || memcmp(flag, name, prefix) != 0)
        return 0;
    memcpy(digits, flag + prefix, length - prefix);
    digits[length - prefix] = 0;
    return (unsigned)strtoul(digits, NULL, 10);
}

/* Unknown flags are skipped, a repeated count overrides the earlier one, and a count of 0 changes
   nothing. */
static void add_flags(port_entry *entry, const char *flags, size_t length)
{
    const char *end = flags + length;

    while (flags < end)
    {
        const char *comma = memchr(flags, ',', (size_t)(end - flags));
        size_t flag_length = (size_t)((comma ? comma : end) - flags);
        unsigned count;

        entry->refuse_open |= is_flag(flags, flag_length, "refuse-open");
        entry->refuse_output |= is_flag(flags, flag_length, "refuse-output");
        entry->refuse_prepare |= is_flag(flags, flag_length, "refuse-prepare");
        entry->never_done |= is_flag(flags, flag_length, "never-done");
        entry->ignore_reset |= is_flag(flags, flag_length, "ignore-reset");
        entry->listed_once |= is_flag(flags, flag_length, "listed-once");
        entry->no_caps |= is_flag(flags, flag_length, "no-caps");
        if ((count = counted_flag(flags, flag_length, "refuse-output-from=")) > 0)
            entry->refuse_output_from = count;
        if ((count = counted_flag(flags, flag_length, "gone-after=")) > 0)
            entry->gone_after = count;
        flags = comma ? comma + 1 : end;
    }
}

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
    /* Reading resets only the count, so the slot may hold an older port, and add_flags never
       clears a field. */
    memset(entry, 0, sizeof *entry);
    memcpy(entry->name, wide, (size_t)chars * sizeof(wchar_t));
    entry->name[chars] = 0;
    /* For "Synth", a tab and "no-caps", 13 bytes with the tab at 5, this passes 7. */
    if (tab != NULL)
        add_flags(entry, tab + 1, (size_t)(line + length - tab - 1));
}

/* The file's bytes; FALSE when there is no file. */
static BOOL read_file(wchar_t *path, char *bytes, DWORD *size)
{
    HANDLE file;

    *size = 0;
    if (!env_path_read(L"MIDICAPTURE_PORTS", path, MAX_PATH))
        return FALSE;

    /* Share everything: the test rewrites or renames the file while the program runs. */
    file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    /* A failed read counts as an empty file, hence no ports. */
    if (!ReadFile(file, bytes, PORTS_FILE_MAX_BYTES, size, NULL))
        *size = 0;
    CloseHandle(file);
    return TRUE;
}

/* The name must still match because indexes shift when the file changes. Both callers in
   midi_out.c hold the driver lock. */
BOOL port_list_remove(unsigned index, const wchar_t *name)
{
    char bytes[PORTS_FILE_MAX_BYTES];
    wchar_t path[MAX_PATH];
    wchar_t next[MAX_PATH + 8];
    DWORD size;
    port_list before;
    unsigned entries = 0;
    const char *cursor = bytes;
    const char *end;
    HANDLE file;
    BOOL removed = FALSE;

    port_list_read(&before);
    if (index >= before.count || wcscmp(before.ports[index].name, name) != 0 || !read_file(path, bytes, &size))
        return FALSE;
    end = bytes + size;
    /* The copy sits in the same directory, so the final move is a rename within one volume. */
    swprintf(next, MAX_PATH + 8, L"%ls.new", path);
    file = CreateFileW(next, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;

    /* Lines are counted as port_list_read counts ports: lines without a name are no port. */
    while (cursor < end)
    {
        const char *newline = memchr(cursor, '\n', (size_t)(end - cursor));
        const char *line_end = newline ? newline + 1 : end;
        BOOL named = cursor < line_end && *cursor != '\t' && *cursor != '\n' && *cursor != '\r';
        DWORD written;

        /* With index 1 and lines "A", blank, "B", only "B" is left out: the blank line never
           reaches entries++. */
        if (named && entries++ == index)
            removed = TRUE;
        else
            WriteFile(file, cursor, (DWORD)(line_end - cursor), &written, NULL);
        cursor = line_end;
    }
    /* Opened without sharing, the copy must be closed before it can be renamed. */
    CloseHandle(file);
    return removed && MoveFileExW(next, path, MOVEFILE_REPLACE_EXISTING);
}

void port_list_read(port_list *list)
{
    char bytes[PORTS_FILE_MAX_BYTES];
    wchar_t path[MAX_PATH];
    DWORD size = 0;
    const char *cursor;
    const char *end;

    list->count = 0;
    if (!read_file(path, bytes, &size))
        return;

    cursor = bytes;
    end = bytes + size;
    /* A UTF-8 byte order mark would otherwise become part of the first port's name. */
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

/* Among duplicate names the first wins. */
int port_list_find(const port_list *list, const wchar_t *name)
{
    for (unsigned i = 0; i < list->count; ++i)
        if (wcscmp(list->ports[i].name, name) == 0)
            return (int)i;
    return -1;
}
