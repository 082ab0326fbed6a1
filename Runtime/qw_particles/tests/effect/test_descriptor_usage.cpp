// SParticleDeclaration::GatherUsage over hand-made stage programs: what the
// externals, constants, ranges and calls of each program leave in the
// declaration.
#include "ps_particle_declaration.h"
#include "ps_nodegraph_frontend.h"
#include "cp_ir_module.h"
#include "cp_ir_function.h"
#include "cp_value_types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace
{
	using namespace Flarewisp;
	typedef SParticleDeclaration	D;
	namespace IR = Compiler::IR;

	// Bits of an external's m_Access; a case may combine them, as "Size" does with kWritten |
	// kRead.
	constexpr u32	kRead = 1, kWritten = 2;
	// Goes into m_Restrictions, not m_Access. It has the same value as kWritten, so swapping the
	// two arguments in a case would still compile.
	constexpr u32	kNoWrite = 2;
	constexpr u32	kSideEffects = 1u << 7;

	// Cases fill this by position, so the order of the fields matters: a new one belongs at the
	// end, with a default.
	struct SExt
	{
		const char			*m_Name;
		u32					m_MetaType = IR::MetaType_Stream;
		u32					m_Access = kRead;
		u32					m_Restrictions = 0;
		// Make tests for >= 0, so 0.0f is a real constant and a negative one can't be expressed
		// here.
		float				m_Constant = -1.0f;		// below 0: no constant
		const SValueRange	*m_Range = nullptr;
		// The name alone varies: Make gives every external the base type float and 4 bytes, even
		// the one named "RandCtx".
		const char			*m_TypeName = "float";
	};
	struct SFn
	{
		const char	*m_Name;
		const char	*m_Bound = nullptr;		// the external it is called on
		u32			m_Flags = 0;
	};
	// One stage program and its place in the stage table: m_Row picks the table entry, m_Slot the
	// index in its m_IRs. The cases below use slot 1 as an evolve program and slot 5 as the death
	// program.
	struct SProgram
	{
		u32					m_Row = 0;
		u32					m_Slot = 0;
		std::vector<SExt>	m_Externals = {};
		std::vector<SFn>	m_Functions = {};
		std::vector<const char *>	m_Calls = {};		// call sites in the function
		// Make then sets no function, but still adds the externals and external functions.
		bool				m_Empty = false;
	};

	SCompilerIRConstant	Constant(float v)
	{
		SCompilerIRConstant	c;
		// Lanes are raw u32 words, so the float's bits are copied rather than converted, the same
		// value into each lane.
		for (u32 &lane : c.m_Lanes)
			std::memcpy(&lane, &v, sizeof(v));
		return c;
	}

	// Turns a case's description into a program. Externals go in before functions because a
	// function's m_Bound is looked up among them. The EXPECT checks only record a failure and
	// carry on; the null return is caught by the test's own ASSERT.
	PCompilerIR	Make(const SProgram &p)
	{
		PCompilerIR	ir = CCompilerIR::Create();
		if (ir == nullptr)
			return nullptr;
		CCompilerIRExternalsDef	&ex = ir->Externals();
		for (const SExt &e : p.m_Externals)
		{
			const u32	i = ex.AddExternal();
			EXPECT_NE(i, kInvalidIndex);
			ex[i].m_Name = CStringId(e.m_Name);
			ex[i].m_TypeName = CStringId(e.m_TypeName);
			ex[i].m_Type = BaseType_Float;
			ex[i].m_Size = 4;
			ex[i].m_MetaType = e.m_MetaType;
			ex[i].m_Access = e.m_Access;
			ex[i].m_Restrictions = e.m_Restrictions;
			if (e.m_Constant >= 0.0f)
				ex[i].m_InitialValue = ir->FindOrAddRawConstant(Constant(e.m_Constant));
			// Copied as raw bytes, so the program does not hold on to the case's pointer.
			if (e.m_Range != nullptr)
				std::memcpy(ex.RangeAt(i).m_Bytes, e.m_Range, sizeof(SValueRange));
		}
		for (const SFn &f : p.m_Functions)
		{
			CCompilerIR::SExternalFunction	fn;
			fn.m_Name = CStringId(f.m_Name);
			fn.m_Flags = f.m_Flags;
			// The null test sits in the loop condition, so an unbound function skips the search
			// and keeps the default m_External. A bound name that matches nothing keeps it too,
			// without any failure.
			for (u32 i = 0; f.m_Bound != nullptr && i < ex.Count(); ++i)
			{
				if (ex[i].m_Name == CStringId(f.m_Bound))
					fn.m_External = i;
			}
			EXPECT_NE(ir->AddExternalFunction(fn), kInvalidIndex);
		}
		if (!p.m_Empty)
		{
			IR::PFunction	fn = IR::CFunction::Create();
			SCompilerLocation	location;
			// Gives a program without calls a function holding one instruction, which sets it
			// apart from an m_Empty one.
			EXPECT_NE(fn->AppendInstruction(IR::Opcode_NOP, location), kInvalidIndex);
			for (const char *call : p.m_Calls)
			{
				// A call site carries its callee only as a string id in the name word. Nothing
				// here ties it to m_Functions, so a case can have calls without declaring the
				// functions, as the debug draw case does.
				const u32	at = fn->AppendInstruction(IR::Opcode_FunctionCall, location);
				fn->At(at).m_NameWord = CStringId(call).Id();
			}
			ir->SetFunction(fn);
		}
		return ir;
	}

	// A declaration with what the front end would have put in before the
	// analysis: an attribute, an event, a curve sampler, three built-ins.
	void	Prepare(D &d)
	{
		d.AddAttribute(CStringId("Speed"), BaseType_Float);
		d.AddEvent(CStringId("OnHit"));
		const u32	s = d.AddSampler(CStringId("Curve0"), nullptr);
		d.m_Samplers[s].m_Type = D::SSampler::SamplerType_Curve;
		// These three take field indices 0 to 2. Cases rely on that: the first field added by the
		// analysis is expected at index 3, and a count of 3 means none was added.
		d.AddField(CStringId("self.invLife"), BaseType_Float, 4, 5);
		d.AddField(CStringId("self.metaData"), BaseType_UByte, 1, 0);
		d.AddField(CStringId("_DRandCtx"), BaseType_Int, 4, 0);
	}

	// For fields a case expects to be there; absence is checked with FindFieldIndex against
	// kInvalidIndex.
	const D::SField	&Field(const D &d, const char *name) { return d.FindField(CStringId(name)); }

	struct SCase
	{
		const char							*m_Label;
		std::vector<SProgram>				m_Programs;
		std::function<void(const D &)>		m_Check;
	};

	// Runs each case on a fresh declaration: Prepare fills it, Make builds the programs into a
	// stage table, one GatherUsage call covers them all, then the case's m_Check looks at the
	// result.
	TEST(DescriptorUsage, ProgramsCompleteTheDeclaration)
	{
		// Static because the check lambdas capture nothing, yet one of them compares against
		// kBoth.
		static const SValueRange	kLow = SValueRange::Floats(0.0f, 1.0f);
		static const SValueRange	kHigh = SValueRange::Floats(2.0f, 5.0f);
		static const SValueRange	kBoth = SValueRange::Floats(0.0f, 5.0f);
		const SExt	speed{ "Speed", IR::MetaType_Instance, kRead, kNoWrite };
		const SExt	onHit{ "OnHit", IR::MetaType_Instance, kRead, kNoWrite };

		const std::vector<SCase>	cases =
		{
			{ "attribute read", { { 0, 0, { speed } } }, [](const D &d)
				{
					EXPECT_EQ(d.m_Attributes[0].m_Flags & 1u, 1u);
					// A match with an attribute marks the attribute and must not add a field of
					// the same name.
					EXPECT_EQ(d.FindFieldIndex(CStringId("Speed")), kInvalidIndex);
					EXPECT_EQ(d.m_Events[0].m_Flags, 0u);
					EXPECT_FALSE(d.m_HasEvolutionSideEffects);
				} },
			{ "event read in spawn", { { 0, 0, { onHit } } }, [](const D &d)
				{
					EXPECT_EQ(d.m_Events[0].m_Flags & 1u, 1u);
					EXPECT_TRUE(d.m_HasEvolutionSideEffects);
					EXPECT_FALSE(d.m_NeedsEvolveOnDeath);
				} },
			{ "event read in death program", { { 0, 5, { onHit } } }, [](const D &d)
				{
					EXPECT_TRUE(d.m_HasEvolutionSideEffects);
					EXPECT_TRUE(d.m_NeedsEvolveOnDeath);
				} },
			{ "unknown read-only external ignored", { { 0, 0, { { "Nowhere", IR::MetaType_Instance, kRead, kNoWrite } } } }, [](const D &d)
				{
					EXPECT_EQ(d.m_Fields.Count(), 3u);
					EXPECT_EQ(Field(d, "_DRandCtx").m_Flags, 0u);
				} },
			// The front end's random-context symbol: "RandContext", of type "RandCtx".
			{ "random context", { { 0, 0, { { "RandContext", IR::MetaType_Instance, kRead, kNoWrite, -1.0f, nullptr, "RandCtx" } } } }, [](const D &d)
				{
					// The external is recorded on the built-in field, not under its own name.
					EXPECT_EQ(Field(d, "_DRandCtx").m_Flags, D::SField::Flag_Used);
					EXPECT_EQ(d.FindFieldIndex(CStringId("RandContext")), kInvalidIndex);
				} },
			{ "written external becomes a field", { { 0, 0, { { "Color", IR::MetaType_Stream, kWritten, 0, 1.0f } } } }, [](const D &d)
				{
					const D::SField	&f = Field(d, "Color");
					// Equality, not a bit test: a field that is written but never read must not
					// carry Flag_Used.
					EXPECT_EQ(f.m_Flags, D::SField::Flag_ConstantCandidate);
					EXPECT_EQ(f.m_Type, u32(BaseType_Float));
					EXPECT_EQ(f.m_StorageSize, 4u);
					EXPECT_EQ(f.m_ConstantSlot, 0u);
				} },
			{ "written without a constant", { { 0, 0, { { "Color", IR::MetaType_Stream, kWritten } } } }, [](const D &d)
				{
					EXPECT_EQ(Field(d, "Color").m_Flags, 0u);
					EXPECT_EQ(Field(d, "Color").m_ConstantSlot, kInvalidIndex);
				} },
			{ "written then read: used, no constant", { { 0, 0, { { "Color", IR::MetaType_Stream, kWritten } } },
														{ 0, 1, { { "Color", IR::MetaType_Stream, kRead } } } }, [](const D &d)
				{
					// The write and the read sit in different programs but must meet in one field,
					// hence index 3 and a count of 4.
					EXPECT_EQ(Field(d, "Color").m_Flags, D::SField::Flag_Used);
					EXPECT_EQ(d.FindFieldIndex(CStringId("Color")), 3u);
					EXPECT_EQ(d.m_Fields.Count(), 4u);
				} },
			{ "same constant in every program", { { 0, 0, { { "Size", IR::MetaType_Stream, kWritten | kRead, 0, 2.0f } } },
												  { 1, 1, { { "Size", IR::MetaType_Stream, kRead, 0, 2.0f } } } }, [](const D &d)
				{
					const D::SField	&f = Field(d, "Size");
					// Stops an invalid slot before it is used as an index below; the ASSERT leaves
					// only this lambda, so later cases still run.
					ASSERT_LT(f.m_ConstantSlot, d.m_ConstantData.Count());
					const SCompilerIRConstant	two = Constant(2.0f);
					EXPECT_EQ(std::memcmp(&d.m_ConstantData[f.m_ConstantSlot], &two, sizeof(two)), 0);
					EXPECT_NE(f.m_Flags & D::SField::Flag_ConstantCandidate, 0u);
				} },
			{ "differing constants", { { 0, 0, { { "Size", IR::MetaType_Stream, kWritten, 0, 2.0f } } },
									   { 0, 1, { { "Size", IR::MetaType_Stream, kWritten, 0, 3.0f } } } }, [](const D &d)
				{
					EXPECT_EQ(Field(d, "Size").m_ConstantSlot, kInvalidIndex);
					EXPECT_EQ(Field(d, "Size").m_Flags & D::SField::Flag_ConstantCandidate, 0u);
					// 2.0 and 3.0 disagree, so the field loses its slot and neither value may stay
					// behind in the table.
					EXPECT_EQ(d.m_ConstantData.Count(), 0u);
				} },
			{ "built-in candidate touched without constant", { { 0, 1, { { "self.invLife", IR::MetaType_Stream, kRead } } } }, [](const D &d)
				{
					EXPECT_EQ(Field(d, "self.invLife").m_Flags, D::SField::Flag_Used);
					EXPECT_EQ(Field(d, "self.invLife").m_ConstantSlot, kInvalidIndex);
				} },
			{ "ranges unioned", { { 0, 0, { { "Size", IR::MetaType_Stream, kWritten, 0, -1.0f, &kLow } } },
								  { 0, 1, { { "Size", IR::MetaType_Stream, kRead, 0, -1.0f, nullptr } } },
								  { 0, 2, { { "Size", IR::MetaType_Stream, kRead, 0, -1.0f, &kHigh } } } }, [](const D &d)
				{
					const D::SField	&f = Field(d, "Size");
					ASSERT_LT(f.m_RangeSlot, d.m_RangeData.Count());
					// 0..1 and 2..5 give 0..5, the gap included. The middle program has no range
					// and must neither widen nor drop the result.
					EXPECT_EQ(d.m_RangeData[f.m_RangeSlot], kBoth);
				} },
			{ "kill, insert, vrand, effect axes", { { 0, 0, {}, { { "self.kill" }, { "insert" }, { "vrand" }, { "effect.axisUp" } } } }, [](const D &d)
				{
					EXPECT_EQ(Field(d, "self.metaData").m_Flags, D::SField::Flag_Used);
					EXPECT_FALSE(d.m_IsFrameSubdividable);
					EXPECT_EQ(d.m_UsageFlags, 3u);
					// None of the four functions has kSideEffects set, so their names alone must
					// not raise this.
					EXPECT_FALSE(d.m_HasEvolutionSideEffects);
				} },
			{ "kill bit read, effect functions", { { 0, 1, {}, { { "self.readKillBit" }, { "effect.orientation" }, { "effect.position" } } } }, [](const D &d)
				{
					EXPECT_EQ(Field(d, "self.metaData").m_Flags, D::SField::Flag_Used);
					EXPECT_TRUE(d.m_IsFrameSubdividable);
					EXPECT_EQ(d.m_UsageFlags, u32(D::Usage_EffectOrientations));
				} },
			// What the instance data must decompose of the instance's transforms:
			// the position and velocity read the matrices, the scale only the
			// scales, the transforms between the effect's frame and the world both.
			{ "effect position, velocity, scale", { { 0, 1, {}, { { "effect.position" }, { "effect.velocity" }, { "effect.scale" } } } }, [](const D &d)
				{
					EXPECT_EQ(d.m_UsageFlags, u32(D::Usage_EffectScales));
				} },
			{ "frame transforms", { { 0, 0, {}, { { "xform_l2w_f_masked" } } }, { 0, 1, {}, { { "dxformdx_w2l_d_masked" } } }, { 1, 0, {}, { { "dxformdt_l2w_f_masked" } } } }, [](const D &d)
				{
					EXPECT_EQ(d.m_UsageFlags, u32(D::Usage_EffectOrientations | D::Usage_EffectScales));
				} },
			{ "a name merely like a transform", { { 0, 0, {}, { { "xformish" }, { "effect.scaled" } } } }, [](const D &d)
				{
					// Sharing the start of a known name, "xform" or "effect.scale", is not enough
					// to count.
					EXPECT_EQ(d.m_UsageFlags, 0u);
				} },
			{ "side effect in an evolve program", { { 0, 1, {}, { { "spawner.emit", nullptr, kSideEffects } } } }, [](const D &d)
				{
					EXPECT_TRUE(d.m_HasEvolutionSideEffects);
					EXPECT_FALSE(d.m_NeedsEvolveOnDeath);
				} },
			{ "side effect in the death program", { { 0, 5, {}, { { "spawner.emit", nullptr, kSideEffects } } } }, [](const D &d)
				{
					EXPECT_TRUE(d.m_NeedsEvolveOnDeath);
				} },
			{ "empty program ignored", { { 0, 5, { onHit }, { { "spawner.emit", nullptr, kSideEffects }, { "insert" } }, {}, true } }, [](const D &d)
				{
					// The same event read and side effect in slot 5 raise these flags in the cases
					// above; here only the absent function keeps them down.
					EXPECT_EQ(d.m_Events[0].m_Flags, 0u);
					EXPECT_FALSE(d.m_HasEvolutionSideEffects);
					EXPECT_TRUE(d.m_IsFrameSubdividable);
				} },
			{ "sampler usage", { { 0, 0, { { "Curve0", IR::MetaType_Instance, kRead, kNoWrite, -1.0f, nullptr, "CurveType" } }, { { "sampleCDF", "Curve0" } } } }, [](const D &d)
				{
					// The usage reaches the sampler through the binding: Make resolves "Curve0" to
					// the external that sampleCDF is called on.
					EXPECT_EQ(d.m_Samplers[0].m_UsageFlags, u32(D::SSampler::Usage_CurveSampleCDF));
				} },
			{ "debug draw counts: most per stage, summed", { { 0, 0, {}, {}, { "debug.drawLine", "debug.drawLine", "debug.drawValue" } },
															 { 0, 1, {}, {}, { "debug.drawLine", "debug.drawLines", "debug.drawLine" } },
															 { 1, 0, {}, {}, { "debug.drawValue", "debug.drawLine", "debug.other" } } }, [](const D &d)
				{
					// Lines: row 0 has programs with 2 and 3 calls, "debug.drawLines" counting as
					// one, so its most is 3; row 1 has 1, and 3 + 1 = 4. Values: 1 + 1 = 2.
					// "debug.other" adds to neither.
					EXPECT_EQ(d.m_DebugDrawLineCountMax, 4u);
					EXPECT_EQ(d.m_DebugDrawValueCountMax, 2u);
				} },
		};
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_Label);
			D	d;
			Prepare(d);
			Nodegraph::CFrontendStageTable	stages;
			for (const SProgram &p : c.m_Programs)
			{
				// Grows the table only when needed, so a later program in a lower row never
				// shrinks it.
				if (p.m_Row >= stages.Count())
				{
					ASSERT_TRUE(stages.Resize(p.m_Row + 1));
				}
				// Two programs of one case with the same row and slot would replace each other, so
				// each needs its own place.
				stages[p.m_Row].m_IRs[p.m_Slot] = Make(p);
				ASSERT_NE(stages[p.m_Row].m_IRs[p.m_Slot], nullptr);
			}
			// Outside the lambdas an ASSERT ends the whole test, so a failure here also skips the
			// remaining cases.
			ASSERT_TRUE(d.GatherUsage(stages));
			c.m_Check(d);
		}
	}
}
