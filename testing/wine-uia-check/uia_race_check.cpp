// The real Chanmode window, whose UI Automation providers another process drives
// (uia_race_client.exe, tests/wine/test_wine_uia.py). Wine 8 has no UI Automation client side and
// no proxy for the providers' interfaces, so no call can cross processes as it does on Windows;
// there UI Automation hands each call to the providers' apartment, the message thread, as a window
// message that any loop running there dispatches, modal loops included, one at a time. The client's
// requests come the same way: messages posted to a message-only window of class
// "ChanmodeUiaRequests" (wParam: the call, lParam: the element), each answered here by calling the
// held provider over its COM interface, as UI Automation's core does for a client that holds an
// element. A "busy" request keeps the message thread for 50 ms. A "report" request prints
// "<element> <call> 0x<HRESULT> <count>" for the answers since the last one, and lets go of the
// box's OK as a client drops an element.
#include "UiaProviders.h"

#include <cstdio>
#include <map>
#include <tuple>

namespace
{

using namespace UiaCheck;

enum Call : WPARAM
{
    hold,
    invoke,
    setFocus,
    report,
    busy
};
enum Element : LPARAM
{
    submit,
    boxOk
};

constexpr UINT requestMessage = WM_APP + 1;

// What a client holds of one element: the provider and its interfaces, taken while it lived.
struct HeldElement
{
    IRawElementProviderSimple* simple = nullptr;
    IRawElementProviderFragment* fragment = nullptr;
    InvokeProvider* invokePattern = nullptr;

    void take (juce::Component* component)
    {
        release();
        simple = providerOf (component);

        if (simple == nullptr)
            return;

        simple->QueryInterface (iidRawElementProviderFragment, reinterpret_cast<void**> (&fragment));
        patternOf (*simple, invokePatternId, iidInvokeProvider, invokePattern);
    }

    void release()
    {
        for (IUnknown* object : { static_cast<IUnknown*> (invokePattern), static_cast<IUnknown*> (fragment), static_cast<IUnknown*> (simple) })
            if (object != nullptr)
                object->Release();

        *this = {};
    }
};

class RequestWindow
{
public:
    RequestWindow()
    {
        WNDCLASSW windowClass {};
        windowClass.lpfnWndProc = windowProc;
        windowClass.hInstance = GetModuleHandleW (nullptr);
        windowClass.lpszClassName = className;
        RegisterClassW (&windowClass);
        window = CreateWindowExW (0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
        SetWindowLongPtrW (window, GWLP_USERDATA, reinterpret_cast<LONG_PTR> (this));
    }

    ~RequestWindow()
    {
        DestroyWindow (window);
        UnregisterClassW (className, GetModuleHandleW (nullptr));

        for (auto& element : held)
            element.release();
    }

private:
    static LRESULT CALLBACK windowProc (HWND h, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<RequestWindow*> (GetWindowLongPtrW (h, GWLP_USERDATA));

        if (message == requestMessage && self != nullptr && wParam <= busy && lParam >= submit && lParam <= boxOk)
        {
            self->answer (static_cast<Call> (wParam), static_cast<Element> (lParam));
            return 0;
        }

        return DefWindowProcW (h, message, wParam, lParam);
    }

    void answer (Call call, Element element)
    {
        // The message thread busy for a moment, as with a paint, so that the calls behind it
        // arrive together.
        if (call == busy)
        {
            Sleep (50);
            return;
        }

        auto& target = held[element];

        if (call == hold || (element == submit && target.simple == nullptr))
            target.take (element == submit ? findInMainWindow ("SUBMIT") : findInBox ("OK"));

        if (call == report)
        {
            for (const auto& [key, count] : answers)
                std::printf ("%s %s 0x%08lX %d\n", elementNames[std::get<0> (key)], callNames[std::get<1> (key)],
                             static_cast<unsigned long> (std::get<2> (key)), count);

            std::printf ("reported\n");
            std::fflush (stdout);
            answers.clear();
            held[boxOk].release();
            return;
        }

        HRESULT hr = S_OK;

        if (call == hold)
            hr = target.simple != nullptr ? S_OK : E_FAIL;
        else if (call == invoke)
            hr = target.invokePattern != nullptr ? target.invokePattern->Invoke() : E_FAIL;
        else if (call == setFocus)
            hr = target.fragment != nullptr ? target.fragment->SetFocus() : E_FAIL;

        ++answers[{ element, call, hr }];
    }

    static juce::Component* findInBox (const juce::String& title)
    {
        auto* box = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        return box != nullptr ? findByTitle (*box, title) : nullptr;
    }

    static constexpr const wchar_t* className = L"ChanmodeUiaRequests";
    static constexpr const char* elementNames[] = { "submit", "box-ok" };
    static constexpr const char* callNames[] = { "hold", "invoke", "set-focus" };

    HWND window = nullptr;
    HeldElement held[2];
    std::map<std::tuple<Element, Call, HRESULT>, int> answers;
};

} // namespace

START_JUCE_APPLICATION (UiaCheck::ApplicationWith<RequestWindow>)
