#include "app/LookAndFeel.h"

#include <gtest/gtest.h>

namespace Chanmode::testing
{
namespace
{

// The program's look, made the default as Application makes it, so that on Linux no panel test's
// text depends on the fonts installed. Only for the executables that need a display anyway: the
// desktop it brings opens one.
class ProgramLookAndFeel : public ::testing::Environment
{
public:
    void SetUp() override
    {
        lookAndFeel = std::make_unique<LookAndFeel>();
        juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
    }

    void TearDown() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        lookAndFeel.reset();
    }

private:
    std::unique_ptr<LookAndFeel> lookAndFeel;
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment (new ProgramLookAndFeel);

} // namespace
} // namespace Chanmode::testing
