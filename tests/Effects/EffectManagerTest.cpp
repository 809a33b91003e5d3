/*
 * Checks how the effect manager indexes, finds, loads, reloads and expands effects, using small
 * XML texts put into a fixture storage. A test puts its files first and then asks for the manager,
 * which is one shared object made on first request; later calls to the fixture's helpers reach the
 * same one. Results are judged by effect names, by technique names that tell apart files with
 * similar content, and by the text logged since a mark. Because the manager is shared, the fixture
 * destroys it before and after each test, so material set names, observers and compiled effects do
 * not carry over.
 */
#include "Effects/EffectManager.h"
#include "EffectsTestSupport.h"
#include "FixtureStorage.h"
#include "Support/HangGuard.h"
#include "Support/LogMark.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A whole effect file: a name, the textures of its Condition, and one technique named tag.
std::string EffectText(const std::string& name, const std::vector<std::string>& textures,
                       const std::string& tag = "T")
{
    // An empty texture list still writes a Condition element with nothing in it. A file with no
    // Condition at all has to be spelled out by hand, as 6.xml is further down.
    std::string text = "<Effect><Name>" + name + "</Name><Condition>";
    for (const std::string& texture : textures)
        text += "<Texture>" + texture + "</Texture>";
    return text + "</Condition><Technique><Name>" + tag + "</Name><Pass/></Technique></Effect>";
}

class EffectManagerTest : public CEffectsTest {
protected:
    void SetUp() override
    {
        CEffectsTest::SetUp();
        // A manager left from earlier code would keep its own storage and ignore m_Storage, so it
        // has to go before the first call to Manager().
        DestroyEffectManager();
    }
    void TearDown() override
    {
        // The manager goes first, while m_Storage, which it reads from, is still alive as a member
        // of the fixture.
        DestroyEffectManager();
        CEffectsTest::TearDown();
    }
    EffectManager* Manager() { return GetEffectManager(&m_Storage); }
    // The name of the effect found, or "-" for none.
    std::string Found(const std::vector<std::string>& maps, const std::string& pattern)
    {
        const Effect* effect = Manager()->FindEffect(maps, pattern);
        // The dash keeps "nothing found" apart from an effect whose name is empty.
        return effect ? effect->GetName() : "-";
    }

    CFixtureStorage m_Storage;
};

// Records the name of each effect it is told about. Constructing one is enough to register it with
// the manager, which is made if none exists, so tests call Manager() first to have it use their
// storage.
class CountingObserver : public EffectUpdateObserver {
public:
    void OnEffectUpdate(std::shared_ptr<Effect>& effect) override
    {
        // The name is stored before the callback runs, because onUpdate may delete this very
        // observer; no member may be touched after that call.
        names.push_back(effect->GetName());
        if (onUpdate)
            onUpdate();
    }
    std::vector<std::string> names;
    std::function<void()> onUpdate;
};

// With no set name, "Basic.*" must match the whole name, so only a.xml fits. With "Low" the same
// pattern finds "Low.BasicDiffuse", the prefixed name being tried before the plain one.
TEST_F(EffectManagerTest, MaterialSetNameIsPreferredAndCanBeReplacedWithAWarning)
{
    m_Storage.Put("a.xml", EffectText("BasicDiffuse", {"Diffuse"}));
    m_Storage.Put("b.xml", EffectText("Low.BasicDiffuse", {"Diffuse"}));
    m_Storage.Put("c.xml", EffectText("High.BasicDiffuse", {"Diffuse"}));
    EXPECT_EQ(Found({"Diffuse"}, "Basic.*"), "BasicDiffuse");

    Manager()->SetMaterialSetName("Low");
    EXPECT_EQ(Found({"Diffuse"}, "Basic.*"), "Low.BasicDiffuse");

    // The mark is taken after the first set name, so the warning found can only come from the
    // second call.
    CLogMark log;
    Manager()->SetMaterialSetName("High");
    EXPECT_TRUE(log.Contains("EffectManager::SetMaterialSetName(): Material set name is already "
                             "set. Loaded materials won't be changed.\n"));
    EXPECT_EQ(Found({"Diffuse"}, "Basic.*"), "High.BasicDiffuse");
    // No effect starts with "None.", so the search falls back to the unprefixed name.
    Manager()->SetMaterialSetName("None");
    EXPECT_EQ(Found({"Diffuse"}, "Basic.*"), "BasicDiffuse");
}

