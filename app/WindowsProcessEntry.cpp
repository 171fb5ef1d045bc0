// Windows only: what the process does before the C runtime starts. Every DLL it loads by name comes
// from System32, never from beside the exe or from the current directory, where a web page may have
// dropped a winmm.dll into Downloads long before the user unzips and runs Chanmode there. And the
// stack protector's guard gets its value.
#include <windows.h>

#include <delayimp.h>
#include <ntsecapi.h>

#include <cstdint>
#include <cstring>

// The C runtime's own entry, which ours hands over to: WinMainCRTStartup for the GUI programs,
// mainCRTStartup for console ones (CMake says which).
#ifndef CHANMODE_CRT_STARTUP
#error "CHANMODE_CRT_STARTUP names the C runtime's entry point"
#endif

extern "C" int CHANMODE_CRT_STARTUP();

// GCC's libssp: the value every protected function's canary is checked against.
extern "C" std::uintptr_t __stack_chk_guard;

namespace
{

bool searchLimitedToSystem32 = false;

void limitDllSearchToSystem32()
{
    // Missing on Windows 7 without KB2533623, where the program must still start.
    using SetDefaultDllDirectoriesFunction = BOOL (WINAPI*) (DWORD);
    if (auto* kernel32 = GetModuleHandleW (L"kernel32.dll"))
        if (auto* setDefault = reinterpret_cast<SetDefaultDllDirectoriesFunction> (
                reinterpret_cast<void*> (GetProcAddress (kernel32, "SetDefaultDllDirectories"))))
            searchLimitedToSystem32 = setDefault (LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;

    // Takes the current directory out of whatever search remains.
    SetDllDirectoryW (L"");
}

// The delay-loaded imports (winmm, version, dxgi) are loaded by their full path in System32, so that
// not even a Windows without SetDefaultDllDirectories looks beside the exe for them first; their own
// imports then come from System32 too.
FARPROC WINAPI loadDelayedImportFromSystem32 (unsigned notification, PDelayLoadInfo info)
{
    if (notification != dliNotePreLoadLibrary)
        return nullptr;

    char path[MAX_PATH];
    const auto length = GetSystemDirectoryA (path, MAX_PATH);
    if (length == 0 || length + 1 + std::strlen (info->szDll) >= MAX_PATH)
        return nullptr;

    std::strcat (path, "\\");
    std::strcat (path, info->szDll);
    const DWORD flags = searchLimitedToSystem32 ? 0 : LOAD_WITH_ALTERED_SEARCH_PATH;
    return reinterpret_cast<FARPROC> (reinterpret_cast<void*> (LoadLibraryExA (path, nullptr, flags)));
}

// libssp would otherwise ask the RSA crypto provider for the value in a static constructor, which
// loads it and two more DLLs on every start; it leaves a value it finds alone. The system's own
// random number generator gives one as good, at no cost. Unprotected, like every function that is on
// the stack while the guard changes: its canary would no longer match on return.
__attribute__ ((no_stack_protector)) void seedStackProtectorGuard()
{
    std::uintptr_t guard = 0;
    if (RtlGenRandom (&guard, sizeof (guard)) && guard != 0)
        __stack_chk_guard = guard;
}

} // namespace

// MinGW's delay-load helper asks this hook before it would load a DLL by its bare name.
extern "C"
{
    PfnDliHook __pfnDliNotifyHook2 = loadDelayedImportFromSystem32;
}

// The process's entry point (linked with -e): it runs before the C runtime starts, before any static
// constructor (JUCE's high-resolution counter calls into winmm before WinMain) and before anything
// else could load a DLL by name. Unprotected, as it is on the stack while the guard changes.
extern "C" __attribute__ ((no_stack_protector)) int chanmodeProcessEntry()
{
    limitDllSearchToSystem32();
    seedStackProtectorGuard();
    return CHANMODE_CRT_STARTUP();
}
