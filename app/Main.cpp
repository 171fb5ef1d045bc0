/*
 * Defines the platform's entry point, which creates the Application and runs its message loop.
 */
#include "app/Application.h"

START_JUCE_APPLICATION (Chanmode::Application)
