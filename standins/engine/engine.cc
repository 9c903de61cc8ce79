/*
 * Builds an engine around one task queue, connects the application to it, and takes both apart in
 * a fixed order. The application reaches the engine through a table of plain functions that cast
 * the host pointer back and pass the call to the messenger or the view. An engine is constructed,
 * given its view by AttachView(), run once, and shut down directly or by its destructor. A
 * process-wide list under its own mutex gives access to the live engines and their queues.
 */
#include "standins/engine/engine.h"

#include <algorithm>
#include <iostream>
#include <mutex>

#include "firebase_app/support/startup_trace.h"

namespace engine_standin {
namespace {

// Never deleted, like the list it guards, so both stay usable while static objects are destroyed
// at process exit.
std::mutex& RegistryMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

// Live engines, oldest first.
std::vector<Engine*>& Registry() {
  static std::vector<Engine*>* engines = new std::vector<Engine*>;
  return *engines;
}

Engine* FromHost(CorvaneAppHost* host) {
  return reinterpret_cast<Engine*>(host);
}

bool AppSendMessage(CorvaneAppHost* host, const char* channel,
                    const uint8_t* data, size_t size,
                    CorvaneAppReplyCallback reply, void* user_data) {
  return FromHost(host)->messenger()->SendToHost(channel, data, size, reply,
                                                 user_data);
}

void AppSetMessageHandler(CorvaneAppHost* host, const char* channel,
                          CorvaneAppMessageHandler handler, void* user_data) {
  FromHost(host)->messenger()->SetAppHandler(channel, handler, user_data);
}

void AppRespond(CorvaneAppHost* host, CorvaneAppResponse* response,
                const uint8_t* data, size_t size) {
  FromHost(host)->messenger()->RespondFromApp(response, data, size);
}

void* AppGetViewWindow(CorvaneAppHost* host) {
  EngineView* view = FromHost(host)->view();
  return view ? view->native_window() : nullptr;
}

void AppRequestFrame(CorvaneAppHost* host) {
  EngineView* view = FromHost(host)->view();
  if (view) view->ScheduleFrame();
}

void AppRenderFrameNow(CorvaneAppHost* host) {
  EngineView* view = FromHost(host)->view();
  if (view) view->RenderFrameNow();
}

void AppCloseWindow(CorvaneAppHost* host) {
  EngineView* view = FromHost(host)->view();
  if (view) view->CloseTopLevelWindow();
}

}  // namespace

Engine::Engine(EngineConfig config)
    : config_(std::move(config)),
      tasks_(std::make_shared<TaskQueue>()),
      loop_binding_(BindToThreadLoop(tasks_)),
      messenger_(new Messenger(tasks_)) {
  textures_ = std::make_unique<TextureTable>(tasks_, [this] {
    if (view_) view_->ScheduleFrame();
  });
  app_api_ = {};
  app_api_.struct_size = sizeof(app_api_);
  // The functions below turn this pointer back into the engine, so the engine must stay at one
  // address.
  app_api_.host = reinterpret_cast<CorvaneAppHost*>(this);
  app_api_.send_message = &AppSendMessage;
  app_api_.set_message_handler = &AppSetMessageHandler;
  app_api_.respond = &AppRespond;
  app_api_.get_view_window = &AppGetViewWindow;
  app_api_.request_frame = &AppRequestFrame;
  app_api_.render_frame_now = &AppRenderFrameNow;
  app_api_.close_window = &AppCloseWindow;
  std::lock_guard<std::mutex> lock(RegistryMutex());
  // Comes last, so that LiveQueues() on another thread finds a finished engine.
  Registry().push_back(this);
}

Engine::~Engine() {
  Shutdown();
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    std::vector<Engine*>& engines = Registry();
    engines.erase(std::remove(engines.begin(), engines.end(), this),
                  engines.end());
  }
  // The application's code goes last: nothing can call into it any more.
  config_.app.reset();
}

