#include "engine/state_reclaimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "engine/django_state.h"

namespace ormsight::engine {
namespace {

// Every state handed over is freed, also when they come faster than one thread frees them
// (the caller then frees its own in place). A weak reference to what each state owns tells.
TEST(StateReclaimer, EveryStateIsFreed) {
  std::vector<std::weak_ptr<const DjangoState>> owned;
  for (int i = 0; i < 50; ++i) {
    auto state = std::make_unique<NativeState>();
    state->index.fields.resize(1000);
    auto django = std::make_shared<const DjangoState>(django::DjangoRegistry{}, std::vector<django::LookupRegistration>{},
                                                      std::vector<std::string>{});
    owned.push_back(django);
    state->django = std::move(django);
    freeStateLater(std::move(state));
  }
  freeStateLater(nullptr);  // nothing to free
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto allFreed = [&] {
    for (const auto& w : owned) {
      if (!w.expired()) return false;
    }
    return true;
  };
  while (!allFreed() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(allFreed());
}

}  // namespace
}  // namespace ormsight::engine
