// Compiled blob caches: their declaration, setters and getters, and the
// round trip through object files.
#include "compiler_test_boot.h"
#include "blob_cache_files.h"

#include "cp_blob_cache.h"

#include "containers_failing_alloc.h"
#include "hbo_class_definition.h"
#include "hbo_field_definition.h"

#include <gtest/gtest.h>

#include <string>

using namespace Flarewisp;

namespace
{
	// Boots the compiler library and gives each test a cache object in a file. m_Scope is declared
	// first, so it is constructed before the file and cache references and destroyed after them:
	// the references are gone before the library shuts down.
	class BlobCache : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			// A fatal failure here skips the test body but not TearDown, which is why TearDown
			// checks m_File for null.
			ASSERT_TRUE(m_Scope.m_Ok);
			m_File = HBO::DefaultContext()->FindOrCreateFile(CString("cache/layer.qwfx"));
			ASSERT_NE(m_File, nullptr);
			m_Cache = HBO::CContext::NewObject<CCompilerBlobCache>(m_File.Get());
			ASSERT_NE(m_Cache, nullptr);
		}
		void	TearDown() override
		{
			// The cache belongs to the file, so its reference is dropped before the file is
			// unloaded.
			m_Cache = nullptr;
			if (m_File != nullptr)
				m_File->Unload();
			m_File = nullptr;
		}

		u32		CountObjects(const HBO::CHandler *handler) const
		{
			u32	n = 0;
			for (const PBaseObject &o : m_File->Objects())
				n += o != nullptr && o->GetHandler() == handler ? 1 : 0;
			return n;
		}

		QwCompilerTest::CCompilerScope	m_Scope;
		PBaseObjectFile					m_File;
		PCompilerBlobCache				m_Cache;
	};

	SCompilerGPUBindingPoint	Point(const char *name, u32 slot, u32 type, u32 word)
	{
		SCompilerGPUBindingPoint	p;
		p.m_Name = CStringId(name);
		p.m_Slot = slot;
		p.m_BindingType = type;
		p.m_Word = word;
		return p;
	}

	// Numbers the four words upwards from base, so each one can be told apart:
	// External("scene.time", 20) holds 20, 21, 22, 23.
	SCompilerRuntimeExternal	External(const char *name, u32 base)
	{
		SCompilerRuntimeExternal	e;
		e.m_Name = CStringId(name);
		for (u32 i = 0; i < 4; ++i)
			e.m_Words[i] = base + i;
		return e;
	}
}

TEST_F(BlobCache, ClassesDeclareTheirFieldsInOrder)
{
	struct SField { const char *m_Name; u32 m_Type; };
	// The top bit of a type code marks an array and the rest is the element type: Identifier has
	// code 11 and Blob, an array of the same type, kArray + 11.
	const u32		kArray = 0x80000000u;
	const SField	cacheFields[] =
	{
		{ "ClassName", 0 }, { "Identifier", 11 }, { "Blob", kArray + 11 }, { "GPUBindingPoints", kArray + 19 },
		{ "RuntimeExternalsBlob", kArray + 11 }, { "RuntimeExternalNames", kArray + 0 }, { "RuntimeExternalMangledCalls", kArray + 0 },
	};
	ASSERT_EQ(m_Cache->FieldCount(), 7u);
	for (u32 i = 0; i < 7; ++i)
	{
		const HBO::CFieldDefinition	*field = m_Cache->GetFieldDefinition(i);
		EXPECT_STREQ(field->Name(), cacheFields[i].m_Name);
		EXPECT_EQ(m_Cache->FieldTypeCode(i), cacheFields[i].m_Type) << i;
		// Each field of the cache has a modification hook; the test on linked objects further down
		// depends on this to see the changes.
		EXPECT_TRUE(field->Properties().m_OnModified.Present()) << i;
		EXPECT_EQ(CCompilerBlobCache::FieldNumber(CCompilerBlobCache::EField(i)), i);
	}
	EXPECT_EQ(CCompilerBlobCache::FieldNumber(CCompilerBlobCache::Field_Count), kInvalidIndex);

	const PCompilerGPUBindingPointCache	point = HBO::CContext::NewObject<CCompilerGPUBindingPointCache>(m_File.Get());
	const SField	pointFields[] = { { "Name", 0 }, { "Slot", 7 }, { "BindingType", 11 } };
	ASSERT_EQ(point->FieldCount(), 3u);
	for (u32 i = 0; i < 3; ++i)
	{
		EXPECT_STREQ(point->GetFieldDefinition(i)->Name(), pointFields[i].m_Name);
		EXPECT_EQ(point->FieldTypeCode(i), pointFields[i].m_Type);
		EXPECT_FALSE(point->GetFieldDefinition(i)->Properties().m_OnModified.Present());
	}
	EXPECT_EQ(CCompilerGPUBindingPointCache::FindFieldIndex(CStringView("BindingType")), 2u);
}

