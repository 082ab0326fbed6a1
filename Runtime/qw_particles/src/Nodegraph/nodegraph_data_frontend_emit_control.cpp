// Emission of the nodes that steer compilation: markers for later stages
// (discretization, evaluate-at-spawn, optimisation barriers, introspection,
// derivatives, integrals), compile-time switches, the particle's life and
// debug checks. Script nodes have their own unit.
#include "nodegraph_data_frontend_emit.h"
#include "nodegraph_data_frontend_emit_builder.h"

#include "ps_nodegraph_annotation.h"
#include "ps_nodegraph_nodes_compiler.h"
#include "ps_nodegraph_simple_nodes.h"
#include "ps_nodegraph_static_nodes.h"

#include "cp_ast_nodes_markers.h"
#include "cp_ast_nodes_types.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			// Turns graph nodes that steer compilation into syntax tree nodes, and reports failure
			// by returning false. Marker nodes go through _EmitMarker, which stores the input in a
			// local and wraps a read of that local. Nodes that compute one value from their inputs
			// go through _EmitOf, which resolves the pins, lets a callback build the tree and
			// binds it to output 0. The life and debug nodes instead append statements to the
			// current scope through _AppendStatement. The context also carries a flag that lets a
			// second life node be noticed.
			enum EMarker { Marker_Discretization, Marker_DuplicateAtSpawn, Marker_DisableOptimizations, Marker_Introspection };

			// The input held in a local of the node, read through a symbol and
			// wrapped in the marker.
			bool	_EmitMarker(SNodeEmission &emission, EMarker marker, u32 code)
			{
				SASTGenerationContext		&ctx = emission.m_Context;
				const CParticleNode			*node = emission.m_Node;
				const SCompilerLocation		&location = emission.m_Location;
				const CParticleNodePinIn	*pin = node->InputPin(0);
				// Both pins are tested before anything is declared, so a node lacking one leaves
				// no unused local in the scope.
				if (pin == nullptr || node->OutputPin(0) == nullptr)
					return false;
				// The held value gets its own name: the output's local, named after
				// the output pin, would otherwise redefine it (both pins are "Value").
				const CString	name = ConcatNames(JoinNames(pin->SelfName().Str(), ctx.m_NodePrefix.Str()).Str(), "_in");
				// The name is tested first, so nothing is ever declared under an empty name.
				if (name.Empty() || !ctx.DeclareLocal(nullptr, location, nullptr, nullptr, ctx.ResolvePinValue(pin, 0), name.Str(), nullptr))
					return false;
				CCompilerASTNode	*symbol = SEmitBuilder(ctx, location).Symbol(name.Str());
				CCompilerASTNode	*wrapped = nullptr;
				// The code argument matters to the introspection marker alone; the other callers
				// pass 0. A wrapped node that stays null fails the return below.
				switch (marker)
				{
				case Marker_Discretization:			wrapped = CCompilerASTNodeDiscretizationPoint::Create(ctx.m_ASTContext, location, symbol); break;
				case Marker_DuplicateAtSpawn:		wrapped = CCompilerASTNodeDuplicateAtSpawn::Create(ctx.m_ASTContext, location, symbol); break;
				case Marker_DisableOptimizations:	wrapped = CCompilerASTNodeDisableOptimizations::Create(ctx.m_ASTContext, location, symbol); break;
				case Marker_Introspection:			wrapped = CCompilerASTNodeCompilerIntrospection::Create(ctx.m_ASTContext, location, symbol, code); break;
				}
				return symbol != nullptr && wrapped != nullptr && ctx.BindOutputPin(node->OutputPin(0), wrapped);
			}

			// A null statement counts as a failure, so callers can hand over a whole chain of
			// builder calls without testing its parts.
			bool	_AppendStatement(SASTGenerationContext &ctx, CCompilerASTNode *statement)
			{
				return statement != nullptr && ctx.m_Scope != nullptr && ctx.m_Scope->AddStatement(statement);
			}

			// Reads every input (null pins fail) and binds output 0 to what
			// `make` builds of them.
			template<u32 _Count, typename _Make>
			bool	_EmitOf(SNodeEmission &emission, _Make make)
			{
				SASTGenerationContext	&ctx = emission.m_Context;
				const CParticleNode		*node = emission.m_Node;
				CCompilerASTNode		*values[_Count] = {};
				for (u32 i = 0; i < _Count; ++i)
				{
					// Pins are resolved in index order and the first null ends the emission, so
					// the callback can use its values without testing them.
					values[i] = ctx.ResolvePinValue(node->InputPin(i), 0);
					if (values[i] == nullptr)
						return false;
				}
				const CParticleNodePinOut	*out = node->OutputPin(0);
				// With no output pin the callback is not run, and the null value makes the return
				// below fail.
				CCompilerASTNode			*value = out != nullptr ? make(SEmitBuilder(ctx, emission.m_Location), values) : nullptr;
				return value != nullptr && ctx.BindOutputPin(out, value);
			}

			// One kind of debug check, with the message IDs it accepts.
			struct SDebugKind
			{
				// Serves both as the script function called on "debug" and as the name shown in
				// the range warning.
				const char	*m_Name;
				u32			m_Min;		// besides 0
				u32			m_Max;
				// Ends the sentence of warning 1391, so its wording has to fit after "Should be in
				// the" and its numbers have to agree with m_Min and m_Max.
				const char	*m_Range;
			};
			// Indexed directly by the node's m_Type, so the order of the rows must follow its
			// values: type 1 is "warning" with IDs 1000 to 1999.
			const SDebugKind	kDebugKinds[] =
			{
				{ "info", 2000, 2999, "'2000 - 2999' range ('2900 - 2999' for user message IDs)" },
				{ "warning", 1000, 1999, "'1000 - 1999' range ('1900 - 1999' for user message IDs)" },
				{ "error", 1, 999, "'1 - 999' range ('900 - 999' for user message IDs)" },
				{ "assert", 1, 999, "'1 - 999' range ('900 - 999' for user message IDs)" },
			};
		}

		bool	EmitDiscretizationPointNode(SNodeEmission &emission) { return _EmitMarker(emission, Marker_Discretization, 0); }
		bool	EmitEvaluateAtSpawnNode(SNodeEmission &emission) { return _EmitMarker(emission, Marker_DuplicateAtSpawn, 0); }
		bool	EmitDisableOptimizationsNode(SNodeEmission &emission) { return _EmitMarker(emission, Marker_DisableOptimizations, 0); }

		bool	EmitCompilerIntrospectionNode(SNodeEmission &emission)
		{
			const CParticleNodeCompilerIntrospection	*node = HBO::Cast<CParticleNodeCompilerIntrospection>(emission.m_Node);
			// The cast result guards the key lookup: a node of another class fails here instead of
			// being dereferenced.
			return node != nullptr && _EmitMarker(emission, Marker_Introspection, node->GetIntrospectionKey());
		}

		// Select takes its second operand where the condition holds, so the constant true picks
		// input 1. Input 0 contributes its type, never its value.
		bool	EmitAssignNode(SNodeEmission &emission)
		{
			// The select gives the new value in the form of the unified type.
			return _EmitOf<2>(emission, [](const SEmitBuilder &b, CCompilerASTNode **v) { return b.Select(v[0], v[1], b.Bool(true)); });
		}

		bool	EmitPartialDerivativeNode(SNodeEmission &emission)
		{
			const CParticleNodePartialDerivative	*node = HBO::Cast<CParticleNodePartialDerivative>(emission.m_Node);
			if (node == nullptr)
				return false;
			// The time-discretized base is tested first and gives 2; of the remaining bases, 0
			// stays 0 and everything else becomes 1.
			const u32	base = node->m_Base == CParticleNodePartialDerivative::Base_TimeDiscretized ? 2u : node->m_Base == 0 ? 0u : 1u;
			const u32	persistent = node->m_PersistentMode ? 1u : 0u;
			// Capturing locals by reference is fine because _EmitOf runs the callback before it
			// returns.
			return _EmitOf<1>(emission, [&](const SEmitBuilder &b, CCompilerASTNode **v) -> CCompilerASTNode*
			{
				return CCompilerASTNodePartialDerivative::Create(b.m_Context, b.m_Location, base, persistent, v[0]);
			});
		}

		bool	EmitIntegrateNode(SNodeEmission &emission)
		{
			const CParticleNodeIntegrate	*node = HBO::Cast<CParticleNodeIntegrate>(emission.m_Node);
			if (node == nullptr)
				return false;
			const u32	discretized = node->m_Base == CParticleNodeIntegrate::Base_TimeDiscretized ? 1u : 0u;
			return _EmitOf<2>(emission, [&](const SEmitBuilder &b, CCompilerASTNode **v)
			{
				// Input 1 is added to the integral of input 0 as its constant: an integral of 3
				// with 2 on input 1 gives 5. A null integral passes through Op as null and fails
				// the node.
				return b.Op(EmitOp_Add, CCompilerASTNodeIntegrate::Create(b.m_Context, b.m_Location, discretized, v[0]), v[1]);
			});
		}

		bool	EmitStaticTypeIfNode(SNodeEmission &emission)
		{
			const CParticleNodeStaticTypeIf	*node = HBO::Cast<CParticleNodeStaticTypeIf>(emission.m_Node);
			if (node == nullptr)
				return false;
			const SDataTypeInfo	&row = DataTypeInfo(node->m_TypeEqualTo);
			// A type without a script type has a negative index that must not be looked up, so it
			// is passed on as u32(-1).
			const u32			compared = row.m_ScriptType >= 0 ? emission.m_Context.m_ASTContext->ScriptTypeOf(row.m_ScriptType) : u32(-1);
			// Inputs Value, ValueB, TestType: ValueB when TestType has the compared type.
			return _EmitOf<3>(emission, [&](const SEmitBuilder &b, CCompilerASTNode **v) -> CCompilerASTNode*
			{
				// The choice is left to the switch node. All three inputs are already resolved
				// here, so a missing branch fails the node even if its type test would not have
				// picked it.
				return CCompilerASTNodeExprTypeSwitch::Create(b.m_Context, b.m_Location, v[0], v[1], v[2], compared);
			});
		}

		bool	EmitStaticBuildTagIfNode(SNodeEmission &emission)
		{
			const CParticleNodeStaticBuildTagIf	*node = HBO::Cast<CParticleNodeStaticBuildTagIf>(emission.m_Node);
			if (node == nullptr)
				return false;
			return _EmitOf<2>(emission, [&](const SEmitBuilder &b, CCompilerASTNode **v) -> CCompilerASTNode*
			{
				return CCompilerASTNodeVersion::Create(b.m_Context, b.m_Location, v[0], v[1], node->m_Versions.View());
			});
		}

		bool	EmitStaticTestNode(SNodeEmission &emission)
		{
			const CParticleNodeStaticTest	*node = HBO::Cast<CParticleNodeStaticTest>(emission.m_Node);
			// The callback below treats whatever is not the stage test as the frequency test, so
			// larger values have to be refused here.
			if (node == nullptr || node->m_Test > CParticleNodeStaticTest::Test_ExecFrequency)
				return false;
			const u32	compare = node->ActiveCompareOp();
			return _EmitOf<1>(emission, [&](const SEmitBuilder &b, CCompilerASTNode **v) -> CCompilerASTNode*
			{
				if (node->m_Test == CParticleNodeStaticTest::Test_ExecStage)
					return CCompilerASTNodeStaticTest::CreateMode0(b.m_Context, b.m_Location, v[0], compare, node->m_TestExecStage);
				return CCompilerASTNodeStaticTest::CreateMode1(b.m_Context, b.m_Location, v[0], compare, node->m_TestExecFrequency);
			});
		}

		bool	EmitSetLifeNode(SNodeEmission &emission)
		{
			const CParticleNodeSetLife	*node = HBO::Cast<CParticleNodeSetLife>(emission.m_Node);
			if (node == nullptr)
				return false;
			SASTGenerationContext	&ctx = emission.m_Context;
			typedef Compiler::IR::SOp_MathFunc	F;
			const SEmitBuilder	b(ctx, emission.m_Location);
			CCompilerASTNode	*zero = b.Float(0.0f);
			// Life is stored as its reciprocal: 4 becomes 0.25, and a negative life is clamped to
			// 0 before the division.
			CCompilerASTNode	*inverse = b.Func(F::Rcp, b.Func2(F::Max, ctx.ResolvePinValue(node->InputPin(0), 0), zero));
			// The builder passes null operands on, so the one test of the store covers the pin
			// value and every step of the chain.
			CCompilerASTNode	*store = b.Op(EmitOp_Assign, b.Member("self", b.Symbol("invLife", true)), inverse);
			if (store == nullptr)
				return false;
			// The flag is the layer's: templates copy it in and merge it back.
			if (ctx.m_HasSetLife)
				NodeWarning(emission, 1347, "graph has multiple 'SetLife' nodes (Undefined behavior)");
			// Set only once the store has been built, so a node that failed before this point does
			// not count as the first one.
			ctx.m_HasSetLife = true;
			// The store has to come before the kill statement, which reads invLife back.
			if (!_AppendStatement(ctx, store))
				return false;
			if (!node->m_InfiniteLifeCheck)
				return true;
			// Particles of infinite life die once the effect stops.
			CCompilerASTNode	*stopped = b.Unary(EmitOp_LogicalNot, b.Member("effect", b.CallOf("isRunning", true)));
			// The reciprocal of an infinite life is 0, so comparing with 0 finds the particles
			// that would never age out.
			CCompilerASTNode	*infinite = b.Op(EmitOp_Eq, b.Member("self", b.Symbol("invLife", true)), zero);
			// Appends self.kill(!effect.isRunning() && self.invLife == 0).
			return _AppendStatement(ctx, b.Member("self", b.CallOf("kill", true, b.Op(EmitOp_LogicalAnd, stopped, infinite))));
		}

		bool	EmitDebugCheckNode(SNodeEmission &emission)
		{
			const CParticleNodeDebugCheck	*node = HBO::Cast<CParticleNodeDebugCheck>(emission.m_Node);
			// The type indexes kDebugKinds below, so it is checked against the row count first.
			if (node == nullptr || node->m_Type >= sizeof(kDebugKinds) / sizeof(kDebugKinds[0]))
				return false;
			const CParticleNodePinIn	*pin = node->InputPin(0);
			if (pin == nullptr || pin->Type() != DataType_Bool)
				return false;
			const SDebugKind	&kind = kDebugKinds[node->m_Type];
			u32					id = node->m_CustomMessageID;
			// ID 0 means no custom ID and passes for every kind. An ID outside the range costs
			// only a warning and falls back to 0: 2500 on a "warning" check is above 1999, so the
			// check is still emitted, with ID 0.
			if (id != 0 && (id < kind.m_Min || id > kind.m_Max))
			{
				NodeWarning(emission, 1391, "'debug.%s' node: Invalid messageID '%d': Should be in the %s", kind.m_Name, s32(id), kind.m_Range);
				id = 0;
			}
			SASTGenerationContext	&ctx = emission.m_Context;
			const SEmitBuilder		b(ctx, emission.m_Location);
			// Appends debug.kind(condition, id). A condition that cannot be resolved makes the
			// call null, which _AppendStatement reports as a failure.
			return _AppendStatement(ctx, b.Member("debug", b.CallOf(kind.m_Name, true, ctx.ResolvePinValue(pin, 0), b.Int(s32(id)))));
		}
	}
}
