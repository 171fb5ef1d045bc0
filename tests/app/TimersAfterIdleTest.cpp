#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace
{
// A timer that notes, once, how long after its start it first fired.
class FirstFiring : private juce::Timer
{
public:
    explicit FirstFiring (int periodMs)
        : period (periodMs)
    {
        startedMs = juce::Time::getMillisecondCounterHiRes();
        startTimer (period);
    }

    ~FirstFiring() override { stopTimer(); }

    int period;
    std::optional<double> firedAfterMs;

private:
    void timerCallback() override
    {
        if (! firedAfterMs.has_value())
            firedAfterMs = juce::Time::getMillisecondCounterHiRes() - startedMs;

        stopTimer();
    }

    double startedMs = 0;
};

class Idle : private juce::Timer
{
public:
    void timerCallback() override {}
    void startLongTimer() { startTimer (60'000); }
};

void runMessageLoopFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// The timer thread sleeps for as long as no timer is due. A timer started after such a spell must
// still be counted from its own start: taking the whole spell off its countdown made it fire early.
// One spell with no other timer running, one with a long timer running; each spell serves every
// period.
TEST (TimersAfterIdle, FireWhenDueNeitherEarlyNorLate)
{
    constexpr int idleSpellMs = 1500;
    // The message thread may be busy elsewhere for a moment on a loaded machine.
    constexpr double lateByAtMostMs = 80;

    for (const bool otherTimerRunning : { false, true })
    {
        Idle other;

        if (otherTimerRunning)
            other.startLongTimer();

        runMessageLoopFor (idleSpellMs);

        std::vector<std::unique_ptr<FirstFiring>> timers;

        for (const int period : { 20, 250, 700 })
            timers.push_back (std::make_unique<FirstFiring> (period));

        runMessageLoopFor (700 + 300);

        for (const auto& timer : timers)
        {
            SCOPED_TRACE (::testing::Message() << timer->period << " ms timer, another timer running: " << otherTimerRunning);
            ASSERT_TRUE (timer->firedAfterMs.has_value());
            // The counters have millisecond steps.
            EXPECT_GE (*timer->firedAfterMs, timer->period - 1.0);
            EXPECT_LE (*timer->firedAfterMs, timer->period + lateByAtMostMs);
        }
    }
}
} // namespace
