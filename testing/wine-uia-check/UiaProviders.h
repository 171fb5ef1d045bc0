// What the UI Automation check programs share: the pattern providers' interfaces, which MinGW's
// headers lack, the way from a control's title to the provider that WM_GETOBJECT hands out, and the
// real program with the check's driver beside it.
#pragma once

#include "app/Application.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <uiautomationcore.h>
#include <unknwn.h>
#include <windows.h>

namespace UiaCheck
{

// The pattern providers' interfaces, as UI Automation documents them.
struct InvokeProvider : IUnknown
{
    virtual HRESULT __stdcall Invoke() = 0;
};

struct ExpandCollapseProvider : IUnknown
{
    virtual HRESULT __stdcall Expand() = 0;
    virtual HRESULT __stdcall Collapse() = 0;
};

inline const GUID iidRawElementProviderSimple { 0xd6dd68d1, 0x86fd, 0x4332, { 0x86, 0x66, 0x9a, 0xbe, 0xde, 0xa2, 0xd2, 0x4c } };
inline const GUID iidRawElementProviderFragment { 0xf7063da8, 0x8359, 0x439c, { 0x92, 0x97, 0xbb, 0xc5, 0x29, 0x9a, 0x7d, 0x87 } };
inline const GUID iidInvokeProvider { 0x54fcb24b, 0xe18e, 0x47a2, { 0xb4, 0xd3, 0xec, 0xcb, 0xe7, 0x75, 0x99, 0xa2 } };
inline const GUID iidExpandCollapseProvider { 0xd847d3a5, 0xcab0, 0x4a98, { 0x8c, 0x32, 0xec, 0xb4, 0x5c, 0x59, 0xad, 0x24 } };

constexpr int invokePatternId = 10000, expandCollapsePatternId = 10005;

inline juce::Component* findByTitle (juce::Component& parent, const juce::String& title)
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

inline juce::Component* findInMainWindow (const juce::String& title)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = juce::TopLevelWindow::getTopLevelWindow (i); window->getName() == "Chanmode")
            return findByTitle (*window, title);

    return nullptr;
}

// The control's IRawElementProviderSimple, with a reference of the caller's: the native handle's
// first base is what WM_GETOBJECT hands UI Automation for the control. Null without a handler.
inline IRawElementProviderSimple* providerOf (juce::Component* component)
{
    auto* handler = component != nullptr ? component->getAccessibilityHandler() : nullptr;
    IRawElementProviderSimple* simple = nullptr;

    if (handler != nullptr)
        reinterpret_cast<IUnknown*> (handler->getNativeImplementation())->QueryInterface (iidRawElementProviderSimple, reinterpret_cast<void**> (&simple));

    return simple;
}

// The pattern's interface on a provider, with a reference of the caller's, or the failure.
template <typename Pattern>
HRESULT patternOf (IRawElementProviderSimple& simple, int patternId, const GUID& iid, Pattern*& pattern)
{
    IUnknown* patternUnknown = nullptr;
    pattern = nullptr;
    HRESULT hr = simple.GetPatternProvider (patternId, &patternUnknown);

    if (SUCCEEDED (hr) && patternUnknown == nullptr)
        hr = E_NOINTERFACE;

    if (SUCCEEDED (hr))
    {
        hr = patternUnknown->QueryInterface (iid, reinterpret_cast<void**> (&pattern));
        patternUnknown->Release();
    }

    return hr;
}

// The real program with a driver of the check's own beside it, made once the program's window is up
// and gone before the program shuts down.
template <typename Driver>
class ApplicationWith : public Chanmode::Application
{
public:
    void initialise (const juce::String& commandLine) override
    {
        Chanmode::Application::initialise (commandLine);
        driver = std::make_unique<Driver>();
    }

    void shutdown() override
    {
        driver.reset();
        Chanmode::Application::shutdown();
    }

private:
    std::unique_ptr<Driver> driver;
};

} // namespace UiaCheck
