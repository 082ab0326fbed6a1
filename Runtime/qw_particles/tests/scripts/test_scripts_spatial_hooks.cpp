// The spatial-layer hooks on hand-built programs: empty results with the
// layer's spatial-layer switch off or a zero radius, the two-radius folds and
// the removal of a zero radius.
#include "scripts_ir_fixture.h"

#include "ps_scripts_spatial.h"
#include "ps_nodegraph_frontend_args.h"
#include "ps_nodegraph_frontend_output.h"

#include <cmath>

using namespace QwScriptsTest;
using namespace Flarewisp::ParticleScript;

namespace
{
	// The bits of float positive infinity. Results are compared as raw lane words, so an infinite
	// result must match exactly.
	constexpr u32	kInf = 0x7F800000u;

	class SpatialHooks : public CScriptsIRFixture
	{
	protected:
		const SArg	kPos = { BaseType_Float3, "float3", 4 };
		const SArg	kRadius = { BaseType_Float, "float", 4 };
		const SArg	kIndex = { BaseType_Int, "int", 0 };
		const SArg	kScene = { BaseType_Void, "SceneCtx", 0 };
		// The compile state of a layer build, with its arguments (the layer's
		// compile configuration).
		SDescriptorBuildArgs		m_Args;
		Nodegraph::CFrontendOutput	m_State;

		u32		Method(const char *name, s32 result, std::initializer_list<SArg> args, FSpatialFold *fold, FSpatialExpand *expand = nullptr)
		{
			// The hook list is positional: the fold comes first, the expansion second. A method
			// registered without an expansion passes null in the second place.
			return Function(name, result, args, 0x2c, { reinterpret_cast<void*>(fold), reinterpret_cast<void*>(expand) });
		}
		// The stored value of one query after folding, in a layer build or not,
		// with the layer's switch as given.
		CRegID	FoldOne(u32 function, const std::vector<CRegID> &args, bool build, bool enabled)
		{
			// The switch is written even when no build is attached, so a test can show that it has
			// no effect there.
			m_Args.m_EnableSpatialLayers = enabled ? 1 : 0;
			m_State.m_BuildArgs = &m_Args;
			// The hooks see the build through the options. With a null output the call folds as it
			// would outside a layer, whatever m_EnableSpatialLayers holds.
			m_Options.m_Output = build ? &m_State : nullptr;
			const u32	out = External("out", m_IR->ExternalFunctions()[function].m_ReturnType);
			Store(out, Call(function, args));
			Fold();
			// A folded query leaves a constant here. One that stays leaves the register the call
			// writes, which is not constant.
			return Stored(out);
		}
	};
}

TEST_F(SpatialHooks, QueriesFoldToTheirEmptyResults)
{
	struct SCase
	{
		const char	*m_Name;
		u32			m_Method;		// 0 neighborCount, 1 closestF3, 2 getFromCellI2, 3 sumF3, 4 sumDirectionalF3
		float		m_Radius;		// NaN stands for a varying radius
		bool		m_Build, m_Enabled;
		bool		m_Folds;
		// Read only when m_Folds is set. It is a raw word, so 0 serves the integer and the float
		// results alike.
		u32			m_Empty;
	};
	// The first and fourth rows differ only in m_Build: with a build the disabled switch turns the
	// count into 0, without one the same call stays. The empty value depends on the method too,
	// since with a zero radius the plain sum gives infinity and the directional sum 0.
	const SCase	cases[] =
	{
		{ "switch off: count", 0, 1.0f, true, false, true, 0 },
		{ "switch off: closest", 1, 1.0f, true, false, true, kInf },
		{ "switch off: cell read", 2, 1.0f, true, false, true, 0 },
		{ "no build: the switch does not apply", 0, 1.0f, false, false, false, 0 },
		{ "switch on", 1, 1.0f, true, true, false, 0 },
		{ "zero radius: count", 0, 0.0f, true, true, true, 0 },
		{ "zero radius: sum", 3, 0.0f, true, true, true, kInf },
		{ "zero radius: directional sum", 4, 0.0f, false, false, true, 0 },
		{ "negative zero radius", 3, -0.0f, true, true, true, kInf },
		{ "NaN radius", 3, NAN, true, true, false, 0 },
		{ "zero radius does not fold a cell read", 2, 0.0f, true, true, false, 0 },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		Reset();
		const CRegID	p = Load(External("p", BaseType_Float3));
		const CRegID	scene = Load(External("SceneContext", BaseType_Int));
		const CRegID	radius = F(c.m_Radius);
		u32				f = 0;
		std::vector<CRegID>	args;
		// The operands of a case must follow the order of its declared arguments, because the fold
		// hooks are handed the call as built here.
		switch (c.m_Method)
		{
		case 0: f = Method("neighborCount", BaseType_Int, { kPos, kRadius }, &SpatialFoldNeighborCount); args = { p, radius }; break;
		case 1: f = Method("closestF3", BaseType_Float3, { kPos, kRadius, kIndex, kScene }, &SpatialFoldQuery); args = { p, radius, I(0), scene }; break;
		// The cell read takes no radius, so m_Radius has no effect on this case and the switch
		// alone decides whether it folds.
		case 2: f = Method("getFromCellI2", BaseType_Int2, { kPos, kIndex, kIndex, kScene }, &SpatialFoldGetFromCell); args = { p, I(0), I(0), scene }; break;
		case 3: f = Method("sumF3", BaseType_Float3, { kPos, kRadius, kIndex, kScene }, &SpatialFoldQuery); args = { p, radius, I(0), scene }; break;
		default: f = Method("sumDirectionalF3", BaseType_Float3, { kPos, kRadius, kIndex, kScene }, &SpatialFoldSumDirectional); args = { p, radius, I(0), scene }; break;
		}
		const CRegID	stored = FoldOne(f, args, c.m_Build, c.m_Enabled);
		EXPECT_EQ(stored.IsConstant(), c.m_Folds);
		// A wrong outcome was already reported above. The second test keeps Lanes from being asked
		// about a register that is not constant.
		if (c.m_Folds && stored.IsConstant())
		{
			// All four lanes are compared, even for an int or float3 result, so a fold must fill
			// the unused lanes with the empty value as well.
			for (u32 l = 0; l < 4; ++l)
				EXPECT_EQ(Lanes(stored)[l], c.m_Empty);
		}
	}
}

