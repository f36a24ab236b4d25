/*
 * Tests how framework objects are freed and how they are named in the log. A counting object
 * reports its destruction to a local counter, which tells one delete from two or from none. The
 * naming test takes name sources away one by one with option flags, then installs a process-wide
 * hook whose answer comes ahead of the object name. It puts the empty table back at the end, since
 * the hook would otherwise answer in later tests too.
 */
#include "framework/base/appobjects.h"

#include "framework/base/baseclasses.h"
#include "framework/base/basehooks.h"
#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Holds the counter by reference, so the counter must outlive the object.
struct Counted : TListObject
{
    explicit Counted(int &deaths) : m_deaths(deaths) {}
    ~Counted() override { ++m_deaths; }
    int &m_deaths;
};

// Sets no name at all, so the class name is what remains; the expected text has no namespace in it
// although the type sits in an unnamed one.
class TNamedThing : public TListObject
{
};

} // namespace

TEST(AppObjects, AliveAndSafeFree)
{
    EXPECT_FALSE(IsObjectAlive(nullptr));
    int deaths = 0;
    Counted *object = new Counted(deaths);
    EXPECT_TRUE(IsObjectAlive(object));
    SafeFreeAndNil(object);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(deaths, 1);
    SafeFreeAndNil(object); // nil: nothing happens
    EXPECT_EQ(deaths, 1);

    auto owned = std::make_unique<Counted>(deaths);
    SafeFreeAndNil(owned);
    EXPECT_EQ(owned, nullptr);
    EXPECT_EQ(deaths, 2);

    // A component already being destroyed is only let go: here the owner, while its children
    // are destroyed with it.
    struct Child : TComponentQZ
    {
        using TComponentQZ::TComponentQZ;
        // Runs inside the owner's destructor, because a QObject deletes its children there.
        ~Child() override { SafeFreeAndNil(ownerRef); }
        TComponentQZ *ownerRef = nullptr;
    };
    auto *owner = new TComponentQZ;
    auto *child = new Child(owner);
    child->ownerRef = owner;
    delete owner; // a second delete here would be a double free
    SUCCEED();
}

TEST(AppObjects, FreeListObjects)
{
    int deaths = 0;
    TStringList *list = new TStringList;
    list->AddObject(u"a"_s, new Counted(deaths));
    list->Add(u"b"_s);
    list->AddObject(u"c"_s, new Counted(deaths));
    // Frees the two attached objects but keeps the list and its three strings. The slots are set
    // to null as well, so a freed object cannot be reached through the list.
    FreeListObjects(list, false, false);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(list->Count(), 3);
    EXPECT_EQ(list->GetObject(0), nullptr);

    // A list that owns its objects does not free them a second time.
    list->SetOwnsObjects(true);
    // The count must go from 2 to 3 and not to 4, although both the list and the call below are
    // responsible for this object.
    list->AddObject(u"d"_s, new Counted(deaths));
    FreeListAndObjects(list);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(deaths, 3);
    FreeListAndObjects(list);
}

TEST(AppObjects, LogNamePrecedence)
{
    QObject plain;
    TComponentQZ component;
    TNamedThing thing;
    struct Case
    {
        ObjectRef object;
        TGetObjectNameOpts options;
        QString expected;
    };
    component.SetLogDescription(u"Descr"_s);
    component.setObjectName(u"Comp1"_s);
    component.setProperty("Name", u"Prop"_s);
    plain.setProperty("Name", u"PlainName"_s);
    // The component has four sources set up, and each of its rows switches off one more: Descr,
    // Comp1, Prop, the class name, then nothing.
    const Case cases[] = {
        {&component, {}, u"Descr"_s},
        {&component, gonNoLogDescr, u"Comp1"_s},
        {&component, gonNoLogDescr | gonNoComponent, u"Prop"_s},
        {&component, gonNoLogDescr | gonNoComponent | gonNoPropName, u"TComponentQZ"_s},
        {&component, gonNoLogDescr | gonNoComponent | gonNoPropName | gonNoClassName, QString()},
        {&plain, {}, u"PlainName"_s},
        {&thing, {}, u"TNamedThing"_s},
        {nullptr, {}, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        EXPECT_EQ(ObjectLogName(c.object, c.options), c.expected);
    }

    // A name of the single character 0 is empty, even when a later source has one.
    component.SetLogDescription(QString(QChar(0)));
    EXPECT_EQ(ObjectLogName(&component), QString());

    TBaseHooks hooks;
    // An empty answer sends ObjectLogName on to its other sources, which is how the thing below
    // still gets its class name while the hook is installed.
    hooks.ObjectLogName = [](ObjectRef obj, TGetObjectNameOpts options) {
        if (obj.qobject() && obj.qobject()->objectName() == u"act"_s && !(options & gonNoAction))
            return ActionLogName(u"actSave"_s, true, false);
        return QString();
    };
    InstallBaseHooks(hooks);
    QObject action;
    action.setObjectName(u"act"_s);
    EXPECT_EQ(ObjectLogName(&action), u"actSave[10]"_s);
    EXPECT_EQ(ObjectLogName(&action, gonNoAction), u"act"_s);
    EXPECT_EQ(ObjectLogName(&thing), u"TNamedThing"_s);
    InstallBaseHooks({});
}
