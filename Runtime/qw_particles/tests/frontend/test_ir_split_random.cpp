// Random layer IRs (loads, arithmetic and fence calls marked with random
// stages, rates and fences, discretization points, integrals, derivatives and
// spawn duplicates; every output stored once) through every split: each split
// program reads only registers it writes, and on special and random inputs
// the programs, run spawn first and then stage by stage, compute what the
// layer IR computes, on the first tick (every rate due) and on a later tick of
// each rate.
#include "ir_split_fixture.h"

#include "ps_nodegraph_frontend_discretizer.h"
#include "ps_nodegraph_frontend_metadata.h"

#include <random>

namespace
{
	using namespace QwSplitTest;
	typedef Nodegraph::SSimStageIRs	SStage;

	class SplitRandom : public CSplitFixture
	{
	protected:
		bool	m_Expands = false;		// the seed's IR holds instructions the split expands

		std::map<u32, QwIROracle::COracle::FnNative>	Natives() const
		{
			// out = a[first] * scale + a[second] + add
			auto	f = [](u32 first, float scale, s32 second, float add) -> QwIROracle::COracle::FnNative
			{
				return [=](const std::vector<QwIROracle::SLanes> &args)
				{
					float	x = QwIROracle::R::Float(args[first][0]) * scale + add;
					if (second >= 0)
						x = x + QwIROracle::R::Float(args[u32(second)][0]);
					const u32	v = QwIROracle::R::Bits(x);
					return QwIROracle::SLanes{ v, v, v, v };
				};
			};
			return { { CStringId("fx").Id(), f(0, 1.5f, -1, 2.0f) }, { CStringId("initPayload").Id(), f(1, 1.0f, -1, 1.0f) },
					 { CStringId("appendPayload").Id(), f(0, 1.0f, 2, 0.0f) }, { CStringId("kick").Id(), f(0, 2.0f, -1, 0.0f) } };
		}

