#include "shell/single_instance.h"

#include <windows.h>

#include <ntsecapi.h>
#include <sddl.h>
#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "firebase_app/log.h"
#include "shell/program_path.h"

namespace {

// What the first copy publishes; `magic` is written last.
struct Publication {
  uint32_t magic;
  uint32_t process_id;
  uint64_t window;
  HandOverKey key;
};
constexpr uint32_t kPublicationMagic = 0x42505643;  // "CVPB"

// Between looks at the mutex and the publication while the first copy is
// still making its window.
constexpr DWORD kRetryMilliseconds = 20;

std::wstring SectionName(const std::wstring& name) { return name + L"-window"; }

// The user of `process`, as bytes of its SID; empty when it cannot be read.
std::vector<uint8_t> UserSid(HANDLE process) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<uint8_t> buffer(size);
  std::vector<uint8_t> sid;
  if (size > 0 &&
      ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const auto* begin = static_cast<const uint8_t*>(user);
    sid.assign(begin, begin + ::GetLengthSid(user));
  }
  ::CloseHandle(token);
  return sid;
}

// Security attributes that let this process's user, and no one else, open
// the object.
class UserOnlyAttributes {
 public:
  UserOnlyAttributes() {
    std::vector<uint8_t> sid = UserSid(::GetCurrentProcess());
    wchar_t* sid_text = nullptr;
    if (sid.empty() || !::ConvertSidToStringSidW(sid.data(), &sid_text)) {
      return;
    }
    std::wstring sddl = std::wstring(L"D:P(A;;GA;;;") + sid_text + L")";
    ::LocalFree(sid_text);
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr)) {
      attributes_.nLength = sizeof(attributes_);
      attributes_.lpSecurityDescriptor = descriptor_;
      attributes_.bInheritHandle = FALSE;
    }
  }
  ~UserOnlyAttributes() {
    if (descriptor_) ::LocalFree(descriptor_);
  }
  UserOnlyAttributes(const UserOnlyAttributes&) = delete;
  UserOnlyAttributes& operator=(const UserOnlyAttributes&) = delete;

  // Null when the descriptor could not be made.
  SECURITY_ATTRIBUTES* get() { return descriptor_ ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_ = {};
};

// Whether two paths name one file (by volume and file index, so that
// spellings of one path compare equal).
bool SameFile(const std::wstring& a, const std::wstring& b) {
  BY_HANDLE_FILE_INFORMATION info[2] = {};
  const std::wstring* paths[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    HANDLE file = ::CreateFileW(
        paths[i]->c_str(), 0,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BOOL read = ::GetFileInformationByHandle(file, &info[i]);
    ::CloseHandle(file);
    if (!read) return false;
  }
  return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
         info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
         info[0].nFileIndexLow == info[1].nFileIndexLow;
}

// Whether `publication` names a first copy that may be given the
// arguments: its window belongs to its process, which runs this executable
// file as this user.
bool IsFirstCopy(const Publication& publication) {
  HWND window =
      reinterpret_cast<HWND>(static_cast<uintptr_t>(publication.window));
  DWORD process_id = 0;
  if (!::GetWindowThreadProcessId(window, &process_id) ||
      process_id != publication.process_id ||
      process_id == ::GetCurrentProcessId()) {
    return false;
  }
  HANDLE process =
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (!process) return false;
  std::wstring image(32768, L'\0');
  DWORD length = static_cast<DWORD>(image.size());
  bool same = ::QueryFullProcessImageNameW(process, 0, &image[0], &length) &&
              SameFile(image.substr(0, length), ProgramPath());
  if (same) {
    std::vector<uint8_t> user = UserSid(process);
    same = !user.empty() && user == UserSid(::GetCurrentProcess());
  }
  ::CloseHandle(process);
  return same;
}

bool ReadPublication(const std::wstring& name, Publication* publication) {
  HANDLE section =
      ::OpenFileMappingW(FILE_MAP_READ, FALSE, SectionName(name).c_str());
  if (!section) return false;
  const void* view =
      ::MapViewOfFile(section, FILE_MAP_READ, 0, 0, sizeof(Publication));
  bool read = false;
  if (view) {
    std::memcpy(publication, view, sizeof(Publication));
    read = publication->magic == kPublicationMagic;
    ::UnmapViewOfFile(view);
  }
  ::CloseHandle(section);
  return read;
}

std::string Hex(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 15]);
  }
  return text;
}

InstanceClaim GiveUp(std::string problem) {
  InstanceClaim claim;
  claim.outcome = InstanceClaim::kGaveUp;
  claim.problem = std::move(problem);
  return claim;
}

}  // namespace

FirstCopy::FirstCopy(std::wstring name, HANDLE mutex)
    : name_(std::move(name)), mutex_(mutex) {
  // The system's random generator through advapi32, which every start loads
  // anyway; bcrypt.dll would bring GnuTLS in under Wine (about 2.4 MiB of
  // memory at every start).
  if (!::RtlGenRandom(key_.data(), static_cast<ULONG>(key_.size()))) {
    key_ = {};
  }
}

FirstCopy::~FirstCopy() {
  if (section_) ::CloseHandle(section_);
  ::ReleaseMutex(mutex_);
  ::CloseHandle(mutex_);
}

