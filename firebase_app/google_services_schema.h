#ifndef FIREBASE_APP_GOOGLE_SERVICES_SCHEMA_H_
#define FIREBASE_APP_GOOGLE_SERVICES_SCHEMA_H_

#include <cstddef>

namespace firebase {

// The text of firebase_app/google_services.fbs, the FlatBuffers schema of the
// configuration file (namespace firebase.fbs, root GoogleServices), compiled
// in at build time. NUL-terminated; the size excludes the NUL.
extern const char kGoogleServicesSchema[];
extern const std::size_t kGoogleServicesSchemaSize;

}  // namespace firebase

#endif  // FIREBASE_APP_GOOGLE_SERVICES_SCHEMA_H_