TEST_F(BlobCache, BlobIsPackedIntoZeroPaddedWords)
{
	// Eight bytes are there but only six are passed at first, so a 7 or 8 in the second word would
	// mean that the packing read past the given size.
	const u8	bytes[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
	ASSERT_TRUE(m_Cache->SetBlob(bytes, 6));
	ASSERT_EQ(m_Cache->m_Blob.Count(), 2u);
	// The first byte is the lowest: 1, 2, 3, 4 become 0x04030201. The last two bytes, 5 and 6,
	// fill the low half of the second word and zeros the rest.
	EXPECT_EQ(m_Cache->m_Blob[0], 0x04030201u);
	EXPECT_EQ(m_Cache->m_Blob[1], 0x00000605u);
	ASSERT_TRUE(m_Cache->SetBlob(bytes, 8));
	EXPECT_EQ(m_Cache->m_Blob.Count(), 2u);
	EXPECT_EQ(m_Cache->m_Blob[1], 0x08070605u);
	// A null pointer is accepted with size 0, which empties the blob; with a size of 4 it is
	// refused.
	ASSERT_TRUE(m_Cache->SetBlob(nullptr, 0));
	EXPECT_EQ(m_Cache->m_Blob.Count(), 0u);
	EXPECT_FALSE(m_Cache->SetBlob(nullptr, 4));
}

TEST_F(BlobCache, BindingPointsAreObjectsOfTheFileAndReplaceTheList)
{
	const u32	fileObjects = m_File->ObjectCount();
	TArray<SCompilerGPUBindingPoint>	none;
	EXPECT_TRUE(m_Cache->SetGPUBindingPoints(none.View()));
	EXPECT_EQ(m_File->ObjectCount(), fileObjects);

	const SCompilerGPUBindingPoint	two[] = { Point("Positions", 3, 2, 77), Point("Colors", 5, 4, 78) };
	ASSERT_TRUE(m_Cache->SetGPUBindingPoints(TMemoryView<const SCompilerGPUBindingPoint>(two, 2)));
	ASSERT_EQ(m_Cache->m_GPUBindingPoints.Count(), 2u);
	EXPECT_EQ(m_Cache->m_GPUBindingPoints[0]->File(), m_File.Get());
	EXPECT_EQ(m_Cache->m_GPUBindingPoints[1]->m_Name, CString("Colors"));

	TArray<SCompilerGPUBindingPoint>	out;
	ASSERT_TRUE(m_Cache->GetGPUBindingPoints(out));
	ASSERT_EQ(out.Count(), 2u);
	EXPECT_EQ(out[0].m_Name, CStringId("Positions"));
	EXPECT_EQ(out[0].m_Slot, 3u);
	EXPECT_EQ(out[0].m_BindingType, 2u);
	EXPECT_EQ(out[0].m_Word, 1u);		// only initialised by the getter, never stored
	EXPECT_EQ(out[1].m_Name, CStringId("Colors"));
	EXPECT_EQ(out[1].m_Word, 1u);

	// An existing record keeps its fourth word.
	out[0].m_Word = 9;
	// The getter fills the array it is given in place instead of starting from new records, so a
	// caller that reuses an array finds its old m_Word again.
	ASSERT_TRUE(m_Cache->GetGPUBindingPoints(out));
	EXPECT_EQ(out[0].m_Word, 9u);

	// Setting an empty list on a cache with two replaces both.
	ASSERT_TRUE(m_Cache->SetGPUBindingPoints(none.View()));
	EXPECT_EQ(m_Cache->m_GPUBindingPoints.Count(), 0u);
	ASSERT_TRUE(m_Cache->GetGPUBindingPoints(out));
	EXPECT_EQ(out.Count(), 0u);
}

TEST_F(BlobCache, AbsentBindingPointObjectsGiveDefaultRecords)
{
	const SCompilerGPUBindingPoint	one[] = { Point("Positions", 3, 2, 0) };
	ASSERT_TRUE(m_Cache->SetGPUBindingPoints(TMemoryView<const SCompilerGPUBindingPoint>(one, 1)));
	// A link left empty (an unresolved object) and one to an object of another class.
	HBO::TFieldArray<PBaseObject>	links;
	// The field takes links to any object, so a list can hold entries that are not binding points:
	// here an empty one, the cache itself and one real point.
	links.PushBack(PBaseObject());
	links.PushBack(PBaseObject(m_Cache.Get()));
	links.PushBack(PBaseObject(m_Cache->m_GPUBindingPoints[0].Get()));
	ASSERT_TRUE(m_Cache->SetField(CCompilerBlobCache::Field_GPUBindingPoints, &links));
	TArray<SCompilerGPUBindingPoint>	out;
	ASSERT_TRUE(m_Cache->GetGPUBindingPoints(out));
	ASSERT_EQ(out.Count(), 3u);
	// Bad links keep their place as default records instead of being skipped, so the real point is
	// still found at index 2, where its link is.
	for (u32 i = 0; i < 2; ++i)
	{
		EXPECT_TRUE(out[i].m_Name.Empty());
		EXPECT_EQ(out[i].m_Slot, 0xFFFFFFFFu);
		EXPECT_EQ(out[i].m_BindingType, 1u);
		EXPECT_EQ(out[i].m_Word, 1u);
	}
	EXPECT_EQ(out[2].m_Name, CStringId("Positions"));
	m_Cache->m_GPUBindingPoints.Clear();		// the self link would keep the cache alive
}

TEST_F(BlobCache, RuntimeExternalsAreStoredWithoutIdsAndCheckedAgainstTheirNames)
{
	TArray<SCompilerRuntimeExternal>	none;
	EXPECT_TRUE(m_Cache->SetRuntimeExternals(none.View()));

	const SCompilerRuntimeExternal	three[] = { External("effect.age", 10), External("scene.time", 20), External("pCtxS", 30) };
	ASSERT_TRUE(m_Cache->SetRuntimeExternals(TMemoryView<const SCompilerRuntimeExternal>(three, 3)));
	// A record is five words, the id of the name and then its four words, so three records take
	// 15. Record 1 starts at word 5 and its last word, 23, is at index 9.
	ASSERT_EQ(m_Cache->m_RuntimeExternalsBlob.Count(), 15u);
	ASSERT_EQ(m_Cache->m_RuntimeExternalNames.Count(), 3u);
	EXPECT_EQ(m_Cache->m_RuntimeExternalNames[1], CString("scene.time"));
	for (u32 i = 0; i < 3; ++i)
	{
		// An id holds within one process, so the id word is written as 0 and the names are kept
		// beside the records to find the ids again after loading.
		EXPECT_EQ(m_Cache->m_RuntimeExternalsBlob[i * 5], 0u);
		EXPECT_EQ(m_Cache->m_RuntimeExternalsBlob[i * 5 + 4], three[i].m_Words[3]);
	}
	TMemoryView<const SCompilerRuntimeExternal>	view;
	ASSERT_TRUE(m_Cache->GetRuntimeExternalsBlob(view));
	ASSERT_EQ(view.Count(), 3u);
	EXPECT_EQ(view[2].m_Words[0], 30u);

	// 10 words (two records) against one name: refused.
	HBO::TFieldArray<u32>		words;
	HBO::TFieldArray<CString>	names;
	ASSERT_TRUE(words.Resize(10));
	names.PushBack(CString("effect.age"));
	// SetField writes one field at a time and does not compare them, so the two can disagree; the
	// getter does the check and returns false.
	ASSERT_TRUE(m_Cache->SetField(CCompilerBlobCache::Field_RuntimeExternalsBlob, &words));
	ASSERT_TRUE(m_Cache->SetField(CCompilerBlobCache::Field_RuntimeExternalNames, &names));
	EXPECT_FALSE(m_Cache->GetRuntimeExternalsBlob(view));
	// A partial record does not count: 11 words are still two records.
	ASSERT_TRUE(words.Resize(11));
	names.PushBack(CString("scene.time"));
	ASSERT_TRUE(m_Cache->SetField(CCompilerBlobCache::Field_RuntimeExternalsBlob, &words));
	ASSERT_TRUE(m_Cache->SetField(CCompilerBlobCache::Field_RuntimeExternalNames, &names));
	// 11 / 5 rounds down to 2, which matches the two names, so the spare word is left out of the
	// view.
	ASSERT_TRUE(m_Cache->GetRuntimeExternalsBlob(view));
	EXPECT_EQ(view.Count(), 2u);
}

TEST_F(BlobCache, MangledCallsKeepTheirIds)
{
	TMemoryView<const CStringId>	view;
	EXPECT_TRUE(m_Cache->SetRuntimeExternalMangledCalls(TMemoryView<const CStringId>()));
	ASSERT_TRUE(m_Cache->GetRuntimeExternalMangledCalls(view));
	EXPECT_EQ(view.Count(), 0u);
	const CStringId	calls[] = { CStringId("rand_float_float_RandCtx"), CStringId("CSamplerCurve:sample_float") };
	ASSERT_TRUE(m_Cache->SetRuntimeExternalMangledCalls(TMemoryView<const CStringId>(calls, 2)));
	ASSERT_EQ(m_Cache->m_RuntimeExternalMangledCalls.Count(), 2u);
	// The field holds the names as text; the getter gives ids equal to the ones that were set,
	// because equal text has an equal id within a process.
	EXPECT_EQ(m_Cache->m_RuntimeExternalMangledCalls[1], CString("CSamplerCurve:sample_float"));
	ASSERT_TRUE(m_Cache->GetRuntimeExternalMangledCalls(view));
	ASSERT_EQ(view.Count(), 2u);
	EXPECT_EQ(view[0], calls[0]);
	EXPECT_EQ(view[1], calls[1]);
}

TEST_F(BlobCache, FailedSettersLeaveTheFieldsAsTheyWere)
{
	const u8						bytes[6] = { 1, 2, 3, 4, 5, 6 };
	const SCompilerGPUBindingPoint	points[] = { Point("Positions", 3, 2, 0), Point("Colors", 4, 2, 0) };
	const SCompilerRuntimeExternal	externals[] = { External("effect.age", 10) };
	const CStringId					calls[] = { CStringId("rand_float_float_RandCtx") };
	const u32	fileObjects = m_File->ObjectCount();
	{
		// While failing is in scope allocations fail, so each setter has to report false without
		// having changed its field; the checks after the loop look at the fields.
		CScopedFailingAlloc	failing;
		EXPECT_FALSE(m_Cache->SetBlob(bytes, 6));
		EXPECT_FALSE(m_Cache->SetGPUBindingPoints(TMemoryView<const SCompilerGPUBindingPoint>(points, 2)));
		EXPECT_FALSE(m_Cache->SetRuntimeExternals(TMemoryView<const SCompilerRuntimeExternal>(externals, 1)));
		EXPECT_FALSE(m_Cache->SetRuntimeExternalMangledCalls(TMemoryView<const CStringId>(calls, 1)));
	}
	// Fail later: after the first binding point exists.
	for (u32 failAt = 1; failAt < 40; ++failAt)
	{
		// The failure point moves on with failAt until the setter gets all it needs and succeeds.
		// If no pass below 40 does, the count of 2 checked after the loop fails.
		bool	ok;
		{
			// Ends before the checks, so that their own allocations are not made to fail.
			CScopedFailingAlloc	failing(failAt);
			ok = m_Cache->SetGPUBindingPoints(TMemoryView<const SCompilerGPUBindingPoint>(points, 2));
		}
		if (ok)
			break;
		EXPECT_EQ(m_Cache->m_GPUBindingPoints.Count(), 0u);
		EXPECT_EQ(m_File->ObjectCount(), fileObjects) << failAt;		// nothing left behind in the file
	}
	EXPECT_EQ(m_Cache->m_GPUBindingPoints.Count(), 2u);
	EXPECT_EQ(m_Cache->m_Blob.Count(), 0u);
	EXPECT_EQ(m_Cache->m_RuntimeExternalsBlob.Count(), 0u);
	EXPECT_EQ(m_Cache->m_RuntimeExternalNames.Count(), 0u);
	TMemoryView<const CStringId>	view;
	ASSERT_TRUE(m_Cache->GetRuntimeExternalMangledCalls(view));
	EXPECT_EQ(view.Count(), 0u);
}

namespace
{
	// An object that links to a cache, as a layer's compile cache does.
	class CCacheUser : public HBO::TBaseObjectConstructor<CCacheUser>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CCacheUser);
	public:
		// The link has a hook on the field that holds it. A change in the linked cache runs that
		// hook, and m_Notified counts the runs.
		HBO::TClassLink<CCompilerBlobCache>	m_Cache;
		u32		m_Notified = 0;
		bool	_OnCacheModified() { ++m_Notified; return true; }
	};

	HBO::CClassDefinition	*CCacheUser::BuildClassDefinition(CCacheUser *proto)
	{
		// A null definition is passed on to FinalizeClassDefinition, so only AddField needs the
		// check. Cache is the sole field, which makes it index 0 for SetField in the test.
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CCacheUser>("CCacheUser");
		if (def != nullptr)
			def->AddField("Cache", proto->m_Cache, HBO::FieldProp_OnModified(&CCacheUser::_OnCacheModified));
		return HBO::FinalizeClassDefinition(def, proto);
	}
	HBO_DEFINE_CLASS(CCacheUser)
}

