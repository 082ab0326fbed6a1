// The process-wide constant lists, the build-tag tables, and the Constants
// section that registers into them: identifiers, the name families,
// registration messages and AddConstant.
#include "settings_test_support.h"
#include "ps_global_constants.h"
#include "ps_build_tags.h"
#include "ps_scripts_constants.h"

#include <gtest/gtest.h>

using namespace QwSettingsTest;

namespace
{
	// Sets the name and value only; the display name and description keep their default state.
	SGlobalConstant	Constant(const char *name, u32 value)
	{
		SGlobalConstant	c;
		c.m_Name = CString(name);
		c.m_Value = value;
		return c;
	}

	// A constant whose name has no storage is listed as "", because building a std::string from a
	// null pointer is undefined. The section test relies on this for its unnamed item.
	std::vector<std::string>	Names(TMemoryView<const SGlobalConstant> view)
	{
		std::vector<std::string>	out;
		for (const SGlobalConstant &c : view)
			out.push_back(c.m_Name.Data() != nullptr ? c.m_Name.Data() : "");
		return out;
	}

	struct SCounter
	{
		u32		m_Calls = 0;
		void	On(void *) { ++m_Calls; }
	};

	class GlobalConstantsTest : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			// The index serves as both list id and counter index, so m_Counters[l] counts the
			// changes of list l alone.
			for (u32 l = 0; l < GlobalConstants::List__Count; ++l)
				ASSERT_TRUE(GlobalConstants::OnChanged(l).Add(GlobalConstants::CChangeChain::Make<SCounter, &SCounter::On>(&m_Counters[l])));
		}
		// The chains are process-wide and hold the addresses of this fixture's counters. They must
		// be unhooked here: m_World is destroyed after m_Counters, and its destructor resets the
		// globals, which would otherwise call into dead counters.
		void	TearDown() override
		{
			for (u32 l = 0; l < GlobalConstants::List__Count; ++l)
				GlobalConstants::OnChanged(l).RemoveKeepOrder(GlobalConstants::CChangeChain::Make<SCounter, &SCounter::On>(&m_Counters[l]));
		}

		// A Constants section of the world's file holding items of these names
		// and values.
		TRefPtr<CProjectSettingsConstants>	Section(CBaseObjectFile *file, std::initializer_list<std::pair<const char*, u32>> items)
		{
			TRefPtr<CProjectSettingsConstants>	section = HBO::CContext::NewObject<CProjectSettingsConstants>(file);
			HBO::TFieldArray<HBO::PLinkValue>	links;
			for (const auto &i : items)
			{
				// Items are filled in before they are linked, so the section sees finished items
				// and registers them in one go.
				const TRefPtr<CProjectSettingsConstantItem>	item = HBO::CContext::NewObject<CProjectSettingsConstantItem>(file);
				item->m_Name = CString(i.first);
				item->m_Value = i.second;
				links.PushBack(HBO::PLinkValue(item.Get()));
			}
			// Going through SetField rather than writing m_Constants is what makes the section
			// rebuild its table and register it.
			EXPECT_TRUE(section->SetField(CProjectSettingsConstants::FindFieldIndex("Constants"), &links));
			return section;
		}

		CSettingsWorld	m_World;
		SCounter		m_Counters[GlobalConstants::List__Count];
	};
}

