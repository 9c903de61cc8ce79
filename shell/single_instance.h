#ifndef SHELL_SINGLE_INSTANCE_H_
#define SHELL_SINGLE_INSTANCE_H_

// One copy of the program per user session and install folder. At start,
// before any window exists, the program claims a mutex in the session's
// Local\ namespace named from the user model id and a digest of its
// folder. The copy that holds it is the first copy; once its window exists
// it publishes, in a section named after the mutex that only its user may
// open, its window, its process id and a random key. A later start then
// hands its arguments over in a WM_COPYDATA to that window (hand_over.h)
// and ends, instead of making a window of its own:
//
//   InstanceClaim claim = ClaimSingleInstance(name, arguments, 5000);
//   if (claim.outcome == InstanceClaim::kHandedOver) return 0;
//   ...make the window...
//   claim.first_copy->Publish(window);
//
// Both sides check the other. The later start takes a published window only
// when the window belongs to the published process, that process runs this
// same executable file (never a helper beside it, such as the crash
// handler), and it runs as the same user. The first copy takes a hand-over
// only with its key, which only processes of its user can read from the
// section (its DACL names that user alone; processes of lower integrity
// cannot send it window messages). Main thread only.

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/hand_over.h"

// The first copy's side: holds the mutex for as long as it lives.
class FirstCopy {
 public:
  // Takes over `mutex`, which the calling thread owns.
  FirstCopy(std::wstring name, HANDLE mutex);
  // Withdraws the publication, then releases the mutex, so that a start
  // from then on becomes the first copy itself.
  ~FirstCopy();

  FirstCopy(const FirstCopy&) = delete;
  FirstCopy& operator=(const FirstCopy&) = delete;

  // Publishes `window` for later starts. False, with a log line, when the
  // section cannot be made or another process made one of its name first.
  bool Publish(HWND window);

  // The key later starts must send.
  const HandOverKey& key() const { return key_; }

 private:
  std::wstring name_;
  HANDLE mutex_ = nullptr;
  HANDLE section_ = nullptr;
  HandOverKey key_ = {};
};

struct InstanceClaim {
  enum Outcome {
    kFirst,       // this is the first copy (`first_copy` set)
    kHandedOver,  // the running copy took the arguments: end with 0
    kGaveUp,      // the running copy did not take them in time (`problem`)
    kNoClaim,     // the mutex could not be had: run without it (logged)
  };
  Outcome outcome = kNoClaim;
  std::unique_ptr<FirstCopy> first_copy;
  std::string problem;
};

// The name of the mutex for the program in `install_folder`: the user
// model id and a digest of the folder's full path in upper case, so that
// two installs never see each other.
std::wstring SingleInstanceName(const std::string& app_user_model_id,
                                const std::wstring& install_folder);

// Claims the mutex `name` or hands `arguments` to the copy that holds it,
// trying for `give_up_milliseconds` in all.
InstanceClaim ClaimSingleInstance(const std::wstring& name,
                                  const std::vector<std::wstring>& arguments,
                                  DWORD give_up_milliseconds);

#endif  // SHELL_SINGLE_INSTANCE_H_
