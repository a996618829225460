// Call sites: nativeOrmCallSites and nativeOrmContextAt.
//
// Both answer the editor's front ends, which read them as strings: `null` without a state,
// otherwise the JSON text as a string. A failure (an unreadable file, a poisoned lock) is
// thrown rather than returned, so that a caller never mistakes an error object for an answer.
// Files are read and parsed between two shared-side sections, never while the lock is held.
#include "addon/exports.h"
#include "features/call_sites/call_sites_query.h"
#include "support/unicode_text.h"

namespace ormsight::addon::exports {

namespace {

// Runs plan (under the lock), prepare (without it) and finish (under the lock). A state
// installed in between makes the plan stale (another root, other models): the query is run
// once more against the new state, whose answer is then given whatever happens meanwhile.
template <typename Prepared, typename Prepare, typename Finish>
Result<napi_value> answerInPhases(napi_env env, Prepare&& prepare, Finish&& finish) {
  for (int attempt = 0;; ++attempt) {
    auto plan = engine::withSharedState([&](const engine::NativeState* state) -> std::optional<call_sites::QueryPlan> {
      if (!state) return std::nullopt;
      return call_sites::planQuery(*state);
    });
    if (!plan) return plan.failure();
    if (!*plan) return makeNull(env);
    Result<Prepared> prepared = prepare(**plan);
    if (!prepared) return prepared.failure();
    bool stale = false;
    auto answer = engine::withSharedState([&](const engine::NativeState* state) -> std::optional<std::string> {
      if (!state) return std::nullopt;
      if (state->generation != (*plan)->generation && attempt == 0) {
        stale = true;
        return std::nullopt;
      }
      return finish(*state, *prepared);
    });
    if (!answer) return answer.failure();
    if (stale) continue;
    if (!*answer) return makeNull(env);
    return makeString(env, **answer);
  }
}

struct PreparedContextQuery {
  call_sites::PreparedContextPtr context;
  std::shared_ptr<call_sites::ManagerTable> managers;
  uint64_t generation = 0;
};

}  // namespace

Result<napi_value> nativeOrmCallSites(napi_env env, const Named<std::string, "filePath">& filePath,
                                      const Named<std::optional<std::string>, "text">& text) {
  return answerInPhases<call_sites::PreparedModule>(
      env, [&](const call_sites::QueryPlan& plan) { return call_sites::prepareModule(plan, filePath.value, text.value); },
      [&](const engine::NativeState& state, call_sites::PreparedModule& module) {
        return call_sites::finishCallSites(state, filePath.value, module);
      });
}

Result<napi_value> nativeOrmContextAt(napi_env env, const Named<std::string, "filePath">& filePath,
                                      const Named<std::string, "text">& text, Named<WholeNumber, "line"> line,
                                      Named<WholeNumber, "column"> column) {
  if (line.value.value == 0) return Failure{Status::InvalidArg, "Argument `line`: expected a line number from 1"};
  std::optional<uint32_t> cursor;
  if (isValidUtf8(text.value)) cursor = call_sites::offsetOf(text.value, line.value.value, column.value.value);
  return answerInPhases<PreparedContextQuery>(
      env,
      [&](const call_sites::QueryPlan& plan) -> Result<PreparedContextQuery> {
        PreparedContextQuery q{call_sites::PreparedContextPtr(), nullptr, plan.generation};
        if (!cursor) return q;
        q.context = call_sites::prepareContext(text.value, *cursor);
        if (plan.managerSources) q.managers = call_sites::buildManagerTable(*plan.managerSources);
        return q;
      },
      [&](const engine::NativeState& state, PreparedContextQuery& q) -> std::string {
        auto managers = call_sites::managersFor(state, std::move(q.managers), q.generation);
        return call_sites::finishContext(state, filePath.value, text.value, q.context, managers.get());
      });
}

}  // namespace ormsight::addon::exports
