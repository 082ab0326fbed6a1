// Object files: UID generation, the UID index (growth, removal, deleted
// slots, bounded probes), searches and modified marks.
#include "hbo_test_classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace Flarewisp;
using namespace QwHboTest;

namespace
{
	PBaseObject	_Object(CBaseObjectFile *file, u32 uid, const HBO::CHandler *handler = nullptr)
	{
		return HBO::CContext::NewObjectFromHandler(handler != nullptr ? handler : CTestB::m_Handler, nullptr, file, uid);
	}

	CBaseObjectFile	*g_GeneratorFile = nullptr;
	u32				g_GeneratorPrevious = 0;
	u32		_Generator(CBaseObjectFile *file, u32 previous)
	{
		g_GeneratorFile = file;
		g_GeneratorPrevious = previous;
		return previous + 1;
	}
}

TEST(ObjectFiles, UIDsWithAndWithoutAGenerator)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	CBaseObjectFile	loose;
	EXPECT_EQ(loose.NextUID(), 0xD857A09Fu);
	EXPECT_EQ(loose.NextUID(), 0x35A36C4Eu);
	EXPECT_EQ(loose.NextUID(), 0x4B933A29u);

	HBO::CContext	context;
	context.SetUIDGenerator(&_Generator);
	PBaseObjectFile	file = NewFile(&context, "fx/gen.qwfx");
	EXPECT_EQ(file->NextUID(), CBaseObjectFile::kInitialUIDSeed + 1);
	EXPECT_EQ(g_GeneratorFile, file.Get());
	EXPECT_EQ(g_GeneratorPrevious, CBaseObjectFile::kInitialUIDSeed);
	context.SetUIDGenerator(nullptr);
	file->Unload();
}

TEST(ObjectFiles, IndexGrowthDuplicatesAndRemoval)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	PBaseObjectFile	file = NewFile(HBO::DefaultContext(), "fx/uids.qwfx");
	ASSERT_TRUE(file->Reserve(10));
	EXPECT_EQ(file->UIDSlotCount(), 32u);
	ASSERT_TRUE(file->Reserve(20));
	EXPECT_EQ(file->UIDSlotCount(), 64u);

	PBaseObject	objects[5];
	for (u32 i = 0; i < 5; ++i)
		objects[i] = _Object(file.Get(), 100 + i);
	ASSERT_EQ(file->ObjectCount(), 5u);
	// The same UID entered twice keeps its first index.
	PBaseObject	twin = CTestB::m_Handler->CreateObject();
	twin->_SetUID(104);
	file->Objects().PushBack(twin);
	EXPECT_TRUE(file->IndexUID(5));
	EXPECT_EQ(file->IndexOfUID(104), 4u);
	EXPECT_EQ(file->UIDUsedCount(), 5u);
	file->Objects().PopBack();

	ASSERT_TRUE(file->RemoveObject(objects[2].Get()));
	ASSERT_EQ(file->ObjectCount(), 4u);
	EXPECT_EQ(file->Objects()[2].Get(), objects[3].Get());
	EXPECT_EQ(file->IndexOfUID(103), 2u);
	EXPECT_EQ(file->IndexOfUID(104), 3u);
	EXPECT_EQ(file->IndexOfUID(102), kInvalidIndex);
	EXPECT_FALSE(file->RemoveObject(objects[2].Get()));

	// While unloading, removal leaves a null entry and keeps the indices.
	file->_SetFlags(CBaseObjectFile::kFlag_Unloading);
	ASSERT_TRUE(file->RemoveObject(objects[3].Get()));
	file->_ClearFlags(CBaseObjectFile::kFlag_Unloading);
	ASSERT_EQ(file->ObjectCount(), 4u);
	EXPECT_EQ(file->Objects()[2], nullptr);
	EXPECT_EQ(file->IndexOfUID(104), 3u);
	file->Unload();
}