TEST_F(EffectManagerTest, ConditionsMustEqualTheRequestedMapsAsSets)
{
    m_Storage.Put("1.xml", EffectText("BasicDB", {"Diffuse", "Bump"}));
    m_Storage.Put("2.xml", EffectText("BasicBD", {"Bump", "Diffuse"}));
    m_Storage.Put("3.xml", EffectText("BasicDBL", {"Diffuse", "Bump", "Light"}));
    m_Storage.Put("4.xml", EffectText("BasicD", {"Diffuse"}));
    m_Storage.Put("5.xml", EffectText("BasicNone", {}));
    m_Storage.Put("6.xml", "<Effect><Name>BasicNoCondition</Name></Effect>");

    // Where several effects fit, the first file wins: BasicDB over BasicBD, and BasicNone over
    // BasicNoCondition. In the third case both names match the pattern, but BasicD has one texture
    // too few and BasicDBL one too many. Bump, Bump, Light has as many entries as BasicDBL yet
    // lacks Diffuse, so comparing sizes alone would not do. A file without a Condition counts as
    // having an empty one.
    const struct {
        std::vector<std::string> maps;
        std::string pattern;
        std::string expected;
    } cases[] = {
        {{"Diffuse", "Bump"}, "Basic.*", "BasicDB"},
        {{"Bump", "Diffuse"}, "Basic(BD|DBL)", "BasicBD"},
        {{"Diffuse", "Bump"}, "BasicD|BasicDBL", "-"},
        {{"Diffuse"}, "Basic.*", "BasicD"},
        {{"Diffuse", "Diffuse"}, "Basic.*", "-"},  // a repeated map is no second map
        {{"Bump", "Bump", "Light"}, "Basic.*", "-"},
        {{"diffuse"}, "Basic.*", "-"},
        {{}, "Basic.*", "BasicNone"},
        {{}, "BasicNo.+", "BasicNone"},
        {{}, "BasicNoC.*", "BasicNoCondition"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Found(c.maps, c.pattern), c.expected) << c.pattern << " " << c.maps.size();
}

TEST_F(EffectManagerTest, PatternsMatchWholeNamesCaseSensitively)
{
    m_Storage.Put("a.xml", EffectText("BasicDiffuse", {"Diffuse"}));
    m_Storage.Put("broken.xml", "not xml at all");
    EXPECT_EQ(Found({"Diffuse"}, "Basic"), "-");
    EXPECT_EQ(Found({"Diffuse"}, "basic.*"), "-");
    EXPECT_EQ(Found({"Diffuse"}, "Basic.*"), "BasicDiffuse");
    EXPECT_EQ(Found({}, ".+"), "-");  // the broken file's empty name matches no real pattern

    CLogMark log;
    // An invalid expression is an ordinary miss for the caller: no exception gets out, and the
    // reason goes to the log.
    EXPECT_EQ(Found({"Diffuse"}, "Basic(.*"), "-");
    EXPECT_NE(log.Text().find("Effect name pattern \"Basic(.*\" is not a valid expression"),
              std::string::npos);
    // The first line break being the last character means exactly one line was logged. An empty
    // log would pass this too, with npos on both sides, so the check before it is needed as well.
    EXPECT_EQ(log.Text().find('\n'), log.Text().size() - 1) << log.Text();
}

TEST_F(EffectManagerTest, LongNamesAndLinesAreReadAndMatchedWhole)
{
    // The name is 100,005 characters long. The grouped pattern below repeats once per character,
    // which would exhaust the stack of a matcher that recurses on each repetition.
    const std::string longName = "Basic" + std::string(100000, 'x');
    m_Storage.Put("long.xml", EffectText(longName, {"Diffuse"}));
    // A meta effect whose first line, 100,000 characters long, opens a block it never closes.
    m_Storage.Put("meta.xml", "<Effect><!-- <Name>" + std::string(100000, 'y') +
                                  " -->\n<Name>BasicMeta</Name><Condition><Texture>Bump</Texture>"
                                  "</Condition><lua>x=1</lua></Effect>");
    {
        // The guard's scope also takes in the first call to Manager(), so making the manager over
        // these long texts is covered along with the lookups.
        const CHangGuard guard("long effect names");
        EXPECT_EQ(Found({"Diffuse"}, "Basic.*"), longName);
        EXPECT_EQ(Found({"Diffuse"}, "(B|a|s|i|c|x)*"), longName);
        EXPECT_EQ(Found({"Bump"}, "Basic.*"), "BasicMeta");
    }
}

// The lookup joins set name, dot and requested name. With no set name that gives ".Plain", hence
// "Dotted"; "Low" gives "Low.Plain"; "Mid.Plain" does not exist, so the bare "Plain" is used. The
// technique names show which file was chosen.
TEST_F(EffectManagerTest, FindByNameTriesTheSetNameWithADotFirst)
{
    m_Storage.Put("a.xml", EffectText("Plain", {}, "Bare"));
    m_Storage.Put("b.xml", EffectText(".Plain", {}, "Dotted"));
    m_Storage.Put("c.xml", EffectText("Low.Plain", {}, "Low"));
    Effect* effect = Manager()->FindEffectByName("Plain");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetTechnique(0).GetName(), "Dotted");
    EXPECT_EQ(Manager()->FindEffectByName("Plai"), nullptr);
    Manager()->SetMaterialSetName("Low");
    EXPECT_EQ(Manager()->FindEffectByName("Plain")->GetTechnique(0).GetName(), "Low");
    Manager()->SetMaterialSetName("Mid");
    EXPECT_EQ(Manager()->FindEffectByName("Plain")->GetTechnique(0).GetName(), "Bare");
}

