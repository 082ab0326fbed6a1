// The effect namespace's declarations and hooks.
#include "ps_scripts_effect.h"
#include "ps_nodegraph_build_options.h"

#include "cp_ast_context.h"
#include "cp_ast_nodes_symbols.h"
#include "cp_intrinsic_signatures.h"
#include "cp_type_library.h"

#include <bit>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace
		{
			// Shared by the readers whose result may be folded and may vary between particles. The
			// two lodBias limits in kFunctions take Property_Foldable alone.
			constexpr u32	kPure = Property_Foldable | Property_VaryingResult;

			// One float3 reader of the effect's transform or motion. The result type and the
			// properties are not stored, since DeclareEffectBuiltins passes the same ones for each
			// row.
			struct SAxisRow
			{
				const char			*m_Name;
				u32					m_Semantics;
				// Kept as a pointer and handed on to the declaration's hooks, so it has to refer
				// to an object that outlives the declaring call.
				const SValueRange	*m_Range;
				const char			*m_Help;
			};
			const SAxisRow	kAxes[] =
			{
				{ "position", Semantics_WorldPosition, &RangeUnbounded(), "Returns the position of the parent effect instance" },
				{ "velocity", Semantics_WorldVelocity, &RangeUnbounded(), "Returns the velocity of the parent effect instance" },
				{ "axisSide", Semantics_WorldDirection, &RangeUnit(), "Returns the side axis of the parent effect instance (left / right)" },
				{ "axisVertical", Semantics_WorldDirection, &RangeUnit(), "Returns the vertical axis of the parent effect instance (down / up)" },
				{ "axisDepth", Semantics_WorldDirection, &RangeUnit(), "Returns the depth axis of the parent effect instance (backward / forward)" },
				{ "axisLeft", Semantics_WorldDirection, &RangeUnit(), "Returns the left axis direction of the parent effect instance" },
				{ "axisRight", Semantics_WorldDirection, &RangeUnit(), "Returns the right axis direction of the parent effect instance" },
				{ "axisDown", Semantics_WorldDirection, &RangeUnit(), "Returns the down axis direction of the parent effect instance" },
				{ "axisUp", Semantics_WorldDirection, &RangeUnit(), "Returns the up axis direction of the parent effect instance" },
				{ "axisBackward", Semantics_WorldDirection, &RangeUnit(), "Returns the backward axis direction of the parent effect instance" },
				{ "axisForward", Semantics_WorldDirection, &RangeUnit(), "Returns the forward axis direction of the parent effect instance" },
			};

			// One function of the table: result, range, semantics, properties,
			// hooks; `m_Axes` marks the place of the axis rows.
			struct SFunctionRow
			{
				const char			*m_Name;
				s32					m_Result;
				const SValueRange	*m_Range;
				u32					m_Semantics;
				u32					m_Properties;
				const char			*m_Help;
				// Optional; null leaves the reader without a compile-time value.
				Compiler::IR::FFoldCallback	m_Fold = nullptr;
				// When set, the other fields of the row are ignored and the whole of kAxes is
				// declared at this point.
				bool				m_Axes = false;
				// When set, the call is replaced while the syntax tree is built, so the range,
				// semantics and fold of the row are not used.
				FCompilerCallBuilder	m_Build = nullptr;		// set: no context parameter
			};

			const char	kDtHelp[] =
				"Simulation timestep in seconds. This is the time elapsed since the last simulation frame.\n"
				"It differs from <c>scene.dt</c> in that it takes <c>effect.timeScale()</c> into account.\n"
				"Prefer using the default <c>effect.dt</c> template, or <c>dxdF(effect.age())</c>. Both will return the time elapsed since the last update at the specific update rate this simulation is running.\n"
				"With <c>dxdF(effect.age())</c>, sims running at a lower update rate will get the correct time since the last update frame.";
			const char	kIdHelp[] =
				"Returns the effect instance internal ID. This value is unique at any given time and will not change during the lifetime of an instance.\n"
				"However, when the instance dies and a new instance is created, possibly from a different effect, the ID is recycled.";

			// Functions are declared in table order, with the axis rows expanded where the row
			// without a name stands. That null name never reaches a declaration, because the loop
			// handles m_Axes first and moves on.
			const SFunctionRow	kFunctions[] =
			{
				{ "isRenderingEnabled", BaseType_Bool, nullptr, 0, kPure, "Returns the 'renderingEnabled' flag of the parent effect instance of this particle.\n", &FoldRenderingEnabled },
				{ "isRunning", BaseType_Bool, nullptr, 0, kPure,
				  "Returns <c>true</c> if the parent effect instance of this particle is running, <c>false</c> if it has been explicitely stopped by the game engine\n"
				  "Allows to gracefully fade-out an effect when stopped, and is the preferred way to kill infinite particles" },
				{ "id", BaseType_Int, nullptr, 0, 0, kIdHelp, nullptr, false, &BuildEffectId },
				{ "uniqueId", BaseType_Int, nullptr, 0, kPure,
				  "Returns an unique ID for this effect instance.\nThis value will never be the same for two effect instances for the lifetime of the scene." },
				{ "age", BaseType_Float, &RangePositive(), 0, kPure, "Returns the age in seconds of the current effect instance.\nSee also: `scene.time()`" },
				{ "timeScale", BaseType_Float, &RangePositive(), 0, kPure, "Returns the simulation time-scale of the current effect instance.", &FoldTimeScale },
				{ nullptr, BaseType_Float3, nullptr, 0, kPure, nullptr, nullptr, true },
				{ "orientation", BaseType_Quaternion, &RangeUnit(), Semantics_WorldDirection, kPure, "Returns the orientation of the parent effect instance" },
				{ "scale", BaseType_Float3, &RangeUnbounded(), Semantics_WorldScaleOnly, kPure, "Returns the scale of the parent effect instance" },
				{ "lodBias", BaseType_Float, &RangeUnit(), 0, kPure, "Returns the LOD bias of the current effect instance." },
				{ "isTeleporting", BaseType_Bool, nullptr, 0, kPure,
				  "Returns `true` if the parent effect instance of this particle is teleporting this frame, `false` otherwise\n" },
				{ "lodBiasMin", BaseType_Float, &RangeUnit(), 0, Property_Foldable, "INTERNAL, do not use directly" },
				{ "lodBiasMax", BaseType_Float, &RangeUnit(), 0, Property_Foldable, "INTERNAL, do not use directly" },
			};

			// Declares a function whose sole parameter is the instance context. The fold hooks
			// rely on this when they require an operand count of exactly 1.
			bool	DeclareReader(CDeclarer &d, CCompilerSymbolRegistry &ns, const char *name, s32 result, const SValueRange *range, u32 semantics,
								  u32 properties, const char *help, Compiler::IR::FFoldCallback fold)
			{
				SCompilerFunctionDecl	*f = d.Function(ns, CStringView(name), help, d.ValueType(result), properties);
				if (f == nullptr || !d.ContextParam(*f, Context_Instance))
					return false;
				// The semantics travel in the declaration's second word; 0 is passed for readers
				// that have none.
				f->m_SecondWord = semantics;
				SHooks	hooks;
				hooks.m_Fold = fold;
				// Null is a normal value here: the bool readers and uniqueId have no static range.
				hooks.m_StaticRange = range;
				SetHooks(*f, hooks);
				return true;
			}

			// One time relation: `name` relates to `related` by `kind`
			// (0: its time derivative, 1: its time integral).
			struct SRelation
			{
				const char			*m_Name;
				const char			*m_Related;
				s32					m_Type;
				u32					m_Kind;
				u32					m_RelatedSemantics;
				const SValueRange	*m_RelatedRange;
			};

			// Appends the instance context as a varying argument. RegisterRelation uses it for
			// both the signature and the call template, so the two argument lists stay alike.
			// False means the array could not grow.
			bool	AddContextArgument(TArray<Compiler::SIntrinsicArgument> &args, s32 type)
			{
				Compiler::SIntrinsicArgument	a;
				a.m_Type = type;
				a.m_Name = CStringId("pCtxI").Id();
				a.m_Flags = ParamFlag_Varying;
				return args.PushBack(a) != kInvalidIndex;
			}

			// Describes `r.m_Name` as an intrinsic with one derivative entry, a template for a
			// call to `r.m_Related` on the same context. For effect.position the entry calls
			// effect.velocity and yields a float3.
			bool	RegisterRelation(const SRelation &r)
			{
				Compiler::SIntrinsicSignature	s;
				s.m_Name = CStringId(r.m_Name).Id();
				s.m_ReturnType = r.m_Type;
				s.m_Word = kPure;
				// The context argument is an opaque class value.
				if (!AddContextArgument(s.m_Arguments, BaseType_Class))
					return false;
				const u32	i = s.m_Derivatives.Emplace();
				if (i == kInvalidIndex)
					return false;
				// A reference into the array, valid because nothing is added to m_Derivatives
				// after this point.
				Compiler::SIntrinsicCallTemplate	&t = s.m_Derivatives[i];
				t.m_Name = CStringId(r.m_Related).Id();
				// Both sides of a relation share one type, so a single m_Type serves for the
				// signature and the related call.
				t.m_ResultType = r.m_Type;
				t.m_Words[0] = r.m_RelatedSemantics;
				t.m_Flags = kPure;
				// Tells the two directions apart: 0 for position to velocity, 1 for velocity back
				// to position.
				t.m_TimesDerivative = r.m_Kind;
				// The related range goes in the fourth pointer slot and the first three stay null.
				// The copy length is taken from m_Data, so `slots` must never be smaller than that
				// field.
				const void	*slots[4] = { nullptr, nullptr, nullptr, r.m_RelatedRange };
				__builtin_memcpy(t.m_Data, slots, sizeof(t.m_Data));
				t.m_Aux = kInvalidIndex;
				// The template needs its context argument before the signature is handed over, and
				// && guarantees that order. If the append fails, nothing is registered.
				return AddContextArgument(t.m_Arguments, BaseType_Class) && Compiler::FindOrAddIntrinsicSignature(s);
			}
		}

		// Fills the effect namespace: first the dt variable, then the rows of kFunctions. The
		// first failure ends the pass and leaves the earlier declarations in place.
		bool	DeclareEffectBuiltins(SCompilerEnvironment &environment)
		{
			CDeclarer	d(environment);
			if (d.Root() == nullptr)
				return false;
			CCompilerSymbolRegistry	*ns = d.CreateNamespace(*d.Root(), "effect", "Contains effect related functions");
			// Each reader takes a pCtxI context, so that type has to be registered before this
			// function is called.
			if (ns == nullptr || d.Type("pCtxI") == Compiler::kInvalidTypeId)
				return false;
			// dt is a variable and not a function, so it is written without parentheses and has no
			// place in kFunctions.
			if (!d.Variable(*ns, "dt", d.ValueType(BaseType_Float), 4, Rate_PerParticle, 2, &RangePositive(), kDtHelp))
				return false;
			for (const SFunctionRow &row : kFunctions)
			{
				if (row.m_Axes)
				{
					for (const SAxisRow &axis : kAxes)
					{
						// Axis readers get no fold hook, as their values are not known while
						// compiling.
						if (!DeclareReader(d, *ns, axis.m_Name, BaseType_Float3, axis.m_Range, axis.m_Semantics, kPure, axis.m_Help, nullptr))
							return false;
					}
					continue;
				}
				// Has to come before DeclareReader, which would add a context parameter and leave
				// out the build hook.
				if (row.m_Build != nullptr)
				{
					// id: no parameter, a stream reference built in its place.
					SCompilerFunctionDecl	*f = d.Function(*ns, CStringView(row.m_Name), row.m_Help, d.ValueType(row.m_Result), row.m_Properties);
					if (f == nullptr)
						return false;
					SHooks	hooks;
					hooks.m_Build = row.m_Build;
					SetHooks(*f, hooks);
					continue;
				}
				if (!DeclareReader(d, *ns, row.m_Name, row.m_Result, row.m_Range, row.m_Semantics, row.m_Properties, row.m_Help, row.m_Fold))
					return false;
			}
			return true;
		}

		// Replaces a call to effect.id() by a reference to the symbol EffectID, so no function
		// call is left in the tree. The name has to match the stream that supplies the ID.
		CCompilerASTNode	*BuildEffectId(CCompilerASTContext *context, const SCompilerLocation &location, const SCompilerFunctionDecl *,
										   CStringId, CCompilerASTNode *, TMemoryView<CCompilerASTNode* const> args, SCompilerASTSymbolDomains &)
		{
			if (context == nullptr)
				return nullptr;
			// The declaration has no parameters, so an argument is an error: effect.id(3) reports
			// that 0 parameters were expected and 1 was given. The null result gives the caller no
			// node to use.
			if (args.Count() != 0)
			{
				context->ErrorCodeAt(116, location, "syntax error: '%s' function expects %d parameters, got %d", "effect.id", 0, s32(args.Count()));
				return nullptr;
			}
			return CCompilerASTNodeSymbolName::Create(context, location, CStringView("EffectID"), false, nullptr);
		}

		// Answers true for the flag when the build options exist and m_FxVisibility is off. With
		// the option on, or with no options, the call stays and is read at run time.
		bool	FoldRenderingEnabled(CCompilerIR &, const SIROptimizerOptions &options, const Compiler::IR::SOp_Generic &, const Compiler::IR::CRegID *,
									 const SCompilerIRConstant *const *, u32 operandCount, u32 out[4], u32 &)
		{
			const SEffectBuildOptions	*build = BuildOptionsOf(options);
			if (operandCount != 1 || build == nullptr || build->m_FxVisibility)
				return false;
			// Bool lanes are masks, so true is all bits set and not the number 1.
			out[0] = out[1] = out[2] = out[3] = 0xFFFFFFFFu;
			return true;
		}

		// Same pattern as FoldRenderingEnabled: with m_FxTimeScale off the time scale is the
		// constant 1, otherwise the call stays.
		bool	FoldTimeScale(CCompilerIR &, const SIROptimizerOptions &options, const Compiler::IR::SOp_Generic &, const Compiler::IR::CRegID *,
							  const SCompilerIRConstant *const *, u32 operandCount, u32 out[4], u32 &)
		{
			const SEffectBuildOptions	*build = BuildOptionsOf(options);
			if (operandCount != 1 || build == nullptr || build->m_FxTimeScale)
				return false;
			// Lanes hold raw bits, so 1.0f is stored as 0x3F800000; assigning the float directly
			// would convert it to the integer 1.
			out[0] = out[1] = out[2] = out[3] = std::bit_cast<u32>(1.0f);
			return true;
		}

		// Registers position with velocity and age with timeScale, once in each direction. A new
		// pair needs both rows if it is to be followed both ways.
		bool	RegisterEffectTimeRelations()
		{
			const SRelation	relations[] =
			{
				{ "effect.position", "effect.velocity", BaseType_Float3, 0, Semantics_WorldVelocity, &RangeUnbounded() },
				{ "effect.age", "effect.timeScale", BaseType_Float, 0, Semantics_None, &RangePositive() },
				{ "effect.velocity", "effect.position", BaseType_Float3, 1, Semantics_WorldPosition, &RangeUnbounded() },
				{ "effect.timeScale", "effect.age", BaseType_Float, 1, Semantics_None, &RangePositive() },
			};
			bool	ok = true;
			// A failed relation does not stop the others; the result is true only if all were
			// registered.
			for (const SRelation &r : relations)
				ok &= RegisterRelation(r);
			return ok;
		}
	}
}
