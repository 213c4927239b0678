// The menu: first run, carousel buttons, buying and choosing skins, starting.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Harness.h"
#include "app/Options.h"
#include "app/SavedKeys.h"
#include "arena/GridGenerator.h"
#include "car/CarControllerMine.h"
#include "content/Modes.h"
#include "content/looks.h"
#include "effects/Wiggle.h"
#include "match/SavedProgress.h"
#include "menu/MenuController.h"
#include "net/Protocol.h"
#include "platform/audio.h"
#include "platform/render.h"
#include "platform/ui.h"

namespace {

using game::MenuController;
namespace keys = game::keys;

// Each test gets its own world, and menu stays null until Returning has loaded scene 0 and run a
// frame. Tests then click buttons by name or call the controller directly, and check both what is
// on the screen and what was saved. Tests of a first run skip Returning, since it writes the keys
// whose absence they need.
struct MenuTest : ::testing::Test {
  test::World w;
  MenuController* menu = nullptr;
  // A returning player: first run done, skins 0 and 3 owned, `money` coins.
  void Returning(int money, int selected = 0) {
    auto& p = w.e.prefs;
    p.Set(keys::First, 2);
    // In a skin's key 0 means owned and 1 locked, so skins 0 and 3 get 0 and the other fourteen
    // get 1.
    for (int i = 0; i < 16; ++i) p.Set(keys::Skin(i), i == 0 || i == 3 ? 0 : 1);
    p.Set(keys::Money, money);
    p.Set(keys::Selected, selected);
    w.Game(0);
    w.Frames(1);
    menu = w.Find<MenuController>();
    ASSERT_NE(menu, nullptr);
  }
  // An inactive object and one that doesn't exist both give false, so a changed object name would
  // still satisfy an EXPECT_FALSE.
  bool Active(const char* name) { return w.e.FindObject(name) != nullptr; }
  // Looks among inactive objects too, so a hidden label can be read. The object must exist and
  // carry a Text, as neither is checked.
  std::string Text(const char* name) { return w.e.FindObject(name, true)->Get<fl::Text>()->text(); }
};

TEST_F(MenuTest, FirstLaunchWritesTheDefaultsAndGoesStraightToAMatch) {
  w.Game(0);
  w.Frames(1);
  auto& p = w.e.prefs;
  EXPECT_EQ(p.Get(keys::First), 2);
  EXPECT_EQ(p.Get(keys::Skin(0)), 0);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(p.Get(keys::Skin(i)), 1);
  // The defaults cover the coins and the skins, while the level and the chosen skin stay absent.
  EXPECT_TRUE(p.Has(keys::Money));
  EXPECT_FALSE(p.Has(keys::Level));
  EXPECT_FALSE(p.Has(keys::Selected));
  EXPECT_EQ(p.Get(keys::Sound), 2);  // the sound test of the same frame
  EXPECT_EQ(w.e.sceneIndex(), 1);
}

// A damaged or hand-edited file without a usable marker still holds the
// player's progress: the first-run defaults fill in only what is missing.
TEST_F(MenuTest, FirstRunDefaultsNeverWriteOverKeysThatArePresent) {
  // 99 is never written: it only tells the loop to leave the marker out, while -1 and 0 are saved
  // as they are.
  for (int first : {-1, 0, 99 /* absent */}) {
    test::World fresh;
    auto& p = fresh.e.prefs;
    if (first != 99) p.Set(keys::First, first);
    p.Set(keys::Money, 1234);
    p.Set(keys::Skin(0), keys::SkinOwned);
    // Skin 5 has a key and skin 4 has none, so one run shows both a value kept and a default
    // filled in.
    p.Set(keys::Skin(5), keys::SkinOwned);  // bought, and chosen
    p.Set(keys::Selected, 5);
    fresh.Game(0);
    fresh.Frames(1);
    EXPECT_EQ(p.Get(keys::First), 2) << first;
    EXPECT_EQ(p.Get(keys::Money), 1234) << first;
    EXPECT_EQ(p.Get(keys::Skin(5)), keys::SkinOwned) << first;
    EXPECT_EQ(p.Get(keys::Skin(4)), keys::SkinLocked) << "a missing skin key gets its default";
    EXPECT_EQ(p.Get(keys::Selected), 5);
  }
}

TEST_F(MenuTest, LaterLaunchesShowTheMenuWithTheBalance) {
  Returning(1234);
  EXPECT_EQ(w.e.sceneIndex(), 0);
  EXPECT_EQ(Text("moneyDisplay"), "1234");
  // Skin 0 is both the chosen one and the first in the row, hence the "selected" button and no way
  // left.
  EXPECT_TRUE(Active("selectedBtn"));
  EXPECT_FALSE(Active("selectBtn"));
  EXPECT_FALSE(Active("buyBtn"));
  EXPECT_FALSE(Active("leftB"));
  EXPECT_TRUE(Active("rightB"));
}

TEST_F(MenuTest, ButtonRowsFollowTheSkinInView) {
  // With no coins at all BUY still appears on a locked skin: the row follows ownership, not the
  // balance.
  Returning(0);
  w.Click("rightB");  // skin 1: locked
  EXPECT_TRUE(Active("buyBtn"));
  EXPECT_TRUE(Active("priceBG"));
  EXPECT_EQ(Text("price"), "3000");  // after the coin
  EXPECT_FALSE(Active("selectBtn"));
  w.Click("rightB");
  w.Click("rightB");  // skin 3: owned, not chosen
  EXPECT_TRUE(Active("selectBtn"));
  EXPECT_FALSE(Active("buyBtn"));
  EXPECT_FALSE(Active("priceBG"));
  EXPECT_EQ(Text("price"), "");
  EXPECT_TRUE(Active("leftB"));
}

TEST_F(MenuTest, CarouselStopsAtBothEnds) {
  Returning(0, 15);
  EXPECT_FALSE(Active("rightB"));
  // The right button is hidden on the last skin, 15, so the step is asked of the controller
  // itself, which must refuse it too.
  menu->ChangeSelection(true);
  EXPECT_EQ(menu->selected, 15);
  // Fifteen steps reach skin 0, and the other five must leave it there.
  for (int i = 0; i < 20; ++i) menu->ChangeSelection(false);
  EXPECT_EQ(menu->selected, 0);
  EXPECT_FALSE(Active("leftB"));
  // The rig eases toward the skin in view.
  w.Frames(120);
  EXPECT_NEAR(menu->gameObject().position().x, 0, 0.05f);
}

// One balance to try: the coins before the click, whether skin 1 should be bought, and the coins
// that should remain.
struct BuyCase {
  int money;
  bool bought;
  int left;
};
class MenuBuy : public MenuTest, public ::testing::WithParamInterface<BuyCase> {};

TEST_P(MenuBuy, BuyingNeedsTheFullPriceAndDoesNotChoose) {
  const BuyCase c = GetParam();
  Returning(c.money);
  menu->ChangeSelection(true);
  // The sound counts purchases: one play when the skin is bought, none when the click is refused.
  auto* src = menu->gameObject().Get<fl::AudioSource>();
  w.Click("buyBtn");
  EXPECT_EQ(w.e.prefs.Get(keys::Skin(1)), c.bought ? 0 : 1);
  EXPECT_EQ(w.e.prefs.Get(keys::Money), c.left);
  EXPECT_EQ(src->playCount(), c.bought ? 1 : 0);
  EXPECT_EQ(Text("moneyDisplay"), std::to_string(c.left));
  EXPECT_EQ(w.e.prefs.Get(keys::Selected), 0);
  EXPECT_EQ(Active("selectBtn"), c.bought);
  EXPECT_EQ(Active("buyBtn"), !c.bought);
  // Skin 0 stays the chosen one whether or not skin 1 was bought, so this button is hidden in
  // every case.
  EXPECT_FALSE(Active("selectedBtn"));
}
// Around the price of 3000: one coin short changes nothing, the exact sum leaves 0, and 5000
// leaves 2000.
INSTANTIATE_TEST_SUITE_P(Balances, MenuBuy,
                         ::testing::Values(BuyCase{2999, false, 2999}, BuyCase{3000, true, 0},
                                           BuyCase{5000, true, 2000}));

TEST_F(MenuTest, SelectSavesTheChoiceForTheNextMatch) {
  // Three steps reach skin 3, which Returning made owned but not chosen, so it offers SELECT even
  // with no coins.
  Returning(0);
  for (int i = 0; i < 3; ++i) w.Click("rightB");
  w.Click("selectBtn");
  EXPECT_EQ(w.e.prefs.Get(keys::Selected), 3);
  EXPECT_TRUE(Active("selectedBtn"));
  EXPECT_FALSE(Active("selectBtn"));
}

TEST_F(MenuTest, PlayShowsTheWaitingPanelThenLoadsTheMatch) {
  Returning(0);
  w.Frames(40);  // past the fade-in
  w.Click("StartGame");
  EXPECT_TRUE(Active("waitingForOpponenets"));
  // 58 frames fall just short of one second. The 92 after them make 150, which is 2.5 seconds.
  w.Frames(58);
  EXPECT_EQ(w.e.sceneIndex(), 0);  // never before one second
  w.Frames(92);
  EXPECT_EQ(w.e.sceneIndex(), 1);  // always within 2.5 s
}

TEST_F(MenuTest, SoundButtonsSwitchAndSaveWithoutFlushing) {
  Returning(0);
  EXPECT_EQ(w.e.audio->listenerVolume, 1);
  // The buttons are named for the state they show, so clicking soundOn turns the sound off and
  // brings up soundOff.
  w.Click("soundOn");
  EXPECT_EQ(w.e.audio->listenerVolume, 0);
  EXPECT_EQ(w.e.prefs.Get(keys::Sound), 1);
  EXPECT_TRUE(Active("soundOff"));
  EXPECT_FALSE(Active("soundOn"));
  w.Click("soundOff");
  EXPECT_EQ(w.e.audio->listenerVolume, 1);
  EXPECT_EQ(w.e.prefs.Get(keys::Sound), 2);
}

}  // namespace

