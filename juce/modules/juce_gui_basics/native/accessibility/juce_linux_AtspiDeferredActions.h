/*
    The deferred-action queue. An action a client asks for runs after its reply has gone (SUBMIT's
    press opens a modal box and waits in it), so what was true when the call was answered may be
    false by then: the widget gone with its box, a box come up in between. Each action therefore
    names its target by address, not by pointer, and runs only if, on the message thread and at
    that moment, the target is still there, not behind a modal box, and still accepts it.

    One action runs per turn of the message loop, and the next is queued only after it, behind
    whatever it posted: a button's press is itself a message, so a second press read in the same
    write runs after the first press's box is up, and is refused.
    Included by juce_linux_Accessibility.cpp, inside namespace juce::AtspiBridge.
*/

class DeferredActions
{
public:
    using Accepts = std::function<bool (const Node&)>;
    using Run = std::function<void (const Node&)>;

    // afterEach runs after every action, run or refused, to tell clients what changed.
    DeferredActions (ObjectRegistry& objectsToUse, std::function<void()> afterEachToUse)
        : objects (objectsToUse), afterEach (std::move (afterEachToUse))
    {
    }

    // False when too many wait already: a caller flooding actions is refused, not queued without end.
    bool post (const Node& target, Accepts accepts, Run run)
    {
        if (pending.size() >= maxPending)
            return false;

        pending.push_back ({ objects.addressOf (target), std::move (accepts), std::move (run) });
        scheduleNext();
        return true;
    }

private:
    struct Pending
    {
        ObjectAddress target;
        Accepts accepts;
        Run run;
    };

    static constexpr size_t maxPending = 64;

    ObjectRegistry& objects;
    std::function<void()> afterEach;
    std::deque<Pending> pending;
    bool scheduled = false;

    void scheduleNext()
    {
        if (scheduled || pending.empty())
            return;

        scheduled = true;
        MessageManager::callAsync ([weak = WeakReference<DeferredActions> (this)]
        {
            if (auto* queue = weak.get())
                queue->runNext();
        });
    }

    void runNext()
    {
        scheduled = false;

        if (pending.empty())
            return;

        auto next = std::move (pending.front());
        pending.pop_front();

        const auto target = objects.nodeAt (next.target);
        const WeakReference<DeferredActions> weak (this);

        if (target.kind != Node::Kind::none && ! blocked (target) && next.accepts (target))
            next.run (target);

        // The action may have ended the program's accessibility (its last window closed).
        if (weak.get() == nullptr)
            return;

        afterEach();
        scheduleNext();
    }

    JUCE_DECLARE_WEAK_REFERENCEABLE (DeferredActions)
    JUCE_DECLARE_NON_COPYABLE (DeferredActions)
};
