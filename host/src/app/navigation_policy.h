#pragma once

// Which loads the web view may make. The window shows the application's own pages
// and nothing else: a file or link dropped on the window, a page script, or anything
// driving the view from outside must not replace them, since the command bridge
// answers whatever page is shown.

#include <string_view>

namespace diraz::app {

enum class NavigationKind {
    // A load of the main frame or a frame inside it.
    Navigation,
    // A request to open a new window (a link with a target, window.open).
    NewWindow,
};

enum class NavigationVerdict { Allow, Refuse };

// Whether the address is one of the application's own pages (diraz://app/…).
bool is_application_uri(std::string_view uri);

NavigationVerdict decide_navigation(NavigationKind kind, std::string_view uri);

} // namespace diraz::app
