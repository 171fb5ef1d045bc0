/* What makes Wine load us at all: the installable-driver entry point that winmm opens, and the four
   functions that Wine 8.0's mmdevapi looks up before it accepts a DLL as the audio driver. The audio
   side offers no endpoints; only the MIDI output ports in midi_out.c are real. */
#include "driver_lock.h"

#include <windows.h>
#include <mmsystem.h>
#include <mmddk.h>

static CRITICAL_SECTION lock;

void driver_lock(void)
{
    EnterCriticalSection(&lock);
}

void driver_unlock(void)
{
    LeaveCriticalSection(&lock);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH)
    {
        DisableThreadLibraryCalls(instance);
        InitializeCriticalSection(&lock);
    }
    else if (reason == DLL_PROCESS_DETACH)
    {
        DeleteCriticalSection(&lock);
    }
    return TRUE;
}

LRESULT CALLBACK DriverProc(DWORD_PTR id, HDRVR driver, UINT message, LPARAM param1, LPARAM param2)
{
    switch (message)
    {
    case DRV_LOAD:
    case DRV_FREE:
    case DRV_OPEN:
    case DRV_CLOSE:
    case DRV_ENABLE:
    case DRV_DISABLE:
        return 1;
    case DRV_QUERYCONFIGURE:
        return 0;
    case DRV_CONFIGURE:
    case DRV_INSTALL:
    case DRV_REMOVE:
        return DRVCNF_OK;
    default:
        return DefDriverProc(id, driver, message, param1, param2);
    }
}

/* mmdevapi's ranking; with "Audio" naming only us, anything above "unavailable" (0) is chosen. */
int WINAPI GetPriority(void)
{
    return 3;
}

/* No audio endpoints, for capture or render: winmm then has no wave devices, which the program
   does not use. */
HRESULT WINAPI GetEndpointIDs(int flow, WCHAR ***ids, GUID **guids, UINT *count, UINT *default_index)
{
    (void)flow;
    *ids = NULL;
    *guids = NULL;
    *count = 0;
    *default_index = 0;
    return S_OK;
}

HRESULT WINAPI GetAudioEndpoint(void *key, void *device, void **client)
{
    (void)key;
    (void)device;
    *client = NULL;
    return E_NOTIMPL;
}

HRESULT WINAPI GetAudioSessionManager(void *device, void **manager)
{
    (void)device;
    *manager = NULL;
    return E_NOTIMPL;
}