TEST_F(EffectManagerTest, EffectsLoadOnceAndBrokenOnesStayWithTheirMessagesLogged)
{
    m_Storage.Put("good.xml", EffectText("Good", {}));
    m_Storage.Put("bad.xml", "<Effect><Name>Bad</Name><Technique><Pass><RenderState "
                             "State=\"NoSuchState\" Value=\"1\"/></Pass></Technique></Effect>");
    m_Storage.Put("notes.txt", EffectText("Text", {}));
    // Both XML files count, the one with the bad render state included; notes.txt is left out
    // although its content is a valid effect.
    EXPECT_EQ(Manager()->GetEntries().size(), 2u);
    EXPECT_EQ(m_Storage.OpenCount(), 0);  // the index keeps texts, not files

    Effect* good = Manager()->FindEffectByName("Good");
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->GetTechniqueCount(), 1);
    EXPECT_EQ(good->GetFileName(), "good.xml");
    // The second lookup returns the same object, so pointers from repeated finds can be compared.
    EXPECT_EQ(Manager()->FindEffectByName("Good"), good);

    // The mark stands after the index was built and before the first lookup of "Bad", which shows
    // that the messages come when the effect is first loaded, not when it is indexed.
    CLogMark log;
    ASSERT_NE(Manager()->FindEffectByName("Bad"), nullptr);
    EXPECT_TRUE(log.Contains("Messages on load effect file bad.xml:\n")) << log.Text();
    EXPECT_EQ(Manager()->FindEffectByName("Text"), nullptr);
}

