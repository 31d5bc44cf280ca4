// The synchronous calls of one libnm client: its private GMainContext, pushed as the calling
// thread's default for each call and iterated until the call's callback has stored the result.
// At the call's bound the call is cancelled and its callback, which libnm and GIO always make,
// waited for in turn, so nothing is left to call back into freed memory.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>

namespace showcast::nm {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GVariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

class PrivateContext {
 public:
  PrivateContext();
  ~PrivateContext();
  PrivateContext(const PrivateContext&) = delete;
  PrivateContext& operator=(const PrivateContext&) = delete;

  GMainContext* get() const { return context_; }
  // Dispatches what is pending now (the signals libnm follows) without waiting.
  void Drain();
  // Iterates until `done` holds or `timeoutMs` have passed; whether `done` held.
  bool IterateUntil(const std::function<bool()>& done, int timeoutMs);

 private:
  GMainContext* context_;
};

// The context as the thread's default for the lifetime of this object.
class ContextPush {
 public:
  explicit ContextPush(const PrivateContext& context) : context_(context.get()) {
    g_main_context_push_thread_default(context_);
  }
  ~ContextPush() { g_main_context_pop_thread_default(context_); }
  ContextPush(const ContextPush&) = delete;
  ContextPush& operator=(const ContextPush&) = delete;

 private:
  GMainContext* context_;
};

struct CallResult {
  GObjectPtr<GAsyncResult> result;  // null only when even the cancelled callback never came
  bool timedOut = false;
};

using CallStart = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;

// Starts a call with `start` (an *_async function given the cancellable, callback and its data)
// on `context`, which the caller has pushed, and waits for it within `timeoutMs`.
CallResult RunCall(PrivateContext& context, int timeoutMs, const CallStart& start);

}  // namespace showcast::nm
