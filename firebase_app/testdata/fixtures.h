#ifndef FIREBASE_APP_TESTDATA_FIXTURES_H_
#define FIREBASE_APP_TESTDATA_FIXTURES_H_

// Configuration documents from firebase_app/testdata, compiled into the tests.
namespace firebase {
namespace testdata {

extern const char kConfigFullProject[];    // full_project.json
extern const char kConfigMinimal[];        // minimal.json
extern const char kConfigTwoClients[];     // two_clients.json
extern const char kConfigApiKeys[];        // api_keys.json
extern const char kConfigExtraMembers[];   // extra_members.json
extern const char kConfigNoProjectInfo[];  // no_project_info.json
extern const char kConfigNoServices[];     // no_services.json

}  // namespace testdata
}  // namespace firebase

#endif  // FIREBASE_APP_TESTDATA_FIXTURES_H_