TEST_F(EffectManagerTest, LoadEffectFileReadsOutsideTheIndex)
{
    m_Storage.Put("x.xml", EffectText("X", {"Diffuse"}));
    m_Storage.Put("junk.xml", "junk");
    std::shared_ptr<Effect> effect = Manager()->LoadEffectFile("x.xml");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetName(), "X");
    EXPECT_EQ(effect->GetTechniqueCount(), 1);
    // The two failures differ: a missing file gives an effect without techniques, while a file
    // that is not XML gives null. Callers have to check for both.
    std::shared_ptr<Effect> missing = Manager()->LoadEffectFile("missing.xml");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->GetTechniqueCount(), 0);
    EXPECT_EQ(Manager()->LoadEffectFile("junk.xml"), nullptr);
    // Each file opened was closed again, also on the path where parsing failed.
    EXPECT_EQ(m_Storage.OpenCount(), 0);
}

TEST_F(EffectManagerTest, CompiledMetaEffectsAreKeyedByFileAndStaticValues)
{
    Effect compiled;
    compiled.SetName("Compiled");
    Manager()->AddCompiledMetaEffect("m.xml", {{"A", 1}, {"B", -2}}, compiled);
    compiled.SetName("Changed");  // the manager keeps its own copy
    // The values are given in the other order on purpose, as order is no part of the key. The
    // misses below change one thing each: a value left out, another file, and 2 in place of -2.
    Effect* found = Manager()->FindCompiledMetaEffect("m.xml", {{"B", -2}, {"A", 1}});
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetName(), "Compiled");
    EXPECT_EQ(Manager()->FindCompiledMetaEffect("m.xml", {{"A", 1}}), nullptr);
    EXPECT_EQ(Manager()->FindCompiledMetaEffect("n.xml", {{"A", 1}, {"B", -2}}), nullptr);
    EXPECT_EQ(Manager()->FindCompiledMetaEffect("m.xml", {{"A", 1}, {"B", 2}}), nullptr);
}

TEST_F(EffectManagerTest, ReloadFollowsTheStorageTimeAndNotifiesObservers)
{
    m_Storage.Put("w.xml", EffectText("Watched", {"Diffuse"}, "Old"), 100);
    m_Storage.Put("r.xml", EffectText("Resource", {}), 0);
    Manager();  // before the observer, which would make one on the main storage
    CountingObserver observer;
    Effect* before = Manager()->FindEffect({"Diffuse"}, "Watched");
    ASSERT_NE(before, nullptr);
    // This entry is there to be dropped: it must survive a reload that finds nothing changed and
    // be gone once w.xml is read again.
    Manager()->AddCompiledMetaEffect("w.xml", {}, *before);

    Manager()->ReloadEffectFile();  // nothing changed
    EXPECT_TRUE(observer.names.empty());
    EXPECT_NE(Manager()->FindCompiledMetaEffect("w.xml", {}), nullptr);

    // The time moves from 100 to 101, which triggers the reload. The condition changes as well, so
    // the Diffuse request must stop matching and the Bump request must start.
    m_Storage.Put("w.xml", EffectText("Watched", {"Bump"}, "New"), 101);
    m_Storage.Put("r.xml", EffectText("Resource2", {}), 0);  // no time: never watched
    CLogMark log;
    Manager()->ReloadEffectFile();
    EXPECT_TRUE(log.Contains("Update effect file: Watched\n"));
    EXPECT_EQ(observer.names, std::vector<std::string>{"Watched"});
    EXPECT_EQ(Manager()->FindCompiledMetaEffect("w.xml", {}), nullptr);
    EXPECT_EQ(Manager()->FindEffect({"Diffuse"}, "Watched"), nullptr);
    Effect* after = Manager()->FindEffect({"Bump"}, "Watched");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->GetTechnique(0).GetName(), "New");
    EXPECT_EQ(Manager()->FindEffectByName("Resource2"), nullptr);

    // Had the time 101 not been remembered, this call would reload the file and notify a second
    // time.
    Manager()->ReloadEffectFile();  // the new time is the one now seen
    EXPECT_EQ(observer.names.size(), 1u);
}

