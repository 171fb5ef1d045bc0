#pragma once
#include <windows.h>

/* MIDIOUTCAPS holds 31 characters and a terminator. */
#define PORT_NAME_CHARS 32
#define PORT_LIST_MAX 32

/* A port and its faults; counts are of the messages sent through one open, from 1 (0: never). */
typedef struct
{
    wchar_t name[PORT_NAME_CHARS];
    BOOL refuse_open;
    BOOL refuse_output;          /* every message refused */
    unsigned refuse_output_from; /* refused from this message on */
    unsigned gone_after;         /* unplugged (its line removed) after this message */
    BOOL refuse_prepare;         /* midiOutPrepareHeader refused */
    BOOL never_done;             /* long messages taken and never marked done, until midiOutReset */
    BOOL ignore_reset;           /* with never_done: midiOutReset gives nothing back; the held message
                                    is marked done late, once never_done is gone from the line */
    BOOL listed_once;            /* unplugged as soon as its caps have been read once */
    BOOL no_caps;                /* its caps fail, so listings leave it out */
} port_entry;

typedef struct
{
    port_entry ports[PORT_LIST_MAX];
    unsigned count;
} port_list;

/* Reads the ports file named by MIDICAPTURE_PORTS as it is right now: one name a line, and
   "NAME<TAB>FLAGS" for a port with faults (FLAGS comma-separated: refuse-open, refuse-output,
   refuse-output-from=N, gone-after=N, refuse-prepare, never-done, ignore-reset, listed-once,
   no-caps). A missing variable or file is an empty list, which is how a test unplugs every port at
   once. */
void port_list_read(port_list *list);

/* Unplugs port `index` of the file as a test would: rewrites the file in one rename without its
   line, if that line still names the port. */
BOOL port_list_remove(unsigned index, const wchar_t *name);

/* Index of the port with this name, or -1 when it is gone. */
int port_list_find(const port_list *list, const wchar_t *name);