TEST_F(BlobCache, EveryFieldChangeTellsTheObjectsThatLinkToTheCache)
{
	// The class has to be registered before an object of it is made and stays so until the block
	// below has released user.
	ASSERT_TRUE(CCacheUser::RegisterHandler());
	{
		TRefPtr<CCacheUser>	user = HBO::CContext::NewObject<CCacheUser>(m_File.Get());
		ASSERT_NE(user, nullptr);
		const HBO::TClassLink<CCompilerBlobCache>	link(m_Cache.Get());
		ASSERT_TRUE(user->SetField(0, &link));
		// Read after the link is set, so that a run of the hook caused by setting it is not
		// counted.
		const u32	before = user->m_Notified;

		const u8						bytes[4] = { 1, 2, 3, 4 };
		const SCompilerGPUBindingPoint	points[] = { Point("Positions", 3, 2, 0) };
		const SCompilerRuntimeExternal	externals[] = { External("effect.age", 10) };
		const CStringId					calls[] = { CStringId("rand_float_float_RandCtx") };
		const u32						identifier = 3;
		ASSERT_TRUE(m_Cache->SetBlob(bytes, 4));
		ASSERT_TRUE(m_Cache->SetGPUBindingPoints(TMemoryView<const SCompilerGPUBindingPoint>(points, 1)));
		ASSERT_TRUE(m_Cache->SetRuntimeExternals(TMemoryView<const SCompilerRuntimeExternal>(externals, 1)));		// two fields
		ASSERT_TRUE(m_Cache->SetRuntimeExternalMangledCalls(TMemoryView<const CStringId>(calls, 1)));
		ASSERT_TRUE(m_Cache->SetField(CCompilerBlobCache::Field_Identifier, &identifier));
		// One each for the blob, the points, the calls and the identifier, and two for the
		// externals, whose records and names are separate fields: 1 + 1 + 2 + 1 + 1 = 6.
		EXPECT_EQ(user->m_Notified, before + 6);
		user->Unlink();
	}
	CCacheUser::UnregisterHandler();
}