TEST_F(GlobalConstantsTest, ListOperations)
{
	ASSERT_TRUE(m_World.m_Scope.m_Ok);
	const SGlobalConstant	three[] = { Constant("a", 1), Constant("b", 2), Constant("c", 3) };
	// The last argument asks for the change chain to be called. With false the list is replaced
	// and the counter stays at 0.
	ASSERT_TRUE(GlobalConstants::Assign(GlobalConstants::List_All, TMemoryView<const SGlobalConstant>(three, 3), false));
	EXPECT_EQ(m_Counters[0].m_Calls, 0u);
	// Removing the first moves the last into its place.
	EXPECT_TRUE(GlobalConstants::Remove(GlobalConstants::List_All, CStringView("a"), true));
	EXPECT_EQ(Names(GlobalConstants::All()), (std::vector<std::string>{ "c", "b" }));
	EXPECT_EQ(m_Counters[0].m_Calls, 1u);
	// A name that is no longer in the list gives false and no notification, even though one was
	// asked for.
	EXPECT_FALSE(GlobalConstants::Remove(GlobalConstants::List_All, CStringView("a"), true));
	EXPECT_EQ(m_Counters[0].m_Calls, 1u);
	// The list's own view: nothing changes, and it succeeds.
	EXPECT_TRUE(GlobalConstants::Assign(GlobalConstants::List_All, GlobalConstants::All(), true));
	EXPECT_EQ(Names(GlobalConstants::All()), (std::vector<std::string>{ "c", "b" }));
	EXPECT_TRUE(GlobalConstants::Append(GlobalConstants::List_All, Constant("d", 4), false));
	EXPECT_EQ(GlobalConstants::All().Count(), 3u);
	// The two calls are the successful Remove and the self-assignment, which notifies although the
	// content stays the same. Append was told not to.
	EXPECT_EQ(m_Counters[0].m_Calls, 2u);

	// Add: surface types and collision filters only, with English texts.
	EXPECT_FALSE(GlobalConstants::Add(GlobalConstants::List_All, CString("x"), CString(), 1));
	// Add takes no notification argument and calls the chain itself.
	ASSERT_TRUE(GlobalConstants::Add(GlobalConstants::List_SurfaceTypes, CString("Mud"), CString("Sticky"), 6));
	EXPECT_EQ(m_Counters[GlobalConstants::List_SurfaceTypes].m_Calls, 1u);
	const SGlobalConstant	&mud = GlobalConstants::SurfaceTypes()[0];
	EXPECT_EQ(mud.m_Value, 6u);
	EXPECT_STREQ(mud.m_DescriptionText.Data(), "Sticky");
	// The name also becomes the English display name, and the description is kept twice: as plain
	// text and as an English entry.
	EXPECT_STREQ(mud.m_DisplayName.FindEnglish().m_Text.ToUTF8().Data(), "Mud");
	EXPECT_STREQ(mud.m_Description.FindEnglish().m_Text.ToUTF8().Data(), "Sticky");

	TGlobalConstantList	list;
	for (u32 i = 0; i < 10; ++i)
		ASSERT_EQ(list.PushBack(Constant("n", i)), i);
	// Growth gives the needed count, plus half of it, plus 8. The first push needs 1 and gets 1 +
	// 0 + 8 = 9; the tenth needs 10 and gets 10 + 5 + 8 = 23.
	EXPECT_EQ(list.Capacity(), 23u);		// 9, then 10 + 5 + 8
	// The last element, with value 9, fills slot 0, so indices and order do not survive a removal.
	list.RemoveAt(0);
	EXPECT_EQ(list.Data()[0].m_Value, 9u);
	EXPECT_TRUE(list.CopyFrom(TMemoryView<const SGlobalConstant>(three, 3)));
	EXPECT_EQ(list.Count(), 3u);
	// A part of the list's own storage is copied before the list empties.
	EXPECT_TRUE(list.CopyFrom(TMemoryView<const SGlobalConstant>(list.Data() + 1, 2)));
	EXPECT_EQ(Names(list.View()), (std::vector<std::string>{ "b", "c" }));
	// Clear gives the storage back as well as dropping the elements.
	list.Clear();
	EXPECT_EQ(list.Capacity(), 0u);
}

