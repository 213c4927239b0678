#include "app/Dump.h"

#include <string_view>
#include <typeinfo>

#include "platform/json.h"
#include "platform/render.h"
#include "platform/ui.h"

namespace app {

// A component's class is a plain class in some namespace: its mangled name is
// "N", the scopes and the class as <length><name> pieces, then "E" (or just
// <length><name> at the top level). Read here rather than with the C++
// library's demangler, which would weigh a sixteenth of the page's program
// for this one use.
std::string ClassName(const char* mangled) {
  std::string_view m = mangled;
  const bool nested = !m.empty() && m.front() == 'N';
  size_t i = nested ? 1 : 0;
  if (nested && m.substr(i, 2) == "St") i += 2;  // ::std
  std::string_view last;
  while (i < m.size() && m[i] >= '0' && m[i] <= '9') {
    size_t len = 0;
    while (i < m.size() && m[i] >= '0' && m[i] <= '9') len = len * 10 + static_cast<size_t>(m[i++] - '0');
    if (len == 0 || len > m.size() - i) return std::string(m);
    last = m.substr(i, len);
    i += len;
  }
  // Anything else (a template, a local class) is shown as it is mangled.
  if (last.empty() || i != m.size() - (nested ? 1 : 0) || (nested && m.back() != 'E')) return std::string(m);
  return std::string(last);
}

namespace {

std::string TypeName(const fl::Component& c) { return ClassName(typeid(c).name()); }

std::string Vec(fl::Vec3 v) {
  return "[" + fl::JsonNumber(v.x) + "," + fl::JsonNumber(v.y) + "," + fl::JsonNumber(v.z) + "]";
}

std::string Node(const fl::GameObject& o) {
  fl::JsonObject j;
  j.Add("name", o.name);
  j.Add("layer", o.layer());
  j.Add("active", o.activeSelf());
  j.AddRaw("position", Vec(o.position()));
  j.AddRaw("euler", Vec(o.eulerAngles()));
  j.AddRaw("scale", Vec(o.localScale()));
  std::string comps = "[";
  for (auto& c : o.components()) {
    if (comps.size() > 1) comps += ",";
    fl::JsonObject cj;
    cj.Add("type", TypeName(*c));
    if (auto* t = dynamic_cast<const fl::Text*>(c.get())) cj.Add("text", t->text());
    if (auto* r = dynamic_cast<const fl::MeshRenderer*>(c.get())) {
      fl::Color k = r->color();
      cj.AddRaw("color", "[" + fl::JsonNumber(k.r) + "," + fl::JsonNumber(k.g) + "," + fl::JsonNumber(k.b) + "]");
    }
    if (auto* r = dynamic_cast<const fl::RectTransform*>(c.get())) {
      fl::Vec3 lo, hi;  // on the screen, in pixels from the lower left
      r->WorldCorners(lo, hi);
      cj.AddRaw("corners", "[" + fl::JsonNumber(lo.x) + "," + fl::JsonNumber(lo.y) + "," + fl::JsonNumber(hi.x) + "," +
                               fl::JsonNumber(hi.y) + "]");
    }
    comps += cj.str();
  }
  j.AddRaw("components", comps + "]");
  std::string kids = "[";
  for (const fl::GameObject* ch : o.children()) {
    if (kids.size() > 1) kids += ",";
    kids += Node(*ch);
  }
  j.AddRaw("children", kids + "]");
  return j.str();
}

}  // namespace

std::string DumpScene(fl::Engine& e) {
  std::string out = "{\"frame\":" + std::to_string(e.time.frameCount) + ",\"scene\":" + std::to_string(e.sceneIndex()) +
                    ",\"roots\":[";
  bool first = true;
  for (const fl::GameObject* r : e.roots()) {
    if (!first) out += ",";
    first = false;
    out += Node(*r);
  }
  return out + "]}\n";
}

}  // namespace app