//----------------------------------------------------------------------------

TEST_F(BlobCache, RoundTripThroughObjectFilesRestoresIdsFromNames)
{
	const CString	className("CCompilerBackendCPUProgram_VM");
	const u32		identifier = 0xC0FFEE;
	ASSERT_TRUE(m_Cache->SetField(CCompilerBlobCache::FieldNumber(CCompilerBlobCache::Field_ClassName), &className));
	ASSERT_TRUE(HBO::SetObjectField(m_Cache.Get(), CCompilerBlobCache::FieldNumber(CCompilerBlobCache::Field_Identifier), &identifier));
	const u8	program[6] = { 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6 };
	ASSERT_TRUE(m_Cache->SetBlob(program, 6));
	const SCompilerGPUBindingPoint	points[] = { Point("Positions", 3, 2, 0), Point("Colors", 4, 5, 0) };
	ASSERT_TRUE(m_Cache->SetGPUBindingPoints(TMemoryView<const SCompilerGPUBindingPoint>(points, 2)));
	const SCompilerRuntimeExternal	externals[] = { External("rt_ext_alpha", 10), External("rt_ext_beta", 20), External("rt_ext_gamma", 30) };
	ASSERT_TRUE(m_Cache->SetRuntimeExternals(TMemoryView<const SCompilerRuntimeExternal>(externals, 3)));
	const CStringId	calls[] = { CStringId("rand_float_float_RandCtx"), CStringId("CSamplerCurve:sample_float") };
	ASSERT_TRUE(m_Cache->SetRuntimeExternalMangledCalls(TMemoryView<const CStringId>(calls, 2)));

	for (bool binary : { true, false })
	{
		SCOPED_TRACE(binary ? "binary" : "text");
		QwCompilerTest::Bytes	bytes = QwCompilerTest::WriteFileBytes(m_File.Get(), binary);
		ASSERT_FALSE(bytes.empty());
		std::string		renamed;
		if (!binary)
		{
			// The names as another process would intern them: never seen before
			// here, so their ids cannot be the ones that were set.
			std::string	text(bytes.begin(), bytes.end());
			const std::string	from = "rt_ext_beta", to = "rt_ext_beta_fresh_name";
			const size_t	at = text.find(from);
			ASSERT_NE(at, std::string::npos);
			text.replace(at, from.size(), to);
			bytes.assign(text.begin(), text.end());
			renamed = to;
		}
		// Loaded under a path of its own, so the result is a second file beside m_File and not the
		// one the bytes came from.
		PBaseObjectFile	loaded = QwCompilerTest::LoadFileBytes(bytes, binary ? "cache/reloaded.qwb" : "cache/reloaded.qwfx");
		ASSERT_NE(loaded, nullptr);
		// A plain pointer into the loaded file, so it is used only until Unload at the end of the
		// pass.
		const CCompilerBlobCache	*cache = HBO::Cast<CCompilerBlobCache>(loaded->FindFirstObjectOfClass(CCompilerBlobCache::m_Handler).Get());
		ASSERT_NE(cache, nullptr);

		EXPECT_EQ(cache->m_ClassName, className);
		EXPECT_EQ(cache->m_Identifier, identifier);
		ASSERT_EQ(cache->m_Blob.Count(), 2u);
		// Bytes E5 and F6 are the low half of the second word. The zero padding is saved with
		// them, so the loaded blob has 8 bytes for a program of 6.
		EXPECT_EQ(cache->m_Blob[1], 0x0000F6E5u);

		TMemoryView<const SCompilerRuntimeExternal>	records;
		ASSERT_TRUE(cache->GetRuntimeExternalsBlob(records));
		ASSERT_EQ(records.Count(), 3u);
		EXPECT_EQ(records[0].m_Name, CStringId("rt_ext_alpha"));
		// The setter stored this record with id 0, so a match here means that the id was found
		// again from the name at load.
		EXPECT_EQ(records[1].m_Name, renamed.empty() ? CStringId("rt_ext_beta") : CStringId(renamed.c_str()));
		EXPECT_EQ(records[2].m_Name, CStringId("rt_ext_gamma"));
		EXPECT_EQ(records[1].m_Words[2], 22u);

		TMemoryView<const CStringId>	ids;
		ASSERT_TRUE(cache->GetRuntimeExternalMangledCalls(ids));
		ASSERT_EQ(ids.Count(), 2u);
		EXPECT_EQ(ids[1], calls[1]);

		TArray<SCompilerGPUBindingPoint>	out;
		ASSERT_TRUE(cache->GetGPUBindingPoints(out));
		ASSERT_EQ(out.Count(), 2u);
		EXPECT_EQ(out[1].m_Name, CStringId("Colors"));
		EXPECT_EQ(out[1].m_Slot, 4u);
		EXPECT_EQ(out[1].m_BindingType, 5u);
		// The loaded points belong to the loaded file, so the links were resolved to the copies
		// read from the bytes and not to the points of m_File.
		EXPECT_EQ(HBO::Cast<CCompilerGPUBindingPointCache>(cache->m_GPUBindingPoints[0].Get())->File(), loaded.Get());
		loaded->Unload();
	}
}