// The manager reads through a combined storage here, so the file can vanish while the manager
// lives on. The pointer is kept instead of calling Manager(), which would pass m_Storage.
TEST_F(EffectManagerTest, AStorageRemovedAfterIndexingLeavesTheIndexWhole)
{
    Storage::CMetaStorage meta;
    meta.AddStorage(&m_Storage, false);
    m_Storage.Put("k.xml", EffectText("Kept", {}, "K"), 5);
    EffectManager* manager = GetEffectManager(&meta);
    ASSERT_EQ(manager->GetEntries().size(), 1u);
    meta.RemoveStorage(&m_Storage);

    // The effect is loaded only now, after its storage was removed, so the technique must come
    // from the text kept in the index.
    Effect* effect = manager->FindEffectByName("Kept");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetTechnique(0).GetName(), "K");

    CLogMark log;
    manager->ReloadEffectFile();  // the file's time is gone: read again, the text stays
    EXPECT_TRUE(log.Contains("Effect file k.xml cannot be read; the previous text stays\n"));
    ASSERT_NE(manager->FindEffectByName("Kept"), nullptr);
    EXPECT_EQ(manager->FindEffectByName("Kept")->GetTechnique(0).GetName(), "K");
}

TEST_F(EffectManagerTest, ObserversMayLeaveDuringNotificationAndOutliveTheManager)
{
    Manager();
    auto first = std::make_unique<CountingObserver>();
    auto second = std::make_unique<CountingObserver>();
    auto third = std::make_unique<CountingObserver>();
    // Observers are notified in the order they were made, so second is deleted just before its
    // turn. That third ends up null proves the round went on past the gap and reached it.
    first->onUpdate = [&] { second.reset(); };  // deletes the next observer
    third->onUpdate = [&] { third.reset(); };   // deletes itself
    auto effect = std::make_shared<Effect>();
    effect->SetName("E");
    Manager()->NotifyObservers(effect);
    EXPECT_EQ(first->names.size(), 1u);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(third, nullptr);

    // The observer is now listed twice: one name from the first round plus two from this one makes
    // 3. One RemoveObserver call takes out both entries, so the count then stays at 3.
    Manager()->AddObserver(first.get());  // duplicates are kept, and removed together
    Manager()->NotifyObservers(effect);
    EXPECT_EQ(first->names.size(), 3u);
    Manager()->RemoveObserver(first.get());
    Manager()->NotifyObservers(effect);
    EXPECT_EQ(first->names.size(), 3u);

    CountingObserver outliving;
    // From here on observers are destroyed with no manager present. PeekEffectManager only looks,
    // whereas GetEffectManager would create one and hide the very thing being checked.
    DestroyEffectManager();
    first.reset();
    EXPECT_EQ(PeekEffectManager(), nullptr);  // leaving made no manager
}

// A meta effect whose one block prints a technique named after a static value.
const char kMetaEffect[] =
    "<Effect><Name>Meta</Name>\n<Condition><Texture>Diffuse</Texture></Condition>\n"
    "<lua>print('<Technique><Name>T' .. Variable.Index .. '</Name><Pass/></Technique>')</lua>"
    "</Effect>";

