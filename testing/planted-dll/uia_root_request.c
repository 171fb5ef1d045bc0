/* Asks the window titled by its argument for its UI Automation root, the first question a screen
   reader asks a window (WM_GETOBJECT with UiaRootObjectId), so that the program loads what it loads
   to answer. Prints the answer; exits 1 when there is no such window. */
#include <windows.h>
#include <stdio.h>

int main(int argc, char **argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: uia_root_request TITLE\n");
        return 2;
    }
    HWND window = FindWindowA(NULL, argv[1]);
    if (!window)
    {
        printf("no window titled %s\n", argv[1]);
        return 1;
    }
    const LPARAM uia_root_object_id = -25;
    DWORD_PTR answer = 0;
    LRESULT sent = SendMessageTimeoutA(window, WM_GETOBJECT, 0, uia_root_object_id, SMTO_ABORTIFHUNG, 5000, &answer);
    printf("WM_GETOBJECT: %s, answer %lu\n", sent ? "answered" : "no answer", (unsigned long)answer);
    return sent ? 0 : 1;
}
