/*
 * Starts the desktop application: plug-ins, the setup hook and the command router go into a
 * builder, which then runs with the compiled-in context. That context is built on a helper thread.
 * A panic on the main path unwinds to the exported C entry point, which turns it into the exit
 * status.
 */
#include "app/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/config.h"
#include "app/hooks.h"
#include "app/log_plugin.h"
#include "app/router.h"
#include "common/panic.h"
#include "shell/plugins.h"

namespace tornvale_desktop_lib {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// Passes the result between the two threads; an empty context after the join means the build
// failed.
struct ContextJob {
  std::optional<shell::Context> context;
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  // An exception leaving a thread's start routine would end in std::terminate, so everything is
  // caught here.
  try {
    job->context = app::config::build_context();
  } catch (...) {
    job->context.reset();  // reported by the joining thread
  }
  return nullptr;
}

// The context is built on a thread of its own with a large stack, and joined at once.
shell::Context build_context() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) panic::raise(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_setname_np(thread, "gen-app-context");
  // The join keeps job, which lives on this stack, valid while the thread writes to it, and makes
  // that write visible here.
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fputs("failed to create the generated application context\n", stderr);
    std::exit(panic::kExitStatus);
  }
  return std::move(*job.context);
}

}  // namespace

void run() {
  shell::Builder builder;
  builder.plugin(app::log_plugin())
      .setup(app::hooks::setup)
      .plugin(shell::plugins::http())
      .plugin(shell::plugins::opener(true))
      .plugin(shell::plugins::dialog())
      .plugin(shell::plugins::updater())
      .plugin(shell::plugins::process())
      .plugin(shell::plugins::autostart(0, {}))
      .invoke_handler(router::route);

  shell::Context context = build_context();
  if (auto ran = std::move(builder).run(std::move(context)); !ran) {
    panic::raise("error while running tornvale application: " + ran.error());
  }
}

}  // namespace tornvale_desktop_lib

extern "C" void tornvale_desktop_run() {
  try {
    tornvale_desktop_lib::run();
  } catch (const panic::Unwind&) {
    // Nothing is printed here, as a panic is reported before it unwinds.
    std::exit(panic::kExitStatus);
  }
}