		// The layer IR of one seed. Its fences may depend on each other both
		// ways: the fence split then refuses it (another test covers that).
		// With `points`, discretization points on two storages that the
		// spawn code writes first and the evolve code loads once each, and no
		// fence.
		void	Generate(u32 seed, bool points)
		{
			std::mt19937	rng(seed);
			auto			pick = [&](u32 n) { return u32(std::uniform_int_distribution<u32>(0, n - 1)(rng)); };
			AddTimeExternals();
			u32	inputs[4];
			for (u32 i = 0; i < 4; ++i)
				inputs[i] = AddExternal(("in" + std::to_string(i)).c_str(), BaseType_Float, i % 2 ? MetaType_Stream : MetaType_Normal);
			const u32		fx = AddFunction("fx", BaseType_Float, 0x80);
			const u32		fInit = AddFunction("initPayload", BaseType_Float, 0);
			const u32		fAppend = AddFunction("appendPayload", BaseType_Float, 0);
			const u32		fKick = AddFunction("kick", BaseType_Float, 0x80);
			std::vector<CRegID>	values;
			const u32		count = 30 + pick(50);
			u32				outputs = 0;
			u32				storages[2] = { kInvalidIndex, kInvalidIndex };
			CRegID			loaded[2];
			if (points)
			{
				for (u32 k = 0; k < 2; ++k)
				{
					storages[k] = AddExternal(("st" + std::to_string(k)).c_str(), BaseType_Float, MetaType_Stream);
					Load(VR(2000 + k, BaseType_Float), inputs[k]);
					Store(storages[k], VR(2000 + k, BaseType_Float));
				}
			}
			for (u32 i = 0; i < count; ++i)
			{
				const CRegID	r = (i % 3 == 0 ? SR(i, BaseType_Float) : VR(i, BaseType_Float));
				const u32		kind = values.size() < 2 ? 0 : pick(points ? 14 : 11);
				const u32		stage = pick(3), rate = pick(5);
				auto			any = [&]() { return values[pick(u32(values.size()))]; };
				if (kind == 0 || kind == 1)
					Mark(Load(r, inputs[pick(4)]), stage, rate);
				else if (kind <= 6)
				{
					static const u32	ops[3] = { SOp_MathOp::Add, SOp_MathOp::Sub, SOp_MathOp::Mul };
					Mark(Math(ops[pick(3)], r, any(), pick(4) == 0 ? ConstF(0.25f * float(pick(9))) : any()), stage, rate);
				}
				else if (kind == 7)
				{
					// Without fences when there are points: a later stage would
					// read the storage that an earlier one already discretized.
					const u32	fence = 1 + pick(3);
					Mark(Call("fx", fx, r, { any() }), 2, 1 + pick(4), points ? 0 : fence);
				}
				else if (kind == 13)
				{
					// An instruction the split expands: its numerical forms keep a
					// start value made at spawn and a state held in storage, so
					// only with points (and without fences).
					static const u32	forms[4][2] =
					{
						{ Opcode_Integrate, 1 }, { Opcode_PartialDerivative, 2 | 0x100 }, { Opcode_PartialDerivative, 2 }, { Opcode_DuplicateAtSpawn, 0 },
					};
					const u32	f = pick(4);
					Mark(Append(forms[f][0], r, { any() }, forms[f][1]), stage, rate);
					m_Expands = true;
				}
				else if (kind >= 11)
				{
					// A point at the end of a chain from one of the storages, each
					// loaded once (the points of one load share its storage).
					const u32	k = pick(2);
					if (!loaded[k].Valid())
					{
						Mark(Load(r, storages[k]), 2, 1 + pick(4));
						loaded[k] = r;
					}
					CRegID	chain = loaded[k];
					for (u32 n = pick(3); n-- > 0; ++i)
					{
						const CRegID	next = VR(3000 + i, BaseType_Float);
						Mark(Math(pick(2) ? SOp_MathOp::Add : SOp_MathOp::Mul, next, chain, pick(2) ? any() : ConstF(0.5f)), 2, 1 + pick(4)).m_Aux = 0;
						chain = next;
					}
					const CRegID	point = VR(4000 + i, BaseType_Float);
					Mark(Append(Opcode_DiscretizationPoint, point, { chain }), 2, 1 + pick(4)).m_Aux = 0;
					values.push_back(point);
					continue;
				}
				else if (kind == 10)
				{
					// An event payload chain: init, appends of values, the kick.
					Mark(Call("initPayload", fInit, r, { ConstF(0.0f), any() }), stage, rate);
					CRegID	payload = r;
					for (u32 a = 1 + pick(2); a-- > 0; ++i)
					{
						const CRegID	next = VR(1000 + 2 * i, BaseType_Float);
						Mark(Call("appendPayload", fAppend, next, { payload, ConstF(0.0f), any() }), pick(3), pick(5), 0, (9u << 28) + 1);
						payload = next;
					}
					const CRegID	kicked = VR(1001 + 2 * i, BaseType_Float);
					Mark(Call("kick", fKick, kicked, { payload, ConstF(1.0f), ConstF(2.0f) }), pick(3), pick(5));
					values.push_back(kicked);
					continue;
				}
				else
				{
					const u32	out = AddExternal(("out" + std::to_string(outputs++)).c_str(), BaseType_Float, MetaType_Stream);
					Mark(Store(out, any()), stage, rate);
					continue;
				}
				values.push_back(r);
			}
			// Every value reaches an output.
			for (const CRegID &r : values)
			{
				const u32	out = AddExternal(("out" + std::to_string(outputs++)).c_str(), BaseType_Float, MetaType_Stream);
				Mark(Store(out, r), 0, 0);
			}
		}
	};

