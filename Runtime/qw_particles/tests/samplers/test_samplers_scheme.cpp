// What every resource-descriptor kind shares: registration, field lookup,
// equivalence across kinds, sampler-kind ids and the failed allocation of a
// runtime descriptor; and the script type names of the sampler kinds.
#include "samplers_test_support.h"

#include "cp_value_types.h"

#include <atomic>
#include <set>
#include <stdlib.h>
#include <string.h>

using namespace QwSamplersTest;

namespace
{
	// Read by the allocation hooks on whichever thread allocates, hence atomic. It applies to the
	// whole process, not only to the thread that sets it.
	std::atomic<bool>	g_FailAllocations{false};
	// Plain malloc, realloc and free are used throughout, so a block may be allocated before the
	// failures start and released during or after them.
	void	*FailingMalloc(u64 size, u32) { return g_FailAllocations.load() ? nullptr : malloc(size); }
	// Returning null leaves the old block valid and owned by the caller, as the C function does
	// when it fails.
	void	*FailingRealloc(void *block, u64 size, u32) { return g_FailAllocations.load() ? nullptr : realloc(block, size); }
	// Freeing never fails, so objects can still be destroyed while allocations are refused.
	void	SystemFree(void *block, u32) { free(block); }

	// Every allocation fails while it lives (under the default allocator,
	// whose blocks stay the C library's).
	class CFailingAllocations
	{
	public:
		// The flag is raised last, once the hooks are installed, so the installation itself does
		// not run under failing allocations.
		CFailingAllocations()
		{
			Mem::SHooks	hooks;
			hooks.m_SysMalloc = &FailingMalloc;
			hooks.m_SysRealloc = &FailingRealloc;
			hooks.m_SysFree = &SystemFree;
			Mem::InstallHooks(hooks);
			g_FailAllocations = true;
		}
		~CFailingAllocations()
		{
			// Lowered before the hooks are taken out, the reverse of the constructor's order.
			g_FailAllocations = false;
			Mem::ResetHooks();
		}
	};
}

// First looks at the ids that exist after start-up alone, then draws the rest and checks that they
// are stable and distinct.
TEST(SamplersScheme, StartUpDrawsFourKindIdsAndIdsNeverMeet)
{
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		// Listed in the order in which start-up draws them; the loop expects strictly rising ids.
		const ESamplerKind	early[] = { SamplerKind_Curve, SamplerKind_Shape, SamplerKind_Text, SamplerKind_EventStream };
		for (u32 i = 0; i < QW_ARRAY_COUNT(early); ++i)
		{
			// DrawnKindID() is used here because it reports whether an id exists already. KindID()
			// would hand one out and hide a kind that start-up had missed.
			ASSERT_NE(SamplerKinds::DrawnKindID(early[i]), kInvalidIndex) << i;
			if (i > 0)
			{
				EXPECT_LT(SamplerKinds::DrawnKindID(early[i - 1]), SamplerKinds::DrawnKindID(early[i])) << i;
			}
		}
	}
	// Runs after the scope has closed, so the ids have to work without the particle system being
	// up.
	std::set<u32>	ids;
	for (u32 k = 0; k < SamplerKind_Count; ++k)
	{
		const u32	id = SamplerKinds::KindID(ESamplerKind(k));
		// A second request returns the same id instead of drawing a new one, and the query below
		// then agrees with it.
		EXPECT_EQ(SamplerKinds::KindID(ESamplerKind(k)), id);
		EXPECT_EQ(SamplerKinds::DrawnKindID(ESamplerKind(k)), id);
		ids.insert(id);
	}
	// A set drops duplicates, so a full-sized set proves that no two kinds share an id.
	EXPECT_EQ(ids.size(), size_t(SamplerKind_Count));
	// SamplerKind_Count is one past the last kind and must not be given an id.
	EXPECT_EQ(SamplerKinds::KindID(SamplerKind_Count), kInvalidIndex);

	// Runtime objects carry their kind's id; the grid and procedural
	// vector-field classes share the vector-field kind's.
	const PParticleSamplerDescriptor	objects[] =
	{
		Mem::New<CParticleSamplerDescriptor_Curve_Default>(), Mem::New<CParticleSamplerDescriptor_Grid_Default>(),
		Mem::New<CParticleSamplerDescriptor_Shape_Default>(nullptr), Mem::New<CParticleSamplerDescriptor_VectorField_Grid>(),
	};
	// Parallel to the objects above, index by index; the last pair maps the grid vector field to
	// the general vector-field kind.
	const ESamplerKind	kinds[] = { SamplerKind_Curve, SamplerKind_Grid, SamplerKind_Shape, SamplerKind_VectorField };
	for (u32 i = 0; i < QW_ARRAY_COUNT(objects); ++i)
	{
		ASSERT_NE(objects[i], nullptr);
		EXPECT_EQ(objects[i]->SamplerKindID(), SamplerKinds::KindID(kinds[i])) << i;
	}
	// The class-level query, which needs no object, has to agree with the one made on an instance.
	EXPECT_EQ(CParticleSamplerDescriptor_VectorField_Grid::ClassSamplerKindID(), SamplerKinds::KindID(SamplerKind_VectorField));
}