TEST_F(SpatialHooks, TwoRadiusQueries)
{
	const CRegID	p = Load(External("p", BaseType_Float3));
	const CRegID	r = Load(External("r", BaseType_Float));
	const CRegID	scene = Load(External("SceneContext", BaseType_Int));
	const u32	count2 = Method("neighborCount2", BaseType_Int, { kPos, kRadius, kRadius }, &SpatialFoldNeighborCount2, &SpatialNeighborCount2Expand);
	const u32	closest2 = Method("closest2F1", BaseType_Float, { kPos, kRadius, kRadius, kIndex, kScene }, &SpatialFoldClosest2, &SpatialClosest2Expand);
	const u32	same = External("same", BaseType_Int), equal = External("equal", BaseType_Float), zero = External("zero", BaseType_Int);
	const u32	zeroFirst = External("zeroFirst", BaseType_Float), plain = External("plain", BaseType_Int);
	// Both radii are the same register, so they are equal whatever r holds at run time and nothing
	// lies between them. The count folds to 0 although r varies.
	Store(same, Call(count2, { p, r, r }));
	Store(equal, Call(closest2, { p, F(2.0f), F(2.0f), I(0), scene }));
	// Negative zero must count as a zero radius. No fold applies, as r is unknown, but the call
	// can drop the radius and become a one-radius query.
	const CRegID	reduced = Call(count2, { p, F(-0.0f), r });
	Store(zero, reduced);
	const CRegID	reducedClosest = Call(closest2, { p, F(0.0f), r, I(0), scene });
	Store(zeroFirst, reducedClosest);
	// The control case: the radii are neither zero nor known to be equal, so the call must keep
	// its three operands.
	const CRegID	kept = Call(count2, { p, r, F(3.0f) });
	Store(plain, kept);
	Fold();
	EXPECT_TRUE(Stored(same).IsConstant());
	EXPECT_EQ(Lanes(Stored(same))[0], 0u);
	EXPECT_EQ(Lanes(Stored(equal))[0], kInf);
	EXPECT_EQ(Expand(), 0u) << "the rewrite is not counted";
	// The call is looked up through the register it had before Expand, so the rewrite has to keep
	// the result register and readers such as the store need no change.
	const SOp_Generic	&count = m_Fn->At(Writer(reduced));
	EXPECT_EQ(count.m_NameWord, CStringId("neighborCount").Id());
	EXPECT_EQ(std::vector<CRegID>(count.m_Operands.begin(), count.m_Operands.end()), std::vector<CRegID>({ p, r }));
	// The rewritten call points at a record for the one-radius method, and that record must bring
	// its own range hook or the count would lose its lower bound of zero.
	EXPECT_EQ(m_IR->ExternalFunctions()[count.m_SubOp].m_Callbacks[3], &kRange_IntNonNegative);
	const SOp_Generic	&closest = m_Fn->At(Writer(reducedClosest));
	EXPECT_EQ(closest.m_NameWord, CStringId("closestF1").Id());
	// I(0) is asked for again here, so the comparison relies on equal constants sharing one
	// register.
	EXPECT_EQ(std::vector<CRegID>(closest.m_Operands.begin(), closest.m_Operands.end()), std::vector<CRegID>({ p, r, I(0), scene }));
	EXPECT_EQ(m_IR->ExternalFunctions()[closest.m_SubOp].m_Arguments.Count(), 4u);
	EXPECT_EQ(m_Fn->At(Writer(kept)).OperandCount(), 3u);
}
