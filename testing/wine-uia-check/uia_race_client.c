/* The other process of tests/wine/test_wine_uia.py's races: it drives uia_race_check.exe's providers
   through its request window, as a screen reader's calls would reach them, and watches the capture
   driver's log (MIDICAPTURE_LOG) and the "Succeed" boxes on the desktop.
     double-press: Invoke on SUBMIT twice, both posted while the message thread is busy (so the
       second is queued before the first is answered); the box (each one, should there be more)
       closed by Return.
     closing: with a box up, Invoke and SetFocus on its OK every millisecond or so from just before
       the box is closed (by Return, or by Invoke on the OK) until 200 ms after it has gone.
   Usage: uia_race_client ROUNDS. Prints "<race> round=<n> ... sends=<messages in the round>
   boxes=<boxes that came up> stacked=<most up at once>" a round, then "done". */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { call_hold, call_invoke, call_set_focus, call_report, call_busy };
enum { element_submit, element_box_ok };

static HWND requests;

static void request(int call, int element)
{
    PostMessageW(requests, WM_APP + 1, (WPARAM)call, (LPARAM)element);
}

static int sends(void)
{
    const char *path = getenv("MIDICAPTURE_LOG");
    FILE *log = path ? fopen(path, "r") : NULL;
    char line[1024];
    int count = 0;
    if (!log)
        return 0;
    while (fgets(line, sizeof line, log))
    {
        const char *what = strchr(line, ' ');
        count += what && strncmp(what, " send ", 6) == 0;
    }
    fclose(log);
    return count;
}

struct boxes
{
    int count;
    HWND first;
};

static BOOL CALLBACK count_box(HWND window, LPARAM param)
{
    struct boxes *found = (struct boxes *)param;
    wchar_t title[32];
    if (IsWindowVisible(window) && GetWindowTextW(window, title, 32) && wcscmp(title, L"Succeed") == 0)
    {
        if (!found->count++)
            found->first = window;
    }
    return TRUE;
}

static struct boxes boxes_up(void)
{
    struct boxes found = { 0, NULL };
    EnumWindows(count_box, (LPARAM)&found);
    return found;
}

static void press_return(HWND window)
{
    PostMessageW(window, WM_KEYDOWN, VK_RETURN, 0x001c0001);
    PostMessageW(window, WM_KEYUP, VK_RETURN, 0xc01c0001);
}

static int wait_for_boxes(int wanted, DWORD timeout_ms)
{
    DWORD start = GetTickCount();
    while ((boxes_up().count > 0) != wanted)
    {
        if (GetTickCount() - start > timeout_ms)
            return 0;
        Sleep(5);
    }
    return 1;
}

/* Follows a round until no box has been up for 1.5 s (a second submission would have shown its box
   by then), closing each box by Return 300 ms after it came up. */
static void follow_round(int *seen, int *stacked)
{
    DWORD quiet_since = GetTickCount(), up_since = 0;
    int before = 0;
    *seen = *stacked = 0;
    while (GetTickCount() - quiet_since < 1500)
    {
        struct boxes now = boxes_up();
        if (now.count > before)
        {
            *seen += now.count - before;
            up_since = GetTickCount();
        }
        if (now.count > *stacked)
            *stacked = now.count;
        if (now.count && GetTickCount() - up_since > 300)
        {
            press_return(now.first);
            up_since = GetTickCount() + 700; /* once, unless it is still up a second later */
        }
        if (now.count)
            quiet_since = GetTickCount();
        before = now.count;
        Sleep(5);
    }
}

static int double_press(int round)
{
    int sent, seen, stacked;
    if (!wait_for_boxes(0, 5000))
        return 0;
    sent = sends();
    request(call_busy, element_submit);
    request(call_invoke, element_submit);
    request(call_invoke, element_submit);
    follow_round(&seen, &stacked);
    printf("double-press round=%d sends=%d boxes=%d stacked=%d\n", round, sends() - sent, seen, stacked);
    fflush(stdout);
    request(call_report, element_submit);
    return 1;
}

static int closing(int round, int by_return)
{
    int sent, seen, stacked;
    DWORD gone_at = 0, start;
    if (!wait_for_boxes(0, 5000))
        return 0;
    sent = sends();
    request(call_invoke, element_submit);
    if (!wait_for_boxes(1, 5000))
        return 0;
    Sleep(300);
    request(call_hold, element_box_ok);
    Sleep(100);
    if (by_return)
        press_return(boxes_up().first);
    else
        request(call_invoke, element_box_ok);
    start = GetTickCount();
    while (GetTickCount() - start < 3000 && (!gone_at || GetTickCount() - gone_at < 200))
    {
        request(call_invoke, element_box_ok);
        request(call_set_focus, element_box_ok);
        if (!gone_at && !boxes_up().count)
            gone_at = GetTickCount();
        Sleep(1);
    }
    follow_round(&seen, &stacked);
    printf("closing round=%d closer=%s sends=%d boxes=%d stacked=%d\n", round, by_return ? "return" : "invoke-ok",
           sends() - sent, seen + 1, stacked > 1 ? stacked : 1);
    fflush(stdout);
    request(call_report, element_box_ok);
    return 1;
}

int main(int argc, char **argv)
{
    int rounds = argc == 2 ? atoi(argv[1]) : 0, round;
    DWORD start = GetTickCount();
    if (rounds < 1)
    {
        fprintf(stderr, "usage: uia_race_client ROUNDS\n");
        return 2;
    }
    while (!(requests = FindWindowExW(HWND_MESSAGE, NULL, L"ChanmodeUiaRequests", NULL)))
    {
        if (GetTickCount() - start > 10000)
        {
            printf("no request window\n");
            return 1;
        }
        Sleep(20);
    }
    for (round = 1; round <= rounds; ++round)
        if (!double_press(round))
            return printf("double-press round=%d: the box stayed\n", round), 1;
    for (round = 1; round <= rounds; ++round)
        if (!closing(round, round % 2))
            return printf("closing round=%d: no box\n", round), 1;
    printf("done\n");
    return 0;
}