// Start-up has already registered the descriptor classes, so registering by hand is the second
// time, and unregistering after shutdown is a repeat as well.
TEST(SamplersScheme, RegistrationIsOnceAndUnregistrationOfNothingIsHarmless)
{
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		// Kept from before the repeated registration, to show that the refused call replaces
		// neither object.
		HBO::CHandler			*handler = CResourceDescriptor_Curve::m_Handler;
		HBO::CClassDefinition	*definition = CResourceDescriptor_Curve::m_ClassDefinition;
		ASSERT_NE(handler, nullptr);
		EXPECT_FALSE(CResourceDescriptor_Curve::RegisterHandler());
		EXPECT_EQ(CResourceDescriptor_Curve::m_Handler, handler);
		EXPECT_EQ(CResourceDescriptor_Curve::m_ClassDefinition, definition);
		CScratchFile	file;
		// Creating a descriptor proves that the registration still works after the refusal, beyond
		// the pointers being unchanged.
		EXPECT_NE(file.New<CResourceDescriptor_Curve>(), nullptr);

		// Field numbers by exact name only.
		EXPECT_EQ(CResourceDescriptor_Audio::FindFieldIndex(CStringView("ChannelGroup")), 0u);
		// The misses that follow cover both kinds of partial match: "Channel" is only the
		// beginning of "ChannelGroup", and "ModeX" runs on past "Mode".
		EXPECT_EQ(CResourceDescriptor_Audio::FindFieldIndex(CStringView("Mode")), 1u);
		EXPECT_EQ(CResourceDescriptor_Audio::FindFieldIndex(CStringView("Channel")), kInvalidIndex);
		EXPECT_EQ(CResourceDescriptor_Audio::FindFieldIndex(CStringView("")), kInvalidIndex);
		EXPECT_EQ(CResourceDescriptor_Audio::FindFieldIndex(CStringView("ModeX")), kInvalidIndex);
	}
	// The scope has ended, and its shutdown has cleared the class definition.
	EXPECT_EQ(CResourceDescriptor_Curve::m_ClassDefinition, nullptr);
	// Both calls find nothing registered and have to return without touching the null pointers.
	CResourceDescriptor_Curve::UnregisterHandler();
	CResourceDescriptor_Audio::UnregisterHandler();
	EXPECT_EQ(CResourceDescriptor_Curve::m_Handler, nullptr);
	// A field lookup with no class definition reports the field as not found.
	EXPECT_EQ(CResourceDescriptor_Curve::FieldIndex(CStringView("ValueType")), kInvalidIndex);
}

// Every object keeps its default values, so the kind is the only thing that can tell them apart.
TEST_F(SamplersTest, DescriptorsOfAnotherKindAreNeverEquivalent)
{
	const TRefPtr<CResourceDescriptor_Curve>	curve = m_File->New<CResourceDescriptor_Curve>();
	// Includes the double curve, the closest relative of the curve, and a plain base descriptor.
	const PResourceDescriptor	others[] =
	{
		m_File->New<CResourceDescriptor_DoubleCurve>(), m_File->New<CResourceDescriptor_Shape>(), m_File->New<CResourceDescriptor_AnimTrack>(),
		m_File->New<CResourceDescriptor_Image>(), m_File->New<CResourceDescriptor_ImageAtlas>(), m_File->New<CResourceDescriptor_VectorField>(),
		m_File->New<CResourceDescriptor_Audio>(), m_File->New<CResourceDescriptor_Text>(), m_File->New<CResourceDescriptor_EventStream>(),
		m_File->New<CResourceDescriptor_Grid>(), m_File->New<CResourceDescriptor>(),
	};
	ASSERT_NE(curve, nullptr);
	// The positive case first: two default curves are equivalent, so the refusals below are not
	// just a comparison that always says no.
	EXPECT_TRUE(curve->IsEquivalent(m_File->New<CResourceDescriptor_Curve>().Get()));
	for (u32 i = 0; i < QW_ARRAY_COUNT(others); ++i)
	{
		ASSERT_NE(others[i], nullptr) << i;
		EXPECT_FALSE(curve->IsEquivalent(others[i].Get())) << i;
		// Asked in both directions, since each kind has its own say in the comparison.
		EXPECT_FALSE(others[i]->IsEquivalent(curve.Get())) << i;
	}
}

