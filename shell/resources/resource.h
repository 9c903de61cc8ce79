#ifndef SHELL_RESOURCES_RESOURCE_H_
#define SHELL_RESOURCES_RESOURCE_H_

// Resource identifiers shared by the resource script and the code that loads
// the resources. The resource compiler reads this file too, so it holds
// plain #defines only.

// Icon group of the application window and the executable file.
#define IDI_APP_ICON 101

#define CORVANE_VERSION_MAJOR 1
#define CORVANE_VERSION_MINOR 0
#define CORVANE_VERSION_PATCH 15
#define CORVANE_VERSION_BUILD 347
#define CORVANE_VERSION_TEXT "1.0.15+347"

#endif  // SHELL_RESOURCES_RESOURCE_H_
