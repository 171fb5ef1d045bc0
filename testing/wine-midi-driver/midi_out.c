/* The MIDI output half of the driver: winmm hands every midiOut call for our ports to modMessage. */
#include "capture_log.h"
#include "driver_lock.h"
#include "port_list.h"

#include <mmsystem.h>
#include <mmddk.h>
#include <mmreg.h>
#include <string.h>
#include <wchar.h>

/* winmm exports it, but MinGW's headers do not declare it. */
BOOL WINAPI DriverCallback(DWORD_PTR callback, DWORD flags, HDRVR device, DWORD message, DWORD_PTR instance,
                           DWORD_PTR param1, DWORD_PTR param2);

#define OPEN_PORTS_MAX 16
#define HELD_BYTES_MAX 64

/* An open port is known by its name, not by its device index: indexes shift when a port before it is
   removed, but the program's handle still means the port it opened. */
typedef struct
{
    BOOL in_use;
    wchar_t name[PORT_NAME_CHARS];
    DWORD_PTR callback;
    DWORD_PTR instance;
    DWORD callback_flags;
    HMIDI handle;
    BYTE running_status;
    unsigned messages; /* sent through this open, for the counted faults */
    MIDIHDR *held;     /* a never-done long message, until midiOutReset gives it back */
    BOOL finish_late;  /* ignore-reset: only the late finisher gives it back */
    MIDIHDR taken;     /* the held header as it was taken, and its first bytes */
    BYTE taken_bytes[HELD_BYTES_MAX];
} open_port;

static open_port open_ports[OPEN_PORTS_MAX];

static void notify(const open_port *port, UINT message, DWORD_PTR param1)
{
    DriverCallback(port->callback, HIWORD(port->callback_flags & CALLBACK_TYPEMASK), (HDRVR)port->handle,
                   message, port->instance, param1, 0);
}

static open_port *port_of(DWORD_PTR user)
{
    if (user == 0 || user > OPEN_PORTS_MAX || !open_ports[user - 1].in_use)
        return NULL;
    return &open_ports[user - 1];
}

static BOOL is_open(const wchar_t *name)
{
    for (int i = 0; i < OPEN_PORTS_MAX; ++i)
        if (open_ports[i].in_use && wcscmp(open_ports[i].name, name) == 0)
            return TRUE;
    return FALSE;
}

static BOOL still_plugged(const open_port *port)
{
    port_list list;
    port_list_read(&list);
    return port_list_find(&list, port->name) >= 0;
}

/* The port's line as the file says now, with its faults; FALSE when it has been unplugged. */
static BOOL current_entry(const open_port *port, port_entry *entry, int *index)
{
    port_list list;
    port_list_read(&list);
    *index = port_list_find(&list, port->name);
    if (*index < 0)
        return FALSE;
    *entry = list.ports[*index];
    return TRUE;
}

/* winmm asked for the device count once, when it loaded us (Wine 8 keeps that count for the life of
   the process). Slot i is the i-th port listed right now, so a removed port makes the later ones move
   up and the last slots report no device, as after a replug on Windows. MIDICAPTURE_SLOTS reserves
   slots for ports that a test adds later. */
static DWORD get_num_devs(void)
{
    port_list list;
    wchar_t slots_text[16];
    DWORD slots = 0;

    port_list_read(&list);
    if (GetEnvironmentVariableW(L"MIDICAPTURE_SLOTS", slots_text, 16) > 0)
        slots = wcstoul(slots_text, NULL, 10);
    if (slots > PORT_LIST_MAX)
        slots = PORT_LIST_MAX;
    return list.count > slots ? list.count : slots;
}