Registrar* Engine::GetRegistrar(const char* name) {
  if (name == nullptr) return nullptr;
  registrar_lookups_.emplace_back(name);
  for (const std::unique_ptr<Registrar>& registrar : registrars_) {
    if (registrar->name == name) return registrar.get();
  }
  auto registrar = std::make_unique<Registrar>();
  registrar->engine = this;
  registrar->name = name;
  // The vector holds pointers, so registrar handles given out earlier stay valid when it grows.
  registrars_.push_back(std::move(registrar));
  return registrars_.back().get();
}

void Engine::SetNextFrameCallback(FlutterDesktopOnNextFrameCallback callback,
                                  void* user_data) {
  next_frame_callback_ = callback;
  next_frame_user_data_ = user_data;
}

void Engine::OnFrameRendered() {
  ++frame_count_;
  firebase::TraceStartup("engine-frame");
  if (next_frame_callback_ == nullptr) return;
  FlutterDesktopOnNextFrameCallback callback = next_frame_callback_;
  void* user_data = next_frame_user_data_;
  // Emptied before the callback is posted, so the callback runs once and may itself set a new one
  // for the next frame.
  next_frame_callback_ = nullptr;
  next_frame_user_data_ = nullptr;
  tasks_->Post([callback, user_data] { callback(user_data); });
}

void Engine::AttachView(EngineView* view) {
  view_ = view;
  view_attached_ = true;
}

void Engine::Run() {
  if (running_ || shut_down_) return;
  // Set before Main(), so a nested Run() returns at once.
  running_ = true;
  if (!config_.app) return;
  std::vector<const char*> argv;
  for (const std::string& argument : config_.arguments) {
    argv.push_back(argument.c_str());
  }
  // The closing null is not counted: two arguments make three entries with argc 2. The array is
  // gone when Run() returns, while the strings live as long as the engine.
  argv.push_back(nullptr);
  firebase::ScopedStartupTrace trace("engine-app-main");
  int result = config_.app->Main(&app_api_, config_.entrypoint.c_str(),
                                 static_cast<int>(config_.arguments.size()),
                                 argv.data());
  // A failure is only reported. |running_| stays true, so Shutdown() still calls the application's
  // shutdown function.
  if (result != 0) {
    std::cerr << "flutter_windows: the application's entrypoint returned "
              << result << "." << std::endl;
  }
}

void Engine::Shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  firebase::ScopedStartupTrace trace("engine-shutdown");
  // The application ends first, while its host interface still has a messenger and a view to
  // reach.
  if (running_ && config_.app) config_.app->Shutdown();
  messenger_->ClearAppHandlers();
  textures_->RunCompletions();
  // Handlers may look further registrars up or unregister textures.
  for (size_t i = 0; i < registrars_.size(); ++i) {
    Registrar* registrar = registrars_[i].get();
    if (registrar->destruction_handler) {
      registrar->destruction_handler(registrar->handle());
    }
  }
  textures_->RunCompletions();
  next_frame_callback_ = nullptr;
  // Others may hold references to the messenger past this point, so it is detached first;
  // Release() gives back just the engine's own.
  messenger_->Detach();
  tasks_->Close();
  loop_binding_.reset();
  messenger_->Release();
  messenger_ = nullptr;
  view_ = nullptr;
}

int Engine::top_level_message_count(unsigned int message) const {
  auto it = top_level_messages_.find(message);
  return it == top_level_messages_.end() ? 0 : it->second;
}

bool Engine::IsAlive(Engine* engine) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  const std::vector<Engine*>& engines = Registry();
  // Compares addresses without touching the engine, so the pointer may belong to a deleted one. A
  // newer engine at the same address would count as alive.
  return std::find(engines.begin(), engines.end(), engine) != engines.end();
}

Engine* Engine::Latest() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  return Registry().empty() ? nullptr : Registry().back();
}

std::vector<std::shared_ptr<TaskQueue>> Engine::LiveQueues() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  std::vector<std::shared_ptr<TaskQueue>> queues;
  // Copies the shared pointers, so a queue in the result outlives the lock and even its engine. An
  // engine that is shut down but not yet deleted is still listed, with its queue closed.
  for (Engine* engine : Registry()) queues.push_back(engine->tasks_);
  return queues;
}

}  // namespace engine_standin