TEST(ObjectFiles, RemovalsKeepOrderAndEveryIndexWhetherReadBetweenThemOrNot)
{
	// Removals leave holes that the next read of the list closes: read after
	// every removal, or only once after all of them, the list must keep its
	// order and every remaining UID its position, lookups by UID must find
	// their objects while holes wait, and a twin UID (indexed once, at its
	// first object) must not take its twin's slot.
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	for (const bool readBetween : { true, false })
	{
		PBaseObjectFile	file = NewFile(HBO::DefaultContext(), readBetween ? "fx/removal_read.qwfx" : "fx/removal_batch.qwfx");
		std::vector<PBaseObject>	objects;
		for (u32 i = 0; i < 120; ++i)
			objects.push_back(_Object(file.Get(), 1000 + i));
		PBaseObject	twin = CTestB::m_Handler->CreateObject();
		twin->_SetUID(1002);
		ASSERT_NE(file->Objects().PushBack(twin), kInvalidIndex);	// listed, not indexed
		std::vector<const CBaseObject*>	expected;
		for (const PBaseObject &o : objects)
			expected.push_back(o.Get());
		expected.push_back(twin.Get());
		auto	check = [&]()
		{
			ASSERT_EQ(file->ObjectCount(), expected.size());
			for (u32 i = 0; i < file->ObjectCount(); ++i)
			{
				const CBaseObject	*o = file->Objects()[i].Get();
				ASSERT_EQ(o, expected[i]) << i;
				if (o != twin.Get())
				{
					ASSERT_EQ(file->IndexOfUID(o->UID()), i) << o->UID();
				}
			}
		};
		// The last entry, entries near the end, from the front, the middle, and
		// the twin itself (found by identity, its UID's slot kept).
		for (u32 i : { 119u, 118u, 116u, 115u, 90u, 3u, 0u, 1u, 60u, 120u })
		{
			const CBaseObject	*gone = i < objects.size() ? objects[i].Get() : twin.Get();
			ASSERT_TRUE(file->RemoveObject(const_cast<CBaseObject*>(gone))) << i;
			expected.erase(std::find(expected.begin(), expected.end(), gone));
			EXPECT_FALSE(file->RemoveObject(const_cast<CBaseObject*>(gone))) << i;
			if (readBetween)
				check();
		}
		if (!readBetween)
		{
			EXPECT_EQ(file->FindObjectByUID(1002).Get(), objects[2].Get());
			EXPECT_EQ(file->FindObjectByUID(1000 + 117).Get(), objects[117].Get());
			EXPECT_EQ(file->FindObjectByUID(1000 + 60), nullptr);
		}
		check();
		EXPECT_EQ(file->IndexOfUID(1002), 0u);
		file->Unload();
	}
}

TEST(ObjectFiles, ProbesCrossDeletedSlotsAndAlwaysEnd)
{
	for (u32 uid : { 0u, 1u, 0x1Au, 0xD857A09Fu, 0xFFFFFFFFu })
		EXPECT_EQ(HBO::HashUID(uid), CRawHasher_Murmur3::Hash(&uid, 4, 4)) << uid;
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	PBaseObjectFile	file = NewFile(HBO::DefaultContext(), "fx/probe.qwfx");
	// Two UIDs with the same home slot in a 32-slot table.
	const u32	first = 1;
	u32			second = 2;
	while ((HBO::HashUID(second) & 31) != (HBO::HashUID(first) & 31))
		++second;
	PBaseObject	a = _Object(file.Get(), first);
	PBaseObject	b = _Object(file.Get(), second);
	ASSERT_EQ(file->UIDSlotCount(), 32u);
	ASSERT_TRUE(file->RemoveObject(a.Get()));
	EXPECT_EQ(file->IndexOfUID(second), 0u);		// found beyond the deleted slot
	EXPECT_EQ(file->FindObjectByUID(second).Get(), b.Get());

	// Many add/remove cycles with few live objects: the deleted slots never
	// fill the table, and a lookup of an absent UID ends.
	TArray<PBaseObject>	live;
	for (u32 i = 0; i < 50000; ++i)
	{
		live.PushBack(_Object(file.Get(), 0x10000 + i));
		if (live.Count() > 8)
		{
			ASSERT_TRUE(file->RemoveObject(live[0].Get()));
			live.Remove(0);
		}
	}
	EXPECT_LE(file->UIDSlotCount(), 64u);
	EXPECT_EQ(file->IndexOfUID(0xDEADBEEF), kInvalidIndex);
	EXPECT_EQ(file->IndexOfUID(0x10000 + 49999), file->ObjectCount() - 1);
	file->Unload();
}

TEST(ObjectFiles, SearchesMarksAndFootprint)
{
	CClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	PBaseObjectFile	file = NewFile(HBO::DefaultContext(), "fx/search.qwfx");
	PBaseObject	c = _Object(file.Get(), 1, CTestC::m_Handler);
	PBaseObject	b = _Object(file.Get(), 2, CTestB::m_Handler);
	EXPECT_EQ(file->FindFirstObjectOfClass(CTestB::m_Handler).Get(), b.Get());	// derived classes ignored
	EXPECT_EQ(file->FindFirstObjectOfKind(CTestB::m_Handler).Get(), c.Get());	// accepted
	file->SetObjectsModified(true);
	EXPECT_EQ(file->CountModifiedObjects(), 2u);
	b->SetMergeMark(false);
	EXPECT_EQ(file->CountModifiedObjects(), 1u);
	EXPECT_GT(file->MemoryFootprint(), u32(sizeof(CBaseObjectFile) + sizeof(CTestC) + sizeof(CTestB)));
	file->Unload();
}
