// The real Chanmode window, driven through JUCE's own UI Automation providers as UI Automation's core
// calls them for a client: Wine 8 has no UI Automation client side (CUIAutomation is not registered,
// DllGetClassObject, UiaGetPatternProvider and the patterns' calls are unimplemented), so this
// program asks the window's providers itself, over their COM interfaces. It prints one line a step,
// "<step> 0x<HRESULT> sends=<n> modal=<m>" (the sends in the capture driver's log), then exits.
#include "app/Application.h"

#include <windows.h>
#include <unknwn.h>
#include <uiautomationcore.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace
{

// The pattern providers' interfaces, as UI Automation documents them; MinGW's headers lack them.
struct InvokeProvider : IUnknown
{
    virtual HRESULT __stdcall Invoke() = 0;
};

struct ExpandCollapseProvider : IUnknown
{
    virtual HRESULT __stdcall Expand() = 0;
    virtual HRESULT __stdcall Collapse() = 0;
};

const GUID iidRawElementProviderSimple { 0xd6dd68d1, 0x86fd, 0x4332, { 0x86, 0x66, 0x9a, 0xbe, 0xde, 0xa2, 0xd2, 0x4c } };
const GUID iidInvokeProvider { 0x54fcb24b, 0xe18e, 0x47a2, { 0xb4, 0xd3, 0xec, 0xcb, 0xe7, 0x75, 0x99, 0xa2 } };
const GUID iidExpandCollapseProvider { 0xd847d3a5, 0xcab0, 0x4a98, { 0x8c, 0x32, 0xec, 0xb4, 0x5c, 0x59, 0xad, 0x24 } };

constexpr int invokePatternId = 10000, expandCollapsePatternId = 10005;

juce::Component* findByTitle (juce::Component& parent, const juce::String& title)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* handler = child->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == title)
            return child;

        if (auto* found = findByTitle (*child, title))
            return found;
    }

    return nullptr;
}

template <typename Provider>
HRESULT callPattern (const juce::String& title, int patternId, const GUID& iid, HRESULT (__stdcall Provider::*method)())
{
    auto* window = juce::TopLevelWindow::getTopLevelWindow (0);

    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (juce::TopLevelWindow::getTopLevelWindow (i)->getName() == "Chanmode")
            window = juce::TopLevelWindow::getTopLevelWindow (i);

    auto* component = window != nullptr ? findByTitle (*window, title) : nullptr;
    auto* handler = component != nullptr ? component->getAccessibilityHandler() : nullptr;

    if (handler == nullptr)
        return E_FAIL;

    // The native handle's first base is its IRawElementProviderSimple, which is what
    // WM_GETOBJECT hands UI Automation for the control.
    auto* unknown = reinterpret_cast<IUnknown*> (handler->getNativeImplementation());
    IRawElementProviderSimple* simple = nullptr;
    IUnknown* patternUnknown = nullptr;
    Provider* pattern = nullptr;
    HRESULT hr = unknown->QueryInterface (iidRawElementProviderSimple, reinterpret_cast<void**> (&simple));

    if (SUCCEEDED (hr))
        hr = simple->GetPatternProvider (patternId, &patternUnknown);

    if (SUCCEEDED (hr) && patternUnknown == nullptr)
        hr = E_NOINTERFACE;

    if (SUCCEEDED (hr))
        hr = patternUnknown->QueryInterface (iid, reinterpret_cast<void**> (&pattern));

    if (SUCCEEDED (hr))
        hr = (pattern->*method)();

    for (IUnknown* object : { static_cast<IUnknown*> (pattern), patternUnknown, static_cast<IUnknown*> (simple) })
        if (object != nullptr)
            object->Release();

    return hr;
}

int sendsSoFar()
{
    juce::StringArray lines;
    juce::File (juce::SystemStats::getEnvironmentVariable ("MIDICAPTURE_LOG", {})).readLines (lines);
    int sends = 0;

    for (auto& line : lines)
        sends += line.containsWholeWord ("send") ? 1 : 0;

    return sends;
}

int modalCount()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}

// Steps, each run once its condition holds (checked every 50 ms; 5 s at most), each reported with
// what it led to 700 ms later: the sends so far and the modal components up (a box or an open list).
class Script : private juce::Timer
{
public:
    Script()
    {
        auto invoke = [] { return callPattern<InvokeProvider> ("SUBMIT", invokePatternId, iidInvokeProvider, &InvokeProvider::Invoke); };
        auto expand = [] { return callPattern<ExpandCollapseProvider> ("Preset", expandCollapsePatternId, iidExpandCollapseProvider, &ExpandCollapseProvider::Expand); };
        auto dismiss = [] { juce::ModalComponentManager::getInstance()->getModalComponent (0)->exitModalState (0); return S_OK; };
        auto always = [] { return true; };

        steps = {
            { "invoke-submit", always, invoke },
            { "expand-behind-box", [] { return modalCount() == 1 && sendsSoFar() == 4; }, expand },
            { "invoke-behind-box", always, invoke },
            { "dismiss-box", [] { return modalCount() > 0; }, dismiss },
            { "expand-after-box", [] { return modalCount() == 0; }, expand },
            { "close-list", [] { return modalCount() > 0; }, dismiss },
            { "invoke-after-box", [] { return modalCount() == 0; }, invoke },
            { "dismiss-box-again", [] { return modalCount() > 0; }, dismiss },
        };
        startTimer (50);
    }

private:
    struct Step
    {
        const char* name;
        std::function<bool()> ready;
        std::function<HRESULT()> run;
    };

    void timerCallback() override
    {
        if (juce::Time::getMillisecondCounter() < pauseUntil)
            return;

        if (reported < next)
        {
            std::printf ("%s 0x%08lX sends=%d modal=%d\n", steps[reported++].name, static_cast<unsigned long> (lastResult),
                         sendsSoFar(), modalCount());
            std::fflush (stdout);
        }

        if (next == steps.size())
        {
            stopTimer();
            // Whatever a failed step left up goes, so that the program can quit.
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            std::printf ("done\n");
            std::fflush (stdout);
            juce::JUCEApplication::quit();
            return;
        }

        // A step whose condition never comes is reported as aborted.
        if (! steps[next].ready() && ++waited < 100)
            return;

        lastResult = waited >= 100 ? E_ABORT : steps[next].run();
        ++next;
        waited = 0;
        pauseUntil = juce::Time::getMillisecondCounter() + 700;
    }

    std::vector<Step> steps;
    std::size_t next = 0, reported = 0;
    HRESULT lastResult = S_OK;
    int waited = 0;
    juce::uint32 pauseUntil = 0;
};

class CheckedApplication : public Chanmode::Application
{
public:
    void initialise (const juce::String& commandLine) override
    {
        Chanmode::Application::initialise (commandLine);
        script = std::make_unique<Script>();
    }

    void shutdown() override
    {
        script.reset();
        Chanmode::Application::shutdown();
    }

private:
    std::unique_ptr<Script> script;
};

} // namespace

START_JUCE_APPLICATION (CheckedApplication)