static DWORD get_dev_caps(UINT index, void *caps, DWORD size)
{
    port_list list;

    port_list_read(&list);
    if (caps == NULL)
        return MMSYSERR_INVALPARAM;
    if (index >= list.count)
        return MMSYSERR_NODRIVER;
    if (list.ports[index].no_caps)
        return MMSYSERR_ERROR;
    if (list.ports[index].listed_once)
    {
        /* Gone between this listing and the next: the caller already holds its name. */
        driver_lock();
        if (port_list_remove(index, list.ports[index].name))
            capture_log_event(capture_log_now_us(), "unplugged", (int)index, list.ports[index].name, NULL, 0);
        driver_unlock();
    }

    /* Wine passes the wide struct; an ANSI caller of a native winmm may reach us with the narrow one. */
    if (size == sizeof(MIDIOUTCAPSA) || size == sizeof(MIDIOUTCAPS2A))
    {
        MIDIOUTCAPSA narrow = {0};
        narrow.wMid = MM_UNMAPPED;
        narrow.wPid = MM_PID_UNMAPPED;
        narrow.vDriverVersion = 0x0100;
        WideCharToMultiByte(CP_ACP, 0, list.ports[index].name, -1, narrow.szPname, MAXPNAMELEN, NULL, NULL);
        narrow.szPname[MAXPNAMELEN - 1] = 0;
        narrow.wTechnology = MOD_MIDIPORT;
        narrow.wChannelMask = 0xFFFF;
        memcpy(caps, &narrow, sizeof narrow);
    }
    else
    {
        MIDIOUTCAPSW wide = {0};
        wide.wMid = MM_UNMAPPED;
        wide.wPid = MM_PID_UNMAPPED;
        wide.vDriverVersion = 0x0100;
        wcscpy(wide.szPname, list.ports[index].name);
        wide.wTechnology = MOD_MIDIPORT;
        wide.wChannelMask = 0xFFFF;
        memcpy(caps, &wide, size < sizeof wide ? size : sizeof wide);
    }
    return MMSYSERR_NOERROR;
}

static DWORD open_device(UINT index, DWORD_PTR *user, const MIDIOPENDESC *desc, DWORD flags)
{
    long long now = capture_log_now_us();
    port_list list;
    open_port *port = NULL;
    DWORD result;

    if (desc == NULL || user == NULL)
        return MMSYSERR_INVALPARAM;

    driver_lock();
    port_list_read(&list);
    if (index >= list.count)
    {
        result = MMSYSERR_NODRIVER;
    }
    else if (list.ports[index].refuse_open)
    {
        /* "In use by another program" is what a busy port says on Windows. */
        capture_log_event(now, "refuse", (int)index, list.ports[index].name, NULL, 0);
        result = MMSYSERR_ALLOCATED;
    }
    else if (is_open(list.ports[index].name))
    {
        result = MMSYSERR_ALLOCATED;
    }
    else
    {
        result = MMSYSERR_NOMEM;
        for (int i = 0; i < OPEN_PORTS_MAX && port == NULL; ++i)
        {
            if (!open_ports[i].in_use)
            {
                port = &open_ports[i];
                memset(port, 0, sizeof *port);
                port->in_use = TRUE;
                wcscpy(port->name, list.ports[index].name);
                port->callback = desc->dwCallback;
                port->instance = desc->dwInstance;
                port->callback_flags = flags;
                port->handle = desc->hMidi;
                *user = (DWORD_PTR)(i + 1);
                capture_log_event(now, "open", (int)index, port->name, NULL, 0);
                result = MMSYSERR_NOERROR;
            }
        }
    }
    driver_unlock();

    if (port != NULL)
        notify(port, MOM_OPEN, 0);
    return result;
}

static DWORD close_device(DWORD_PTR user)
{
    long long now = capture_log_now_us();
    open_port closed;

    driver_lock();
    open_port *port = port_of(user);
    BOOL holding = port != NULL && port->held != NULL;
    if (port != NULL && !holding)
    {
        capture_log_event(now, "close", -1, port->name, NULL, 0);
        closed = *port;
        port->in_use = FALSE;
    }
    else if (holding)
    {
        capture_log_event(now, "close-refused", -1, port->name, NULL, 0);
    }
    driver_unlock();

    if (port == NULL)
        return MMSYSERR_INVALHANDLE;
    /* As Windows does while a long message is queued. */
    if (holding)
        return MIDIERR_STILLPLAYING;
    notify(&closed, MOM_CLOSE, 0);
    return MMSYSERR_NOERROR;
}

/* Whether the header's memory still holds the message it held when taken: when the program has
   given it back and used it for something else, the late write has just corrupted that. */
static BOOL still_as_taken(const open_port *port)
{
    const MIDIHDR *now = port->held;

    if (now->lpData != port->taken.lpData || now->dwBufferLength != port->taken.dwBufferLength ||
        now->dwBytesRecorded != port->taken.dwBytesRecorded)
        return FALSE;
    return memcmp(now->lpData, port->taken_bytes, min(now->dwBufferLength, HELD_BYTES_MAX)) == 0;
}

/* ignore-reset: a driver that keeps a long message past midiOutReset and finishes it much later, from
   a thread of its own, whatever the program has done with the header meanwhile. Every 10 ms it looks
   whether a port that holds one has lost its never-done flag; then it marks the header done and
   calls back, as a driver does when the device finally takes the message. It ends when nothing is
   held any more. */