TEST_F(BlobCache, LinkingKeepsRecordsWhoseCountDisagreesWithTheNames)
{
	HBO::TFieldArray<u32>		words;
	HBO::TFieldArray<CString>	names;
	ASSERT_TRUE(words.Resize(10));
	// Words 0 and 5 are the id words of the two records, the ones that linking fills in from the
	// names. With one name for two records it writes neither, so 1234 and 5678 survive, and the
	// getter then refuses the records.
	words[0] = 1234;
	words[5] = 5678;
	names.PushBack(CString("rt_ext_alpha"));
	ASSERT_TRUE(m_Cache->SetField(CCompilerBlobCache::Field_RuntimeExternalsBlob, &words));
	ASSERT_TRUE(m_Cache->SetField(CCompilerBlobCache::Field_RuntimeExternalNames, &names));
	PBaseObjectFile	loaded = QwCompilerTest::LoadFileBytes(QwCompilerTest::WriteFileBytes(m_File.Get(), true), "cache/mismatch.qwb");
	ASSERT_NE(loaded, nullptr);
	const CCompilerBlobCache	*cache = HBO::Cast<CCompilerBlobCache>(loaded->FindFirstObjectOfClass(CCompilerBlobCache::m_Handler).Get());
	ASSERT_NE(cache, nullptr);
	ASSERT_EQ(cache->m_RuntimeExternalsBlob.Count(), 10u);
	EXPECT_EQ(cache->m_RuntimeExternalsBlob[0], 1234u);
	EXPECT_EQ(cache->m_RuntimeExternalsBlob[5], 5678u);
	TMemoryView<const SCompilerRuntimeExternal>	records;
	EXPECT_FALSE(cache->GetRuntimeExternalsBlob(records));
	loaded->Unload();
}