namespace {

// Expected values come from the mode table, so these tests hold no numbers of their own for the
// modes.
int Saved(content::Mode mode) { return content::SpecOf(mode).savedValue; }

TEST_F(MenuTest, TheModeButtonsChooseBattleOrRaceAndTheMatchPlaysTheChoice) {
  Returning(0);
  // Returning saves no mode, and without one the menu starts on battle.
  EXPECT_EQ(menu->mode, Saved(content::Mode::Battle));
  EXPECT_TRUE(Active("BATTLEMark"));
  EXPECT_FALSE(Active("RACEMark"));
  w.Click("ModeBATTLE");
  EXPECT_FALSE(w.e.prefs.Has(keys::Mode)) << "choosing the current mode writes nothing";
  w.Click("ModeRACE");
  EXPECT_EQ(w.e.prefs.Get(keys::Mode), Saved(content::Mode::Race));
  EXPECT_TRUE(Active("RACEMark"));
  EXPECT_FALSE(Active("BATTLEMark"));
  w.Click("StartGame");
  // Longer than the 150 frames within which PLAY must have loaded the match.
  w.Frames(200);
  ASSERT_EQ(w.e.sceneIndex(), 1);
  // The generator in the loaded scene shows that the choice reached the match, beyond being saved.
  auto* gen = w.Find<game::GridGenerator>();
  ASSERT_NE(gen, nullptr);
  EXPECT_TRUE(gen->isRace);
  EXPECT_GT(gen->tiles.size(), 1500u);
}

TEST_F(MenuTest, TheCarButtonChoosesTheCarBattleAndAnUnknownSavedKindPlaysABattle) {
  Returning(0);
  w.Click("ModeCAR");
  EXPECT_EQ(w.e.prefs.Get(keys::Mode), Saved(content::Mode::Car));
  EXPECT_EQ(menu->mode, Saved(content::Mode::Car));
  EXPECT_TRUE(Active("CARMark"));
  EXPECT_FALSE(Active("BATTLEMark"));
  EXPECT_EQ(content::SavedMode(w.e.prefs), content::Mode::Car);
  w.Click("StartGame");
  w.Frames(200);
  ASSERT_EQ(w.e.sceneIndex(), 1);
  EXPECT_NE(w.Find<game::CarControllerMine>(), nullptr);
  EXPECT_NE(w.Find<game::GridGenerator>(), nullptr);
  EXPECT_NE(fl::Joystick::Find(), nullptr);
  // Read back directly, without loading a scene again: a saved number that names no mode gives
  // battle.
  w.e.prefs.Set(keys::Mode, 7);
  EXPECT_EQ(content::SavedMode(w.e.prefs), content::Mode::Battle);
}

}  // namespace

