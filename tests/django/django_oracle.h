// What the Django stage's tests share: Django itself as the reference (the registry dump of
// tests/django/django_registry.py, run with Debian's python3-django) and the workspace walk.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "discovery/source_snapshot.h"

namespace ormsight::django::testing {

inline const std::string kSource = ORMSIGHT_SOURCE_DIR;
inline const std::string kDistPackages = "/usr/lib/python3/dist-packages";

// Runs django_registry.py with `args` and returns what it prints; a failure of the script
// fails the calling test.
inline std::string askDjango(const std::string& args) {
  std::string command = "/usr/bin/python3 " + kSource + "/tests/django/django_registry.py " + args;
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << command;
  return out;
}

// The workspace walk's paths under `root`, relative to it.
inline std::vector<std::string> pythonFiles(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& e : takeSourceSnapshot(root, {}).entries) out.push_back(e.relativePath);
  return out;
}

}  // namespace ormsight::django::testing
