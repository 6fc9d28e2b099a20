#include "platform/dialog.h"

#include <gtk/gtk.h>

namespace {

void respondOk(GtkButton*, gpointer dialog) { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK); }
void respondCancel(GtkButton*, gpointer dialog) { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL); }

// Lets GTK take the dialog off the screen before the caller opens its own window.
void flushPendingEvents() {
    while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace

DialogOutcome showPreferencesDialog(int* width, int* height, bool* fullScreen) {
    // GTK would otherwise switch the whole process to the user's locale, and the
    // rest of the program formats and parses numbers with the C locale's point.
    gtk_disable_setlocale();
    if (!gtk_init_check(nullptr, nullptr)) return DialogOutcome::Unavailable;

    GtkWidget* dialog = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(dialog), "Preferences");
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);

    // Two rows: the resolution list beside OK, the check box beside Cancel.
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 18);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 10);

    GtkWidget* resolution = gtk_combo_box_text_new();
    for (const ResolutionChoice& choice : resolutionChoices) {
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(resolution), choice.text);
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(resolution), defaultResolutionChoice);

    GtkWidget* fullScreenBox = gtk_check_button_new_with_label("Fullscreen");
    GtkWidget* ok = gtk_button_new_with_label("OK");
    GtkWidget* cancel = gtk_button_new_with_label("Cancel");
    gtk_widget_set_hexpand(resolution, TRUE);

    gtk_grid_attach(GTK_GRID(grid), resolution, 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), ok, 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), fullScreenBox, 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), cancel, 1, 1, 1, 1);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), grid);

    g_signal_connect(ok, "clicked", G_CALLBACK(respondOk), dialog);
    g_signal_connect(cancel, "clicked", G_CALLBACK(respondCancel), dialog);

    // OK is the default button and holds the focus, so Return accepts at once.
    gtk_widget_set_can_default(ok, TRUE);
    gtk_window_set_default(GTK_WINDOW(dialog), ok);
    gtk_widget_show_all(dialog);
    gtk_widget_grab_focus(ok);

    // Escape and the close button answer GTK_RESPONSE_DELETE_EVENT: a cancel.
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    const bool accepted = response == GTK_RESPONSE_OK;
    if (accepted) {
        applyResolutionChoice(gtk_combo_box_get_active(GTK_COMBO_BOX(resolution)), width, height);
        *fullScreen = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(fullScreenBox)) != FALSE;
    }
    gtk_widget_destroy(dialog);
    flushPendingEvents();
    return accepted ? DialogOutcome::Accepted : DialogOutcome::Cancelled;
}
