#pragma once

/* One lock for the open-port table and the log: winmm calls us from whichever thread the program
   uses, and JUCE sends from its own. */
void driver_lock(void);
void driver_unlock(void);
