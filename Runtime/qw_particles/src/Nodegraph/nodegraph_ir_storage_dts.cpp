// Time differences into time steps: a field stored from the scene time (or
// the effect age) at spawn and updated as F + (time - F) only ever adds the
// time that passed since its last update. At full rate that is the time step;
// at a lower rate it is the sum of the time steps since the update last ran,
// kept in an accumulator storage that the full-rate code adds to every frame
// and that the update clears.
#include "ps_nodegraph_frontend_storage.h"
#include "ps_nodegraph_frontend_scope.h"
#include "ps_nodegraph_build_options.h"
#include "nodegraph_ir_split_shared.h"

#include "kr_containers_array.h"
#include "kr_string.h"
#include "cp_ir_ops.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		using namespace SplitShared;

		namespace
		{
			// Rate levels run from 0 to 4, larger meaning more often. The level is also the first
			// index of the register cache, so larger values are passed over.
			constexpr u32	kRateFull = 4;

			// The indices come from the evolve program but are matched against spawn instructions
			// too, so both external lists must number the time externals alike. An index left at
			// kInvalidIndex switches off the kind that needs it.
			struct SContext
			{
				u32		m_SceneDt = kInvalidIndex;
				u32		m_SceneTime = kInvalidIndex;
				u32		m_EffectDt = kInvalidIndex;
				u32		m_AgeName = 0;
				u32		m_AgeFunction = kInvalidIndex;

				// The kind of a time value: 0 the scene time, 1 the effect age,
				// kInvalidIndex otherwise (or when its time step is missing).
				u32		KindOf(const SOp &op) const
				{
					if (op.m_Opcode == Compiler::IR::Opcode_LoadExternal && m_SceneTime != kInvalidIndex && op.m_ExternalIndex == m_SceneTime)
						return m_SceneDt != kInvalidIndex ? 0u : kInvalidIndex;
					if (op.m_Opcode == Compiler::IR::Opcode_FunctionCall && (op.m_NameWord == m_AgeName || (m_AgeFunction != kInvalidIndex && op.m_SubOp == m_AgeFunction)))
						return m_EffectDt != kInvalidIndex ? 1u : kInvalidIndex;
					return kInvalidIndex;
				}
				u32		StepOf(u32 kind) const { return kind == 0 ? m_SceneDt : m_EffectDt; }
			};

			SCompilerLocation	FullRateLocation()
			{
				SCompilerLocation	l = EmptyLocation();
				l.m_Trailing[LocationWord_Stage] = ExecStage_Evolve;
				l.m_Trailing[LocationWord_Frequency] = kRateFull;
				return l;
			}

			// The accumulator storage of one rate level and kind, appended to both
			// lists at one index.
			u32		AddAccumulator(CCompilerIR &spawn, CCompilerIR &evolve, u32 kind, u32 rate)
			{
				// One index serves the stores in spawn and the loads and stores in evolve, so
				// lists that are out of step end in failure.
				const u32	a = spawn.Externals().AddExternal();
				const u32	b = evolve.Externals().AddExternal();
				if (a == kInvalidIndex || a != b)
					return kInvalidIndex;
				const CString	name = CString::Format("internal_%s_%u", kind == 0 ? "sceneDt" : "dt", rate);
				for (CCompilerIR *ir : { &spawn, &evolve })
				{
					CCompilerIRExternalsDef::SExternal	&e = ir->Externals()[a];
					e.m_Name = CStringId(name);
					e.m_TypeName = CStringId("float");
					e.m_Type = BaseType_Float;
					e.m_Size = 4;
					e.m_MetaType = Compiler::IR::MetaType_Stream;
					e.m_Restrictions = 0;
					// Bits 4 and 8 stay clear, so the accumulator does not count as read from
					// outside and the dead store pass judges it by its use in the programs.
					e.m_Access = 3;
				}
				return a;
			}
		}

		// Collects the fields that spawn fills from a time value, then finds evolve stores of the
		// form F + (time - F) to them and replaces the subtraction with a time step or an
		// accumulated sum. The add and the store stay. Finding nothing to rewrite returns true; a
		// missing program or a failed insertion returns false.
		bool	SearchAndReplaceDts(CFrontendBuildScope &scope, const PCompilerIR &spawnIR, const PCompilerIR &evolveIR)
		{
			if (spawnIR == nullptr || evolveIR == nullptr || spawnIR->Function() == nullptr || evolveIR->Function() == nullptr)
				return false;
			CScopedEditor	spawn(scope.Messages()), evolve(scope.Messages());
			if (!spawn.Begin(spawnIR.Get(), spawnIR->Function()) || !evolve.Begin(evolveIR.Get(), evolveIR->Function()))
				return true;

			const CCompilerIRExternalsDef	&ex = evolveIR->Externals();
			SContext	c;
			c.m_SceneDt = FindExternal(ex, CStringId("scene.dt"));
			c.m_SceneTime = FindExternal(ex, CStringId("scene.time"));
			c.m_EffectDt = FindExternal(ex, CStringId("effect.dt"));
			c.m_AgeName = CStringId("effect.age").Id();
			for (u32 f = 0; f < evolveIR->ExternalFunctions().Count() && c.m_AgeFunction == kInvalidIndex; ++f)
				c.m_AgeFunction = evolveIR->ExternalFunctions()[f].m_Name.Id() == c.m_AgeName ? f : kInvalidIndex;
			const bool	sceneKind = c.m_SceneDt != kInvalidIndex && c.m_SceneTime != kInvalidIndex;
			const bool	ageKind = c.m_AgeFunction != kInvalidIndex && c.m_EffectDt != kInvalidIndex;
			if (!sceneKind && !ageKind)
				return true;

			// Fields that spawn sets from the time.
			TArray<u32>	fields;
			{
				const Compiler::IR::CFunction	&fn = *spawnIR->Function();
				for (u32 p = 0; p < fn.Count(); ++p)
				{
					const SOp	&op = fn.At(p);
					if (op.m_Opcode != Compiler::IR::Opcode_StoreToExternal || fields.Contains(op.m_ExternalIndex))
						continue;
					const u32	src = FollowPathSource(*spawn, p);
					if (src == kInvalidIndex)
						continue;
					const SOp	&y = fn.At(src);
					// A scene time load counts even without scene.dt, because the evolve loop
					// checks for the step through KindOf before it rewrites anything.
					const bool	time = (y.m_Opcode == Compiler::IR::Opcode_LoadExternal && y.m_ExternalIndex == c.m_SceneTime && c.m_SceneTime != kInvalidIndex) ||
									   (y.m_Opcode == Compiler::IR::Opcode_FunctionCall && c.KindOf(y) == 1);
					if (time && fields.PushBack(op.m_ExternalIndex) == kInvalidIndex)
						return false;
				}
			}

			// The replacement register by rate and kind. Fields with the same pair share one step
			// load or accumulator.
			CRegID	cache[5][2];
			Compiler::IR::CFunction	&fn = *evolveIR->Function();
			for (u32 p = 0; p < fn.Count() && !fields.Empty(); ++p)
			{
				const SOp	&store = fn.At(p);
				if (store.m_Opcode != Compiler::IR::Opcode_StoreToExternal || !fields.Contains(store.m_ExternalIndex))
					continue;
				const u32	r = Rate(store);
				const u32	v = FollowPathSource(*evolve, p);
				if (v == kInvalidIndex || fn.At(v).m_Opcode != Compiler::IR::Opcode_MathOp || fn.At(v).m_SubOp != Compiler::IR::SOp_MathOp::Add)
					continue;
				const u32	lf = FollowPathSource(*evolve, v);
				if (lf == kInvalidIndex || fn.At(lf).m_Opcode != Compiler::IR::Opcode_LoadExternal || fn.At(lf).m_ExternalIndex != store.m_ExternalIndex)
					continue;
				const u32	sub = DefiningOf(*evolve, fn.At(v).Operand(1));
				// The subtracted value must be the same register that the add loaded from the
				// field. Otherwise F does not cancel out and the difference is not elapsed time.
				if (sub == kInvalidIndex || fn.At(sub).m_Opcode != Compiler::IR::Opcode_MathOp || fn.At(sub).m_SubOp != Compiler::IR::SOp_MathOp::Sub ||
					evolve->ResolveRegister(fn.At(sub).Operand(1)) != evolve->ResolveRegister(fn.At(lf).m_Result))
					continue;
				const u32	y = FollowPathSource(*evolve, sub);
				const u32	kind = y != kInvalidIndex ? c.KindOf(fn.At(y)) : kInvalidIndex;
				// Each part must run at least as often as the store. A slower part would hold an
				// older value, and the difference would not match the accumulated time.
				if (kind == kInvalidIndex || r > kRateFull || Rate(fn.At(v)) < r || Rate(fn.At(sub)) < r || Rate(fn.At(lf)) < r || Rate(fn.At(y)) < r)
					continue;

				// Keep the register, not the position: insertions at the front shift the
				// instructions, so DefiningOf has to find the subtraction again afterwards.
				const CRegID	subResult = fn.At(sub).m_Result;
				if (cache[r][kind].Valid())
				{
					evolve->KillInstruction(sub, cache[r][kind]);
					continue;
				}
				SCompilerLocation	rateRecord(fn.At(sub).m_Location);
				rateRecord.m_Trailing[LocationWord_Frequency] = r;
				const u32	step = c.StepOf(kind);
				if (r == kRateFull)
				{
					// Position 0 comes before the later uses that the cache serves. The single
					// insertion shifts the store, so p moves on by one.
					const CRegID	dt = evolve->InsertLoadExternal(0, rateRecord, step);
					if (!dt.Valid())
						return false;
					cache[r][kind] = dt;
					evolve->KillInstruction(DefiningOf(*evolve, subResult), dt);
					++p;
					continue;
				}
				const u32	acc = AddAccumulator(*spawnIR, *evolveIR, kind, r);
				if (acc == kInvalidIndex)
					return false;
				const CRegID	spawnZero = spawn->NewConstantFloat(BaseType_Float, 0.0f);
				if (!spawnZero.Valid() || !spawn->InsertStoreExternal(spawnIR->Function()->Count(), rateRecord, acc, spawnZero))
					return false;
				const SCompilerLocation	full = FullRateLocation();
				// The order matters: load, add and store run each frame, and the clearing store
				// runs last at the update's rate. With a step of 0.25 and an update each fourth
				// frame the sum goes 0.25, 0.5, 0.75, 1.0; the update reads 1.0 from s, and the
				// storage is back at 0 for the next frame.
				const CRegID	a = evolve->InsertLoadExternal(0, full, acc);
				const CRegID	b = a.Valid() ? evolve->InsertLoadExternal(1, full, step) : CRegID();
				const CRegID	s = b.Valid() ? evolve->InsertMathOp(2, full, Compiler::IR::SOp_MathOp::Add, a, b) : CRegID();
				const CRegID	zero = s.Valid() ? evolve->NewConstantFloat(BaseType_Float, 0.0f) : CRegID();
				if (!zero.Valid() || !evolve->InsertStoreExternal(3, full, acc, s) || !evolve->InsertStoreExternal(4, rateRecord, acc, zero))
					return false;
				cache[r][kind] = s;
				evolve->KillInstruction(DefiningOf(*evolve, subResult), s);
				// Five instructions went in before the store; the zero constant takes no position.
				p += 5;
			}

			// Without a separate effect time step the effect runs on the scene's.
			if (!scope.BuildOptions().m_FxTimeScale && c.m_SceneDt != kInvalidIndex && c.m_EffectDt != kInvalidIndex)
			{
				// This follows the rewrite so that effect.dt loads inserted above are redirected
				// as well.
				for (u32 p = 0; p < fn.Count(); ++p)
				{
					SOp	&op = fn.At(p);
					if (op.m_Opcode == Compiler::IR::Opcode_LoadExternal && op.m_ExternalIndex == c.m_EffectDt)
						op.m_ExternalIndex = c.m_SceneDt;
				}
			}
			return true;
		}
	}
}
