// The self namespace: its declarations, the kill fold and merge, and the
// death-frame expressions.
#include "ps_scripts_self.h"
#include "../scripts_builtins/builtins_decl.h"

#include "cp_ast_node.h"
#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_operator.h"
#include "cp_ast_nodes_symbols.h"
#include "cp_ast_context.h"
#include "cp_ir_constant_fold.h"

namespace Flarewisp
{
	namespace
	{
		using namespace BuiltinDecl;
		using namespace ParticleScript;
		using namespace Compiler::IR;

		// Rows for CCompilerASTNodeOperator::Create, used when the death-frame expressions are
		// built.
		enum : u32 { Row_Member = 7, Row_GreaterEqual = 26, Row_LogicalAnd = 29 };

		// The declarations below take the addresses of these ranges, so they must stay at
		// namespace scope. The upper bound 1.0 belongs to the range and is the value DeathFrame
		// tests for.
		const SValueRange	kLifeRatioRange = FloatRange(0.0f, 1.0f);
		const SValueRange	kInvLifeRange = FloatRange(0.0f, __builtin_inff());
		const SValueRange	kIdRange = IntRange(0, 2147483647);

		// Must equal the namespace and function name declared in DeclareSelfBuiltins; with another
		// spelling MergeKills would find no later kill.
		const char	kKillName[] = "self.kill";

		bool	FoldKillFalse(CCompilerIR &, const SIROptimizerOptions &, const SOp_Generic &op, const CRegID *, const SCompilerIRConstant *const *constants,
							  u32 operandCount, u32 *, u32 &)
		{
			// The two operands are the condition and the particle context. A null constant means
			// the condition is not known, and the kill has to stay.
			if (operandCount != 2 || op.OperandCount() != 2 || constants == nullptr || constants[0] == nullptr)
				return false;
			const u32	*lanes = constants[0]->m_Lanes;
			// Or-ing the lanes gives zero only when each of them is zero. No output is written,
			// since kill returns nothing.
			return (lanes[0] | lanes[1] | lanes[2] | lanes[3]) == 0;
		}

		// The or of two conditions, the more varying register first.
		CRegID	InsertOr(CCompilerIRFunctionEditor &editor, u32 position, const SCompilerLocation &location, CRegID c, CRegID other)
		{
			CRegID	first = c, second = other;
			// Or is commutative, so swapping is harmless. Registers of equal class keep their
			// order.
			if (!first.Valid() || (second.Valid() && second.Class() > first.Class()))
			{
				first = other;
				second = c;
			}
			return editor.InsertMathOp(position, location, SOp_MathOp::Or, first, second);
		}

		// Carries the condition of the kill at `position` into every later kill;
		// all but the last become no-ops.
		bool	MergeKills(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *ir)
		{
			// With kills on a, b and c, the second gets a | b and the first becomes a no-op; then
			// the third gets (a | b) combined with c and the second becomes a no-op. One kill
			// remains, and its condition holds if any of the three did.
			CFunction	&fn = *editor.Function();
			if (ir == nullptr || position >= fn.Count() || fn.At(position).OperandCount() == 0)
				return false;
			CRegID	c = fn.At(position).Operand(0);
			u32		current = position;
			for (u32 p = position + 1; p < fn.Count(); ++p)
			{
				SOp_Generic	&later = fn.At(p);
				if (later.m_Opcode != Opcode_FunctionCall || !CallsName(*ir, later, CStringView(kKillName)) || later.OperandCount() == 0)
					continue;
				// Copied by value, because the insertion below shifts the instructions and `later`
				// must not be used after it; the moved kill is fetched again through its new
				// index.
				const SCompilerLocation	location = later.m_Location;
				const CRegID	merged = InsertOr(editor, p, location, c, later.Operand(0));
				if (!merged.Valid())
					return false;
				// The insertion moved the later kill (and everything after it) up by one.
				++p;
				fn.At(p).m_Operands[0] = merged;
				// The earlier kill goes only after the later one carries its condition, so a
				// failed insertion above cannot lose a kill.
				editor.KillInstruction(current, CRegID());
				current = p;
				c = merged;
			}
			return false;
		}

		CCompilerASTNode	*Member(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *self, const char *name, bool call)
		{
			CCompilerASTNodeSymbolName	*member = CCompilerASTNodeSymbolName::Create(context, location, CStringView(name), false, nullptr);
			if (member == nullptr || self == nullptr)
				return nullptr;
			// The empty argument list is what makes this a call such as self.readKillBit() instead
			// of a property read such as self.lifeRatio.
			if (call && !member->SetArguments(TMemoryView<CCompilerASTNode* const>()))
				return nullptr;
			return CCompilerASTNodeOperator::Create(context, location, Row_Member, self, member);
		}

		CCompilerASTNode	*FloatOne(CCompilerASTContext *context, const SCompilerLocation &location)
		{
			const float	one = 1.0f;
			const u32	type = context != nullptr && context->TypeLibrary() != nullptr ? context->TypeLibrary()->TypeIdOfValueType(BaseType_Float) : Compiler::kInvalidTypeId;
			return CCompilerASTNodeConstant<float>::Create(context, location, type, 1, &one);
		}

		// self.lifeRatio >= 1.0
		CCompilerASTNode	*DeathFrame(CCompilerASTContext *context, const SCompilerLocation &location, CCompilerASTNode *self)
		{
			CCompilerASTNode	*one = FloatOne(context, location);
			CCompilerASTNode	*ratio = Member(context, location, self, "lifeRatio", false);
			// Member returns null for a null `self`, so callers can pass the result of SelfNode on
			// without testing it.
			if (one == nullptr || ratio == nullptr)
				return nullptr;
			return CCompilerASTNodeOperator::Create(context, location, Row_GreaterEqual, ratio, one);
		}