// The failure is confined to the inner block, so the same descriptor can be shown to recover once
// memory is available again.
TEST_F(SamplersTest, ARuntimeDescriptorThatCannotBeMadeLeavesNone)
{
	// Created while allocation still works; only the runtime descriptor is to fail.
	const TRefPtr<CResourceDescriptor_Curve>	curve = m_File->New<CResourceDescriptor_Curve>();
	ASSERT_NE(curve, nullptr);
	{
		CFailingAllocations	failing;
		EXPECT_EQ(curve->_CreateOrUpdateSamplerDescriptor(true), nullptr);
	}
	// Checked after the failures have ended: no half-made object may be left behind for a sampler
	// to pick up.
	EXPECT_EQ(curve->SamplerDescriptor(), nullptr);
	// The next change tries again.
	EXPECT_TRUE(curve->Build());
	// An earlier failure must not be remembered as final.
	EXPECT_NE(curve->SamplerDescriptor(), nullptr);
}

//----------------------------------------------------------------------------
// Script type names

TEST(SamplersScheme, ScriptTypeNames)
{
	using namespace Compiler::IR;
	struct SCase { CStringView m_Name; const char *m_Expected; };
	// Curve names depend on the number of components, so Int2 gives "samplerCurve2", while double
	// curves accept no integer type. Grid names combine the dimension with the element type: (2,
	// 12) gives "samplerGrid2DF4". Dimension 5 and type 13 lie just outside the accepted ranges
	// and give an empty name.
	const SCase	cases[] =
	{
		{ CParticleSamplerDescriptor_Curve::SamplerTypeName(BaseType_Float), "samplerCurve1" },
		{ CParticleSamplerDescriptor_Curve::SamplerTypeName(BaseType_Float4), "samplerCurve4" },
		{ CParticleSamplerDescriptor_Curve::SamplerTypeName(BaseType_Int2), "samplerCurve2" },
		{ CParticleSamplerDescriptor_Curve::SamplerTypeName(BaseType_Void), "" },
		{ CParticleSamplerDescriptor_Curve::SamplerTypeName(BaseType_Class), "" },
		{ CParticleSamplerDescriptor_Curve::SamplerTypeName(99), "" },
		{ CParticleSamplerDescriptor_DoubleCurve::SamplerTypeName(BaseType_Float3), "samplerDoubleCurve3" },
		{ CParticleSamplerDescriptor_DoubleCurve::SamplerTypeName(BaseType_Int), "" },
		{ CStringView(CParticleSamplerDescriptor_Grid::SamplerTypeName(1, 5)), "samplerGrid1DI1" },
		{ CStringView(CParticleSamplerDescriptor_Grid::SamplerTypeName(2, 12)), "samplerGrid2DF4" },
		{ CStringView(CParticleSamplerDescriptor_Grid::SamplerTypeName(4, 9)), "samplerGrid4DF1" },
		{ CStringView(CParticleSamplerDescriptor_Grid::SamplerTypeName(4, 12)), "samplerGrid4DF4" },
		{ CStringView(CParticleSamplerDescriptor_Grid::SamplerTypeName(5, 9)), "" },
		{ CStringView(CParticleSamplerDescriptor_Grid::SamplerTypeName(1, 13)), "" },
		{ CStringView(CParticleSamplerDescriptor_Image::SamplerTypeName(3)), "samplerTexture4" },
		{ CStringView(CParticleSamplerDescriptor_Image::SamplerTypeName(0)), "samplerTexture1" },
		{ CStringView(CParticleSamplerDescriptor_ImageAtlas::SamplerTypeName()), "samplerAtlas" },
	};
	for (const SCase &c : cases)
	{
		// The length is compared separately, so a name with the right text but a wrong length is
		// reported as such.
		EXPECT_EQ(c.m_Name.Length(), u32(strlen(c.m_Expected))) << c.m_Expected;
		// A std::string must not be built from a null pointer, so an empty name without text is
		// replaced by "" first.
		EXPECT_EQ(std::string(c.m_Name.Data() != nullptr ? c.m_Name.Data() : "", c.m_Name.Length()), c.m_Expected);
	}
	// An empty double-curve name has no text at all.
	EXPECT_EQ(CParticleSamplerDescriptor_DoubleCurve::SamplerTypeName(BaseType_Int).Data(), nullptr);
}
