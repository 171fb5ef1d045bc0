#pragma once
#include <windows.h>

/* MIDIOUTCAPS holds 31 characters and a terminator. */
#define PORT_NAME_CHARS 32
#define PORT_LIST_MAX 32

typedef struct
{
    wchar_t name[PORT_NAME_CHARS];
    BOOL refuse_open;
} port_entry;

typedef struct
{
    port_entry ports[PORT_LIST_MAX];
    unsigned count;
} port_list;

/* Reads the ports file named by MIDICAPTURE_PORTS as it is right now: one name a line, and
   "NAME<TAB>refuse-open" for a port that will not open. A missing variable or file is an empty list,
   which is how a test unplugs every port at once. */
void port_list_read(port_list *list);

/* Index of the port with this name, or -1 when it is gone. */
int port_list_find(const port_list *list, const wchar_t *name);