bool FirstCopy::Publish(HWND window) {
  if (key_ == HandOverKey{}) {
    firebase::LogWarning(
        "single instance: no random key; later starts "
        "cannot hand over their arguments");
    return false;
  }
  UserOnlyAttributes attributes;
  HANDLE section = ::CreateFileMappingW(INVALID_HANDLE_VALUE, attributes.get(),
                                        PAGE_READWRITE, 0, sizeof(Publication),
                                        SectionName(name_).c_str());
  DWORD error = ::GetLastError();
  if (!section || error == ERROR_ALREADY_EXISTS) {
    // The mutex is ours, so a section of this name is someone else's.
    if (section) ::CloseHandle(section);
    firebase::LogWarning(
        "single instance: cannot publish the window (error "
        "%lu); later starts cannot hand over their arguments",
        section ? ERROR_ALREADY_EXISTS : error);
    return false;
  }
  auto* view = static_cast<Publication*>(
      ::MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, sizeof(Publication)));
  if (!view) {
    firebase::LogWarning(
        "single instance: cannot publish the window (error "
        "%lu); later starts cannot hand over their arguments",
        ::GetLastError());
    ::CloseHandle(section);
    return false;
  }
  view->process_id = ::GetCurrentProcessId();
  view->window = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(window));
  view->key = key_;
  ::MemoryBarrier();
  view->magic = kPublicationMagic;
  ::UnmapViewOfFile(view);
  section_ = section;
  return true;
}

std::wstring SingleInstanceName(const std::string& app_user_model_id,
                                const std::wstring& install_folder) {
  std::wstring folder = install_folder;
  if (!folder.empty()) {
    ::CharUpperBuffW(&folder[0], static_cast<DWORD>(folder.size()));
  }
  // libsodium's, which the program carries for the updates' signatures:
  // bcrypt.dll's would load GnuTLS under Wine, for one short hash.
  uint8_t digest[crypto_hash_sha256_BYTES] = {};
  crypto_hash_sha256(digest,
                     reinterpret_cast<const unsigned char*>(folder.data()),
                     folder.size() * sizeof(wchar_t));
  std::string id = app_user_model_id + "." + Hex(digest, 16);
  return L"Local\\" + std::wstring(id.begin(), id.end());
}

InstanceClaim ClaimSingleInstance(const std::wstring& name,
                                  const std::vector<std::wstring>& arguments,
                                  DWORD give_up_milliseconds) {
  InstanceClaim claim;
  UserOnlyAttributes attributes;
  HANDLE mutex = ::CreateMutexW(attributes.get(), TRUE, name.c_str());
  DWORD error = ::GetLastError();
  if (!mutex) {
    firebase::LogWarning(
        "single instance: cannot create or open the mutex "
        "(error %lu); running as one more copy",
        error);
    return claim;
  }
  if (error != ERROR_ALREADY_EXISTS) {
    claim.outcome = InstanceClaim::kFirst;
    claim.first_copy = std::make_unique<FirstCopy>(name, mutex);
    return claim;
  }

  std::vector<std::u16string> texts;
  for (const std::wstring& argument : arguments) {
    texts.emplace_back(argument.begin(), argument.end());
  }
  const ULONGLONG deadline = ::GetTickCount64() + give_up_milliseconds;
  bool window_seen = false;
  for (;;) {
    // The first copy ended (or is ending): this start takes its place.
    DWORD wait = ::WaitForSingleObject(mutex, 0);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
      claim.outcome = InstanceClaim::kFirst;
      claim.first_copy = std::make_unique<FirstCopy>(name, mutex);
      return claim;
    }
    Publication publication;
    if (ReadPublication(name, &publication) && IsFirstCopy(publication)) {
      window_seen = true;
      std::vector<uint8_t> message;
      if (!EncodeHandOver(publication.key, texts, &message)) {
        ::CloseHandle(mutex);
        return GiveUp(
            "the arguments are larger than the 64 KiB a hand-over "
            "may hold");
      }
      HWND window =
          reinterpret_cast<HWND>(static_cast<uintptr_t>(publication.window));
      // The first copy may bring its window to the front only if this
      // process, the one the user just started, lets it.
      ::AllowSetForegroundWindow(publication.process_id);
      COPYDATASTRUCT data = {};
      data.dwData = kHandOverKind;
      data.cbData = static_cast<DWORD>(message.size());
      data.lpData = message.data();
      ULONGLONG now = ::GetTickCount64();
      UINT timeout = now < deadline ? static_cast<UINT>(deadline - now) : 1;
      DWORD_PTR taken = FALSE;
      LRESULT sent = ::SendMessageTimeoutW(
          window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
          SMTO_BLOCK | SMTO_ABORTIFHUNG, timeout, &taken);
      if (sent && taken == TRUE) {
        ::CloseHandle(mutex);
        claim.outcome = InstanceClaim::kHandedOver;
        return claim;
      }
      if (sent) {
        ::CloseHandle(mutex);
        return GiveUp("the running copy refused the arguments");
      }
      // Not sent: the window is hung (then the time runs out), or its
      // process is ending (then the mutex is free in a moment).
    }
    if (::GetTickCount64() >= deadline) break;
    ::Sleep(kRetryMilliseconds);
  }
  ::CloseHandle(mutex);
  return GiveUp(window_seen ? "the running copy does not answer"
                            : "the running copy shows no window");
}