// Finding a meta effect reads just its name and condition; techniques appear only once its Lua
// block is expanded. The test compiles a copy and checks at the end that the indexed effect still
// has none.
TEST_F(EffectManagerTest, MetaEffectsLoadOnlyTheirHeaderUntilCompiled)
{
    m_Storage.Put("meta.xml", kMetaEffect);
    Effect* effect = Manager()->FindEffect({"Diffuse"}, "Meta");
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->IsMetaEffect());
    EXPECT_FALSE(effect->IsMetaEffectCompiled());
    EXPECT_EQ(effect->GetName(), "Meta");
    EXPECT_EQ(effect->GetConditions().size(), 1u);
    EXPECT_EQ(effect->GetTechniqueCount(), 0);
    EXPECT_EQ(effect->GetMetaText().GetLuaState(), Manager()->GetLuaState());

    // A copy expands with its own values; compiling twice gives the same techniques.
    Effect copy = *effect;
    EXPECT_TRUE(copy.IsMetaEffect());
    const std::int32_t index = 3;
    CLogMark log;
    // The block reads Variable.Index, but null is passed for the accessed variables, so an error
    // is logged. Expansion goes on regardless, and the variable without a value counts as 0,
    // giving "T0".
    MakeMetaEffectWithoutStaticVariables(&copy, nullptr);
    EXPECT_TRUE(log.Contains(
        "Error in MakeMetaEffectWithoutStaticVariables - pNewAccessedVariables exist \n"));
    EXPECT_EQ(copy.GetTechnique(0).GetName(), "T0");
    copy.GetMetaText().Update({{"Index", &index}});
    // Loading twice must replace the techniques, not append them, so the count stays at 1 with
    // "T3" from the value 3.
    copy.LoadMetaEffect();
    copy.LoadMetaEffect();
    EXPECT_TRUE(copy.IsMetaEffectCompiled());
    ASSERT_EQ(copy.GetTechniqueCount(), 1);
    EXPECT_EQ(copy.GetTechnique(0).GetName(), "T3");
    EXPECT_EQ(copy.GetConditions().size(), 1u);
    MakeMetaEffectWithoutStaticVariables(&copy, nullptr);  // up to date: nothing happens
    EXPECT_EQ(copy.GetTechnique(0).GetName(), "T3");
    EXPECT_EQ(effect->GetTechniqueCount(), 0);
}

TEST_F(EffectManagerTest, MetaHeadersAreReadFromSingleLineBlocks)
{
    // Name and Condition blocks count only if they open and close on one line, and a carriage
    // return ends a line too, which is why "Open" is passed over for "A". In the third case the
    // first Condition has one texture and the second two, so a count of 1 shows the first was
    // kept, neither replaced nor extended.
    const struct {
        const char* text;
        bool isMeta;
        const char* name;
        std::size_t conditions;
        const char* logged;
    } cases[] = {
        {"<lua>x=1</lua><Name>OneLine</Name>", true, "OneLine", 0, nullptr},
        {"<lua>x=1</lua><Name>N</Name><Condition>\n<Texture>Diffuse</Texture>\n</Condition>", true,
         "N", 0, nullptr},
        {"<lua>x=1</lua><Condition><Texture>A</Texture></Condition>\n"
         "<Condition><Texture>B</Texture><Texture>C</Texture></Condition>",
         true, "", 1, "Error: second Condition block in meta effect \n"},
        {"<Name>Plain</Name>", false, "Kept", 0, nullptr},
        // The first block that closes on its own line, ending at its first closing tag.
        {"<lua>x=1</lua><Name>Open\r</Name><Name>A</Name>B</Name>", true, "A", 0, nullptr},
        {"<lua>x=1</lua><Name>\n</Name>\n<Name>C</Name>", true, "C", 0, nullptr},
        {"<lua>x=1</lua><Condition><Texture>A</Texture></Condition><Condition></Condition>", true,
         "", 1, "Error: second Condition block in meta effect \n"},
    };
    for (const auto& c : cases) {
        Effect effect;
        // The preset name shows what the call overwrites: a text without a Lua block returns false
        // and leaves "Kept", while a meta text without a Name clears it to an empty string.
        effect.SetName("Kept");
        CLogMark log;
        EXPECT_EQ(effect.LoadMetaEffectHeader(c.text, std::strlen(c.text)), c.isMeta) << c.text;
        EXPECT_EQ(effect.GetName(), c.name) << c.text;
        EXPECT_EQ(effect.GetConditions().size(), c.conditions) << c.text;
        // Cases with no expected message must log nothing at all, so a stray error fails them too.
        EXPECT_EQ(log.Text().empty(), c.logged == nullptr) << c.text << log.Text();
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << c.text << log.Text();
        }
    }
}

}  // namespace