TEST_F(GlobalConstantsTest, BuildTagTablesAndMasks)
{
	ASSERT_TRUE(m_World.m_Scope.m_Ok);
	ASSERT_EQ(BuildTags::All().Count(), 18u);
	EXPECT_STREQ(BuildTags::All()[15].m_DisplayName, "MagicLeap");
	const TMemoryView<const SBuildTag>	current = BuildTags::Current();
	// The current tags depend on the build that runs the test: an editor on a desktop platform
	// whose tag name has five characters.
	ASSERT_EQ(current.Count(), 3u);
	EXPECT_STREQ(current[0].m_Name, "editor");
	EXPECT_EQ(current[1].m_ID, u32(BuildTags::Tag_Desktop));
	EXPECT_EQ(current[2].m_NameLength, 5u);
	// Tag lookup is case-sensitive: the mask cases below find "linux", but not this spelling.
	EXPECT_EQ(BuildTags::Find("Linux", 5), kInvalidIndex);

	// A constant named "build.tags." plus a tag name defines an extra tag, and its value is a bit
	// number, not a mask.
	const SGlobalConstant	custom[] = { Constant("build.tags.MyCustomBuild", 20), Constant("build.tags.Wide", 37), Constant("build.tags.Gone", kInvalidIndex) };
	ASSERT_TRUE(GlobalConstants::Assign(GlobalConstants::List_All, TMemoryView<const SGlobalConstant>(custom, 3), false));
	struct SCase { std::vector<const char*> m_Tags; u32 m_Mask; };
	// The first mask has bits 2 and 5 set, one for each tag. Bit numbers wrap at 32, so "Wide"
	// with 37 lands on bit 37 - 32 = 5, the same bit as one of those two tags.
	const SCase	cases[] =
	{
		{ { "linux", "desktop" }, 0b100100u },
		{ { "Linux" }, 0u },
		{ { "MyCustomBuild" }, 1u << 20 },
		{ { "Wide" }, 1u << 5 },
		{ { "Gone" }, 0u },			// the invalid index names no tag
	};
	for (const SCase &c : cases)
	{
		std::vector<CString>	tags;
		for (const char *t : c.m_Tags)
			tags.push_back(CString(t));
		EXPECT_EQ(ParticleScript::CurrentBuildTagMask(TMemoryView<const CString>(tags.data(), u32(tags.size()))), c.m_Mask) << c.m_Tags[0];
	}
}

TEST_F(GlobalConstantsTest, IdentifierRule)
{
	// Parts are separated by single dots, and each starts with an ASCII letter or underscore, with
	// digits allowed after that. A trailing dot passes, while a leading or doubled dot does not.
	struct SCase { const char *m_Name; bool m_Valid; };
	const SCase	cases[] =
	{
		{ "build.tags.MyCustomBuild", true }, { "a", true }, { "a.b", true }, { "_x.y_2", true }, { "a.", true },
		{ ".a", false }, { "a..b", false }, { "a.1b", false }, { "a-b", false }, { "a b", false }, { "", false }, { "\xC3\xA9t\xC3\xA9", false },
	};
	for (const SCase &c : cases)
		EXPECT_EQ(CProjectSettingsConstants::IsValidIdentifier(CStringView(c.m_Name)), c.m_Valid) << c.m_Name;
}

