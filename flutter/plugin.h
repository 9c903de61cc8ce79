#ifndef FLUTTER_PLUGIN_H_
#define FLUTTER_PLUGIN_H_

namespace flutter {

// Base of plugins that are part of the executable. A plugin registrar owns
// the plugins handed to it and destroys them before its messenger and
// texture registrar.
class Plugin {
 public:
  virtual ~Plugin() = default;
};

}  // namespace flutter

#endif  // FLUTTER_PLUGIN_H_
