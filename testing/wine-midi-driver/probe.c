/* A minimal midiOut client for the driver's self-test. Each argument is a step, run in order:
     list                 print the device count and every device's name (wide and ANSI caps)
     open INDEX           open a port by index; -1 opens the MIDI mapper
     sysex CH MODE        send F0 42 40 79 7F 5A CH MODE F7 and wait for MHDR_DONE
     short B1 [B2 [B3]]   send a short message (hex bytes)
     sleep MS             Sleep(MS)
     mark PATH            create an empty file, to tell the test that the steps so far are done
     wait PATH            wait up to 20 s for a file to appear, to let the test change the ports
     close                close the port
     devicechange         tell every top-level window that devices changed (WM_DEVICECHANGE,
                          DBT_DEVNODES_CHANGED), as Windows does when one is plugged in; Wine
                          sends nothing of the kind for this driver's ports
   One line of output per step, so the test can read what winmm answered. */
#include <windows.h>
#include <mmsystem.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static HMIDIOUT port;
static volatile LONG callbacks_open, callbacks_done, callbacks_close;

static void CALLBACK on_midi_out(HMIDIOUT handle, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2)
{
    (void)handle, (void)instance, (void)p1, (void)p2;
    if (message == MOM_OPEN)
        InterlockedIncrement(&callbacks_open);
    else if (message == MOM_DONE)
        InterlockedIncrement(&callbacks_done);
    else if (message == MOM_CLOSE)
        InterlockedIncrement(&callbacks_close);
}

/* The test speaks Unix paths; Z: is the Unix root in a default prefix. */
static void to_windows_path(const char *path, char *out, size_t cap)
{
    size_t used = 0;
    if (path[0] == '/')
    {
        out[used++] = 'Z';
        out[used++] = ':';
    }
    for (; *path != 0 && used + 1 < cap; ++path)
        out[used++] = *path == '/' ? '\\' : *path;
    out[used] = 0;
}

static void list_devices(void)
{
    UINT count = midiOutGetNumDevs();
    printf("numdevs %u\n", count);
    for (UINT i = 0; i < count; ++i)
    {
        MIDIOUTCAPSW wide;
        MIDIOUTCAPSA narrow;
        MMRESULT wide_result = midiOutGetDevCapsW(i, &wide, sizeof wide);
        MMRESULT narrow_result = midiOutGetDevCapsA(i, &narrow, sizeof narrow);
        if (wide_result != MMSYSERR_NOERROR || narrow_result != MMSYSERR_NOERROR)
        {
            printf("dev %u error %u %u\n", i, wide_result, narrow_result);
            continue;
        }
        char wide_utf8[MAXPNAMELEN * 3];
        WideCharToMultiByte(CP_UTF8, 0, wide.szPname, -1, wide_utf8, sizeof wide_utf8, NULL, NULL);
        printf("dev %u \"%s\" \"%s\" tech %u\n", i, wide_utf8, narrow.szPname, wide.wTechnology);
    }
}

static void open_port(int index)
{
    UINT device = index < 0 ? MIDI_MAPPER : (UINT)index;
    MMRESULT result = midiOutOpen(&port, device, (DWORD_PTR)on_midi_out, 0, CALLBACK_FUNCTION);
    if (result != MMSYSERR_NOERROR)
        port = NULL;
    printf("open %d %u\n", index, result);
}

static void send_sysex(BYTE channel, BYTE mode)
{
    BYTE bytes[9] = {0xF0, 0x42, 0x40, 0x79, 0x7F, 0x5A, channel, mode, 0xF7};
    MIDIHDR header = {0};
    MMRESULT result;
    const char *outcome = "not-sent";

    header.lpData = (LPSTR)bytes;
    header.dwBufferLength = header.dwBytesRecorded = sizeof bytes;
    result = midiOutPrepareHeader(port, &header, sizeof header);
    if (result == MMSYSERR_NOERROR)
    {
        result = midiOutLongMsg(port, &header, sizeof header);
        if (result == MMSYSERR_NOERROR)
        {
            outcome = "timeout";
            for (int waited = 0; waited < 2000; ++waited)
            {
                if (header.dwFlags & MHDR_DONE)
                {
                    outcome = "done";
                    break;
                }
                Sleep(1);
            }
        }
        midiOutUnprepareHeader(port, &header, sizeof header);
    }
    printf("sysex %u %s\n", result, outcome);
}

static void wait_for_file(const char *path)
{
    char windows_path[MAX_PATH];
    to_windows_path(path, windows_path, sizeof windows_path);
    for (int waited = 0; waited < 2000; ++waited)
    {
        if (GetFileAttributesA(windows_path) != INVALID_FILE_ATTRIBUTES)
        {
            printf("wait ok\n");
            return;
        }
        Sleep(10);
    }
    printf("wait timeout\n");
}

static void mark_file(const char *path)
{
    char windows_path[MAX_PATH];
    to_windows_path(path, windows_path, sizeof windows_path);
    HANDLE file = CreateFileA(windows_path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    printf("mark %s\n", file != INVALID_HANDLE_VALUE ? "ok" : "failed");
}

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
    {
        const char *step = argv[i];
        int left = argc - i - 1;

        if (strcmp(step, "list") == 0)
            list_devices();
        else if (strcmp(step, "open") == 0 && left >= 1)
            open_port(atoi(argv[++i]));
        else if (strcmp(step, "sysex") == 0 && left >= 2)
        {
            BYTE channel = (BYTE)atoi(argv[i + 1]);
            BYTE mode = (BYTE)atoi(argv[i + 2]);
            i += 2;
            send_sysex(channel, mode);
        }
        else if (strcmp(step, "short") == 0 && left >= 1)
        {
            DWORD packed = 0;
            for (int shift = 0; shift < 24 && i + 1 < argc && strlen(argv[i + 1]) == 2; shift += 8)
                packed |= strtoul(argv[++i], NULL, 16) << shift;
            printf("short %u\n", midiOutShortMsg(port, packed));
        }
        else if (strcmp(step, "sleep") == 0 && left >= 1)
            Sleep((DWORD)atoi(argv[++i]));
        else if (strcmp(step, "mark") == 0 && left >= 1)
            mark_file(argv[++i]);
        else if (strcmp(step, "wait") == 0 && left >= 1)
            wait_for_file(argv[++i]);
        else if (strcmp(step, "devicechange") == 0)
        {
            DWORD_PTR answer = 0;
            LRESULT sent = SendMessageTimeoutW(HWND_BROADCAST, WM_DEVICECHANGE, 0x0007 /* DBT_DEVNODES_CHANGED */, 0,
                                               SMTO_ABORTIFHUNG, 5000, &answer);
            printf("devicechange %s\n", sent ? "ok" : "failed");
        }
        else if (strcmp(step, "close") == 0)
        {
            MMRESULT result = midiOutClose(port);
            port = NULL;
            printf("close %u callbacks %ld %ld %ld\n", result, callbacks_open, callbacks_done, callbacks_close);
        }
        else
        {
            fprintf(stderr, "probe: bad step '%s'\n", step);
            return 2;
        }
        fflush(stdout);
    }
    return 0;
}