static BOOL late_finisher_running;

static DWORD WINAPI finish_late(void *unused)
{
    (void)unused;
    for (;;)
    {
        open_port notified[OPEN_PORTS_MAX];
        MIDIHDR *finished[OPEN_PORTS_MAX];
        int count = 0;
        BOOL waiting = FALSE;

        Sleep(10);
        driver_lock();
        for (int i = 0; i < OPEN_PORTS_MAX; ++i)
        {
            open_port *port = &open_ports[i];
            port_entry entry;
            int index;

            if (!port->in_use || port->held == NULL || !port->finish_late)
                continue;
            if (!current_entry(port, &entry, &index) || entry.never_done)
            {
                waiting = TRUE;
                continue;
            }
            capture_log_event(capture_log_now_us(), still_as_taken(port) ? "finished" : "finished-reused", -1,
                              port->name, NULL, 0);
            finished[count] = port->held;
            port->held = NULL;
            port->finish_late = FALSE;
            finished[count]->dwFlags = (finished[count]->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
            notified[count++] = *port;
        }
        if (!waiting)
            late_finisher_running = FALSE;
        driver_unlock();

        for (int i = 0; i < count; ++i)
            notify(&notified[i], MOM_DONE, (DWORD_PTR)finished[i]);
        if (!waiting)
            return 0;
    }
}

/* Called with the lock held. */
static void start_late_finisher(void)
{
    HANDLE thread;

    if (late_finisher_running)
        return;
    thread = CreateThread(NULL, 0, finish_late, NULL, 0, NULL);
    if (thread == NULL)
        return;
    late_finisher_running = TRUE;
    CloseHandle(thread);
}

static size_t short_message_length(BYTE status)
{
    if (status >= 0xF8 || status == 0xF6)
        return 1;
    if (status == 0xF1 || status == 0xF3 || (status >= 0xC0 && status <= 0xDF))
        return 2;
    return 3;
}

static DWORD send_short(DWORD_PTR user, DWORD packed)
{
    long long now = capture_log_now_us();
    BYTE bytes[3] = {(BYTE)packed, (BYTE)(packed >> 8), (BYTE)(packed >> 16)};
    DWORD result = MMSYSERR_NOERROR;

    driver_lock();
    open_port *port = port_of(user);
    if (port == NULL)
    {
        result = MMSYSERR_INVALHANDLE;
    }
    else
    {
        /* With running status the packed word starts with data; its length follows the last status. */
        BOOL running = bytes[0] < 0x80;
        BYTE status = running ? port->running_status : bytes[0];
        size_t length = short_message_length(status) - (running ? 1 : 0);

        if (!running && status < 0xF0)
            port->running_status = status;
        if (!still_plugged(port))
        {
            capture_log_event(now, "drop", -1, port->name, bytes, length);
            result = MMSYSERR_NODRIVER;
        }
        else
        {
            capture_log_event(now, "send", -1, port->name, bytes, length);
        }
    }
    driver_unlock();
    return result;
}

static DWORD send_long(DWORD_PTR user, MIDIHDR *header)
{
    long long now = capture_log_now_us();
    DWORD result = MMSYSERR_NOERROR;
    open_port notified;
    port_entry entry;
    int index;
    BOOL held = FALSE;

    if (header == NULL || header->lpData == NULL)
        return MMSYSERR_INVALPARAM;
    if ((header->dwFlags & MHDR_PREPARED) == 0)
        return MIDIERR_UNPREPARED;
    if ((header->dwFlags & MHDR_INQUEUE) != 0)
        return MIDIERR_STILLPLAYING;

    driver_lock();
    open_port *port = port_of(user);
    if (port == NULL)
    {
        result = MMSYSERR_INVALHANDLE;
    }
    else if (!current_entry(port, &entry, &index))
    {
        /* An unplugged port takes nothing; the header is not marked done, as it was never sent. */
        capture_log_event(now, "drop", -1, port->name, (const BYTE *)header->lpData, header->dwBufferLength);
        result = MMSYSERR_NODRIVER;
    }
    else
    {
        unsigned message = ++port->messages;
        const BYTE *bytes = (const BYTE *)header->lpData;

        if (entry.refuse_output || (entry.refuse_output_from > 0 && message >= entry.refuse_output_from))
        {
            capture_log_event(now, "refused", -1, port->name, bytes, header->dwBufferLength);
            result = MMSYSERR_ERROR;
        }
        else if (entry.never_done)
        {
            /* Taken and kept: only midiOutReset hands the header back, or with ignore-reset the
               late finisher. */
            capture_log_event(now, "held", -1, port->name, bytes, header->dwBufferLength);
            header->dwFlags |= MHDR_INQUEUE;
            port->held = header;
            port->finish_late = entry.ignore_reset;
            port->taken = *header;
            memcpy(port->taken_bytes, bytes, min(header->dwBufferLength, HELD_BYTES_MAX));
            held = TRUE;
            if (entry.ignore_reset)
                start_late_finisher();
        }
        else
        {
            /* The line is in the log before the program learns that the message is out. */
            capture_log_event(now, "send", -1, port->name, bytes, header->dwBufferLength);
            notified = *port;
            if (entry.gone_after > 0 && message == entry.gone_after && port_list_remove((unsigned)index, port->name))
                capture_log_event(now, "unplugged", index, port->name, NULL, 0);
        }
    }
    driver_unlock();

    if (result != MMSYSERR_NOERROR || held)
        return result;
    header->dwFlags = (header->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
    notify(&notified, MOM_DONE, (DWORD_PTR)header);
    return MMSYSERR_NOERROR;
}

static DWORD reset_device(DWORD_PTR user)
{
    long long now = capture_log_now_us();
    DWORD result = MMSYSERR_INVALHANDLE;

    driver_lock();
    open_port *port = port_of(user);
    open_port notified;
    MIDIHDR *returned = NULL;
    if (port != NULL)
    {
        capture_log_event(now, "reset", -1, port->name, NULL, 0);
        port->running_status = 0;
        result = MMSYSERR_NOERROR;
        if (port->held != NULL && !port->finish_late)
        {
            /* Every pending header goes back done; from here on the driver keeps no pointer to it. */
            returned = port->held;
            port->held = NULL;
            returned->dwFlags = (returned->dwFlags & ~MHDR_INQUEUE) | MHDR_DONE;
            capture_log_event(now, "returned", -1, port->name, NULL, 0);
            notified = *port;
        }
    }
    driver_unlock();

    if (returned != NULL)
        notify(&notified, MOM_DONE, (DWORD_PTR)returned);
    return result;
}

static DWORD prepare(DWORD_PTR user, MIDIHDR *header, DWORD size)
{
    port_entry entry;
    int index;
    BOOL refused = FALSE;

    if (header == NULL || size < sizeof(MIDIHDR) || header->lpData == NULL)
        return MMSYSERR_INVALPARAM;

    driver_lock();
    open_port *port = port_of(user);
    if (port != NULL && current_entry(port, &entry, &index) && entry.refuse_prepare)
    {
        capture_log_event(capture_log_now_us(), "refused-prepare", -1, port->name, (const BYTE *)header->lpData,
                          header->dwBufferLength);
        refused = TRUE;
    }
    driver_unlock();
    if (refused)
        return MMSYSERR_NOMEM;
    header->dwFlags = (header->dwFlags | MHDR_PREPARED) & ~MHDR_DONE;
    return MMSYSERR_NOERROR;
}

static DWORD unprepare(MIDIHDR *header, DWORD size)
{
    if (header == NULL || size < sizeof(MIDIHDR))
        return MMSYSERR_INVALPARAM;
    if ((header->dwFlags & MHDR_INQUEUE) != 0)
        return MIDIERR_STILLPLAYING;
    header->dwFlags &= ~MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

DWORD WINAPI modMessage(UINT index, UINT message, DWORD_PTR user, DWORD_PTR param1, DWORD_PTR param2)
{
    switch (message)
    {
    case DRVM_INIT:
    case DRVM_EXIT:
    case DRVM_ENABLE:
    case DRVM_DISABLE:
        return MMSYSERR_NOERROR;
    case MODM_GETNUMDEVS:
        return get_num_devs();
    case MODM_GETDEVCAPS:
        return get_dev_caps(index, (void *)param1, (DWORD)param2);
    case MODM_OPEN:
        return open_device(index, (DWORD_PTR *)user, (const MIDIOPENDESC *)param1, (DWORD)param2);
    case MODM_CLOSE:
        return close_device(user);
    case MODM_PREPARE:
        return prepare(user, (MIDIHDR *)param1, (DWORD)param2);
    case MODM_UNPREPARE:
        return unprepare((MIDIHDR *)param1, (DWORD)param2);
    case MODM_DATA:
        return send_short(user, (DWORD)param1);
    case MODM_LONGDATA:
        return send_long(user, (MIDIHDR *)param1);
    case MODM_RESET:
        return reset_device(user);
    default:
        return MMSYSERR_NOTSUPPORTED;
    }
}
