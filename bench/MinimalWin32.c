/* The least a Win32 program with one window does: a GetMessage loop that sleeps until a message
   comes. tools/benchmark.py --windows measures it beside the two exes as Wine's own floor of
   wake-ups. Started with "track-leave" it also asks for WM_MOUSELEAVE when the pointer comes in, as
   any window that highlights what is under the pointer must (JUCE's do), which Wine answers with
   a timer for as long as the pointer stays over the window. */

#include <string.h>
#include <windows.h>

static int tracksLeave = 0;
static int trackingLeave = 0;

static LRESULT CALLBACK windowProc (HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_MOUSEMOVE && tracksLeave && ! trackingLeave)
    {
        TRACKMOUSEEVENT track = { sizeof (track), TME_LEAVE, window, HOVER_DEFAULT };
        trackingLeave = TrackMouseEvent (&track);
    }

    if (message == WM_MOUSELEAVE)
        trackingLeave = 0;

    if (message == WM_DESTROY)
    {
        PostQuitMessage (0);
        return 0;
    }

    return DefWindowProcW (window, message, wParam, lParam);
}

int WINAPI WinMain (HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    (void)previous;
    tracksLeave = strstr (commandLine, "track-leave") != NULL;

    WNDCLASSW windowClass = { 0 };
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursor (NULL, IDC_ARROW);
    /* The bare window's colour, 0x305070. */
    windowClass.hbrBackground = CreateSolidBrush (RGB (0x30, 0x50, 0x70));
    windowClass.lpszClassName = L"MinimalWin32";
    RegisterClassW (&windowClass);

    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    RECT frame = { 0, 0, 320, 360 };
    AdjustWindowRect (&frame, style, FALSE);
    HWND window = CreateWindowW (L"MinimalWin32", L"Minimal Win32", style, CW_USEDEFAULT, CW_USEDEFAULT,
                                 frame.right - frame.left, frame.bottom - frame.top, NULL, NULL, instance, NULL);
    ShowWindow (window, show);
    UpdateWindow (window);

    MSG message;

    while (GetMessageW (&message, NULL, 0, 0) > 0)
    {
        TranslateMessage (&message);
        DispatchMessageW (&message);
    }

    return (int)message.wParam;
}
