// The real Chanmode window, driven through JUCE's own UI Automation providers as UI Automation's core
// calls them for a client: Wine 8 has no UI Automation client side (CUIAutomation is not registered,
// DllGetClassObject, UiaGetPatternProvider and the patterns' calls are unimplemented), so this
// program asks the window's providers itself, over their COM interfaces. It prints one line a step,
// "<step> 0x<HRESULT> sends=<n> modal=<m>" (the sends in the capture driver's log), then exits.
#include "UiaProviders.h"

#include <cstdio>
#include <functional>
#include <vector>

namespace
{

using namespace UiaCheck;

template <typename Provider>
HRESULT callPattern (const juce::String& title, int patternId, const GUID& iid, HRESULT (__stdcall Provider::*method)())
{
    auto* simple = providerOf (findInMainWindow (title));

    if (simple == nullptr)
        return E_FAIL;

    Provider* pattern = nullptr;
    HRESULT hr = patternOf (*simple, patternId, iid, pattern);

    if (SUCCEEDED (hr))
    {
        hr = (pattern->*method)();
        pattern->Release();
    }

    simple->Release();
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

} // namespace

START_JUCE_APPLICATION (UiaCheck::ApplicationWith<Script>)
