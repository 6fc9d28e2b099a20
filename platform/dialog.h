#pragma once
// The Preferences dialog: the one place where the user configures the program.
// Every start asks again; nothing is saved.

// One entry of the resolution list, in list order.
struct ResolutionChoice {
    const char* text;
    int width;
    int height;
};

constexpr int resolutionChoiceCount = 5;
extern const ResolutionChoice resolutionChoices[resolutionChoiceCount];
// The entry selected when the dialog opens ("1024x768").
constexpr int defaultResolutionChoice = 2;

// Sets *width and *height from list entry `index`; any index outside the list leaves
// both as they are (nothing selected).
void applyResolutionChoice(int index, int* width, int* height);

enum class DialogOutcome {
    Accepted,     // OK: the settings were written
    Cancelled,    // Cancel, Escape or closing the dialog
    Unavailable,  // no display to show it on
};

// Shows the modal "Preferences" dialog: resolution list (1024x768 selected), a
// "Fullscreen" check box (clear), OK and Cancel. On OK writes the chosen resolution
// and full-screen choice through the pointers; otherwise leaves them alone. The
// dialog is gone from the screen when this returns.
DialogOutcome showPreferencesDialog(int* width, int* height, bool* fullScreen);