		CCompilerASTNode	*SelfNode(CCompilerASTContext *context, const SCompilerLocation &location)
		{
			// Refers to the namespace by name, which must stay the one that DeclareSelfBuiltins
			// creates.
			return CCompilerASTNodeSymbolName::Create(context, location, CStringView("self"), false, nullptr);
		}

		CCompilerASTNode	*BuildIsDead(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *, CStringId,
										 CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
		{
			if (args.Count() != 0)
				return nullptr;
			// isDead takes no arguments and becomes the plain comparison: a ratio of 1.0 gives
			// true, 0.99 gives false.
			return DeathFrame(context, location, SelfNode(context, location));
		}

		CCompilerASTNode	*BuildWasKilled(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *, CStringId,
											CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
		{
			if (args.Count() != 0)
				return nullptr;
			CCompilerASTNode	*self = SelfNode(context, location);
			CCompilerASTNode	*readBit = Member(context, location, self, "readKillBit", true);
			CCompilerASTNode	*dead = DeathFrame(context, location, self);
			if (readBit == nullptr || dead == nullptr)
				return nullptr;
			// Both halves are needed. The kill bit can be set on a frame that is not the death
			// frame, and the life ratio also reaches 1.0 when a particle dies of old age.
			return CCompilerASTNodeOperator::Create(context, location, Row_LogicalAnd, dead, readBit);
		}
	}

	namespace ParticleScript
	{
		// Stops at the first declaration that fails and returns false; what was declared before
		// that is not taken back, so a caller should treat the environment as incomplete.
		bool	DeclareSelfBuiltins(SCompilerEnvironment &environment)
		{
			if (environment.m_RootRegistry == nullptr || environment.m_TypeLibrary == nullptr)
				return false;
			const STypes	t(*environment.m_TypeLibrary);
			CDeclarer		d(environment);
			CCompilerSymbolRegistry	&root = *environment.m_RootRegistry;
			CCompilerSymbolRegistry	*self = d.CreateNamespace(root, CStringView("self"), "Contains functions and properties of the current particle");
			if (self == nullptr)
				return false;
			// The two life values go into the `self` namespace, while the three IDs go into the
			// root registry and are written in scripts without a prefix.
			if (!d.Variable(*self, CStringView("lifeRatio"), t.m_Float, 4, Compiler::Frequency_PerParticle, 0, &kLifeRatioRange,
							 "Normalized age of the particle, in the `[0, 1]` range.\nWhen the particle is spawned, the lifeRatio is `0.0`.\nWhen the particle dies, the lifeRatio is `1.0`.") ||
				!d.Variable(*self, CStringView("invLife"), t.m_Float, 4, Compiler::Frequency_PerParticle, 0, &kInvLifeRange, nullptr) ||
				!d.Variable(root, CStringView("SelfID"), t.m_Int2, 4, Compiler::Frequency_PerParticle, 2, &kIdRange, nullptr) ||
				!d.Variable(root, CStringView("ParentID"), t.m_Int2, 4, Compiler::Frequency_PerParticle, 2, &kIdRange, nullptr) ||
				!d.Variable(root, CStringView("EffectID"), t.m_Int, 4, Compiler::Frequency_PerParticle, 2, &kIdRange, nullptr))
				return false;

			SCompilerFunctionDecl	*kill = d.Function(*self, CStringView("kill"), "if `a` is `true`, kills the particle, otherwise does nothing", t.m_Void, Property_KillsParticle);
			// The order of these two calls matters: the condition becomes operand 0 and the
			// particle context operand 1, which is how FoldKillFalse and MergeKills read the call.
			if (kill == nullptr || !d.Param(*kill, t.m_Bool, kVarying) || !d.ContextParam(*kill, Context_Particle, kVarying))
				return false;
			SetHookFn(*kill, Slot_Fold, &FoldKillFalse);
			SetHookFn(*kill, Slot_Expand, &MergeKills);

			// BuildWasKilled calls this function by name and without arguments, so renaming it or
			// adding a script parameter breaks wasKilled.
			SCompilerFunctionDecl	*readKillBit = d.Function(*self, CStringView("readKillBit"),
				"Advanced usage.\nreads the internal simulation kill-bit for this particle.\nIf `true` is returned, it does not necessarily mean 'self.isDead()' or 'self.wasKilled()' are true this frame.",
				t.m_Bool, Property_Foldable | Property_VaryingResult);
			if (readKillBit == nullptr || !d.ContextParam(*readKillBit, Context_Particle, kVarying))
				return false;

			SCompilerFunctionDecl	*wasKilled = d.Function(*self, CStringView("wasKilled"),
				"returns `true` if the current frame is the particle's death frame and the particle died because of an explicit call to `self.kill()`, otherwise returns `false`, also when the particle died of old age",
				t.m_Bool, Property_Foldable | Property_VaryingResult);
			if (wasKilled == nullptr)
				return false;
			// No context parameter is declared here, because the builder's expression calls
			// readKillBit, which declares its own.
			wasKilled->m_Builder = &BuildWasKilled;

			SCompilerFunctionDecl	*isDead = d.Function(*self, CStringView("isDead"), "returns `true` if the current frame is the particle's death frame, otherwise returns `false`",
														  t.m_Bool, Property_Foldable | Property_VaryingResult);
			if (isDead == nullptr)
				return false;
			isDead->m_Builder = &BuildIsDead;
			return true;
		}
	}
}
