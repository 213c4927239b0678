// Character looks and their run cycle: every model stands on its feet at
// the physics capsule's size, faces +z, is its own skin, shares its meshes
// with the crowd, and moves its legs the way the animator asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "content/looks.h"
#include "effects/RunCycle.h"
#include "platform/engine.h"
#include "platform/render.h"

using namespace fl;
using namespace content;
using game::RunCycle;

namespace {

// Starts inside out, with the low corner at 1e9 and the high one at -1e9, so the first point added
// sets both corners. If no point is added it stays that way, and a check on its height fails.
struct Box {
  Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
  void Add(Vec3 p) {
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
};

// World-space box around an object and the renderers below it. It encloses the turned bounds of
// each mesh, not its vertices, so for a rotated part it can be larger than the shape itself but
// never smaller.
Box WorldBox(GameObject* o) {
  Box b;
  std::vector<MeshRenderer*> rs;
  o->GetAllInChildren(rs);
  for (MeshRenderer* r : rs)
    for (int i = 0; i < 8; ++i) {
      // The three bits of i choose the low or high bound on x, y and z: i = 5 is binary 101, which
      // takes the high x, low y and high z corner.
      const Vec3 &mn = r->mesh->boundsMin, &mx = r->mesh->boundsMax;
      b.Add(r->owner()->TransformPoint({i & 1 ? mx.x : mn.x, i & 2 ? mx.y : mn.y, i & 4 ? mx.z : mn.z}));
    }
  return b;
}

// Where a limb's tip points, forward (+z) or back, as the run cycle swings it.
float Swing(GameObject* limb) { return (limb->localRotation() * Vec3{0, -1, 0}).z; }

}  // namespace

// Builds every skin and every bot look in one engine and measures each in world space. The holders
// are left where NewObject puts them, so the limits on foot height and eye position count from
// there.
TEST(Looks, EveryModelStandsFacesForwardAndIsDistinct) {
  Engine e;
  std::set<std::string> signatures;
  // Meshes are told apart by address. Nothing here destroys a holder, so the models built earlier
  // keep their meshes while later ones are added.
  std::set<const Mesh*> meshesUsed;
  struct Build {
    bool bot;
    int index;
  };
  // Skins and bots share one list so that their signatures are compared across both groups: a bot
  // that looks just like a skin fails too.
  std::vector<Build> all;
  for (int i = 0; i < kSkinCount; ++i) all.push_back({false, i});
  for (int i = 0; i < kBotLookCount; ++i) all.push_back({true, i});
  for (const Build& b : all) {
    SCOPED_TRACE((b.bot ? "bot " : "skin ") + std::to_string(b.index));
    GameObject* holder = e.NewObject("Holder");
    GameObject* m = b.bot ? BuildBotLook(*holder, b.index) : BuildSkinLook(*holder, b.index);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->parent(), holder);
    EXPECT_NE(m->Get<Animator>(), nullptr);
    EXPECT_NE(m->Get<game::RunCycle>(), nullptr);
    for (const char* part : {"Body", "LegL", "LegR", "ArmL", "ArmR", "Back", "Torso"})
      EXPECT_NE(m->FindDeep(part), nullptr) << part;

    Box box = WorldBox(m);
    EXPECT_NEAR(box.lo.y, 0, 0.02f) << "feet on the ground";
    Box torso = WorldBox(m->FindDeep("Torso"));
    EXPECT_LE(torso.hi.x - torso.lo.x, 0.72f) << "body wider than the capsule";
    // A look without a part named Skull is measured by its torso instead. Hats are left out here
    // and come under the looser limit of 2.0 on the whole model.
    Box head = WorldBox(m->FindDeep("Skull") ? m->FindDeep("Skull") : m->FindDeep("Torso"));
    EXPECT_GT(head.hi.y, 1.3f);
    EXPECT_LT(head.hi.y, 1.5f) << "head top, hats aside, is about 1.4";
    EXPECT_LT(box.hi.y, 2.0f);
    EXPECT_LE(box.hi.x - box.lo.x, 1.1f) << "props may stick out a little, not much";

    // The face is on the +z side.
    GameObject* eye = m->FindDeep("EyeL");
    ASSERT_NE(eye, nullptr);
    EXPECT_GT(eye->position().z, 0.15f);

    std::vector<MeshRenderer*> rs;
    m->GetAllInChildren(rs);
    int casters = 0;
    std::string sig;
    for (MeshRenderer* r : rs) {
      casters += r->castsShadow;
      meshesUsed.insert(r->mesh.get());
      Color c = r->color();
      // The signature is each part's name and colour in child order, with channels cut to whole
      // steps of 255. Looks that differ only in the size or position of parts would count as the
      // same.
      sig += r->owner()->name + ":" + std::to_string(static_cast<int>(c.r * 255)) + "," +
             std::to_string(static_cast<int>(c.g * 255)) + "," + std::to_string(static_cast<int>(c.b * 255)) + ";";
    }
    EXPECT_EQ(casters, 1) << "one blob shadow per character";
    signatures.insert(sig);
  }
  EXPECT_EQ(signatures.size(), all.size()) << "two looks came out the same";
  // A crowd of any skins and bots draws in a handful of instanced calls.
  EXPECT_LE(meshesUsed.size(), 12u);
}

