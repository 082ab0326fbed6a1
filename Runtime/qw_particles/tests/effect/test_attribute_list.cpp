// The attribute list: what it derives from its entries (unique attributes,
// samplers, slots, the default values block), when the block is kept or
// replaced, the block operations and their references, and its place in the
// global frame's listener list.
#include "ps_test_scope.h"
#include "ps_effect_attributes.h"

#include "ge_coordinate_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	typedef CParticleAttributeDeclaration			CDecl;
	typedef CParticleAttributeSamplerDeclaration	CSampler;
	typedef HBO::TFieldArray<HBO::TClassLink<CParticleAttributeDeclarationAbstract>>	CEntries;

	class AttributeList : public ::testing::Test
	{
	protected:
		// The scratch file is made only once the particles scope is up. A fatal failure in SetUp
		// makes gtest skip the test body, so no test runs against a scope that failed to start.
		void	SetUp() override { ASSERT_TRUE(m_Scope.m_Ok); m_File.reset(new CScratchFile()); }
		// Runs after the locals of the test body have gone and before the fixture's members are
		// destroyed, so the file is released while m_Scope is still alive.
		void	TearDown() override { m_File.reset(); }

		// Writes a field by name through the object's field table. SetField receives only an
		// address, so T has to be exactly the type the field stores; callers therefore wrap values
		// as CString, CInt4 or s32. The ASSERT macros return from this helper only, and the
		// calling test carries on.
		template<typename T>
		static void		Set(CBaseObject *o, const char *field, const T &value)
		{
			const u32	index = o->FindFieldIndex(CStringView(field));
			ASSERT_NE(index, kInvalidIndex) << field;
			ASSERT_TRUE(o->SetField(index, &value)) << field;
		}

		// Fills the float and the integer default from one number, so a test need not care which
		// of them the type reads: Attr("b", BaseType_Int, 2.0f) stores 2.0 and 2. The integer side
		// is truncated by the s32 cast.
		PParticleAttributeDeclaration	Attr(const char *name, s32 type, float def = 0.0f)
		{
			PParticleAttributeDeclaration	d = m_File->New<CDecl>();
			EXPECT_NE(d, nullptr);
			Set(d.Get(), "ExportedName", CString(name));
			Set(d.Get(), "ExportedType", type);
			Set(d.Get(), "DefaultValueF4", CFloat4(def));
			Set(d.Get(), "DefaultValueI4", CInt4(s32(def)));
			return d;
		}

		// Without a descriptor the default value field is left untouched, and the sampler then
		// takes a null slot in the list's block.
		PParticleAttributeSamplerDeclaration	Sampler(const char *name, CResourceDescriptor *desc = nullptr)
		{
			PParticleAttributeSamplerDeclaration	s = m_File->New<CSampler>();
			EXPECT_NE(s, nullptr);
			Set(s.Get(), "ExportedName", CString(name));
			if (desc != nullptr)
				Set(s.Get(), "AttribSamplerDefaultValue", PBaseObject(desc));
			return s;
		}

		// Builds the list with a single write of its entries field, and that write is what makes
		// the list derive its arrays and block. Null pointers become empty links and keep their
		// position, so later entries are not shifted.
		PParticleAttributeList	List(std::initializer_list<CParticleAttributeDeclarationAbstract*> entries)
		{
			PParticleAttributeList	list = m_File->New<CParticleAttributeList>();
			EXPECT_NE(list, nullptr);
			CEntries	links;
			for (CParticleAttributeDeclarationAbstract *e : entries)
				links.PushBack(HBO::TClassLink<CParticleAttributeDeclarationAbstract>(e));
			Set(list.Get(), "AttributeAndSamplerList", links);
			return list;
		}

		// Declared before m_File so that it is destroyed after it.
		CParticlesScope					m_Scope;
		std::unique_ptr<CScratchFile>	m_File;
	};

	// Having no entries is not the same as having no block: the list still allocates one with both
	// counts at zero, and the accessors return empty views for it.
	TEST_F(AttributeList, AnEmptyListHasAnEmptyBlock)
	{
		PParticleAttributeList	list = List({});
		ASSERT_NE(list, nullptr);
		EXPECT_EQ(list->m_AttributeList.Count(), 0u);
		EXPECT_EQ(list->m_SamplerList.Count(), 0u);
		ASSERT_NE(list->m_DefaultAttributes, nullptr);
		EXPECT_EQ(list->m_DefaultAttributes->m_AttributeCount, 0u);
		EXPECT_EQ(list->m_DefaultAttributes->m_SamplerCount, 0u);
		EXPECT_EQ(SAttributesContainer::AttributeValues(list->m_DefaultAttributes).Count(), 0u);
		EXPECT_EQ(SAttributesContainer::AttributeSamplers(list->m_DefaultAttributes).Count(), 0u);
		// A null block reads as empty.
		EXPECT_EQ(SAttributesContainer::AttributeValues(static_cast<const SAttributesContainer*>(nullptr)).Count(), 0u);
	}

	// One list mixes the awkward cases. Its positions are a 0, b 1, null 2, s1 3, c 4, d 5, the
	// second "a" 6, e 7 and s2 8, and the expected arrays below follow from them.
	TEST_F(AttributeList, DerivedListsSlotsAndDefaults)
	{
		PResourceDescriptor	desc = m_File->New<CResourceDescriptor>();
		ASSERT_NE(desc, nullptr);
		desc->m_SamplerDescriptor = Mem::New<CParticleSamplerDescriptor>(3u);
		PParticleAttributeDeclaration	a = Attr("a", BaseType_Float, 1.0f), b = Attr("b", BaseType_Int, 2.0f), c = Attr("c", BaseType_Float2, 3.0f),
										d = Attr("d", BaseType_Float, 4.0f), e = Attr("e", BaseType_Bool), again = Attr("a", BaseType_Float, 9.0f);
		PParticleAttributeSamplerDeclaration	s1 = Sampler("s"), s2 = Sampler("s", desc.Get());
		PParticleAttributeList	list = List({ a.Get(), b.Get(), nullptr, s1.Get(), c.Get(), d.Get(), again.Get(), e.Get(), s2.Get() });
		ASSERT_NE(list, nullptr);

		// Counts the attribute entries as they stand: a, b, c, d, the second "a" and e.
		// m_AttributeList holds only the five unique ones, so the two numbers must not be used for
		// each other.
		EXPECT_EQ(list->m_AttributeCount, 6u);		// the duplicate counts
		EXPECT_EQ(list->m_SamplerCount, 2u);
		const std::vector<CDecl*>	kept(list->m_AttributeList.begin(), list->m_AttributeList.end());
		EXPECT_EQ(kept, (std::vector<CDecl*>{ a.Get(), b.Get(), c.Get(), d.Get(), e.Get() }));
		// Positions in the source list, not in the unique one. The null entry and s1 use up 2 and
		// 3, and the repeated "a" at 6 is dropped, hence the jumps from 1 to 4 and from 5 to 7.
		EXPECT_EQ(std::vector<u32>(list->m_AttributeIndices.begin(), list->m_AttributeIndices.end()), (std::vector<u32>{ 0, 1, 4, 5, 7 }));
		// float and int share the 4-byte counter; float2 and bool count apart.
		EXPECT_EQ(std::vector<u32>(list->m_AttributeSlots.begin(), list->m_AttributeSlots.end()), (std::vector<u32>{ 0, 1, 0, 2, 0 }));
		// Samplers are not merged by name: both entries called "s" stay, in source order.
		const std::vector<CSampler*>	samplers(list->m_SamplerList.begin(), list->m_SamplerList.end());
		EXPECT_EQ(samplers, (std::vector<CSampler*>{ s1.Get(), s2.Get() }));

		const SAttributesContainer	*block = list->m_DefaultAttributes;
		ASSERT_NE(block, nullptr);
		EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
		EXPECT_EQ(block->m_Reserved[0] | block->m_Reserved[1], 0u);
		const TMemoryView<const SAttributeValue>	values = SAttributesContainer::AttributeValues(block);
		ASSERT_EQ(values.Count(), 5u);
		// Values are indexed like m_AttributeList, so index 3 is d and not the entry at source
		// position 3.
		EXPECT_EQ(values[0].m_Float[0], 1.0f);		// the first "a" wins
		EXPECT_EQ(values[1].m_Int[0], 2);
		EXPECT_EQ(values[3].m_Float[0], 4.0f);
		// The block is one allocation: a 16-byte header, then 16 bytes for each unique attribute,
		// then the sampler references. With five values the references start at byte 16 + 5 * 16 =
		// 96.
		EXPECT_EQ(reinterpret_cast<const u8*>(values.Data()), reinterpret_cast<const u8*>(block) + 16);
		const TMemoryView<const PParticleSamplerDescriptor>	refs = SAttributesContainer::AttributeSamplers(block);
		ASSERT_EQ(refs.Count(), 2u);
		EXPECT_EQ(reinterpret_cast<const u8*>(refs.Data()), reinterpret_cast<const u8*>(block) + 16 + 5 * 16);
		EXPECT_EQ(refs[0], nullptr);		// no descriptor
		EXPECT_EQ(refs[1], desc->m_SamplerDescriptor);
		EXPECT_TRUE(desc->IsBuilt());		// built on the way
		// One reference belongs to the resource descriptor and one to the block.
		EXPECT_EQ(desc->m_SamplerDescriptor->RefCount(), 2u);
	}

	TEST_F(AttributeList, TheBlockIsKeptForAValueChangeAndReplacedForANewShape)
	{
		PParticleAttributeDeclaration	a = Attr("a", BaseType_Float, 1.0f);
		PParticleAttributeList	list = List({ a.Get() });
		ASSERT_NE(list, nullptr);
		u32		changes = 0;
		// Added after the list was built, so the first build is not counted. The lambda captures
		// nothing and reaches the counter through the context pointer.
		ASSERT_TRUE(list->m_OnChanged.Add(CParticleAttributeList::CListeners::Make(&changes, [](void *o, CParticleAttributeList *) { ++*static_cast<u32*>(o); })));
		const SAttributesContainer	*block = list->m_DefaultAttributes;
		ASSERT_NE(block, nullptr);

		// The declaration tells its referencer, which rewrites the block in place.
		Set(a.Get(), "DefaultValueF1", 5.0f);
		// Code that holds the block pointer can go on reading it across a value change, because
		// the shape (one attribute, no sampler) is the same.
		EXPECT_EQ(list->m_DefaultAttributes, block);
		EXPECT_EQ(SAttributesContainer::AttributeValues(list->m_DefaultAttributes)[0].m_Float[0], 5.0f);
		EXPECT_EQ(changes, 1u);

		PParticleAttributeDeclaration	b = Attr("b", BaseType_Int, 3.0f);
		CEntries	links;
		links.PushBack(HBO::TClassLink<CParticleAttributeDeclarationAbstract>(a.Get()));
		links.PushBack(HBO::TClassLink<CParticleAttributeDeclarationAbstract>(b.Get()));
		// The list did not refer to b until now, so setting up b notified nobody here. Both links
		// arrive in one field write, which raises the counter once, from 1 to 2.
		Set(list.Get(), "AttributeAndSamplerList", links);
		// Only the contents are checked. The address would prove nothing, since an allocator may
		// hand out a freed one again.
		ASSERT_NE(list->m_DefaultAttributes, nullptr);
		EXPECT_EQ(list->m_DefaultAttributes->m_AttributeCount, 2u);
		EXPECT_EQ(SAttributesContainer::AttributeValues(list->m_DefaultAttributes)[1].m_Int[0], 3);
		EXPECT_EQ(changes, 2u);
	}

	// Follows the reference count of d1 through the block operations. A block owns one reference
	// for each sampler slot it fills, so each Create or Copy has to be paired with a Destroy.
	TEST_F(AttributeList, BlockCopiesHoldTheirOwnReferences)
	{
		const PParticleSamplerDescriptor	d1 = Mem::New<CParticleSamplerDescriptor>(1u);
		const PParticleSamplerDescriptor	d2 = Mem::New<CParticleSamplerDescriptor>(2u);
		SAttributesContainer	*src = CParticleAttributeList::Create(2, 2);
		ASSERT_NE(src, nullptr);
		SAttributesContainer::AttributeValues(src)[1] = SAttributeValue::Ints(7, 8, 9, 10);
		SAttributesContainer::AttributeSamplers(src)[0] = d1;
		SAttributesContainer	*copy = CParticleAttributeList::Copy(src);
		ASSERT_NE(copy, nullptr);
		// One reference each for the local d1, src and copy. Destroying src takes it to 2 and must
		// leave the copy's slot and values intact.
		EXPECT_EQ(d1->RefCount(), 3u);
		CParticleAttributeList::Destroy(src);
		EXPECT_EQ(d1->RefCount(), 2u);
		EXPECT_EQ(SAttributesContainer::AttributeSamplers(copy)[0], d1);
		EXPECT_TRUE(SAttributesContainer::AttributeValues(copy)[1] == SAttributeValue::Ints(7, 8, 9, 10));

		// CopyInto: only blocks of one shape, only what the flags ask.
		SAttributesContainer	*other = CParticleAttributeList::Create(2, 1);
		SAttributesContainer	*same = CParticleAttributeList::Create(2, 2);
		ASSERT_TRUE(other != nullptr && same != nullptr);
		SAttributesContainer::AttributeSamplers(other)[0] = d2;
		// The source has two samplers and the target one, so the call does nothing at all: even
		// the values, whose count of two does match, stay zero.
		CParticleAttributeList::CopyInto(copy, other, true, true);
		EXPECT_EQ(SAttributesContainer::AttributeValues(other)[1].m_Int[0], 0);
		EXPECT_EQ(SAttributesContainer::AttributeSamplers(other)[0], d2);
		// The first flag asks for the values and the second for the samplers. This call brings d1
		// over and leaves the values at zero; the next one fetches the values.
		CParticleAttributeList::CopyInto(copy, same, false, true);
		EXPECT_EQ(SAttributesContainer::AttributeValues(same)[1].m_Int[0], 0);
		EXPECT_EQ(SAttributesContainer::AttributeSamplers(same)[0], d1);
		CParticleAttributeList::CopyInto(copy, same, true, false);
		EXPECT_EQ(SAttributesContainer::AttributeValues(same)[1].m_Int[0], 7);
		// A null target is accepted and changes no count: d1 is still held by the local, copy and
		// same.
		CParticleAttributeList::CopyInto(copy, nullptr, true, true);
		EXPECT_EQ(d1->RefCount(), 3u);
		for (SAttributesContainer *b : { copy, other, same })
			CParticleAttributeList::Destroy(b);
		CParticleAttributeList::Destroy(nullptr);
		// With the blocks gone only the locals are left, so no operation leaked a reference or
		// released one twice.
		EXPECT_EQ(d1->RefCount(), 1u);
		EXPECT_EQ(d2->RefCount(), 1u);
	}

	TEST_F(AttributeList, ReloadsInBothEncodings)
	{
		PParticleAttributeDeclaration	a = Attr("a", BaseType_Int3, 4.0f);
		PParticleAttributeSamplerDeclaration	s = Sampler("s");
		// The trailing null entry puts an empty link through both the text and the binary writer.
		PParticleAttributeList	list = List({ a.Get(), s.Get(), nullptr });
		ASSERT_NE(list, nullptr);
		for (bool binary : { false, true })
		{
			const std::vector<u8>	bytes = WriteFile(m_File->Get(), binary);
			PBaseObjectFile	loaded = LoadFile(bytes, binary ? "tests/list_b.qwfx" : "tests/list_t.qwfx");
			ASSERT_NE(loaded, nullptr);
			PParticleAttributeList	back(HBO::Cast<CParticleAttributeList>(loaded->FindFirstObjectOfClass(CParticleAttributeList::m_Handler).Get()));
			ASSERT_NE(back, nullptr);
			// Linking rebuilt everything.
			ASSERT_EQ(back->m_AttributeList.Count(), 1u);
			EXPECT_EQ(back->m_AttributeList[0]->ExportedNameId(), CStringId("a"));
			ASSERT_EQ(back->m_SamplerList.Count(), 1u);
			ASSERT_NE(back->m_DefaultAttributes, nullptr);
			// The type has three components, yet the block stores all four integers of the
			// default, so the fourth must survive the round trip as well.
			EXPECT_TRUE(SAttributesContainer::AttributeValues(back->m_DefaultAttributes)[0] == SAttributeValue::Ints(4, 4, 4, 4));
			// Drops the test's own reference to the list before its file is unloaded.
			back = nullptr;
			loaded->Unload();
		}
	}

	TEST_F(AttributeList, FrameChangesRebuildTheDefaultsAndEachListLeavesOnlyItsOwnEntry)
	{
		// A 3D coordinate depends on the axis convention, so its value in the block has to change
		// with the global frame.
		PParticleAttributeDeclaration	p = Attr("p", BaseType_Float3);
		Set(p.Get(), "Semantic", s32(CDecl::DataSemantic_3DCoordinate));
		Set(p.Get(), "DefaultValueF3D", CFloat3(1.0f, 2.0f, 3.0f));
		PParticleAttributeList	first = List({ p.Get() });
		ASSERT_NE(first, nullptr);

		// Two listeners after the list: its removal must keep them in order.
		std::vector<int>	calls;
		// A listener pairs an object pointer with a method fixed at compile time, so each probe
		// must stay alive as long as it is registered.
		struct SProbe { std::vector<int> *m_Calls; int m_Id; void On(ECoordinateFrame) { m_Calls->push_back(m_Id); } };
		SProbe	x{ &calls, 1 }, y{ &calls, 2 };
		ASSERT_TRUE(CCoordinateFrame::AddGlobalFrameListener(CCoordinateFrame::MakeListener<SProbe, &SProbe::On>(&x)));
		ASSERT_TRUE(CCoordinateFrame::AddGlobalFrameListener(CCoordinateFrame::MakeListener<SProbe, &SProbe::On>(&y)));
		PParticleAttributeList	second = List({ p.Get() });
		ASSERT_NE(second, nullptr);
		// Taken with both lists and both probes registered, so that destroying one list must lower
		// it by exactly one.
		const u32	listeners = CCoordinateFrame::GlobalFrameListenerCount();

		// The file gives up its hold first; clearing the local then releases the last reference
		// and runs the destructor, which takes the list out of the listeners.
		first->RemoveFromFile();
		first = nullptr;		// destroyed
		EXPECT_EQ(CCoordinateFrame::GlobalFrameListenerCount(), listeners - 1);

		// Listeners run inside this call, so the probes have recorded and the second list has
		// rewritten its block by the time it returns.
		CCoordinateFrame::SetGlobalFrame(Right_Handed_Z_Up);
		EXPECT_EQ(calls, (std::vector<int>{ 1, 2 }));
		const CFloat3	expected = CCoordinateFrame::TransposeVector(Right_Handed_Y_Up, Right_Handed_Z_Up, CFloat3(1.0f, 2.0f, 3.0f));
		const SAttributeValue	v = SAttributesContainer::AttributeValues(second->m_DefaultAttributes)[0];
		for (u32 i = 0; i < 3; ++i)
			EXPECT_EQ(v.m_Float[i], expected[i]) << i;
		// The frame is global to the process, so it is put back for the tests that follow. The
		// default returns to its authored z of 3.
		CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
		EXPECT_EQ(SAttributesContainer::AttributeValues(second->m_DefaultAttributes)[0].m_Float[2], 3.0f);

		// A listener made anew from the same object and method matches the registered one. Both
		// must go before x and y leave scope, as the entries point at these locals.
		CCoordinateFrame::RemoveGlobalFrameListener(CCoordinateFrame::MakeListener<SProbe, &SProbe::On>(&x));
		CCoordinateFrame::RemoveGlobalFrameListener(CCoordinateFrame::MakeListener<SProbe, &SProbe::On>(&y));
	}
}
