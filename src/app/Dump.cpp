#include "app/Dump.h"

#include <typeinfo>

#include <cxxabi.h>

#include "platform/json.h"
#include "platform/render.h"
#include "platform/ui.h"

namespace app {

namespace {

std::string TypeName(const fl::Component& c) {
  int status = 0;
  const char* mangled = typeid(c).name();
  char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string n = status == 0 && d ? d : mangled;
  std::free(d);
  auto colon = n.rfind("::");
  return colon == std::string::npos ? n : n.substr(colon + 2);
}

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
