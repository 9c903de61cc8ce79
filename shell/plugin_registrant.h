#ifndef SHELL_PLUGIN_REGISTRANT_H_
#define SHELL_PLUGIN_REGISTRANT_H_

#include "flutter/plugin_registry.h"

// Registers the application's native plugins with `registry`, in a fixed
// order, each with the registrar the registry gives for the plugin's name.
// Call once per engine, before the engine's view is attached.
void RegisterAppPlugins(flutter::PluginRegistry* registry);

#endif  // SHELL_PLUGIN_REGISTRANT_H_
