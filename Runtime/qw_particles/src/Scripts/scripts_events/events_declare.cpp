// The declarations of the event built-ins and of the event object type.
#include "ps_scripts_events.h"
#include "ps_scripts_model.h"

#include "cp_type_library.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace
		{
			const char	kHelp[] = "INTERNAL, do not call directly.";
			// Leaves out the terminating zero, since the length is passed along with the address.
			constexpr u32	kHelpLength = sizeof(kHelp) - 1;
			constexpr u32	kPure = Property_Foldable | Property_ReadOnlyObject | Property_VaryingResult;	// 0x2c

			// Type ids looked up once by DeclareEventBuiltins and checked there before use, so the
			// declaration code can use them without testing again.
			struct STypes
			{
				u32	m_Int, m_Int2, m_Int3, m_Bool, m_Float;
				// Indexed like PayloadElementKinds(): entry k is the value type of kind k.
				u32	m_Elements[kPayloadElementKindCount];
			};

			// Adds parameters in list order, each pair being a type id and its flags. It accepts a
			// null declaration and returns false, so callers can pass a fresh result without a
			// test of their own; the || or && after it then protects the dereference.
			bool	ParamOf(CDeclarer &d, SCompilerFunctionDecl *decl, std::initializer_list<std::pair<u32, u32>> params)
			{
				if (decl == nullptr)
					return false;
				for (const auto &p : params)
				{
					if (!d.Param(*decl, p.first, p.second))
						return false;
				}
				return true;
			}

			// Adds a method and sets its result type and call flags. The help text is passed as an
			// integer address, which works because kHelp has static storage.
			SCompilerFunctionDecl	*Method(CCompilerTypeClass &cls, const char *name, u32 result, u32 properties)
			{
				SCompilerFunctionDecl	*decl = cls.AddMethod(CStringView(name), u64(ureg(kHelp)), kHelpLength);
				if (decl != nullptr)
				{
					decl->m_ResultType = s32(result);
					decl->m_CallFlags = properties;
				}
				return decl;
			}

			bool	DeclareEventType(CDeclarer &d, const STypes &t)
			{
				CCompilerTypeLibrary	&lib = *d.Library();
				// A second call on the same library finds the type and returns true without adding
				// the methods again.
				if (lib.FindTypeId(CStringView("particleEvent")) != Compiler::kInvalidTypeId)
					return true;
				PCompilerTypeClass	cls = CCompilerTypeClass::Create(BaseType_Class);
				if (cls == nullptr || lib.RegisterType(CStringView("particleEvent"), cls, nullptr) == Compiler::kInvalidTypeId)
					return false;
				constexpr u32	V = ParamFlag_Varying;
				// initPayload and appendPayload both return an int, and appendPayload and kick
				// take a varying int first. That lets the calls be linked through their results,
				// which is the chain RemoveCallChain follows when an event is dropped.
				SCompilerFunctionDecl	*init = Method(*cls, "initPayload", t.m_Int, kPure);
				if (!ParamOf(d, init, { { t.m_Int, 0 }, { t.m_Int3, V } }) || !d.ContextParam(*init, Context_Particle))
					return false;
				SCompilerFunctionDecl	*append = Method(*cls, "appendPayload", t.m_Int, kPure);
				if (!ParamOf(d, append, { { t.m_Int, V }, { t.m_Int, 0 }, { t.m_Int, V } }) || !d.ContextParam(*append, Context_Particle))
					return false;
				// kick is marked as having side effects and lacks the kPure flags, because its
				// result is void and its only use is what it does. It takes the random context
				// before the particle context.
				SCompilerFunctionDecl	*kick = Method(*cls, "kick", Compiler::kVoidTypeId, Property_SideEffects);
				return ParamOf(d, kick, { { t.m_Int, V } }) && d.ContextParam(*kick, Context_Random) && d.ContextParam(*kick, Context_Particle);
			}
		}

		const SPayloadElementKind	*PayloadElementKinds()
		{
			// Built on the first call and shared afterwards, so the returned pointer stays valid.
			// The lengths are written by hand: 23 characters for a name with a letter and a digit,
			// 22 for the quaternion's single letter. A renamed entry needs its length changed too.
			static const SPayloadElementKind	kKinds[kPayloadElementKindCount] =
			{
				{ CStringView("extractPayloadElementB1", 23), BaseType_Bool }, { CStringView("extractPayloadElementB2", 23), BaseType_Bool2 },
				{ CStringView("extractPayloadElementB3", 23), BaseType_Bool3 }, { CStringView("extractPayloadElementB4", 23), BaseType_Bool4 },
				{ CStringView("extractPayloadElementI1", 23), BaseType_Int }, { CStringView("extractPayloadElementI2", 23), BaseType_Int2 },
				{ CStringView("extractPayloadElementI3", 23), BaseType_Int3 }, { CStringView("extractPayloadElementI4", 23), BaseType_Int4 },
				{ CStringView("extractPayloadElementF1", 23), BaseType_Float }, { CStringView("extractPayloadElementF2", 23), BaseType_Float2 },
				{ CStringView("extractPayloadElementF3", 23), BaseType_Float3 }, { CStringView("extractPayloadElementF4", 23), BaseType_Float4 },
				{ CStringView("extractPayloadElementO", 22), BaseType_Quaternion },
			};
			return kKinds;
		}

		// Resolves the types first, then declares the event type, and then the global functions
		// with their hooks. Nothing is declared until each lookup has succeeded.
		bool	DeclareEventBuiltins(SCompilerEnvironment &environment)
		{
			QW_PROFILE_SCOPE("Declare events");
			CDeclarer	d(environment);
			if (d.Root() == nullptr || d.Library() == nullptr)
				return false;
			STypes	t;
			t.m_Int = d.ValueType(BaseType_Int);
			t.m_Int2 = d.ValueType(BaseType_Int2);
			t.m_Int3 = d.ValueType(BaseType_Int3);
			t.m_Bool = d.ValueType(BaseType_Bool);
			t.m_Float = d.ValueType(BaseType_Float);
			bool	typesFound = t.m_Int != Compiler::kInvalidTypeId && t.m_Int2 != Compiler::kInvalidTypeId && t.m_Int3 != Compiler::kInvalidTypeId &&
							 t.m_Bool != Compiler::kInvalidTypeId && t.m_Float != Compiler::kInvalidTypeId;
			for (u32 k = 0; k < kPayloadElementKindCount; ++k)
			{
				// All kinds are looked up even after one has failed; typesFound keeps the failure.
				t.m_Elements[k] = d.ValueType(PayloadElementKinds()[k].m_Type);
				typesFound = typesFound && t.m_Elements[k] != Compiler::kInvalidTypeId;
			}
			for (const char *context : { "pCtxS", "pCtxN", "RandCtx" })
				typesFound = typesFound && d.Type(CStringView(context)) != Compiler::kInvalidTypeId;
			if (!typesFound || !DeclareEventType(d, t))
				return false;

			constexpr u32	V = ParamFlag_Varying;
			CCompilerSymbolRegistry	&root = *d.Root();
			// Reused for trigger, generate and buildPayloadElementD, so m_Expand has to be set
			// anew before each SetHooks call.
			SHooks	hooks;
			SCompilerFunctionDecl	*trigger = d.Function(root, "trigger", kHelp, t.m_Int3, kPure);
			// The condition comes first because ExpandTrigger tests operand 0.
			if (!ParamOf(d, trigger, { { t.m_Bool, V }, { t.m_Float, V } }) || !d.ContextParam(*trigger, Context_Particle))
				return false;
			hooks.m_Expand = &ExpandTrigger;
			SetHooks(*trigger, hooks);

			SCompilerFunctionDecl	*generate = d.Function(root, "generate", kHelp, t.m_Int3, kPure);
			// ExpandGenerate relies on this order: operand 0 is the int2 it may forward, operand 1
			// the count and operand 2 the period.
			if (!ParamOf(d, generate, { { t.m_Int2, V }, { t.m_Float, V }, { t.m_Float, V }, { t.m_Float, V }, { t.m_Float, V } }) ||
				!d.ContextParam(*generate, Context_Particle))
				return false;
			generate->m_BindingWord = 0;
			hooks.m_Expand = &ExpandGenerate;
			SetHooks(*generate, hooks);

			for (u32 k = 0; k < kPayloadElementKindCount; ++k)
			{
				const u32	type = t.m_Elements[k];
				// The plain form is declared once per element type and gets no hook. Its five
				// operands, context included, are what ExpandPayloadElementD produces when it
				// drops the derivative terms.
				SCompilerFunctionDecl	*build = d.Function(root, "buildPayloadElement", kHelp, t.m_Int, kPure);
				if (!ParamOf(d, build, { { t.m_Int3, V }, { type, V }, { type, V }, { t.m_Int, 0 } }) || !d.ContextParam(*build, Context_Particle))
					return false;
			}
			hooks.m_Expand = &ExpandPayloadElementD;
			for (u32 k = 0; k < kPayloadElementKindCount; ++k)
			{
				const u32	type = t.m_Elements[k];
				// Two more terms than the plain form, which makes seven operands with the context.
				// ExpandPayloadElementD checks for exactly that number.
				SCompilerFunctionDecl	*build = d.Function(root, "buildPayloadElementD", kHelp, t.m_Int, kPure);
				if (!ParamOf(d, build, { { t.m_Int3, V }, { type, V }, { type, V }, { type, V }, { type, V }, { t.m_Int, 0 } }) ||
					!d.ContextParam(*build, Context_Particle))
					return false;
				SetHooks(*build, hooks);
			}
			SHooks	range;
			range.m_Range = &RangePayloadElement;
			for (u32 k = 0; k < kPayloadElementKindCount; ++k)
			{
				// All kinds take the same int index, so the arguments could not tell overloads
				// apart; the type is part of the name instead.
				SCompilerFunctionDecl	*extract = d.Function(root, PayloadElementKinds()[k].m_Extract, kHelp, t.m_Elements[k], kPure);
				if (!ParamOf(d, extract, { { t.m_Int, 0 } }) || !d.ContextParam(*extract, Context_Particle))
					return false;
				// The range hook requires two operands, the index and the context declared just
				// above.
				SetHooks(*extract, range);
			}
			// Lacks the varying-result flag and takes the uniform context with flags 0, so whether
			// an element exists is one answer for all particles.
			SCompilerFunctionDecl	*has = d.Function(root, "hasPayloadElement", kHelp, t.m_Bool, Property_Foldable | Property_ReadOnlyObject);
			return ParamOf(d, has, { { t.m_Int, 0 } }) && d.ContextParam(*has, Context_Uniform, 0);
		}
	}
}
