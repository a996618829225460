// Surface index and on-demand syntax loading: buildSurfaceIndexJson, nativeInitFromSurface,
// nativeEnsureAstModules (the one export that works off the JavaScript thread).
#include <memory>

#include "addon/init_summary.h"
#include "addon/exports.h"
#include "engine/ast_loader.h"
#include "features/surface/surface_init.h"
#include "features/surface/surface_writer.h"

namespace ormsight::addon::exports {
namespace {

// One load: created on the JavaScript thread, run on a libuv worker, settled back on the
// JavaScript thread. The worker touches only `root`, `expectedGeneration` and `result`.
struct LoadTask {
  std::string root;
  // Generation of the installed state when the export was called, not when the worker gets to run.
  uint64_t expectedGeneration = 0;
  // Stays empty until executeLoad has stored an outcome, which lets completeLoad tell a missing
  // outcome from a failed one.
  std::optional<Result<bool>> result;
  napi_deferred deferred = nullptr;
  napi_async_work work = nullptr;
};

// Runs on a worker thread, where JavaScript values must not be touched; the unused `env` is
// therefore left unnamed. The outcome is parked in the task, and needs no lock because
// completeLoad starts only after this returns.
void executeLoad(napi_env, void* data) {
  auto* task = static_cast<LoadTask*>(data);
  task->result = engine::loadAndMergeAstModules(task->root, task->expectedGeneration);
}

void rejectWith(napi_env env, napi_deferred deferred, const Failure& failure) {
  auto error = makeReturnedError(env, failure);
  if (error) {
    napi_reject_deferred(env, deferred, *error);
  } else {
    // If even the Error object cannot be built, the promise is rejected with undefined so that
    // awaiting code does not hang.
    napi_value undefined = nullptr;
    napi_get_undefined(env, &undefined);
    napi_reject_deferred(env, deferred, undefined);
  }
}

void completeLoad(napi_env env, napi_status status, void* data) {
  // Takes back the ownership that nativeEnsureAstModules released, so the task is freed on every
  // path out of here.
  std::unique_ptr<LoadTask> task(static_cast<LoadTask*>(data));
  // A status other than ok, such as a cancelled work item, means that `result` cannot be relied
  // on, so it is tested first.
  if (status != napi_ok) {
    rejectWith(env, task->deferred, napiFailure(status, ""));
  } else if (task->result && task->result->ok()) {
    napi_value value = nullptr;
    if (napi_get_boolean(env, task->result->value(), &value) == napi_ok) {
      napi_resolve_deferred(env, task->deferred, value);
    } else {
      rejectWith(env, task->deferred, genericFailure("Failed to create napi boolean"));
    }
  } else {
    rejectWith(env, task->deferred,
               task->result ? task->result->failure() : engine::poisonedFailure());
  }
  // The work handle lives in the task, so it is deleted here, before `task` goes out of scope.
  napi_delete_async_work(env, task->work);
}

}  // namespace

Result<napi_value> buildSurfaceIndexJson(napi_env env, const std::string& root, const engine::AnalysisOptions& options) {
  return makeJsonDocument(env, surface::buildSurfaceIndexJson(root, options));
}

Result<napi_value> nativeInitFromSurface(napi_env env, const std::string& root, const BufferArg& surfaceIndex,
                                         const engine::AnalysisOptions& options) {
  auto summary = surface::nativeInitFromSurface(root, surfaceIndex.bytes(), options);
  if (!summary) return makeReturnedError(env, summary.failure());
  return makeInitSummary(env, *summary);
}

Result<napi_value> nativeEnsureAstModules(napi_env env, const std::string& root) {
  auto task = std::make_unique<LoadTask>();
  task->root = root;
  // Read before queuing, so a state installed while the work waits in the queue does not change
  // the number handed to the loader.
  task->expectedGeneration = engine::installedGeneration();

  napi_value resource = nullptr;
  napi_status st = napi_create_object(env, &resource);
  if (st != napi_ok) return napiFailure(st, "Failed to create napi object");
  napi_value promise = nullptr;
  st = napi_create_promise(env, &task->deferred, &promise);
  if (st != napi_ok) return napiFailure(st, "Failed to create napi promise");
  napi_value name = nullptr;
  st = napi_create_string_utf8(env, "ormsight.ensureAstModules", NAPI_AUTO_LENGTH, &name);
  if (st != napi_ok) return napiFailure(st, "Failed to create napi string");
  // Only a raw pointer is passed; the unique_ptr keeps ownership until queuing has succeeded.
  st = napi_create_async_work(env, resource, name, executeLoad, completeLoad, task.get(), &task->work);
  if (st != napi_ok) return napiFailure(st, "Failed to create napi async work");
  st = napi_queue_async_work(env, task->work);
  if (st != napi_ok) {
    // Work that was never queued gets no completion callback, so the handle is deleted here and
    // the unique_ptr frees the task.
    napi_delete_async_work(env, task->work);
    return napiFailure(st, "Failed to queue napi async work");
  }
  // Releasing after queuing is not a race: completeLoad runs on this same thread, and only once
  // control is back in the event loop.
  task.release();  // completeLoad owns it now
  return promise;
}

}  // namespace ormsight::addon::exports
