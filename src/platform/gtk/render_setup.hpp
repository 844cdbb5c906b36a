// Puts the rendering choice of render_choice.hpp into effect for this process.
#pragma once

#include <webkit/webkit.h>

namespace qorva::platform::gtk {

// Looks at the machine (render nodes, the X server, the environment) and, without hardware GL,
// sets GSK_RENDERER, and GDK_DEBUG to turn GL off, for GTK. Runs once, before GTK starts and
// before any other thread reads the environment.
void choose_rendering_before_gtk();

// Gives a new web view the acceleration policy of that choice.
void apply_rendering_choice(WebKitWebView* view);

// Leaves the variables that this program set for its own drawing out of what a program started
// through `context` inherits (the browser, the mail client): they were chosen for this window, and
// the user's own settings, which the program never sets, still pass.
void keep_rendering_choice_out_of(GAppLaunchContext* context);

// This process's environment without the variables that it set for its own drawing, for the
// program started again after an update, which then chooses afresh instead of taking the old
// choice for the user's. Free with g_strfreev.
gchar** environment_without_rendering_choice();

}  // namespace qorva::platform::gtk
