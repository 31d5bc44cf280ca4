#include "platform/network_manager/context_call.h"

namespace showcast::nm {
namespace {

// How long a cancelled call gets to make its callback.
constexpr int kCancelledCallbackBoundMs = 1000;

struct PendingCall {
  GAsyncResult* result = nullptr;
  bool abandoned = false;  // the caller gave up waiting: the callback frees this
};

void StoreResult(GObject*, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<PendingCall*>(data);
  if (pending->abandoned) {
    delete pending;
    return;
  }
  pending->result = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean MarkExpired(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

PrivateContext::PrivateContext() : context_(g_main_context_new()) {}

PrivateContext::~PrivateContext() {
  g_main_context_unref(context_);
}

void PrivateContext::Drain() {
  while (g_main_context_iteration(context_, FALSE)) {
  }
}

bool PrivateContext::IterateUntil(const std::function<bool()>& done, int timeoutMs) {
  bool expired = false;
  GSource* timer = g_timeout_source_new(static_cast<guint>(timeoutMs));
  g_source_set_callback(timer, MarkExpired, &expired, nullptr);
  g_source_attach(timer, context_);
  while (!done() && !expired) g_main_context_iteration(context_, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  return done();
}

CallResult RunCall(PrivateContext& context, int timeoutMs, const CallStart& start) {
  auto* pending = new PendingCall;
  GObjectPtr<GCancellable> cancellable(g_cancellable_new());
  start(cancellable.get(), StoreResult, pending);
  const auto done = [pending] { return pending->result != nullptr; };
  CallResult outcome;
  if (!context.IterateUntil(done, timeoutMs)) {
    outcome.timedOut = true;
    g_cancellable_cancel(cancellable.get());
    if (!context.IterateUntil(done, kCancelledCallbackBoundMs)) {
      pending->abandoned = true;
      return outcome;
    }
  }
  outcome.result.reset(pending->result);
  delete pending;
  return outcome;
}

}  // namespace showcast::nm