TEST(Looks, IndicesWrapAndNamesExist) {
  Engine e;
  // Index -1 must wrap round to the last skin. The heights are compared exactly because both sides
  // should be the same build.
  GameObject* a = BuildSkinLook(*e.NewObject("A"), -1);
  GameObject* b = BuildSkinLook(*e.NewObject("B"), kSkinCount - 1);
  EXPECT_EQ(WorldBox(a).hi.y, WorldBox(b).hi.y);
  for (int i = 0; i < kSkinCount; ++i) EXPECT_FALSE(std::string(SkinName(i)).empty());
}

TEST(RunCycle, LegsAndArmsSwingWithBlendAndSettleWhenStanding) {
  Engine e;
  GameObject* m = BuildSkinLook(*e.NewObject("Player"), 0);
  auto* anim = m->Get<Animator>();
  GameObject *legL = m->FindDeep("LegL"), *legR = m->FindDeep("LegR"), *armL = m->FindDeep("ArmL");
  GameObject* body = m->FindDeep("Body");
  // Read before the first frame, while the run cycle has not yet moved the body.
  const float restBodyY = body->localPosition().y;

  anim->SetFloat("Blend", 1);
  float widest = 0;
  int armsOpposed = 0, armsChecked = 0;
  // Sixty frames of 1/60 second make one second of running.
  for (int f = 0; f < 60; ++f) {
    e.RunFrame(1 / 60.f);
    float l = Swing(legL), r = Swing(legR);
    widest = std::max(widest, std::fabs(l));
    EXPECT_NEAR(l, -r, 0.03f) << "legs swing against each other, frame " << f;
    // Near the middle of the swing the sign of the angle says little, so the arm is compared with
    // its leg only when the leg is clearly out to one side.
    if (std::fabs(l) > 0.2f) {
      ++armsChecked;
      // Adds one when the left arm and left leg point opposite ways, one forward and the other
      // back.
      armsOpposed += (Swing(armL) > 0) != (l > 0);
    }
    EXPECT_GE(body->localPosition().y, restBodyY - 0.02f);
    EXPECT_LE(body->localPosition().y, restBodyY + 0.08f);
  }
  EXPECT_GT(widest, 0.45f) << "a full run swings the legs well apart";
  // Without this, legs that never passed 0.2 would leave both counts at zero and the next check
  // would pass on nothing.
  ASSERT_GT(armsChecked, 0);
  EXPECT_EQ(armsOpposed, armsChecked) << "each arm swings against its leg";

  anim->SetFloat("Blend", 0);
  // Gives the legs a second and a half to come to rest. Blend going to 0 need not stop them at
  // once.
  for (int f = 0; f < 90; ++f) e.RunFrame(1 / 60.f);
  EXPECT_LT(std::fabs(Swing(legL)), 0.03f) << "standing still brings the legs together";
}

TEST(RunCycle, FasterBlendStepsFasterAndRndVariesTheIdle) {
  Engine e;
  GameObject* slow = BuildBotLook(*e.NewObject("Slow"), 0);
  GameObject* fast = BuildBotLook(*e.NewObject("Fast"), 0);
  slow->Get<Animator>()->SetFloat("Blend", 0.4f);
  fast->Get<Animator>()->SetFloat("Blend", 1.3f);
  // These two have the same look and no Blend set, so rnd is the only thing that differs between
  // them.
  GameObject* calmA = BuildBotLook(*e.NewObject("CalmA"), 1);
  GameObject* calmB = BuildBotLook(*e.NewObject("CalmB"), 1);
  calmA->Get<Animator>()->SetFloat("rnd", 0.1f);
  calmB->Get<Animator>()->SetFloat("rnd", 0.7f);
  float slowPhase = 0, fastPhase = 0;
  for (int f = 0; f < 20; ++f) {
    // The phase has to be read before the frame runs, since the step is the difference across that
    // frame.
    float ps = slow->Get<Animator>()->phase, pf = fast->Get<Animator>()->phase;
    e.RunFrame(1 / 60.f);
    auto step = [](float before, float after) {
      float d = after - before;
      // The phase wraps at a full turn, which makes the difference negative. From 6.2 to 0.1 it is
      // -6.1, and adding 2 * kPi gives about 0.18. This holds while one frame moves it by less
      // than a full turn.
      return d < 0 ? d + 2 * kPi : d;
    };
    slowPhase += step(ps, slow->Get<Animator>()->phase);
    fastPhase += step(pf, fast->Get<Animator>()->phase);
  }
  // The blends are 0.4 and 1.3, more than three times apart, but only a clear lead is asked for,
  // not a rate in proportion.
  EXPECT_GT(fastPhase, slowPhase * 1.2f);
  EXPECT_GT(std::fabs(calmA->FindDeep("Body")->localScale().y - calmB->FindDeep("Body")->localScale().y), 1e-3f)
      << "two idle characters with different rnd breathe out of step";
}