namespace {

// The colours of a look, in build order: what tells one skin from another.
std::vector<fl::Color> LookColours(fl::GameObject& o) {
  // Inactive parts are included. Comparing two of these lists compares the number of parts and
  // their order as well as each colour.
  std::vector<fl::MeshRenderer*> rs;
  o.GetAllInChildren(rs, true);
  std::vector<fl::Color> out;
  for (auto* r : rs) out.push_back(r->color());
  return out;
}

TEST_F(MenuTest, TheSkinChosenInTheMenuIsTheOneTheMatchSpawns) {
  Returning(0);
  for (int i = 0; i < 3; ++i) w.Click("rightB");
  w.Click("selectBtn");
  w.Frames(40);
  w.Click("StartGame");
  // The wait for opponents may vary, so this stops at the frame the scene changes, with 200 as the
  // limit. Two more frames follow before the player is looked up.
  for (int i = 0; i < 200 && w.e.sceneIndex() == 0; ++i) w.Frames(1);
  ASSERT_EQ(w.e.sceneIndex(), 1);
  w.Frames(2);
  fl::GameObject* player = w.e.FindObject("Player");
  ASSERT_NE(player, nullptr);
  // Reference looks, built beside the player in the same engine. BuildSkinLook gives each a child
  // "Model", so the last check compares the same part of both.
  fl::GameObject* three = w.e.NewObject("Three");
  fl::GameObject* zero = w.e.NewObject("Zero");
  content::BuildSkinLook(*three, 3);
  content::BuildSkinLook(*zero, 0);
  ASSERT_NE(LookColours(*three), LookColours(*zero));  // the looks do tell the skins apart
  fl::GameObject* model = player->Find("Model");
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(LookColours(*model), LookColours(*three->Find("Model")));
}

TEST_F(MenuTest, ASkinTooDearShowsTheShortfallAndADimBuyWhileInView) {
  Returning(3000);  // skin 3 is owned
  int presses = 0;
  std::vector<bool> affordable;
  // The greyed BUY stays still: the shortfall under it is what answers a press.
  EXPECT_EQ(w.e.FindObject("buyBtn", true)->Get<game::Wiggle>(), nullptr);
  EXPECT_NE(w.e.FindObject("shortfall", true)->Get<game::Wiggle>(), nullptr);
  // The hooks are set after the menu has started, so the list holds only what the steps below
  // report. They capture this test's locals by reference and may be called only while its body
  // runs.
  menu->onCannotAfford = [&presses] { ++presses; };
  menu->onBuyAffordable = [&affordable](bool can) { affordable.push_back(can); };
  menu->ChangeSelection(true);  // skin 1: 3000, just affordable
  EXPECT_EQ(Text("shortfall"), "");
  ASSERT_FALSE(affordable.empty());
  EXPECT_TRUE(affordable.back());
  // From skin 1 to skin 4, where 4000 less the 3000 held leaves 1000 to find.
  for (int i = 0; i < 3; ++i) menu->ChangeSelection(true);  // skin 4: 4000
  EXPECT_EQ(Text("shortfall"), "Need 1000 more") << "said before any press";
  EXPECT_FALSE(affordable.back()) << "BUY dims";
  // The dimmed button still takes the click: the hook runs once and the shortfall keeps its text.
  w.Click("buyBtn");
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(Text("shortfall"), "Need 1000 more");
  w.Click("leftB");  // skin 3, owned: nothing to buy
  EXPECT_EQ(Text("shortfall"), "");
}

TEST_F(MenuTest, APurchaseHasItsMomentAndOffersSelectWithoutChoosing) {
  Returning(3000);
  // No skin has the index -1, so a 1 later shows both that the hook ran and which skin it was
  // given.
  int bought = -1;
  menu->onBought = [&bought](int skin) { bought = skin; };
  menu->ChangeSelection(true);
  w.Click("buyBtn");
  EXPECT_EQ(bought, 1);
  // Checks the parents as well: the button must be truly on show, not merely switched on inside a
  // hidden group.
  EXPECT_TRUE(w.e.FindObject("selectBtn")->activeInHierarchy());
  EXPECT_EQ(w.e.prefs.Get(game::keys::Selected), 0) << "buying does not choose";
}

// The mode table is the one place a mode lives: what reads it must find
// every row, and the values kept in files and spoken in rooms must name one
// row each.
TEST(ModeTable, EveryRowIsReadByNameSavedValueAndWireValue) {
  // Filled across all the rows, so an insert that reports nothing new means an earlier row already
  // took that name or value.
  std::set<std::string> names;
  std::set<int> saved, wire;
  const fl::KeyRange savedRange = app::SavedKeys().at(keys::Mode);
  for (const content::ModeSpec& spec : content::Modes()) {
    SCOPED_TRACE(spec.name);
    EXPECT_TRUE(names.insert(spec.name).second && saved.insert(spec.savedValue).second &&
                wire.insert(spec.wireValue).second)
        << "a name or value taken by two rows";
    content::Mode parsed{};
    ASSERT_TRUE(content::ParseMode(spec.name, parsed));
    EXPECT_EQ(parsed, spec.mode);
    ASSERT_TRUE(content::ModeOfWire(spec.wireValue, parsed));
    EXPECT_EQ(parsed, spec.mode);
    // Wire values must stay below the protocol's limit, so a new row may need that limit raised
    // along with it.
    EXPECT_LT(spec.wireValue, net::kModeValues);
    EXPECT_TRUE(savedRange.lo <= spec.savedValue && spec.savedValue <= savedRange.hi)
        << "a saved file holding this mode would be set aside as damaged";
    EXPECT_NE(std::string(app::Usage()).find(spec.name), std::string::npos) << "--help leaves it out";
  }
  content::Mode parsed{};
  // The set is ordered, so its last element is the largest wire value in the table. One more than
  // that belongs to no row and must be refused.
  EXPECT_FALSE(content::ModeOfWire(*wire.rbegin() + 1, parsed));
}

}  // namespace
