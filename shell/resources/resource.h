#ifndef SHELL_RESOURCES_RESOURCE_H_
#define SHELL_RESOURCES_RESOURCE_H_

// Resource identifiers shared by the resource script and the code that loads
// the resources. The resource compiler reads this file too, so it holds
// preprocessor lines only.

// Icon group of the application window and the executable file.
#define IDI_APP_ICON 101

// The launch settings of the build (RCDATA, UTF-8 lines "name=value"),
// generated from the CMake cache as launch_settings.txt.
#define IDR_LAUNCH_SETTINGS 201

// The updater's relaunch step (RCDATA, corvane-relaunch.exe), compiled from
// updates/relaunch.rc, which the updates build writes with this number.
#define IDR_RELAUNCH_PROGRAM 202

// CORVANE_VERSION_*: generated from the CMake project's version.
#include "shell/resources/version.h"

#endif  // SHELL_RESOURCES_RESOURCE_H_