TEST_F(GlobalConstantsTest, SectionTableRegistrationAndFamilies)
{
	ASSERT_TRUE(m_World.m_Scope.m_Ok);
	const PBaseObjectFile	file = m_World.NewFile("project/constants.qwproj");
	CLogScope	log;
	const TRefPtr<CProjectSettingsConstants>	section = Section(file.Get(), {
		{ "build.tags.MyCustomBuild", 255 }, { ".a", 1 }, { "a..b", 2 }, { "a.1b", 3 }, { "a-b", 4 }, { "", 5 },
		{ "PHYSICS.SURFACETYPES.Water", 6 }, { "physics.collisionFiltersPlayer", 7 }, { "physics.surfaceType", 8 } });
	// Setting the array rebuilt the table and registered it at once.
	const std::vector<std::string>	warnings = log->At(LogLevel_Warning);
	ASSERT_EQ(warnings.size(), 4u);			// one per invalid name
	EXPECT_EQ(warnings[0], "Invalid project constant identifier: Can only be alphanumeric characters separated by '.', ex: \"build.tags.MyCustomBuild\"");
	// Nine items less the four rejected ones. The empty name fails IsValidIdentifier too, yet it
	// stays in the table and draws no warning.
	EXPECT_EQ(section->ConstantTable().Count(), 5u);
	const std::vector<std::string>	info = log->At(LogLevel_Debug);
	// One heading and one line per registered constant. The heading's 9 counts the section's
	// items, not the 5 table rows.
	ASSERT_EQ(info.size(), 6u);
	EXPECT_EQ(info[0], "Registering 9 global project constants");
	// Values are logged as eight hexadecimal digits, so 255 reads 000000FF.
	EXPECT_EQ(info[1], "- 000000FF : build.tags.MyCustomBuild");
	EXPECT_EQ(Names(GlobalConstants::All()), (std::vector<std::string>{ "build.tags.MyCustomBuild", "", "PHYSICS.SURFACETYPES.Water",
																		  "physics.collisionFiltersPlayer", "physics.surfaceType" }));
	// Families are matched by prefix without regard to case, and no dot is needed after it, as
	// "collisionFiltersPlayer" shows. "physics.surfaceType" lacks the final s and so joins no
	// family. Members of a family stay in the full list as well.
	EXPECT_EQ(Names(GlobalConstants::SurfaceTypes()), (std::vector<std::string>{ "PHYSICS.SURFACETYPES.Water" }));
	EXPECT_EQ(Names(GlobalConstants::CollisionFilters()), (std::vector<std::string>{ "physics.collisionFiltersPlayer" }));
	// A registration notifies once per list, however many constants it brings.
	for (const SCounter &c : m_Counters)
		EXPECT_EQ(c.m_Calls, 1u);

	// Editing an item reaches the section through its link.
	CProjectSettingsConstantItem	*first = section->m_Constants[0].Get();
	const u32	value = 9;
	// Writing m_Value directly would leave the global list at 255; SetField is what carries the
	// edit to the section, which registers again.
	ASSERT_TRUE(first->SetField(CProjectSettingsConstantItem::FindFieldIndex("Value"), &value));
	EXPECT_EQ(GlobalConstants::All()[0].m_Value, 9u);

	// An empty section empties the lists and calls each chain once more.
	HBO::TFieldArray<HBO::PLinkValue>	none;
	ASSERT_TRUE(section->SetField(CProjectSettingsConstants::FindFieldIndex("Constants"), &none));
	EXPECT_EQ(GlobalConstants::All().Count(), 0u);
	EXPECT_EQ(GlobalConstants::SurfaceTypes().Count(), 0u);
	// One call each for the first registration, the edited item and the emptied array.
	EXPECT_EQ(m_Counters[GlobalConstants::List_CollisionFilters].m_Calls, 3u);
	CProjectSettingsConstants::UnregisterGlobalConstants();
	// Unregistering notifies even when the lists are already empty.
	EXPECT_EQ(m_Counters[GlobalConstants::List_All].m_Calls, 4u);
}

TEST_F(GlobalConstantsTest, AddConstantRegistersAtOnce)
{
	ASSERT_TRUE(m_World.m_Scope.m_Ok);
	const PBaseObjectFile	file = m_World.NewFile("project/add.qwproj");
	const TRefPtr<CProjectSettingsConstants>	section = Section(file.Get(), { { "first", 1 } });
	// Taken after the section and its item exist, so later differences come from AddConstant
	// alone.
	const u32	objects = file->ObjectCount();
	SProjectConstant	record;
	// A record without a name is refused before any object is made in the file.
	EXPECT_FALSE(section->AddConstant(record));				// no name
	EXPECT_EQ(file->ObjectCount(), objects);
	record.m_Name = CString("gameplay.lives");
	record.m_Value = 7;
	ASSERT_TRUE(section->AddConstant(record));
	EXPECT_EQ(file->ObjectCount(), objects + 1);
	ASSERT_EQ(section->m_Constants.Count(), 2u);
	const CProjectSettingsConstantItem	*item = section->m_Constants[1].Get();
	// The item's texts stay as empty as the record's; no display name is derived from the name,
	// unlike in GlobalConstants::Add.
	EXPECT_TRUE(item->m_DisplayName.Empty());
	EXPECT_TRUE(item->m_Description.Empty());
	ASSERT_EQ(GlobalConstants::All().Count(), 2u);
	EXPECT_EQ(GlobalConstants::All()[1].m_Value, 7u);
	// An invalid name is added, then left out of the table.
	record.m_Name = CString("bad-name");
	EXPECT_TRUE(section->AddConstant(record));
	// The true result means that the item was added, not that it was registered: the section holds
	// three items and the global list two.
	EXPECT_EQ(section->m_Constants.Count(), 3u);
	EXPECT_EQ(GlobalConstants::All().Count(), 2u);
}
