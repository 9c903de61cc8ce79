#include "shell/com_trace.h"

#include <objbase.h>

#include "firebase_app/support/startup_trace.h"

namespace {

// COM calls it around every CoInitializeEx and CoUninitialize of the thread
// it was registered on. Lives for the whole process, so it counts no
// references.
class ComEndSpy : public IInitializeSpy {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IInitializeSpy) {
      *object = static_cast<IInitializeSpy*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE PreInitialize(DWORD, DWORD) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostInitialize(HRESULT result, DWORD,
                                           DWORD) override {
    return result;
  }
  HRESULT STDMETHODCALLTYPE PreUninitialize(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostUninitialize(DWORD references) override {
    if (references == 0) firebase::TraceStartup("com-end");
    return S_OK;
  }
};

ComEndSpy g_spy;

}  // namespace

void TraceComEndOfThisThread() {
  ULARGE_INTEGER cookie;
  // Failing only leaves the trace without the point.
  ::CoRegisterInitializeSpy(&g_spy, &cookie);
}
