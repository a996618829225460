/*
 * Turns what the call-site pass found, or the syntax error that stands in its place, into one JSON
 * object written key by key. Both answers carry the module and the sites and members arrays, so a
 * consumer can read those without first checking for an error. The small helpers write bare key
 * and value pairs, so they must run inside an open object. Offsets become lines and columns
 * through a SourceText, which must cover the same text the offsets were taken from.
 */
#include "features/call_sites/call_sites_json.h"

#include "support/json_writer.h"

namespace ormsight::call_sites {
namespace {

void writeModule(JsonWriter& w, std::string_view moduleName) {
  w.key("module");
  if (moduleName.empty()) w.null();
  else w.string(moduleName);
}

void writeRange(JsonWriter& w, const python::SourceText& text, uint32_t begin, uint32_t end) {
  python::Position b = text.position(begin), e = text.position(end);
  w.key("line");
  w.number(b.line);
  w.key("column");
  w.number(b.column);
  w.key("endLine");
  w.number(e.line);
  w.key("endColumn");
  w.number(e.column);
}

void writeReceiver(JsonWriter& w, const OrmType& t) {
  w.key("model");
  w.string(t.model);
  w.key("receiver");
  w.string(receiverText(t.receiver));
  w.key("manager");
  // An unknown manager is held as an empty name; null keeps it apart from a real one.
  if (t.manager.empty()) w.null();
  else w.string(t.manager);
}

}  // namespace

std::string_view receiverText(Receiver r) {
  switch (r) {
    case Receiver::ModelClass: return "model_class";
    case Receiver::Manager: return "manager";
    case Receiver::Queryset: return "queryset";
    case Receiver::Instance: return "instance";
    case Receiver::RelatedManager: return "related_manager";
  }
  // Reached only by a value outside the enumeration; a new receiver kind needs its own case above.
  return "";
}

std::string callSitesJson(std::string_view moduleName, const CallSites& found, const python::SourceText& text) {
  JsonWriter w;
  w.beginObject();
  writeModule(w, moduleName);
  w.key("sites");
  w.beginArray();
  for (const CallSite& site : found.sites) {
    w.beginObject();
    writeReceiver(w, site.receiver);
    w.key("method");
    w.string(site.method);
    writeRange(w, text, site.begin, site.end);
    w.key("annotations");
    // Annotations belong to the receiver but are written for sites alone; the members below leave
    // them out.
    w.stringArray(site.receiver.annotations);
    w.key("expectsFieldError");
    w.boolean(site.expectsFieldError);
    w.key("lookups");
    w.beginArray();
    for (const Lookup& l : site.lookups) {
      w.beginObject();
      w.key("path");
      w.string(l.path);
      w.key("lookupMethod");
      w.string(l.lookupMethod);
      w.key("form");
      w.string(l.form);
      writeRange(w, text, l.begin, l.end);
      w.endObject();
    }
    w.endArray();
    w.endObject();
  }
  w.endArray();
  w.key("members");
  w.beginArray();
  for (const MemberAccess& m : found.members) {
    w.beginObject();
    writeReceiver(w, m.receiver);
    w.key("name");
    w.string(m.name);
    writeRange(w, text, m.begin, m.end);
    w.endObject();
  }
  w.endArray();
  w.endObject();
  return w.take();
}

std::string syntaxErrorJson(std::string_view moduleName, const python::SyntaxError& error,
                            const python::SourceText& text) {
  JsonWriter w;
  w.beginObject();
  writeModule(w, moduleName);
  w.key("syntaxError");
  w.beginObject();
  // An offset past the end is capped at the text's length before conversion: in a 10-byte text, 12
  // becomes 10.
  python::Position p = text.position(std::min<uint32_t>(error.offset, static_cast<uint32_t>(text.text().size())));
  w.key("line");
  w.number(p.line);
  w.key("column");
  w.number(p.column);
  w.key("message");
  w.string(error.message);
  w.endObject();
  w.key("sites");
  w.beginArray();
  w.endArray();
  w.key("members");
  w.beginArray();
  w.endArray();
  w.endObject();
  return w.take();
}

}  // namespace ormsight::call_sites
