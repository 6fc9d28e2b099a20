#pragma once
// Resource and control ids of the Preferences dialog (preferences.rc), shared by the
// resource script and the dialog procedure.

#define PREFERENCES_DIALOG 101
#define PREFERENCES_FULLSCREEN 1001
#define PREFERENCES_RESOLUTION 1002