	TEST_F(SplitRandom, SplitProgramsComputeWhatTheLayerComputes)
	{
		u32	checked = 0, multiStage = 0, expanded = 0;
		for (u32 seed = 1; seed <= 200; ++seed)
		{
			m_IR = CCompilerIR::Create();
			m_Fn = CFunction::Create();
			m_Fn->SetSignature(CStringId("main"), 0);
			m_IR->SetFunction(m_Fn);
			m_ScopeMessages.Clear();
			const bool	points = seed % 2 == 0;
			m_Expands = false;
			Generate(seed, points);
			m_IR->UpdateExternalsUsage();
			// The interpreter runs a point as the value it passes on.
			auto	withoutPoints = [](const CCompilerIR &ir)
			{
				PCompilerIR	copy = CCompilerIR::Clone(ir);
				for (u32 p = 0; p < copy->Function()->Count(); ++p)
				{
					SOp_Generic	&op = copy->Function()->At(p);
					if (op.m_Opcode == Opcode_DiscretizationPoint)
						op.m_Opcode = Opcode_VectorConstructor;
				}
				return copy;
			};
			PCompilerIR						unsplit = withoutPoints(*m_IR);
			PCompilerIR						spawn, evolve;
			Nodegraph::CFrontendStageTable	table;
			ASSERT_TRUE(Nodegraph::SplitSpawnEvolve(m_Scope, m_IR, spawn, evolve)) << seed;
			// The interpreter knows no intermediate instruction: the reference
			// is then the layer IR as the split left it, expanded in place, on
			// the first tick, where every held state still has its start value.
			std::vector<std::string>	ignored = { "st0", "st1" };
			if (m_Expands)
			{
				unsplit = withoutPoints(*m_IR);
				for (u32 e = 0; e < unsplit->Externals().Count(); ++e)
				{
					const std::string	name = unsplit->Externals()[e].m_Name.ToStringData();
					if (name.rfind("internal_", 0) == 0)
						ignored.push_back(name);
				}
			}
			ASSERT_TRUE(Nodegraph::DiscretizeIR(m_Scope, spawn, evolve)) << seed;
			ASSERT_TRUE(Nodegraph::PropagateMetaData(m_Scope, spawn, evolve)) << seed;
			if (!Nodegraph::SplitSimulationFences(m_Scope, table, spawn, evolve))
			{
				ASSERT_EQ(m_ScopeMessages[m_ScopeMessages.Count() - 1].m_Code, 45u) << seed;
				continue;
			}
			ASSERT_TRUE(Nodegraph::SplitAllStagesByRate(m_Scope, table)) << seed;
			ASSERT_NE(table.Count(), 0u);
			for (u32 k = 0; k < table.Count(); ++k)
			{
				for (u32 slot = 0; slot < SStage::Slot__Count; ++slot)
				{
					if (table[k].m_IRs[slot] != nullptr)
						ExpectDefinedBeforeUse(*table[k].m_IRs[slot]);
				}
			}
			std::vector<const CCompilerIR*>	firstTick = { table[0].m_IRs[SStage::Slot_Spawn].Get() };
			for (u32 k = 0; k < table.Count(); ++k)
			{
				const CCompilerIR	*ir = table[k].m_IRs[table[k].FirstEvolveSlot()].Get();
				if (ir != nullptr)
					firstTick.push_back(ir);
			}
			// Discretized values change the storage on purpose; the first tick
			// reads the values the spawn code wrote, later ticks what the
			// points kept.
			ExpectSameRuns({ unsplit.Get() }, firstTick, { { "self.lifeRatio", 0.0f } }, Natives(), ignored);
			for (u32 slot = SStage::Slot_EvolveLow; !points && slot <= SStage::Slot_EvolveFull; ++slot)
			{
				std::vector<const CCompilerIR*>	later = firstTick;
				for (u32 k = 0; k < table.Count(); ++k)
				{
					if (table[k].m_IRs[slot] != nullptr)
						later.push_back(table[k].m_IRs[slot].Get());
				}
				ExpectSameRuns({ unsplit.Get() }, later, { { "self.lifeRatio", 0.0f } }, Natives());
			}
			if (HasFailure())
			{
				ADD_FAILURE() << "seed " << seed;
				return;
			}
			++checked;
			multiStage += table.Count() > 1 ? 1u : 0u;
			expanded += m_Expands ? 1u : 0u;
		}
		EXPECT_GE(checked, 100u);
		EXPECT_GE(expanded, 40u);
		EXPECT_GE(multiStage, 30u);
	}
}
