// The Preferences dialog on Windows: the dialog template of preferences.rc, run
// modally without an owner window.
#include "platform/dialog.h"

#include <windows.h>

#include "platform/win32/dpi.h"
#include "platform/win32/preferencesDialog.h"

namespace {

// Where OK writes its answer; handed to the dialog as its creation parameter.
struct DialogAnswer {
    int* width;
    int* height;
    bool* fullScreen;
};

void fillResolutionList(HWND dialog) {
    const HWND list = GetDlgItem(dialog, PREFERENCES_RESOLUTION);
    SendMessageA(list, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < resolutionChoiceCount; ++i) {
        const LRESULT item = SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(resolutionChoices[i].text));
        SendMessageA(list, CB_SETITEMDATA, static_cast<WPARAM>(item), i);
    }
    SendMessageA(list, CB_SETCURSEL, defaultResolutionChoice, 0);
}

INT_PTR CALLBACK preferencesDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrA(dialog, DWLP_USER, lParam);
            fillResolutionList(dialog);
            return TRUE;  // the focus goes to the first control: OK
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK: {
                    auto* answer = reinterpret_cast<DialogAnswer*>(GetWindowLongPtrA(dialog, DWLP_USER));
                    // Text typed into the list's edit field selects nothing: the
                    // resolution stays as it was.
                    const LRESULT index = SendDlgItemMessageA(dialog, PREFERENCES_RESOLUTION, CB_GETCURSEL, 0, 0);
                    applyResolutionChoice(static_cast<int>(index), answer->width, answer->height);
                    *answer->fullScreen = IsDlgButtonChecked(dialog, PREFERENCES_FULLSCREEN) == BST_CHECKED;
                    EndDialog(dialog, 1);
                    return TRUE;
                }
                case IDCANCEL:
                    EndDialog(dialog, 0);
                    return TRUE;
            }
            return FALSE;
        case WM_CLOSE:
            EndDialog(dialog, 0);
            return TRUE;
    }
    return FALSE;
}

}  // namespace

DialogOutcome showPreferencesDialog(int* width, int* height, bool* fullScreen) {
    makeProcessDpiAware();
    DialogAnswer answer = {width, height, fullScreen};
    const INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(PREFERENCES_DIALOG), nullptr,
                                           preferencesDialogProc, reinterpret_cast<LPARAM>(&answer));
    if (result == -1) return DialogOutcome::Unavailable;  // no template or no desktop
    return result == 1 ? DialogOutcome::Accepted : DialogOutcome::Cancelled;
}
