// The records of the call-site pass: what a receiver expression is known to be, the ORM call
// sites of one module with their lookups, and the member accesses on managers and querysets.
// Ranges are byte offsets into the module's text; the JSON writer turns them into positions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ormsight::call_sites {

enum class Receiver : uint8_t { ModelClass, Manager, Queryset, Instance, RelatedManager };

// The JSON text of a receiver kind (the receiver kinds of the ORM member queries).
std::string_view receiverText(Receiver r);

// What an expression is, when that is certain: a model class, one of its managers, a queryset
// or related manager of it, or an instance.
struct OrmType {
  Receiver receiver = Receiver::ModelClass;
  std::string model;                     // the model's label in the installed state
  std::string manager;                   // the manager's name; empty when unknown or not one
  std::vector<std::string> annotations;  // names added by annotate()/alias()/extra(select=)
};

struct Lookup {
  std::string path;
  std::string_view lookupMethod;  // the method whose lookup rules apply
  std::string_view form;          // keyword, string, Q, F or Prefetch
  uint32_t begin = 0;             // the path text itself (keyword name, string contents)
  uint32_t end = 0;
};

struct CallSite {
  OrmType receiver;
  std::string method;
  uint32_t begin = 0;  // the method name
  uint32_t end = 0;
  bool expectsFieldError = false;
  std::vector<Lookup> lookups;  // in source order
};

struct MemberAccess {
  OrmType receiver;  // a manager or a queryset
  std::string name;
  uint32_t begin = 0;  // the attribute name
  uint32_t end = 0;
};

struct CallSites {
  std::vector<CallSite> sites;       // in source order of their method names
  std::vector<MemberAccess> members;  // in source order
};

}  // namespace ormsight::call_sites
