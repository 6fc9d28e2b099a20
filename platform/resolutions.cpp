// The resolution list of the Preferences dialog, shared by every dialog backend.
#include "platform/dialog.h"

const ResolutionChoice resolutionChoices[resolutionChoiceCount] = {
    {"640x480", 640, 480},   {"800x600", 800, 600},     {"1024x768", 1024, 768},
    {"1280x960", 1280, 960}, {"1600x1200", 1600, 1200},
};

void applyResolutionChoice(int index, int* width, int* height) {
    if (index < 0 || index >= resolutionChoiceCount) return;
    *width = resolutionChoices[index].width;
    *height = resolutionChoices[index].height;
}
